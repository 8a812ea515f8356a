#pragma once
// The acquisition thread: handles the conveyor line box after box while the operator has the process
// started. One object is one run of the line: it is built from the run's configuration (taken from the
// window when the run starts) and reports through the run's outputs; it never reads the window. Its
// statements, devices and device buffers are its own. The routines of each subsystem (box reading,
// checks, lots, rules, devices, registration) are its members, implemented in the files of their
// subsystems.
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QStringList>
#include <QVector>
#include <acquisition/caixa.h>
#include <acquisition/configuracao_linha.h>
#include <acquisition/opc_abi.h>
#include <array>
#include <atomic>
#include <database/query.h>
#include <devices/Dispositivos.h>
#include <devices/U_RotinaBalanca.h>
#include <devices/buffer_dispositivo.h>
#include <functional>
#include <memory>
#include <mutex>
#include <runtime/variant.h>
#include <vector>

class QLineEdit;
class QSerialPort;
class QTcpSocket;

namespace kv {

class TOpcClient;

// Where a run reports. Every one may be called from the worker; each must be safe from any thread.
struct TSaidasLinha {
    std::function<void(const QString&)> monitor;        // one monitor line
    std::function<void()> limparMonitor;                // the monitor log is cleared (start of the run)
    std::function<void()> atualizarGrade;               // the event grid should be reloaded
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

    // The end of this run, for the window's end handler: a fatal error ended it (or its set-up failed),
    // and whether the process is to be started again. Written by this run only.
    std::atomic<bool> vErroThread{false};
    std::atomic<bool> vReiniciaThread{false};

    // Termination flag (set by the window's stop, its close and the run method's final block).
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    // Starts the thread once; later calls do nothing.
    void Iniciar();
    bool Iniciado() const { return started_; }

    // ---- mode, status, reading -------------------------------------------------------------------
    QString vEsteira;                  // conveyor supplier of the line at creation; "Tarvo" = PLC mode
    bool modoPLC() const { return vEsteira == QLatin1String("Tarvo"); }
    QPointer<QLineEdit> FEdit;          // the window's status line

    // ---- what the run keeps from box to box (a box's own values are its TCaixa) -------------------
    int vLinhaProducao = 0;            // line of the last pre-label (kept from box to box)
    int vImprimiEtiquetaErro = 0;      // 1: print the error label
    int vLimite = 0;                   // weighing window, ms

    // ---- weighing --------------------------------------------------------------------------------
    std::atomic<bool> pesagemAtiva{false};

    rt::Variant utiliza_rendimento;    // configuration "utiliza_rendimento", read at start
    double idioma = 0;                 // language chosen for the labels (0: the item's)
    double idioma_padrao = 0;          // language of the last box's item (its error label's)
    // Piece count given to the tare statement (kept from the last box that had one).
    double p_qtd_pc = 0;

    // ---- the thread's statement copies (CriarQuerys) ----------------------------------------------
    db::Query *Q_DetalhesProduto = nullptr, *Q_OrdemProducao = nullptr, *Q_Prioridade_OP = nullptr,
              *Q_OrdemProducaoDefault = nullptr, *Q_InsereLoteEntrada = nullptr, *Q_Tara = nullptr,
              *Q_Aux = nullptr, *Q_InsereProducao_Automatica = nullptr, *Q_Layout_Ordem = nullptr,
              *Q_Layout = nullptr, *Q_LinhaProducao = nullptr, *Q_ValidarEtiqueta = nullptr,
              *Q_DestinoOP = nullptr, *Q_LoteSeparacao = nullptr, *Q_PreEtiquetaQtdAmostra = nullptr,
              *Q_InsereLoteSeparacao = nullptr, *Q_PreEtiqueta = nullptr, *Q_AlteraPreEtiqueta = nullptr,
              *Q_BuscaOPAtiva = nullptr;
    // The company's production parameters, read again for each box (BuscarOrdemProducao); until the
    // first box has read them, the values of the run's configuration stand.
    db::Query* Q_Parametros = nullptr;
    rt::Variant Parametro(const QString& campo) const;
    void CriarQuerys();
    void LiberarQuerys();

    // ---- loop and notifications (thread_leitura.cpp) ------------------------------------------------
    void ZeraVariaveisThread();
    void Aguardando();            // queued: ready for the next box
    void Sincronizar();           // queued: busy with a box
    void ExecutaBotaoAtualizar(); // reload the window's grid (through the run's outputs)
    void DesconectarThread();     // GUI thread: release the line's devices
    void Monitoragem(const QString& texto);
    // Closes the line's reader and scale (the run method's final block and the reader-and-scale part of
    // DesconectarThread); the devices subsystem closes ComPortLeitor, ComPortBalanca and ssClientBalanca.
    void FecharDispositivosThread();

    // One box from its checks to its event row, in one unit of work: the box's writes (separation lot,
    // sample mark, pre-label stamp, box lot, order item, event row) are committed together or not at all.
    // Returns the identifier of the box's error row (empty when the box was registered). An exception
    // leaves nothing of the box behind; the loop then writes the exception row on its own.
    QString ProcessarCaixa(TCaixa& caixa);
    // Waits for another user's database lock stop at once (the window is closing).
    void AbandonarEsperasBanco() { abandonarEsperas_ = true; }

    // ---- box reading -------------------------------------------------------------------------------
    // The reading of the next box; a reading that could not be had leaves its error in the box.
    QString LerPesagem(TCaixa& caixa) { return modoPLC() ? LerPesagemPLC(caixa) : LerPesagemLeitorBalanca(caixa); }

    // ---- PLC exchange (thread_leitura_plc.cpp) ---------------------------------------------------
    QString LerPesagemPLC(TCaixa& caixa);
    // Set-up of a PLC line, from the constructor (GUI thread): the client library, the tag names, the
    // connection and the 34 items. Failures are logged and flagged, never raised.
    void ConfigurarPLC();
    void ConectarServidorOPC(const QString& servidor);
    void AdicionarTag(const QString& nome, int slot);
    // Writes a text to the item of a slot (the name is not used); raises when the library cannot be called.
    void EscreverTag(const QString& nome, int slot, const QString& valor);
    // Removes the items and the group and disconnects (when connected).
    void DesconectarPLC();

    QString TagServer, TagIdent, TagRead, TagWrite;  // server, box-ready item, data items' base, ERP-ready item
    std::unique_ptr<db::Query> Q_ParametrosPLC;      // the workstation's tag names (made by ConfigurarPLC)
    int QtdeTagLeitura = 31;                         // highest data slot
    bool vFalhaConfiguracao = false;                 // the PLC set-up failed: the window does not start it
    std::unique_ptr<TOpcClient> opc;                 // the client library, with the lock of every call
    int32_t myconnectionhandle = -1;                 // -1: not connected
    int32_t mygrouphandle = 0;
    qint16 mynumselecteditems = 0;
    std::array<int32_t, 100> myitemhandle{};         // by slot: 0-31 data, 98 ERP ready, 99 box ready
    std::array<KvOpcValor, 100> myitemdata{};        // last value read, by slot
    int32_t myquality = 0;
    double mytimestamp = 0;
    QByteArray mysvrname, mymachinename, myitemname, mygroupname;
    QStringList myitemlist;
    int32_t myrate = 0;
    float mydeadband = 0;
    bool myenablebuf = true;
    qint16 mybuffer = 100;

    // ---- devices, reader-and-scale mode (devices/dispositivos_thread.cpp, devices/leitura_balanca.cpp)
    // Loads the workstation's peripheral configuration and opens the reader and the scale (GUI thread,
    // from the constructor); raises to abort the creation (rt::Abort when the operator was already told).
    void VerificarPerifericos();
    // One device per distinct scale port of the workstation, in the order of Q_ListaBalanca.
    void CriaListaBalanca();
    // The device of FListaDeBalanca at a 0-based index; raises when there is none.
    QObject* ObterDispositivoBalanca(int indice) const;
    // Opens the barcode reader's port with its packet splitter.
    void SetarConfiguracaoLeitor();
    // Copies the string layout of the configuration into the scale string parser.
    void SetarConfiguracaoBalancaGenerica();
    // Picks and opens the scale's device: serial port (with the port search) or network socket.
    void SetarConfiguracaoBalanca();
    // Waits for the reader's packet, checks pre-label and line, weighs the box; returns the box reading.
    QString LerPesagemLeitorBalanca(TCaixa& caixa);
    // Parses one raw scale string while a weighing window is open: the weight as text (kg, the process's
    // number format) and Peso_Gravar; empty when no window is open.
    QString LeituraGenerica(TCaixa& caixa, const QString& bruto);
    // One poll of the scale (serial or network, by the configuration); `v` keeps the weight text of the
    // last poll that read one and starts empty for each box.
    void LerBalanca(TCaixa& caixa, QString& v);

    // Statements of the device configuration (made while the thread is built, owned by it).
    db::Query *Q_Balanca = nullptr, *Q_ListaBalanca = nullptr;
    std::unique_ptr<db::Query> copiaQ_Balanca, copiaQ_ListaBalanca;
    // The last texts received from the serial reader, the serial scale and the network scale: written by
    // the devices' data handlers on the GUI thread, read and cleared by the worker.
    TBufferDispositivo vRetornoComPortLeitor, vRetornoComPortBalanca, vRetornossClientBalanca;
    // Data handlers of the devices (GUI thread). A packet of the barcode reader / of the serial scale is
    // kept trimmed as the last one received. Text arrived on the network scale's socket is appended to
    // vRetornossClientBalanca, which the weighing takes whole at each poll (a TCP stream is cut into
    // frames by the parser, so no byte may be lost or read twice); it keeps at most MaxTextoBalancaIP
    // characters, the newest. Errors of the network scale's socket are not raised to the operator: a
    // connection that fails shows as a box without weight.
    void DataPacketLeitorPacket(const QString& Str);
    void DataPacketBalancaPacket(const QString& Str);
    void ssClientBalancaRead(QTcpSocket* Socket);
    void ssClientBalancaError(int ErrorCode);
    static constexpr int MaxTextoBalancaIP = 4096;
    // The thread's devices. They live on the GUI thread and are owned by the thread object: closed and
    // freed with it.
    QPointer<TComPort> ComPortLeitor, ComPortBalanca;
    QPointer<TComDataPacket> DataPacketLeitor, DataPacketBalanca;
    QPointer<TClientSocket> ssClientBalanca;
    QPointer<QObject> donoDispositivos;            // parent of the devices; closes them when it goes
    std::unique_ptr<TBalanca> objBalanca;          // the scale string parser (worker only, once running)
    QList<QPointer<QObject>> FListaDeBalanca;      // serial ports / sockets, one per distinct scale port
    bool listaBalancaCriada = false;
    TParametrizacaoPeriferico parametroPeriferico;
    bool parametrizado = false;
    bool vHabilitado_UE = false;

    // ---- production event log (evento_producao.cpp) ------------------------------------------------
    // One row of the production event log per box, setup failure and exception; the identifier is drawn
    // from its sequence just before the insert. Returns the identifier (as text, for the monitor lines
    // and the error label).
    // Configuracao: a set-up failure of the line (selected line); ConfiguracaoItem: a PLC item that could
    // not be registered (line of the last pre-label, 0 during creation).
    enum class TipoEvento { Configuracao, ConfiguracaoItem, Sucesso, ErroCaixa, Excecao };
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
    QString GerarNumeroCaixa();                       // empty text on any failure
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

protected:
    void run() override;  // the run method: the box loop

private:
    void Enfileirar(void (TThreadLeitura::*rotina)());
    void Pausar(int ms);
    void TratarExcecao(const TCaixa& caixa, const QString& mensagem);
    const TConfiguracaoLinha configuracao_;
    const TSaidasLinha saidas_;
    std::vector<std::unique_ptr<db::Query>> copias_;  // the statement copies of this start
    int esperaFalhaLeituraMs_ = 0;                    // pause after a failed PLC read, doubled up to 30 s
    std::atomic<bool> terminated_{false};
    std::atomic<bool> abandonarEsperas_{false};
    bool started_ = false;
};

// The running thread; written only by the GUI thread.
extern TThreadLeitura* ThreadLeitura;

}  // namespace kv
