// The line core's transitions. Everything here runs on the GUI thread.
#include "acquisition/nucleo_linha.h"

#include <module/application.h>
#include <module/database_utilities.h>
#include <QCoreApplication>

namespace kv {

TNucleoLinha::TNucleoLinha(QLineEdit* status, TSaidasLinha saidas, QObject* pai)
    : QObject(pai), status_(status), saidas_(std::move(saidas)) {}

TNucleoLinha::~TNucleoLinha() { Encerrar(false); }

void TNucleoLinha::definirEstado(Estado e) {
    if (estado_ == e) return;
    estado_ = e;
    if (!encerrando_) emit estadoMudou(e);
}

bool TNucleoLinha::Iniciar(const TConfiguracaoLinha& configuracao) {
    if (estado_ != Estado::Parado || encerrando_) return false;
    reiniciar_ = false;
    paradaManual_ = false;
    definirEstado(Estado::Iniciando);
    auto novo = std::make_unique<TThreadLeitura>(status_.data(), configuracao, saidas_);
    try {
        novo->PrepararLeitura();
    } catch (...) {
        definirEstado(Estado::Parado);
        throw;
    }
    TThreadLeitura* t = novo.release();
    threads_ << t;
    // The end of the run is handled on this thread once the run method has returned.
    connect(
        t, &QThread::finished, this,
        [this, p = QPointer<TThreadLeitura>(t)] {
            if (p) terminou(p.data());
        },
        Qt::QueuedConnection);
    if (t->vFalhaConfiguracao || encerrando_) {
        // The PLC could not be set up (its rows are in the event log, a refused connection was shown): a
        // worker that could not read the line is not started.
        try {
            t->DesconectarThread();
        } catch (...) {}
        threads_.removeAll(t);
        delete t;
        definirEstado(Estado::Parado);
        if (!encerrando_) emit execucaoTerminou(true, false);
        return false;
    }
    atual_ = t;
    ThreadLeitura = t;
    configuracao_ = configuracao;
    t->ZeraVariaveisThread();
    const rt::Variant rendimento = BuscarConfiguracao(QStringLiteral("utiliza_rendimento"));
    t->utiliza_rendimento = rendimento.isNull() ? rt::Variant(0) : rendimento;
    t->idioma = 0;
    // The window shows the running state before the worker's first ready signal can reach it.
    definirEstado(Estado::Executando);
    t->Iniciar();
    return true;
}

void TNucleoLinha::pararWorker(TThreadLeitura* t) {
    std::exception_ptr falhaEscrita;
    // The line must see the ERP busy; a failing write must not leave the worker running.
    try {
        t->SinalizarParada();
    } catch (...) {
        falhaEscrita = std::current_exception();
    }
    if (!t->Terminated()) {
        // Flag first: a read that the disconnection interrupts is then a stop, not a line failure.
        t->Terminate();
        t->DesconectarThread();
    }
    if (falhaEscrita) std::rethrow_exception(falhaEscrita);
}

void TNucleoLinha::Parar() {
    reiniciar_ = false;
    paradaManual_ = true;
    if (estado_ != Estado::Executando) return;
    definirEstado(Estado::Parando);
    pararWorker(atual_);
}

void TNucleoLinha::Reiniciar() {
    if (estado_ != Estado::Executando) return;
    reiniciar_ = true;
    paradaManual_ = false;
    definirEstado(Estado::Parando);
    pararWorker(atual_);
}

void TNucleoLinha::terminou(TThreadLeitura* t) {
    threads_.removeAll(t);
    t->deleteLater();
    if (encerrando_ || t != atual_) return;
    atual_ = nullptr;
    if (ThreadLeitura == t) ThreadLeitura = nullptr;
    // The run's own flags decide: a fatal error stops the process unless the run asks for a restart
    // itself; a restart asked by the timer follows a run that ended well; a stop by the operator is final.
    const bool erro = t->vErroThread;
    const bool reiniciar = !paradaManual_ && (t->vReiniciaThread || (reiniciar_ && !erro));
    reiniciar_ = false;
    definirEstado(Estado::Parado);
    emit execucaoTerminou(erro, reiniciar);
    if (reiniciar) runGuarded(saidas_.contexto.data(), [&] { Iniciar(configuracao_); });
}

void TNucleoLinha::Encerrar(bool processarEventos) {
    encerrando_ = true;
    reiniciar_ = false;
    for (const auto& t : std::as_const(threads_))
        if (t) {
            t->Terminate();
            t->AbandonarEsperasBanco();  // a box held up by another user's lock is given up
        }
    for (const auto& t : std::as_const(threads_)) {
        if (!t) continue;
        // The worker may be waiting for a message box of a label job on this thread: keep serving events.
        while (!t->wait(20))
            if (processarEventos && QCoreApplication::instance()) QCoreApplication::processEvents();
    }
    const auto lista = threads_;
    threads_.clear();
    for (const auto& t : lista)
        if (t) delete t.data();
    if (ThreadLeitura == atual_) ThreadLeitura = nullptr;
    atual_ = nullptr;
    estado_ = Estado::Parado;
}

}  // namespace kv
