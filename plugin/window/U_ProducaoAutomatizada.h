#pragma once
// The operator's window of the automated packing line: line, production date and workstation, the
// start/stop panel, the status line, the day's production events coloured by error code, the legend and
// the monitor log. It owns the line-level datasets and the statement templates that the acquisition
// thread copies, and starts, stops and restarts that thread.
#include "DateEdit.h"
#include "GridView.h"
#include "ModeloGrade.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <database/query.h>
#include <module/form.h>
#include <mutex>
#include <optional>

class QSerialPort;
class QTcpSocket;

namespace kv {

class TThreadLeitura;

// The last text received from one device: written by the device handlers on the GUI thread, read and
// cleared by the acquisition thread. Every access exchanges the whole text under the buffer's lock.
class TBufferDispositivo {
public:
    QString get() const {
        std::lock_guard<std::mutex> g(m_);
        return v_;
    }
    void set(const QString& v) {
        std::lock_guard<std::mutex> g(m_);
        v_ = v;
    }
    // Returns the text and leaves the buffer empty, in one step.
    QString take() {
        std::lock_guard<std::mutex> g(m_);
        QString r;
        r.swap(v_);
        return r;
    }
    void clear() { set(QString()); }
    // Appends to the text, keeping at most `maximo` characters (the newest), in one step.
    void anexar(const QString& v, int maximo) {
        std::lock_guard<std::mutex> g(m_);
        v_ += v;
        if (v_.size() > maximo) v_ = v_.right(maximo);
    }

private:
    mutable std::mutex m_;
    QString v_;
};

class TF_ProducaoAutomatizada : public TForm {
    Q_OBJECT
public:
    explicit TF_ProducaoAutomatizada(QWidget* parent = nullptr);
    ~TF_ProducaoAutomatizada() override;

    // Line list: its current row is the selected production line.
    db::Query Q_Empresa{QStringLiteral("Data_Base")};
    // The grid's events, the company's production parameters, the workstation's peripheral parameters,
    // the line's manual-output processes and the PLC tag names.
    db::Query MainTable{QStringLiteral("Data_Base")};
    db::Query Q_Parametros{QStringLiteral("Data_Base")};
    db::Query Q_ParametrosProducao{QStringLiteral("Data_Base")};
    db::Query Q_Processo{QStringLiteral("Data_Base")};
    db::Query Q_ParametrosPLC{QStringLiteral("Data_Base")};

    // Statement templates: the acquisition thread copies their alias and text (CriarQuerys). Each
    // subsystem writes the texts of its own templates (window/modelos_sql.h), called by the constructor.
    db::Query Q_DetalhesProduto{QStringLiteral("Data_Base")}, Q_Tara{QStringLiteral("Data_Base")},
        Q_Aux{QStringLiteral("Data_Base")}, Q_InsereLoteEntrada{QStringLiteral("Data_Base")},
        Q_InsereProducao_Automatica{QStringLiteral("Data_Base")}, Q_Prioridade_OP{QStringLiteral("Data_Base")},
        Q_OrdemProducaoDefault{QStringLiteral("Data_Base")}, Q_OrdemProducao{QStringLiteral("Data_Base")},
        Q_Layout_Ordem{QStringLiteral("Data_Base")}, Q_Layout{QStringLiteral("Data_Base")},
        Q_Balanca{QStringLiteral("Data_Base")}, Q_ListaBalanca{QStringLiteral("Data_Base")},
        Q_LinhaProducao{QStringLiteral("Data_Base")}, Q_ValidarEtiqueta{QStringLiteral("Data_Base")},
        Q_DestinoOP{QStringLiteral("Data_Base")}, Q_LoteSeparacao{QStringLiteral("Data_Base")},
        Q_PreEtiqueta{QStringLiteral("Data_Base")}, Q_BuscaOPAtiva{QStringLiteral("Data_Base")},
        Q_InsereLoteSeparacao{QStringLiteral("Data_Base")}, Q_AlteraPreEtiqueta{QStringLiteral("Data_Base")},
        Q_PreEtiquetaQtdAmostra{QStringLiteral("Data_Base")};

    // ---- state shared with the acquisition thread ---------------------------------------------------
    // The thread ended or must end because of a fatal error (set by the thread, cleared at each start).
    std::atomic<bool> vErroThread{false};
    // Restart wanted: copied from cbReiniciaThread at each start, cleared by a manual stop and by the
    // thread's fatal set-up errors.
    std::atomic<bool> vReiniciaThread{false};
    // Last texts received from the serial reader, the serial scale and the network scale.
    TBufferDispositivo vRetornoComPortLeitor, vRetornoComPortBalanca, vRetornossClientBalanca, vRetornoBalancaIP;

    // ---- controls -----------------------------------------------------------------------------------
    QLabel* Label1;
    QComboBox* DBLookupComboBox1;
    QLabel* Label2;
    TcxDateEdit* cxDateEdit1;
    QLabel* Label3;
    QLineEdit* edtestacao;
    QFrame* pnInicio;
    QPushButton* btnInicio;
    QLineEdit* edtprogresso;
    QToolButton* btnatualizar;
    QToolButton* btnTabelaErros;
    TcxGridView* cxGrid1;
    TModeloGrade* MainTableModel;
    QFrame* pnLegenda;
    QFrame* pnERROR_9999;
    QFrame* pnERROR_0005;
    QCheckBox* cbMonitorar;
    QCheckBox* cbReiniciaThread;
    QFrame* pnlLog;
    QPlainTextEdit* mmMonitorar;
    // Restarts a running process with a fresh thread every 25 minutes.
    QTimer* TimerThread;

    // ---- operations ---------------------------------------------------------------------------------
    void AtualizarBotaoInicio();
    // 1 starts the process, any other value stops it.
    void ControlarProcesso(short modo);
    // The start/stop button (also F10 and the restart timer).
    void btnInicioClick();
    // Reloads the event grid for the chosen date and line.
    void btnatualizarClick();
    // Runs on the GUI thread when an acquisition thread has ended.
    void ExecutarDepoisThread(TThreadLeitura* thread);
    // Appends "dd/mm/yyyy hh:mm:ss: text" to the monitor log. Callable from any thread: lines are
    // appended on the GUI thread in call order, in batches.
    void Monitoragem(const QString& FMsg);
    // Clears the monitor log, in order with the lines (callable from any thread).
    void LimparMonitoragem();
    // Reloads the grid once for any number of requests queued before it runs (callable from any thread).
    void SolicitarAtualizacao();
    // The error label of a refused box (labels subsystem); true when it was printed.
    bool ImpressaoErro(int qtd, double idioma, const QString& NumeroCaixa);

    // Lines kept in the monitor log: older lines are dropped.
    static constexpr int MaxLinhasMonitor = 5000;
    // Lines the log holds now (including lines not yet shown), for tools that watch its size.
    int LinhasMonitor() const;

    // Background colour of the start panel (#008000 ready, #CC0000 running, #A0A0A4 incomplete).
    QColor corPainelInicio() const;
    // Row colour of an event message: the code in characters 7 to 10 of a message containing "ERROR"
    // picks pnERROR_9999's colour (1-4, 6-9999) or pnERROR_0005's (5); none otherwise.
    std::optional<QColor> CorMensagem(const QString& mensagem) const;
    static int CodigoMensagem(const QString& mensagem);  // 0 when there is none

    // ---- devices of the reader-and-scale mode (devices/U_ProducaoAutomatizada_dispositivos.cpp) ------
    // Data handlers of the acquisition thread's devices (they run on the GUI thread).
    // A packet of the barcode reader / of the serial scale: kept trimmed as the last one received.
    void DataPacketLeitorPacket(const QString& Str);
    void DataPacketBalancaPacket(const QString& Str);
    // Text arrived on the network scale's socket: appended to vRetornossClientBalanca, which the weighing
    // takes whole at each poll (a TCP stream is cut into frames by the parser, so no byte may be lost or
    // read twice). The buffer keeps at most MaxTextoBalancaIP characters, the newest.
    void ssClientBalancaRead(QTcpSocket* Socket);
    static constexpr int MaxTextoBalancaIP = 4096;
    // Errors of the network scale's socket are not raised to the operator: a connection that fails
    // shows as a box without weight.
    void ssClientBalancaError(int ErrorCode);
    // The decimal separator of the process's number format (the thousands separator becomes the other
    // of "," and "."). Only while no acquisition thread runs: every thread reads these settings.
    void setarDecimalSeparator(QChar separador);

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

public slots:
    void reject() override;

private:
    void FormShow();
    void FormClose();
    bool FormKeyDown(int key);
    void Q_EmpresaAfterScroll();
    void DBLookupComboBox1CloseUp(int index);
    void cxDateEdit1PropertiesEditValueChanged();
    void edtprogressoChange();
    void cbMonitorarClick();
    void TimerThreadTimer();
    void preencherListaLinhas();
    void preencherGrade();
    void setCorPainel(const QColor& c);
    void setBordas(bool executando);
    void agendarDescargaMonitor();
    void descarregarMonitor();
    void encerrarThreads(bool processarEventos);
    bool executando() const;

    bool filling_ = false;
    // A thread is being built: its device set-up may wait for the network scale in an event loop of its
    // own, where a second start (a click, F10, the restart timer) must not build a second worker.
    bool construindoThread_ = false;
    bool destruindo_ = false;
    // Every thread this window created that has not been freed yet (the running one and older ones
    // still ending after a restart).
    QList<QPointer<TThreadLeitura>> threads_;

    // Monitor lines waiting for the GUI thread.
    mutable std::mutex monitorTrava_;
    QStringList monitorPendentes_;
    bool monitorLimpar_ = false;
    bool monitorAgendado_ = false;
    QTimer* monitorTimer_ = nullptr;
    std::atomic<bool> atualizacaoPendente_{false};
    QTimer* atualizacaoTimer_ = nullptr;
    QElapsedTimer ultimaAtualizacao_;
};

// The window of the last Ex_F_ProducaoAutomatizada call while it exists.
extern TF_ProducaoAutomatizada* F_ProducaoAutomatizada;

}  // namespace kv
