#pragma once
// Texts of the acquisition thread's statements, one routine per subsystem (each in the subsystem's own
// folder, beside the code that runs them). The thread calls them on its own statements when it makes
// them: the box statements when its run begins, the device statements while it is built.
namespace kv {

class TThreadLeitura;
class TFonteLeituraLeitorBalanca;

void DefinirModelosEventos(TThreadLeitura& t);        // Q_Aux, Q_InsereProducao_Automatica
void DefinirModelosValidacao(TThreadLeitura& t);      // Q_LinhaProducao
void DefinirModelosLoteSeparacao(TThreadLeitura& t);  // Q_DestinoOP, Q_LoteSeparacao, Q_PreEtiquetaQtdAmostra,
                                                      // Q_PreEtiqueta, Q_BuscaOPAtiva, Q_InsereLoteSeparacao,
                                                      // Q_AlteraPreEtiqueta
void DefinirModelosProducao(TThreadLeitura& t);       // Q_DetalhesProduto, Q_OrdemProducao, Q_Prioridade_OP,
                                                      // Q_OrdemProducaoDefault, Q_Tara, Q_ValidarEtiqueta,
                                                      // Q_Parametros
void DefinirModelosDispositivos(TFonteLeituraLeitorBalanca& f);  // Q_Balanca, Q_ListaBalanca
void DefinirModelosEtiqueta(TThreadLeitura& t);                  // Q_InsereLoteEntrada, Q_Layout_Ordem, Q_Layout

// The company's production parameters (by :codigo_empresa): the window shows the line with them, and the
// thread reads them again for each box (their transaction hour decides the box's production day).
const char* SqlParametros();

// The statements of a box, as the run method makes them.
inline void DefinirModelosSql(TThreadLeitura& t) {
    DefinirModelosEventos(t);
    DefinirModelosValidacao(t);
    DefinirModelosLoteSeparacao(t);
    DefinirModelosProducao(t);
    DefinirModelosEtiqueta(t);
}

}  // namespace kv
