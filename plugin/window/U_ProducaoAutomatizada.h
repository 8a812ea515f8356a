#pragma once
// The operator's window of the automated packing line: line, production date and workstation, the
// start/stop panel, the status line, the day's production events coloured by error code, the legend and
// the monitor log. It owns the line-level datasets it shows; the runs of the line belong to the line
// core (TNucleoLinha), which the window drives and observes: a run takes its configuration from the
// window when it starts and never reads the window afterwards.
#include "DateEdit.h"
#include "GridView.h"
#include "ModeloGrade.h"
#include "U_EstatisticasLinha.h"
#include "relatorio_erros.h"

#include <acquisition/configuracao_linha.h>
#include <acquisition/nucleo_linha.h>
#include <database/query.h>
#include <module/form.h>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QList>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace kv {

class TF_ProducaoAutomatizada : public TForm {
    Q_OBJECT
public:
    explicit TF_ProducaoAutomatizada(QWidget* parent = nullptr);
    ~TF_ProducaoAutomatizada() override;

    // Line list: its current row is the selected production line.
    db::Query Q_Empresa{QStringLiteral("Data_Base")};
    // The grid's events, the company's production parameters, the workstation's peripheral parameters and
    // the line's manual-output processes.
    db::Query MainTable{QStringLiteral("Data_Base")};
    db::Query Q_Parametros{QStringLiteral("Data_Base")};
    db::Query Q_ParametrosProducao{QStringLiteral("Data_Base")};
    db::Query Q_Processo{QStringLiteral("Data_Base")};
    // The error-code table and its report.
    db::Query Q_ListError{QStringLiteral("Data_Base")};
    std::unique_ptr<TRelatorioListaErros> ppRListError;

    // The runs of the line (GUI thread).
    TNucleoLinha* Nucleo = nullptr;
    // The last run ended on a fatal error, or its set-up failed (set when a run ends, cleared at each start).
    bool vErroThread = false;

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
    // The line statistics window (also F9); refreshed with the grid while it is open.
    QToolButton* btnEstatisticas;
    QPointer<TF_EstatisticasLinha> F_EstatisticasLinha;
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
    // The event grid's context menu: "Reimprimir etiqueta" on a registered box's row.
    QMenu* pmGrade;
    QAction* acReimprimirEtiqueta;

    // ---- operations ---------------------------------------------------------------------------------
    void AtualizarBotaoInicio();
    // 1 starts the process, any other value stops it.
    void ControlarProcesso(short modo);
    // The start/stop button (also F10 and the restart timer).
    void btnInicioClick();
    // Reloads the event grid for the chosen date and line.
    void btnatualizarClick();
    // Shows the error-code table in the preview.
    void btnTabelaErrosClick();
    // Opens (or brings forward) the statistics of the chosen line and day.
    void btnEstatisticasClick();
    // Puts the company's logo into the report's header (each time the report is generated).
    void ppRListErrorBeforePrint();
    // Runs on the GUI thread when a run of the line has ended (`erro`: on a fatal error; `reiniciar`: a
    // new run follows at once).
    void ExecutarDepoisThread(bool erro, bool reiniciar);
    // What a run started now reads of the window: the selected line, its process, the company's
    // parameters, the workstation and the restart box.
    TConfiguracaoLinha LerConfiguracao();
    // Appends "dd/mm/yyyy hh:mm:ss: text" to the monitor log. Callable from any thread: lines are
    // appended on the GUI thread in call order, in batches.
    void Monitoragem(const QString& FMsg);
    // Clears the monitor log, in order with the lines (callable from any thread).
    void LimparMonitoragem();
    // Reloads the grid once for any number of requests queued before it runs (callable from any thread).
    void SolicitarAtualizacao();
    // The error label of a refused box (labels subsystem); true when it was printed.
    bool ImpressaoErro(int qtd, double idioma, const QString& NumeroCaixa);

    // Makes the label of the box lot with this box number again (the grid's context menu); the result is
    // in the monitor log, in the event grid and told to the operator. Returns true when it was printed.
    bool ReimprimirEtiquetaCaixa(const QString& numeroCaixa);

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
    void atualizarEstatisticas(bool propagar);
    void setCorPainel(const QColor& c);
    void setBordas(bool executando);
    void agendarDescargaMonitor();
    void descarregarMonitor();
    void EstadoNucleoMudou(TNucleoLinha::Estado estado);
    void mostrarParado();
    bool executando() const;

    bool filling_ = false;
    bool destruindo_ = false;

    // Monitor lines waiting for the GUI thread.
    mutable std::mutex monitorTrava_;
    QStringList monitorPendentes_;
    // The time stamp of the last second a line was logged in, formatted once: an idle PLC line logs
    // hundreds of lines a second.
    qint64 monitorSegundo_ = -1;
    QString monitorCarimbo_;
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
