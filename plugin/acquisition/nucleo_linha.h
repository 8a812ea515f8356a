#pragma once
// The line core: the runs of the line's worker, one after the other, as an explicit state machine that
// the production window drives and observes. It lives on the GUI thread and knows no widget.
//
//   Parado ──Iniciar──▶ Iniciando ──(thread built)──▶ Executando ──Parar/Reiniciar──▶ Parando ──(worker ended)──▶
//   Parado
//                            └──(set-up failed)──▶ Parado
//
// A start is taken only while Parado: a start asked while a thread is being built (its device set-up may
// wait for the network scale in an event loop of its own) or while the last run is still ending is
// refused, so there is never more than one worker. A run ends when its worker has finished its box and
// left its run method; only then does the core go back to Parado and report the end (with that run's
// own error and restart flags), and only then may a restart build the next run: the next worker never
// meets the last one, and no end of a run goes unhandled.
#include "acquisition/configuracao_linha.h"
#include "acquisition/thread_leitura.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

namespace kv {

class TNucleoLinha : public QObject {
    Q_OBJECT
public:
    enum class Estado { Parado, Iniciando, Executando, Parando };
    Q_ENUM(Estado)

    // `status`: the window's status line, which the worker's ready/busy signals write (GUI thread only).
    TNucleoLinha(QLineEdit* status, TSaidasLinha saidas, QObject* pai = nullptr);
    ~TNucleoLinha() override;

    Estado estado() const { return estado_; }
    // The worker of the current run (Iniciando: none yet; Parado: none).
    TThreadLeitura* thread() const { return atual_; }

    // Builds a run on `configuracao` and starts its worker. Refused (false) unless Parado; false too when
    // the run's set-up failed (its rows are in the event log; the core is Parado again). A set-up that
    // raises (the device set-up's abort) leaves the core Parado and raises on.
    bool Iniciar(const TConfiguracaoLinha& configuracao);
    // Executando → Parando: the PLC sees the ERP busy, the devices are released and the worker is told to
    // stop; it finishes its box first. Asked while a restart is pending, it cancels the restart. A write to
    // the PLC that fails raises after the worker was told to stop.
    void Parar();
    // As Parar, and once the worker has ended a new run on the same configuration starts, unless the
    // ending run failed and does not ask for a restart itself.
    void Reiniciar();
    bool reinicioPendente() const { return reiniciar_; }

    // The window is closing: every worker is told to stop and to give up waiting for the database, and
    // is waited for (serving the GUI thread's events meanwhile when `processarEventos`: a worker may wait
    // for a message box). No end is reported.
    void Encerrar(bool processarEventos);

signals:
    void estadoMudou(kv::TNucleoLinha::Estado estado);
    // A run has ended, or its set-up failed, and the core is Parado: `erro` when it ended on a fatal
    // error or could not be set up (the process is stopped), `reiniciar` when a new run follows at once.
    void execucaoTerminou(bool erro, bool reiniciar);

private:
    void definirEstado(Estado e);
    void terminou(TThreadLeitura* t);
    void pararWorker(TThreadLeitura* t);

    QPointer<QLineEdit> status_;
    TSaidasLinha saidas_;
    Estado estado_ = Estado::Parado;
    TThreadLeitura* atual_ = nullptr;  // the current run's worker
    TConfiguracaoLinha configuracao_;  // the current run's configuration (for a restart)
    bool reiniciar_ = false;           // a restart is pending for the current run's end
    bool paradaManual_ = false;        // the operator stopped the current run
    bool encerrando_ = false;
    QList<QPointer<TThreadLeitura>> threads_;  // every worker not freed yet
};

}  // namespace kv
