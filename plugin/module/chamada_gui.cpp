#include "module/chamada_gui.h"

#include <QCoreApplication>
#include <QThread>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace kv {

namespace {

struct TChamada {
    std::mutex m;
    std::condition_variable cv;
    bool terminou = false;  // guarded by m
    std::exception_ptr erro;

    void concluir() {
        {
            std::lock_guard<std::mutex> g(m);
            terminou = true;
        }
        cv.notify_all();
    }
};

// The routine as posted to the GUI thread. Destroyed without having run (the event dropped with the
// application), it still releases the caller.
struct TEntrega {
    std::shared_ptr<TChamada> chamada;
    std::function<void()> rotina;
    std::shared_ptr<bool> executou = std::make_shared<bool>(false);

    void operator()() {
        *executou = true;
        try {
            rotina();
        } catch (...) {
            chamada->erro = std::current_exception();
        }
        chamada->concluir();
    }
};

struct TGuardaEntrega {
    std::shared_ptr<TChamada> chamada;
    std::shared_ptr<bool> executou;
    ~TGuardaEntrega() {
        if (chamada && !*executou) chamada->concluir();
    }
};

}  // namespace

void ExecutarNaThreadPrincipal(const std::function<void()>& rotina) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        rotina();
        return;
    }
    auto chamada = std::make_shared<TChamada>();
    TEntrega entrega{chamada, rotina};
    // Made in place: a temporary guard would release the caller when it is destroyed.
    auto guarda = std::make_shared<TGuardaEntrega>();
    guarda->chamada = chamada;
    guarda->executou = entrega.executou;
    QMetaObject::invokeMethod(
        app, [entrega, guarda]() mutable { entrega(); }, Qt::QueuedConnection);
    guarda.reset();
    {
        std::unique_lock<std::mutex> l(chamada->m);
        chamada->cv.wait(l, [&] { return chamada->terminou; });
    }
    if (chamada->erro) std::rethrow_exception(chamada->erro);
}

}  // namespace kv
