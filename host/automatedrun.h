#pragma once
// Unattended runs of the production window. The host drives the window the way an operator does: it
// picks the line, presses "Iniciar", watches the boxes arrive in the event grid and the status line,
// presses "Parar" once the line has been idle for a while, reloads the grid, prints the day's events
// with a summary, saves a picture of the window and closes it. Messages the module shows to the operator
// meanwhile are printed and answered, since nobody is there to read them.
#include "runreport.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <database/connection.h>
#include <memory>
#include <optional>

class QAbstractItemView;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTextStream;
class QTimer;
class QWidget;

namespace host {

struct AutomationOptions {
    bool autoStart = false;        // start the process as soon as the window is ready
    std::optional<double> line;    // line to pick before starting; none: the window's current line
    int stopAfterIdleMs = -1;      // stop and close after this long without a box; < 0: never
    QString screenshot;            // PNG of the production window, saved before the window closes

    // The host runs the window itself (and prints the events at the end).
    bool drivesTheWindow() const { return autoStart || stopAfterIdleMs >= 0; }
};

class AutomatedRun : public QObject {
public:
    AutomatedRun(const AutomationOptions& options, QTextStream& out, std::shared_ptr<db::Connection> conn,
                 QObject* parent = nullptr);
    ~AutomatedRun() override;

    // Starts watching for the production window (call before the module opens it).
    void begin();
    // After the window has closed and the module's threads have ended: what the database holds for the
    // run, as a cross-check of the grid.
    void finish();

    // A stop asked by the system: as at the end of an idle run, the line is stopped and the day's events
    // reported (`why` is printed first).
    void stopBySystem(const QString& why);

    bool failed() const { return !failure_.isEmpty(); }
    const QString& failure() const { return failure_; }
    const GridSnapshot& grid() const { return grid_; }

    // Name of the module's production window (its object name).
    static const QString kWindowName;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Step { FindWindow, Start, Watch, Drain, Done };

    void tick();
    void step();
    bool answerOperatorMessages();
    bool attach(QWidget* window);
    void startProcess();
    void stopAndReport(const QString& why);
    void capture();
    void saveScreenshot();
    void fail(const QString& message);
    void activity();
    bool running() const;
    qint64 scalar(const QString& sql, qint64 id) const;

    AutomationOptions options_;
    QTextStream& out_;
    std::shared_ptr<db::Connection> conn_;
    QTimer* timer_ = nullptr;
    QTimer* messageTimer_ = nullptr;
    Step step_ = Step::FindWindow;
    bool inStep_ = false;

    QPointer<QWidget> window_;
    QPointer<QComboBox> line_;
    QPointer<QPushButton> start_;
    QPointer<QLineEdit> status_;
    QPointer<QAbstractItemView> grid_view_;
    QPointer<QWidget> refresh_;

    QElapsedTimer idle_;
    QElapsedTimer drain_;
    bool sawRunning_ = false;
    bool started_ = false;     // this run pressed "Iniciar" and the process started
    bool stopping_ = false;
    bool screenshotTaken_ = false;
    qint64 firstEventId_ = 0;  // events above this id belong to the run
    QString lineName_;
    QString day_;
    QStringList messages_;
    QString failure_;
    GridSnapshot grid_;
};

}  // namespace host
