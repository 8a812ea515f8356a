/*
 * Runs the production window without an operator, or only watches it, and prints what the run
 * produced. A timer calls tick(), which moves through the states find the window, press start,
 * watch, drain and done. A second timer answers modal messages, because the click that starts the
 * process can hold up the first timer's handler. Changes in the status line and the grid restart
 * one shared idle clock, which decides both the start timeout and the end of the run. begin() sets
 * the clock and the timers going, and finish() stops them and counts in the database what the run
 * wrote.
 */
#include "automatedrun.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

namespace host {

// Matched against the widget's object name, not its title: it finds the window and also keeps the
// message handler from treating the production window as a dialog.
const QString AutomatedRun::kWindowName = QStringLiteral("F_ProducaoAutomatizada");

namespace {

const QString kIniciar = QStringLiteral("Iniciar");
const QString kParar = QStringLiteral("Parar");
// Interval of both timers, so idle and drain times are noticed up to about one tick late.
constexpr int kTickMs = 100;
constexpr int kDrainMs = 500;           // after "Parar": the thread leaves its wait for the reader
constexpr int kReadyTimeoutMs = 15000;  // the window must offer "Iniciar" within this time
// Lower bound for the picture's size, applied only on the offscreen platform.
const QSize kPictureSize(1600, 900);

// The CR LF pair has to be replaced first: "a\r\nb" gives "a / b", whereas replacing the single
// characters first would give two separators for one line break.
QString oneLine(QString s) {
    s.replace(QStringLiteral("\r\n"), QStringLiteral(" / "));
    s.replace(QLatin1Char('\r'), QStringLiteral(" / "));
    s.replace(QLatin1Char('\n'), QStringLiteral(" / "));
    return s.trimmed();
}

// The texts a dialog shows (labels in reading order), for a dialog that is not a message box.
QString dialogText(QWidget* w) {
    QStringList texts;
    for (QLabel* l : w->findChildren<QLabel*>())
        if (l->isVisible() && !l->text().trimmed().isEmpty()) texts << oneLine(l->text());
    // The error window shows its message in a read-only text box.
    for (QPlainTextEdit* e : w->findChildren<QPlainTextEdit*>())
        if (e->isVisible() && !e->toPlainText().trimmed().isEmpty()) texts << oneLine(e->toPlainText());
    for (QTextEdit* e : w->findChildren<QTextEdit*>())
        if (e->isVisible() && !e->toPlainText().trimmed().isEmpty()) texts << oneLine(e->toPlainText());
    return texts.join(QStringLiteral(" / "));
}

}  // namespace

// The stream is kept by reference and must outlive this object. Both timers stay idle until
// begin().
AutomatedRun::AutomatedRun(const AutomationOptions& options, QTextStream& out, std::shared_ptr<db::Connection> conn,
                           QObject* parent)
    : QObject(parent), options_(options), out_(out), conn_(std::move(conn)) {
    timer_ = new QTimer(this);
    timer_->setInterval(kTickMs);
    connect(timer_, &QTimer::timeout, this, [this] { tick(); });
    // A timer does not fire again while its own handler runs: messages shown from inside a handler this
    // run called (the start button's) are answered by a timer of their own.
    messageTimer_ = new QTimer(this);
    messageTimer_->setInterval(kTickMs);
    connect(messageTimer_, &QTimer::timeout, this, [this] { answerOperatorMessages(); });
}

AutomatedRun::~AutomatedRun() {
    if (window_) window_->removeEventFilter(this);
}

void AutomatedRun::begin() {
    // The clock starts before the timers because step() compares its elapsed time with the limits.
    idle_.start();
    timer_->start();
    // With an operator at the window (only a picture asked for), the operator answers the messages.
    if (options_.drivesTheWindow()) messageTimer_->start();
}

// One button both starts and stops the process, so its caption is the only sign used here of which
// state it is in. Before attach() there is no button and the answer is false.
bool AutomatedRun::running() const { return start_ && start_->text() == kParar; }

void AutomatedRun::activity() { idle_.restart(); }

void AutomatedRun::fail(const QString& message) {
    // The first failure is the one kept, as later ones are often its consequences; each is still
    // printed.
    if (failure_.isEmpty()) failure_ = message;
    out_ << "Falha: " << message << Qt::endl;
}

void AutomatedRun::tick() {
    // step() can run a nested event loop, through a message box opened by a click or through
    // processEvents() for the picture. The flag keeps a tick that arrives meanwhile from entering
    // the state machine a second time.
    if (inStep_) return;
    inStep_ = true;
    step();
    inStep_ = false;
}

// Prints and answers a message box or dialog shown on top of the production window. Returns true when
// one was answered.
bool AutomatedRun::answerOperatorMessages() {
    QWidget* modal = QApplication::activeModalWidget();
    // The production window may itself be modal; without these tests it would be taken for a
    // message and closed.
    if (!modal || modal == window_ || modal->objectName() == kWindowName) return false;
    QString text;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        text = oneLine(box->text());
        if (!box->informativeText().isEmpty()) text += QStringLiteral(" / ") + oneLine(box->informativeText());
    } else {
        text = dialogText(modal);
    }
    // Both values go into one arg() call, so a percent sign followed by a digit in the title is
    // not taken for a placeholder.
    const QString line = QStringLiteral("[%1] %2").arg(oneLine(modal->windowTitle()), text);
    // Kept as well as printed: capture() turns a run with any recorded message into a failure.
    messages_ << line;
    out_ << "Mensagem ao operador: " << line << Qt::endl;
    // An answered message counts as activity, so the idle and start limits are measured again from
    // here.
    activity();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        // Prefers the button that Escape would press, then the default one, then the first. A box
        // with none of them falls through to reject() below.
        QAbstractButton* b = box->escapeButton();
        if (!b) b = box->defaultButton();
        if (!b && !box->buttons().isEmpty()) b = box->buttons().first();
        if (b) {
            b->click();
            return true;
        }
    }
    if (auto* d = qobject_cast<QDialog*>(modal))
        d->reject();
    else
        modal->close();
    return true;
}

// Looks up the controls by object name and stores them only when all are present, so a failed
// attach leaves window_ and the other members untouched.
bool AutomatedRun::attach(QWidget* window) {
    auto* line = window->findChild<QComboBox*>(QStringLiteral("DBLookupComboBox1"));
    auto* start = window->findChild<QPushButton*>(QStringLiteral("btnInicio"));
    auto* status = window->findChild<QLineEdit*>(QStringLiteral("edtprogresso"));
    auto* grid = window->findChild<QAbstractItemView*>(QStringLiteral("cxGrid1"));
    auto* refresh = window->findChild<QWidget*>(QStringLiteral("btnatualizar"));
    if (!line || !start || !status || !grid || !grid->model() || !refresh) {
        fail(QStringLiteral("a janela de produção não tem os controles esperados (linha, Iniciar, status, grade)."));
        return false;
    }
    window_ = window;
    line_ = line;
    start_ = start;
    status_ = status;
    grid_view_ = grid;
    refresh_ = refresh;
    window->installEventFilter(this);
    // A box shows in the status line ("Lendo Peso...", then the ready text) and in the grid.
    connect(status, &QLineEdit::textChanged, this, [this] { activity(); });
    // These connections belong to the model the grid has now. If the view were given another model
    // later, its changes would no longer restart the idle clock.
    QAbstractItemModel* m = grid->model();
    connect(m, &QAbstractItemModel::rowsInserted, this, [this] { activity(); });
    connect(m, &QAbstractItemModel::modelReset, this, [this] { activity(); });
    connect(m, &QAbstractItemModel::dataChanged, this, [this] { activity(); });
    return true;
}

void AutomatedRun::step() {
    switch (step_) {
        case Step::FindWindow: {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                // Hidden windows are passed over, and the search is repeated at the next tick
                // until a visible one turns up.
                if (w->objectName() != kWindowName || !w->isVisible()) continue;
                if (!attach(w)) {
                    step_ = Step::Done;
                    w->close();
                    return;
                }
                // The time allowed for the start button is counted from finding the window, not
                // from begin().
                activity();
                step_ = options_.autoStart ? Step::Start : Step::Watch;
                return;
            }
            return;
        }
        case Step::Start:
            if (!window_) {
                fail(QStringLiteral("a janela de produção foi fechada antes do início do processo."));
                step_ = Step::Done;
                return;
            }
            if (!start_->isEnabled() || line_->count() == 0) {
                if (idle_.elapsed() > kReadyTimeoutMs) {
                    fail(QStringLiteral(
                        "o botão Iniciar continua desabilitado (estação, linha ou data não preenchidas)."));
                    // Still goes through the drain and capture(), so the grid and the picture are
                    // reported for a run that never started.
                    stopAndReport(QString());
                }
                return;
            }
            startProcess();
            return;
        case Step::Watch:
            if (!window_) {
                step_ = Step::Done;
                return;
            }
            if (running()) {
                // Remembers that the process was seen running; without it, a window where nobody
                // has pressed start yet would look like one whose process had ended.
                sawRunning_ = true;
            } else if (sawRunning_ && !stopping_) {
                // Clearing the flag lets an operator stop and start again: without autoStart, a
                // stop is simply noted and watching goes on.
                sawRunning_ = false;
                if (options_.autoStart) {
                    // Nobody pressed "Parar": the thread ended on its own (a failure of the line).
                    fail(QStringLiteral("o processo parou sozinho (status: \"%1\").").arg(status_->text()));
                    stopAndReport(QString());
                    return;
                }
            }
            // A negative limit means no idle stop. With 60000, the run ends at the first tick at
            // least 60 s after the last activity, and the message says 60 s.
            if (options_.stopAfterIdleMs >= 0 && idle_.elapsed() >= options_.stopAfterIdleMs)
                stopAndReport(
                    QStringLiteral("Nenhuma caixa há %1 s: fim da execução.").arg(options_.stopAfterIdleMs / 1000.0));
            return;
        case Step::Drain:
            // Returns instead of sleeping, so the event loop keeps delivering the window's last
            // updates between ticks.
            if (drain_.elapsed() < kDrainMs) return;
            capture();
            return;
        case Step::Done:
            return;
    }
}

void AutomatedRun::startProcess() {
    if (options_.line) {
        int index = -1;
        QStringList available;
        for (int i = 0; i < line_->count(); ++i) {
            // The line is chosen by the id stored with the entry, not by its position in the list.
            const double id = line_->itemData(i).toDouble();
            available << QStringLiteral("%1 (%2)").arg(id).arg(line_->itemText(i));
            if (id == *options_.line) index = i;
        }
        if (index < 0) {
            fail(QStringLiteral("a linha %1 não está na lista da janela; linhas disponíveis: %2.")
                     .arg(*options_.line)
                     .arg(available.join(QStringLiteral(", "))));
            stopAndReport(QString());
            return;
        }
        // As the operator: choose the entry in the list.
        line_->setCurrentIndex(index);
        // setCurrentIndex() does not emit activated(), which Qt sends only for a user's choice, so
        // handlers connected to it need this explicit signal.
        emit line_->activated(index);
    }
    lineName_ = line_->currentText();
    if (QWidget* date = window_->findChild<QWidget*>(QStringLiteral("cxDateEdit1")))
        if (auto* e = date->findChild<QLineEdit*>()) day_ = e->text();
    try {
        // Has to be read before the click, as boxes may be recorded as soon as the process runs.
        // Rows with a higher id are counted as this run's: if the maximum is 41, counting begins
        // at 42. nvl gives 0 for an empty table.
        firstEventId_ =
            scalar(QStringLiteral("select nvl(max(id_producao_automatica), 0) from kavro_pcp.producao_automatica"), 0);
    } catch (const std::exception&) {
        firstEventId_ = 0;
    }
    out_ << "Linha de produção: " << lineName_ << "; data de produção: " << day_ << Qt::endl;
    out_ << "Iniciar (processo automático)" << Qt::endl;
    start_->click();  // a message box shown meanwhile is answered by the message timer
    // The click may have run a nested event loop in which the window was closed, so it is tested
    // again before its controls are used.
    if (!window_) {
        fail(QStringLiteral("a janela de produção foi fechada ao iniciar o processo."));
        step_ = Step::Done;
        return;
    }
    if (!running()) {
        fail(QStringLiteral("o processo não foi iniciado (status: \"%1\").").arg(status_->text()));
        stopAndReport(QString());
        return;
    }
    // Set here and not left to the first watch tick, so a process that ends before that tick is
    // still noticed as having stopped by itself.
    sawRunning_ = true;
    // Turns on the database checks in capture() and finish(), which rely on firstEventId_.
    started_ = true;
    activity();
    step_ = Step::Watch;
}

void AutomatedRun::stopAndReport(const QString& why) {
    if (!why.isEmpty()) out_ << why << Qt::endl;
    if (!window_) {
        step_ = Step::Done;
        return;
    }
    stopping_ = true;
    // Clicking when the process is already stopped would start it again, since the button is the
    // same.
    if (running()) {
        out_ << "Parar" << Qt::endl;
        start_->click();
    }
    drain_.start();
    step_ = Step::Drain;
}

void AutomatedRun::capture() {
    // Set first, so that the close() at the end passes the event filter without a second picture.
    step_ = Step::Done;
    if (!window_) return;
    // Reloads the grid before the snapshot, so boxes recorded since its last reload are included.
    // The cast gives null, and the click is skipped, if the control is not a button.
    if (auto* b = qobject_cast<QAbstractButton*>(refresh_.data())) b->click();  // "Atualiza Informações"
    grid_ = snapshotOf(*grid_view_->model());
    if (day_.isEmpty())
        if (QWidget* date = window_->findChild<QWidget*>(QStringLiteral("cxDateEdit1")))
            if (auto* e = date->findChild<QLineEdit*>()) day_ = e->text();
    if (lineName_.isEmpty()) lineName_ = line_->currentText();
    out_ << Qt::endl
         << "Eventos do dia " << day_ << ", linha " << lineName_
         << " (como na grade, os mais recentes primeiro):" << Qt::endl;
    out_ << formatEvents(grid_) << Qt::endl;
    out_ << formatSummary(summarize(grid_));
    out_.flush();
    // A grid without rows after a run that wrote events did not find them (its statement read another
    // day, or a conversion went wrong): that is never reported as a run without boxes.
    if (grid_.rows.isEmpty() && started_) {
        qint64 written = 0;
        try {
            written = scalar(QStringLiteral("select count(*) from kavro_pcp.producao_automatica "
                                            "where id_producao_automatica > :id"),
                             firstEventId_);
        } catch (const std::exception& e) {
            fail(QStringLiteral("não foi possível conferir os eventos gravados: %1").arg(QString::fromUtf8(e.what())));
        }
        if (written > 0)
            fail(QStringLiteral("a grade de eventos está vazia, mas esta execução gravou %1 evento(s) de produção: a "
                                "consulta da grade não os encontrou (dia %2, linha %3).")
                     .arg(written)
                     .arg(day_, lineName_));
    }
    // Nobody was there to act on them: a run that needed the operator did not end normally.
    if (!messages_.isEmpty())
        fail(QStringLiteral("%1 mensagem(ns) ao operador durante a execução (acima).").arg(messages_.size()));
    // Comes before close(), while the window can still be drawn.
    saveScreenshot();
    window_->close();
}

void AutomatedRun::saveScreenshot() {
    if (options_.screenshot.isEmpty() || screenshotTaken_ || !window_) return;
    screenshotTaken_ = true;
    const QString file = QFileInfo(options_.screenshot).absoluteFilePath();
    // QPixmap::save() does not create missing folders.
    QDir().mkpath(QFileInfo(file).absolutePath());
    if (QGuiApplication::platformName() == QStringLiteral("offscreen")) {
        // The offscreen screen is small and the window is maximised on it: give the picture the size of
        // a workstation's screen, where every column of the grid shows.
        window_->setWindowState(Qt::WindowNoState);
        // Takes the larger value in each direction: a minimum of 1700 x 600 gives 1700 x 900.
        window_->resize(kPictureSize.expandedTo(window_->minimumSizeHint()));
        // Lets the pending resize and layout events run, so that grab() draws the new size.
        QCoreApplication::processEvents();
    }
    const QPixmap picture = window_->grab();
    if (picture.isNull() || !picture.save(file, "PNG"))
        fail(QStringLiteral("não foi possível gravar a imagem da janela em %1.").arg(file));
    else
        out_ << "Imagem da janela: " << file << " (" << picture.width() << " x " << picture.height() << ")" << Qt::endl;
}

bool AutomatedRun::eventFilter(QObject* watched, QEvent* event) {
    // The operator closes the window: the picture is taken while it still shows the run (again at a
    // later close when the window refused this one, running).
    if (watched == window_ && event->type() == QEvent::Close && step_ != Step::Done) {
        // Each close attempt takes a new picture over the earlier file, so the last one shows the
        // window's final state.
        screenshotTaken_ = false;
        saveScreenshot();
    }
    // The event is passed on unchanged: taking the picture does not stop the window from closing.
    return QObject::eventFilter(watched, event);
}

// Runs a query for a single number. The id is bound only when the text contains :id. No
// connection, no row or a null value gives 0, while a database error is thrown to the caller.
qint64 AutomatedRun::scalar(const QString& sql, qint64 id) const {
    if (!conn_) return 0;
    QVector<db::BoundParam> params;
    if (sql.contains(QStringLiteral(":id")))
        params.append(db::BoundParam{QStringLiteral("id"), db::ParamType::Float, rt::Variant(double(id))});
    const db::ResultSet rs = conn_->execute(sql, params);
    if (rs.rows.isEmpty() || rs.rows.first().isEmpty() || rs.rows.first().first().isNull()) return 0;
    return qint64(rs.rows.first().first().toFloat());
}

void AutomatedRun::finish() {
    timer_->stop();
    messageTimer_->stop();
    if (!started_) return;
    try {
        // Counts one per event row, whether or not the box got a lot. The next query's join drops
        // events without a lot, and the third counts each separation lot once: ten events, nine
        // with lots from two separation lots, print 10, 9 and 2.
        const qint64 events = scalar(
            QStringLiteral("select count(*) from kavro_pcp.producao_automatica where id_producao_automatica > :id"),
            firstEventId_);
        const qint64 lots =
            scalar(QStringLiteral("select count(*) from kavro_pcp.producao_automatica pa"
                                  " join kavro_pcp.lote_entrada le on le.id_lote_entrada = pa.id_lote_entrada"
                                  " where pa.id_producao_automatica > :id"),
                   firstEventId_);
        const qint64 separation =
            scalar(QStringLiteral("select count(distinct pe.id_lote_separacao) from kavro_pcp.producao_automatica pa"
                                  " join kavro_pcp.pre_etiqueta pe on pe.id_pre_etiqueta = pa.id_pre_etiqueta"
                                  " where pa.id_producao_automatica > :id and pa.id_lote_entrada is not null"
                                  "   and pe.id_lote_separacao is not null"),
                   firstEventId_);
        out_ << "Gravado nesta execução: " << events << " evento(s) de produção, " << lots << " lote(s) de entrada, "
             << separation << " lote(s) de separação." << Qt::endl;
    } catch (const std::exception& e) {
        // An error here is only printed and does not go through fail(), so it leaves the run's
        // recorded result as it was.
        out_ << "Não foi possível conferir o banco da planta: " << QString::fromUtf8(e.what()) << Qt::endl;
    }
}

}  // namespace host
