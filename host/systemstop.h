#pragma once
// A stop asked by the system (SIGTERM at logout or shutdown, SIGINT from Ctrl+C): the host stops the line
// as the operator's "Parar" does (the box in hand is finished, the devices released), closes its windows
// and lets main end normally (LibExit). The signal only writes a byte to a pipe; everything else runs on
// the GUI thread. A stop that does not end within its bound, or a second signal, ends the process at
// once with a message.
#include <QObject>
#include <QString>
#include <functional>

class QSocketNotifier;
class QTimer;

namespace host {

class SystemStop : public QObject {
public:
    // `onStop` runs once, on the GUI thread, when the first signal arrives; the windows are closed from
    // `closeDelayMs` later on (an automated run reports first); `boundMs` is how long the stop may take.
    SystemStop(std::function<void(const QString& signal)> onStop, int boundMs, int closeDelayMs = 0,
               QObject* parent = nullptr);
    ~SystemStop() override;

    bool requested() const { return requested_; }

private:
    void signalled();
    void closeStep();

    std::function<void(const QString&)> onStop_;
    int boundMs_;
    int closeDelayMs_;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* closer_ = nullptr;
    bool requested_ = false;
};

}  // namespace host
