#pragma once
// The acquisition thread: handles the conveyor line box after box while the operator has the process
// started. Its state is one object; the routines of each subsystem (box reading, checks, lots, rules,
// devices, registration) are its members, implemented in the files of their subsystems.
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QVector>
#include <atomic>
#include <database/query.h>
#include <memory>
#include <mutex>
#include <runtime/variant.h>

class QLineEdit;
class QSerialPort;
class QTcpSocket;

namespace kv {

class TF_ProducaoAutomatizada;
class TBalanca;
class TOpcClient;

class TThreadLeitura : public QThread {
    Q_OBJECT
public:
    // Create: builds the thread suspended and prepares its mode (devices or PLC). Runs on the GUI thread;
    // an error raised here (device set-up abort) leaves no thread behind.
    TThreadLeitura(QLineEdit* AEdit, TF_ProducaoAutomatizada* janela);
    ~TThreadLeitura() override;

    // Termination flag (set by the window's stop, its close and the run method's final block).
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    // Starts the thread once; later calls do nothing.
    void Iniciar();
    bool Iniciado() const { return started_; }

    TF_ProducaoAutomatizada* janela() const { return janela_; }

    // ---- mode, status, reading -------------------------------------------------------------------
    QString vEsteira;                  // conveyor supplier of the line at creation; "Tarvo" = PLC mode
    bool modoPLC() const { return vEsteira == QLatin1String("Tarvo"); }
    QPointer<QLineEdit> FEdit;          // the window's status line
    QString FRetorno;                  // raw box reading of the current box

    // ---- parsed fields ---------------------------------------------------------------------------
    QString FCodigoProduto, FNumeroCaixa, FTemperatura, FTipoLinha, FPecas, FPeso, FPesoUN, FSequencialProduto;

    // ---- error of the current box (empty: valid so far) -------------------------------------------
    QString vERRO;

    // ---- line ------------------------------------------------------------------------------------
    int vLinhaProducao = 0;            // line of the last pre-label (kept from box to box)
    int vImprimiEtiquetaErro = 0;      // 1: print the error label
    int vLimite = 0;                   // weighing window, ms

    // ---- weighing --------------------------------------------------------------------------------
    std::atomic<bool> pesagemAtiva{false};

    // ---- per-box values --------------------------------------------------------------------------
    double Peso_Gravar = 0, vPesoPadraoReal = 0, p_tara = 0, vIdLoteEntrada = 0, vIdProcesso = 0;
    rt::Variant data_producao, data_Validade, data_abate;
    QString numero_op;
    bool layout_padrao = true;
    QString Operacao, v_origem, Origem;
    double codigo_almoxarifado = 0;
    bool producao = false, reprocessa = false, reimpressao = false;
    rt::Variant utiliza_rendimento;
    double idioma = 0, idioma_padrao = 0;

    // ---- the thread's statement copies (CriarQuerys) ----------------------------------------------
    db::Query *Q_DetalhesProduto = nullptr, *Q_OrdemProducao = nullptr, *Q_Prioridade_OP = nullptr,
              *Q_OrdemProducaoDefault = nullptr, *Q_InsereLoteEntrada = nullptr, *Q_Tara = nullptr,
              *Q_Aux = nullptr, *Q_InsereProducao_Automatica = nullptr, *Q_Layout_Ordem = nullptr,
              *Q_Layout = nullptr, *Q_LinhaProducao = nullptr, *Q_ValidarEtiqueta = nullptr,
              *Q_DestinoOP = nullptr, *Q_LoteSeparacao = nullptr, *Q_PreEtiquetaQtdAmostra = nullptr,
              *Q_InsereLoteSeparacao = nullptr, *Q_PreEtiqueta = nullptr, *Q_AlteraPreEtiqueta = nullptr,
              *Q_BuscaOPAtiva = nullptr;
    void CriarQuerys();
    void LiberarQuerys();

    // ---- loop and notifications (thread_leitura.cpp) ------------------------------------------------
    void ZeraVariaveisThread();
    void Aguardando();            // queued: ready for the next box
    void Sincronizar();           // queued: busy with a box
    void ExecutaBotaoAtualizar(); // queued: reload the window's grid
    void DesconectarThread();     // GUI thread: release the line's devices
    void Monitoragem(const QString& texto);

    // ---- box reading -------------------------------------------------------------------------------
    QString LerPesagem() { return modoPLC() ? LerPesagemPLC() : LerPesagemLeitorBalanca(); }

    // ---- PLC exchange (thread_leitura_plc.cpp) ---------------------------------------------------
    QString LerPesagemPLC();

    // ---- devices, reader-and-scale mode (devices/leitura_balanca.cpp) -----------------------------
    // Loads the workstation's peripheral configuration and opens the reader and the scale (GUI thread,
    // from the constructor); raises to abort the creation.
    void VerificarPerifericos();
    // Waits for the reader's packet, checks pre-label and line, weighs the box; returns the box reading.
    QString LerPesagemLeitorBalanca();

    // ---- production event log (evento_producao.cpp) ------------------------------------------------
    // One row of the production event log per box, setup failure and exception; the identifier is drawn
    // from its sequence just before the insert. Returns the identifier (as text, for the monitor lines
    // and the error label).
    enum class TipoEvento { Configuracao, Sucesso, ErroCaixa, Excecao };
    QString GravarEvento(TipoEvento tipo, const QString& mensagem);

    // ---- box validation (validacao.cpp) ----------------------------------------------------------
    // The check chain of a box reading; sets vERRO at the first failing check.
    void ValidarLeitura();

    // ---- separation lots and sample boxes (lote_separacao.cpp) ------------------------------------
    // Chooses or opens the box's separation lot and decides whether the box is a sample; may set vERRO.
    void DefinirLoteSeparacao();

    // ---- production rules (production/production_rules.cpp) --------------------------------------
    void DefinirDataProducao();
    QString GerarNumeroCaixa();                       // empty text on any failure
    void CarregarDadosProduto(const QString& codigoProduto);
    void BuscarOrdemProducao(const QString& codigoProduto);
    void BuscarPrioridadeOrdemProducao();
    void CalcularTara();
    // The box checks of pieces, net weight, standard weight or weight range and remaining pieces, in
    // their order, each only while vERRO is empty.
    void VerificarLimitesCaixa();
    void VerificaQuantidadeProduzida();

    // ---- box lot and label (labels/) -------------------------------------------------------------
    // Registers the box lot (new vIdLoteEntrada, box number, the lote_entrada row, the success row).
    void RegistrarLoteEntrada();

protected:
    void run() override;  // the run method: the box loop

private:
    TF_ProducaoAutomatizada* janela_ = nullptr;
    std::atomic<bool> terminated_{false};
    bool started_ = false;
};

// The running thread; written only by the GUI thread.
extern TThreadLeitura* ThreadLeitura;

}  // namespace kv
