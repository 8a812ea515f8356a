#pragma once
// Test and benchmark helper: runs the GUI thread's events until a condition holds, bounded so that a broken
// line fails the test instead of hanging it. The pause between two looks is short enough for latency
// figures (benchmarks pass a shorter one).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace kvtest {

template <class F>
bool esperar(F condicao, int limiteMs = 20000, unsigned long pausaUs = 1000) {
    QElapsedTimer relogio;
    relogio.start();
    while (!condicao()) {
        if (relogio.elapsed() > limiteMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(pausaUs);
    }
    return true;
}

}  // namespace kvtest
