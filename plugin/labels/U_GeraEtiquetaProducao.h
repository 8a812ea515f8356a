#pragma once
// The label generator: a thread that prints the labels of one request, one after another, each with its
// primary and (when it printed) its secondary layout, numbers further boxes when more than one label is
// asked for, undoes what a label that could not be printed left behind, and shows its messages to the
// operator in the standard message window (the generator waits for the operator's OK, and with it the
// line).
//
// Who owns what. The requester owns the completion signal (TConclusaoEtiqueta) and the generator object;
// the generator owns its copy of the request and its statements. The generator's run always ends the
// same way, whatever happened in it (a layout or printer error, an exception, a database error while a
// label is undone, a terminate request): the port lock is released, then the completion is signalled.
// The requester waits on the signal and frees the generator afterwards (its thread has ended by then).
//
// The port lock (TFixCriticalSection) is module-wide: it is created when the module loads and freed when
// it unloads. A generator that prints to a port holds it for its whole run, so that two requests never
// mix their labels on one printer; a request through the spooler takes no lock.
#include "labels/etiqueta.h"

#include <database/types.h>
#include <runtime/variant.h>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace db {
class Query;
}

namespace kv {

// The end of a generator's run, as its requester waits for it.
class TConclusaoEtiqueta {
public:
    // The run has ended (FprocessoTerminado).
    void Sinalizar();
    // Blocks until the run has ended.
    void Aguardar();
    // Blocks at most `ms` milliseconds; true when the run has ended.
    bool Aguardar(int ms);
    bool FprocessoTerminado() const;

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool terminado_ = false;  // guarded by m_
};

// The module-wide lock of the printer ports. Padded so that each object fills a cache line pair of its
// own (the lock is taken by threads of several requesters).
class TFixCriticalSection {
public:
    void Enter() { m_.lock(); }
    void Leave() { m_.unlock(); }
    bool TryEnter() { return m_.try_lock(); }
    // For std::lock_guard / std::unique_lock.
    void lock() { Enter(); }
    void unlock() { Leave(); }
    bool try_lock() { return TryEnter(); }

private:
    std::mutex m_;
    char FDummy[128 - sizeof(std::mutex)] = {};
};
static_assert(sizeof(TFixCriticalSection) == 128);

// The port lock of the loaded module (null while the module is not loaded).
TFixCriticalSection* SecaoCriticaImpressao();
void CriarSecaoCriticaImpressao();
void LiberarSecaoCriticaImpressao();

class TParametrosEtiquetaList;

// Shortens the pause after each label (800 ms, the printer's time) for a soak run that must pass a
// shift's worth of boxes in less than a shift. Only the benchmarks call it; nothing a plant configures
// reaches it.
void DefinirPausaAposEtiquetaParaMedicao(int ms);

class TGeraEtiquetaTesteira {
public:
    // CriarEtq: the generator of `etq`, started at once on its own thread; it signals `conclusao` when its
    // run ends. An internal label (`etqInterna`) prints its count as one request.
    static std::unique_ptr<TGeraEtiquetaTesteira> CriarEtq(const TEtiqueta& etq, bool etqInterna,
                                                           std::shared_ptr<TConclusaoEtiqueta> conclusao);
    // A generator that is not started: its routines may be called by the caller's own thread.
    TGeraEtiquetaTesteira(const TEtiqueta& etq, bool etqInterna);
    // Waits for the generator's thread when it was started.
    ~TGeraEtiquetaTesteira();
    TGeraEtiquetaTesteira(const TGeraEtiquetaTesteira&) = delete;
    TGeraEtiquetaTesteira& operator=(const TGeraEtiquetaTesteira&) = delete;

    // Asks the run to stop before its next label.
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }

    // The run: every label of the request (see the file's header for how it ends).
    void Execute();

    // One label of the request with the primary or the secondary layout; the result is also kept in
    // etiquetaImpressa. A layout id that does not exist is shown and aborts (rt::Abort) the run.
    bool ImprimirEtiqueta(bool secundaria);
    // The operator's message (mensagemSincronizada, tamanhoFonteMsg, disparaSomErro) on the GUI thread;
    // returns when the operator has closed it.
    void MostrarMensagem();
    // Undoes what a label that was not printed left behind.
    void CancelarEtiqueta(const QString& motivo);
    // Sends a label file to a printer port (its lines joined, then CR LF); "PRN" is the current printer
    // here. Every failure is shown to the operator; 0 when the text was sent (or the file was empty),
    // 1 otherwise (a missing file included, with no message).
    int ImprimirPorta(const QString& arquivo, const QString& porta);
    // A new box number for the request's line; empty on any failure. Keeps the line's factory code in
    // codigoFabricaCodBar.
    QString GerarNumeroCaixa();

    // Shows a message with the error sound and the given font size.
    void Mensagem(const QString& texto, int tamanhoFonte);
    // Hands the label file, unchanged, to the print service (CUPS) as a raw job of `impressora`; an empty
    // name is the user's default destination. Each failure is shown (font 9, error sound). Result 0 when
    // the job was queued, otherwise CUPS's status code of the failing step (an ipp_status_t number, for
    // example 1030 = 0x0406 "not found" for a queue the print service does not know). A label file that
    // cannot be read gives 1042 (0x0412, document access) at the transfer step, before any job exists.
    int ImprimirSpool(const QString& arquivo, const QString& impressora);
    // Waits (bounded) until the spooler has completed job `job` of queue `fila`; empty when it has, else
    // why not (stopped, cancelled, aborted or not done in time, with the spooler's reason). A job that
    // has not ended by then is cancelled.
    QString AguardarTrabalhoSpool(const QByteArray& fila, int job);

    bool validouEtq = true;
    bool etiquetaImpressa = false;
    // Why the last label did not come out: the first failure shown to the operator in this run (empty
    // when none was shown).
    QString motivoNaoImpressa;
    bool Impressaodll = false;
    QString mensagemSincronizada;
    int tamanhoFonteMsg = 0;
    bool disparaSomErro = false;
    int quantidadeEtiquetasInternas = 0;
    TEtiqueta etiqueta;
    QString dataBaseNameThread;

private:
    // The parameter table of a layout's query, for the names its SQL uses. A record layout's data query
    // (`registros`) binds the validity date without its time, falls back to the request's company when
    // the line gives none, and is offered neither DATA, RASTREABILIDADE nor the order's ids.
    void PreencherParametros(TParametrosEtiquetaList& lista, const QStringList& nomesSql, bool registros = false);
    // The label of a record layout (`layout` is the open layout query: ID_LAYOUT_EXP, DESCRICAO, SQL,
    // ATIVO). Every failure is shown to the operator and undoes the label (CancelarEtiqueta with the
    // code "02-" no row, "03-" layout or query error, "04-" the printer refused it).
    bool ImprimirEtiquetaRegistros(db::Query& layout, double idLayout);
    void AtualizarTela();
    void Pausar();

    std::thread thread_;
    std::shared_ptr<TConclusaoEtiqueta> conclusao_;
    std::atomic<bool> terminated_{false};
};

}  // namespace kv
