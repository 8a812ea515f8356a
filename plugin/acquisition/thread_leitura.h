#pragma once
// The acquisition thread: handles the conveyor line box after box while the operator has the process
// started. One object is one run of the line: it is built from the run's configuration (taken from the
// window when the run starts) and reports through the run's outputs; it never reads the window. Its
// statements, devices and device buffers are its own. The routines of each subsystem (box reading,
// checks, lots, rules, devices, registration) are its members, implemented in the files of their
// subsystems.
#include <acquisition/caixa.h>
#include <acquisition/configuracao_linha.h>
#include <acquisition/fonte_leitura.h>
#include <database/query.h>
#include <labels/U_GeraEtiquetaProducao.h>
#include <runtime/variant.h>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVector>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QLineEdit;

namespace kv {

// Where a run reports. Every one may be called from the worker; each must be safe from any thread.
struct TSaidasLinha {
    std::function<void(const QString&)> monitor;                     // one monitor line
    std::function<void()> limparMonitor;                             // the monitor log is cleared (start of the run)
    std::function<void()> atualizarGrade;                            // the event grid should be reloaded
    std::function<bool(int, double, const QString&)> impressaoErro;  // the error label of a refused box
    QPointer<QObject> contexto;  // the window: the error handler's context for the queued calls' errors
};

class TThreadLeitura : public QThread {
    Q_OBJECT
public:
    // Create, in two steps on the GUI thread: the constructor builds the thread suspended for its mode;
    // PrepararLeitura prepares the mode's reading (opens the devices, or sets up the PLC). An error raised
    // by PrepararLeitura (device set-up abort) must leave no thread behind: the caller frees it. Rules and
    // checks may be run on a thread whose reading was never prepared.
    TThreadLeitura(QLineEdit* AEdit, TConfiguracaoLinha configuracao, TSaidasLinha saidas = {});
    void PrepararLeitura();
    ~TThreadLeitura() override;

    const TConfiguracaoLinha& configuracao() const { return configuracao_; }

    // The end of this run, read by the line core once the worker has ended: a fatal error ended it (or its
    // set-up failed), and whether the process is to be started again. Written by this run only.
    std::atomic<bool> vErroThread{false};
    std::atomic<bool> vReiniciaThread{false};

    // Termination flag (set by a stop or restart, the window's close and the run method's final block).
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    // Starts the thread once; later calls do nothing.
    void Iniciar();
    bool Iniciado() const { return started_; }

    // ---- mode, status, reading -------------------------------------------------------------------
    QString vEsteira;  // conveyor supplier of the line at creation; "Tarvo" = PLC mode
    bool modoPLC() const { return vEsteira == QLatin1String("Tarvo"); }
    QPointer<QLineEdit> FEdit;  // the window's status line

    // A reprint's run (labels/reimpressao_etiqueta.h): the checks of a box already registered skip what its
    // own registration changed (its pre-label used, its sample, the order's remaining pieces).
    bool reimprimindo = false;

    // ---- what the run keeps from box to box (a box's own values are its TCaixa) -------------------
    int vLinhaProducao = 0;        // line of the last pre-label (kept from box to box)
    int vImprimiEtiquetaErro = 0;  // 1: print the error label
    int vLimite = 0;               // weighing window, ms

    // ---- weighing --------------------------------------------------------------------------------
    std::atomic<bool> pesagemAtiva{false};

    rt::Variant utiliza_rendimento;  // configuration "utiliza_rendimento", read at start
    double idioma = 0;               // language chosen for the labels (0: the item's)
    double idioma_padrao = 0;        // language of the last box's item (its error label's)
    // Piece count given to the tare statement (kept from the last box that had one).
    double p_qtd_pc = 0;

    // ---- the thread's statement copies (CriarQuerys) ----------------------------------------------
    db::Query *Q_DetalhesProduto = nullptr, *Q_OrdemProducao = nullptr, *Q_Prioridade_OP = nullptr,
              *Q_OrdemProducaoDefault = nullptr, *Q_InsereLoteEntrada = nullptr, *Q_Tara = nullptr, *Q_Aux = nullptr,
              *Q_InsereProducao_Automatica = nullptr, *Q_Layout_Ordem = nullptr, *Q_Layout = nullptr,
              *Q_LinhaProducao = nullptr, *Q_ValidarEtiqueta = nullptr, *Q_DestinoOP = nullptr,
              *Q_LoteSeparacao = nullptr, *Q_PreEtiquetaQtdAmostra = nullptr, *Q_InsereLoteSeparacao = nullptr,
              *Q_PreEtiqueta = nullptr, *Q_AlteraPreEtiqueta = nullptr, *Q_BuscaOPAtiva = nullptr;
    // The company's production parameters, read again for each box (BuscarOrdemProducao); until the
    // first box has read them, the values of the run's configuration stand.
    db::Query* Q_Parametros = nullptr;
    rt::Variant Parametro(const QString& campo) const;
    void CriarQuerys();
    void LiberarQuerys();

    // ---- loop and notifications (thread_leitura.cpp) ------------------------------------------------
    // The per-box reset: what the devices left since the last box is dropped (the box itself starts as a
    // fresh TCaixa).
    void ZeraVariaveisThread();
    void Aguardando();             // queued: ready for the next box (the source tells the line)
    void Sincronizar();            // queued: busy with a box
    void ExecutaBotaoAtualizar();  // reload the window's grid (through the run's outputs)
    void DesconectarThread();      // GUI thread: release the line's devices
    // GUI thread, on a stop: the line sees the ERP busy (the PLC's ready item); raises when it cannot.
    void SinalizarParada();
    void Monitoragem(const QString& texto);
    // Queues a routine of this thread on the GUI thread (dropped once the thread object is gone); an
    // error it raises goes to the module's error handler.
    void Enfileirar(void (TThreadLeitura::*rotina)());
    const TSaidasLinha& saidas() const { return saidas_; }

    // One box from its checks to its event row, in one unit of work: the box's writes (separation lot,
    // sample mark, pre-label stamp, box lot, order item, event row) are committed together or not at all.
    // Returns the identifier of the box's error row (empty when the box was registered). An exception
    // leaves nothing of the box behind; the loop then writes the exception row on its own.
    QString ProcessarCaixa(TCaixa& caixa);
    // ProcessarCaixa, taken again from the same reading when its unit of work failed because the
    // connection to the database server was lost (nothing of it stayed): waits for the server, as for
    // another user's lock, until it answers or the line stops. Any other error goes up as before.
    QString ProcessarCaixaAteOServidorResponder(TCaixa& caixa);
    // Runs `passo` (a step of the box that the database takes part in: it must be safe to run again from
    // its start) until the connection to the database server is not lost in it: the worker then waits for
    // the server (at once, then once a second), reporting the wait in the monitor log, until it answers or
    // the line stops (the error then goes up). Any other error goes up as before.
    void AteOServidorResponder(const std::function<void()>& passo);
    // The error path's row of a refused box (with its monitor lines); returns its identifier.
    QString GravarErroCaixa(const TCaixa& caixa);
    // Waits for another user's database lock stop at once (the window is closing).
    void AbandonarEsperasBanco() { abandonarEsperas_ = true; }

    // ---- box reading -------------------------------------------------------------------------------
    // The reading of the next box; a reading that could not be had leaves its error in the box.
    QString LerPesagem(TCaixa& caixa) { return fonte_ ? fonte_->LerPesagem(caixa) : QString(); }
    // The run's source of readings (none until PrepararLeitura).
    TFonteLeitura* fonte() const { return fonte_.get(); }
    // The set-up of the line failed (its rows are in the event log): the run is not started.
    bool vFalhaConfiguracao = false;

    // ---- production event log (evento_producao.cpp) ------------------------------------------------
    // One row of the production event log per box, setup failure and exception; the identifier is drawn
    // from its sequence just before the insert. Returns the identifier (as text, for the monitor lines
    // and the error label).
    // Configuracao: a set-up failure of the line (selected line); ConfiguracaoItem: a PLC item that could
    // not be registered (line of the last pre-label, 0 during creation).
    // ErroEtiqueta: the label request of a registered box could not be made (filled like an exception row).
    enum class TipoEvento { Configuracao, ConfiguracaoItem, Sucesso, ErroCaixa, ErroEtiqueta, Excecao };
    // The box's fields fill the row (none for a set-up row).
    QString GravarEvento(TipoEvento tipo, const QString& mensagem, const TCaixa& caixa = TCaixa());

    // ---- box validation (validacao.cpp) ----------------------------------------------------------
    // The check chain of a box reading; sets vERRO at the first failing check.
    void ValidarLeitura(TCaixa& caixa);

    // ---- separation lots and sample boxes (lote_separacao.cpp) ------------------------------------
    // Chooses or opens the box's separation lot and decides whether the box is a sample; may set vERRO.
    void DefinirLoteSeparacao(TCaixa& caixa);

    // ---- production rules (production/production_rules.cpp) --------------------------------------
    void DefinirDataProducao(TCaixa& caixa);
    QString GerarNumeroCaixa();  // empty text on any failure
    void CarregarDadosProduto(TCaixa& caixa, const QString& codigoProduto);
    void BuscarOrdemProducao(TCaixa& caixa, const QString& codigoProduto);
    void BuscarPrioridadeOrdemProducao(TCaixa& caixa);
    void CalcularTara(TCaixa& caixa);
    // The box checks of pieces, net weight, standard weight or weight range and remaining pieces, in
    // their order, each only while vERRO is empty.
    void VerificarLimitesCaixa(TCaixa& caixa);
    void VerificaQuantidadeProduzida(TCaixa& caixa);

    // ---- box lot and label (labels/) -------------------------------------------------------------
    // Registers the box lot (new vIdLoteEntrada, box number, the lote_entrada row, the success row).
    void RegistrarLoteEntrada(TCaixa& caixa);
    // The label of a registered box: fills the request from the box, starts the label generator and
    // waits until its run has ended. A request that cannot be filled is refused with ERROR_9992 (its own
    // event row; the box's error path follows). Nothing is done for a box without a product.
    // Returns true when the label reached the printer.
    bool GerarEtiqueta(TCaixa& caixa, int qtd, const QString& numeroCaixa);
    // The event row of a registered box whose label did not come out: ERROR_9992 with the reason,
    // naming the box's lot.
    void RegistrarEtiquetaNaoImpressa(const TCaixa& caixa, const QString& motivo);
    // The label layout of the box (0: none).
    double DefinirLayoutEtiqueta(const TCaixa& caixa);
    // The generator of the last label request (it has ended once GerarEtiqueta returns).
    std::unique_ptr<TGeraEtiquetaTesteira> v_gera_etiqueta;
    // Movement species of reprocessing and reclassification ("REP"/"RCL" once a label has been asked for).
    QString v_especieReprocessamento, v_especieReclassificacao;

protected:
    void run() override;  // the run method: the box loop

private:
    void Pausar(int ms);
    void TratarExcecao(const TCaixa& caixa, const QString& mensagem);
    const TConfiguracaoLinha configuracao_;
    const TSaidasLinha saidas_;
    std::unique_ptr<TFonteLeitura> fonte_;
    std::vector<std::unique_ptr<db::Query>> copias_;  // the statement copies of this start
    int esperaFalhaLeituraMs_ = 0;                    // pause after a failed PLC read, doubled up to 30 s
    std::atomic<bool> terminated_{false};
    std::atomic<bool> abandonarEsperas_{false};
    // Set (release) as the last act of run(); the destructor reads it (acquire) after wait(), so everything
    // the worker did is seen before its objects are freed, also where the end was waited for through Qt
    // (whose own synchronisation the thread checker cannot see).
    std::atomic<bool> runEncerrado_{false};
    bool started_ = false;
};

// The running thread; written only by the GUI thread.
extern TThreadLeitura* ThreadLeitura;

}  // namespace kv
