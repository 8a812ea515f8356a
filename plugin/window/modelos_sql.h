#pragma once
// Texts of the production window's statement templates, one routine per subsystem (each in the
// subsystem's own folder). The window's constructor calls them all.
namespace kv {

class TF_ProducaoAutomatizada;

void DefinirModelosEventos(TF_ProducaoAutomatizada& w);        // Q_Aux, Q_InsereProducao_Automatica
void DefinirModelosValidacao(TF_ProducaoAutomatizada& w);      // Q_LinhaProducao
void DefinirModelosLoteSeparacao(TF_ProducaoAutomatizada& w);  // Q_DestinoOP, Q_LoteSeparacao, Q_PreEtiquetaQtdAmostra,
                                                               // Q_PreEtiqueta, Q_BuscaOPAtiva, Q_InsereLoteSeparacao,
                                                               // Q_AlteraPreEtiqueta
void DefinirModelosProducao(TF_ProducaoAutomatizada& w);       // Q_DetalhesProduto, Q_OrdemProducao, Q_Prioridade_OP,
                                                               // Q_OrdemProducaoDefault, Q_Tara, Q_ValidarEtiqueta
void DefinirModelosDispositivos(TF_ProducaoAutomatizada& w);   // Q_Balanca, Q_ListaBalanca
void DefinirModelosEtiqueta(TF_ProducaoAutomatizada& w);       // Q_InsereLoteEntrada, Q_Layout_Ordem, Q_Layout

inline void DefinirModelosSql(TF_ProducaoAutomatizada& w) {
    DefinirModelosEventos(w);
    DefinirModelosValidacao(w);
    DefinirModelosLoteSeparacao(w);
    DefinirModelosProducao(w);
    DefinirModelosDispositivos(w);
    DefinirModelosEtiqueta(w);
}

}  // namespace kv
