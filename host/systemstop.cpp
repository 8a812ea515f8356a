#include "systemstop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

#include <sys/socket.h>
#include <unistd.h>
#include <csignal>
#include <cstring>

namespace host {

namespace {

int pipeFds[2] = {-1, -1};  // [0] read on the GUI thread, [1] written by the signal handler
volatile sig_atomic_t signalCount = 0;

void onSignal(int sig) {
    ++signalCount;
    if (signalCount > 1) {
        // A second signal: the operator or the system will not wait.
        static const char msg[] = "kavro-host: segundo sinal de parada; saída imediata.\n";
        (void)!::write(STDERR_FILENO, msg, sizeof msg - 1);
        _exit(1);
    }
    const char c = char(sig);
    (void)!::write(pipeFds[1], &c, 1);
}

const QString kWindowName = QStringLiteral("F_ProducaoAutomatizada");
const QString kParar = QStringLiteral("Parar");

}  // namespace

SystemStop::SystemStop(std::function<void(const QString&)> onStop, int boundMs, int closeDelayMs, QObject* parent)
    : QObject(parent), onStop_(std::move(onStop)), boundMs_(boundMs), closeDelayMs_(closeDelayMs) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipeFds) != 0) return;
    notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { signalled(); });
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

SystemStop::~SystemStop() {
    // Back to the default: a signal after this point ends the process as usual.
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    if (pipeFds[0] >= 0) {
        delete notifier_;
        notifier_ = nullptr;
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        pipeFds[0] = pipeFds[1] = -1;
    }
}

void SystemStop::signalled() {
    char c = 0;
    (void)!::read(pipeFds[0], &c, 1);
    if (requested_) return;
    requested_ = true;
    const QString name = c == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM");
    if (onStop_) onStop_(name);
    // The bound: past it, the process ends without waiting any further.
    QTimer::singleShot(boundMs_, this, [this] {
        QTextStream(stderr) << "kavro-host: a linha não parou em " << boundMs_ / 1000
                            << " s após o pedido de parada do sistema; saída forçada." << Qt::endl;
        _exit(1);
    });
    closer_ = new QTimer(this);
    closer_->setInterval(100);
    connect(closer_, &QTimer::timeout, this, [this] { closeStep(); });
    QTimer::singleShot(closeDelayMs_, closer_, qOverload<>(&QTimer::start));
}

void SystemStop::closeStep() {
    // A message waiting for the operator (a printer that does not answer) is answered, so that the box in
    // hand can end; the production window itself may be the modal one.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->objectName() != kWindowName) {
        modal->close();
        return;
    }
    bool open = false;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible()) continue;
        open = true;
        if (w->objectName() == kWindowName) {
            // As the operator's "Parar"; the window refuses to close until the line has stopped.
            auto* start = w->findChild<QAbstractButton*>(QStringLiteral("btnInicio"));
            if (start && start->text() == kParar && start->isEnabled()) start->click();
        }
        w->close();
    }
    if (!open) {
        closer_->stop();
        QCoreApplication::quit();
    }
}

}  // namespace host
