// The label generator's run, its messages, the undoing of a label and the box numbering. The layouts
// (primary and secondary label) are printed by ImprimirEtiqueta (U_EtiquetaZPL.cpp).
#include "labels/U_GeraEtiquetaProducao.h"

#include "module/chamada_gui.h"
#include "production/numero_caixa.h"
#include "window/U_MensagemPadrao.h"

#include <database/query.h>
#include <runtime/errors.h>
#include <runtime/text.h>

#include <QProgressBar>
#include <QStatusBar>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>

namespace kv {

namespace {

// Every printed label is followed by this pause before the next label or the end of the run (the
// operator sees the confirmation panel, the conveyor takes the box away).
constexpr std::chrono::milliseconds kPausaAposEtiqueta(800);
// The pause in force: the printer's 800 ms, unless a soak run has shortened it.
std::atomic<int> pausaAposEtiquetaMs{int(kPausaAposEtiqueta.count())};

TFixCriticalSection* secaoImpressao = nullptr;  // written only while the module loads and unloads

}  // namespace

// ---- completion ---------------------------------------------------------------------------------

void TConclusaoEtiqueta::Sinalizar() {
    {
        // The flag is set under the mutex, so a waiter cannot test it, miss the change and then
        // sleep through the notification. It is never reset, which makes one object good for one
        // run only.
        std::lock_guard<std::mutex> g(m_);
        terminado_ = true;
    }
    // Notifies after the mutex is released. A waiter may already have seen the flag and dropped
    // its reference by now; the generator's own shared_ptr keeps the object alive until this call
    // returns.
    cv_.notify_all();
}

void TConclusaoEtiqueta::Aguardar() {
    std::unique_lock<std::mutex> l(m_);
    // The predicate covers spurious wake-ups and a run that ended before the wait began; in that
    // case the call returns at once.
    cv_.wait(l, [this] { return terminado_; });
}

bool TConclusaoEtiqueta::Aguardar(int ms) {
    std::unique_lock<std::mutex> l(m_);
    // Returns the flag's value when the wait ends, so false means that the time ran out with the
    // generator still running.
    return cv_.wait_for(l, std::chrono::milliseconds(ms), [this] { return terminado_; });
}

bool TConclusaoEtiqueta::FprocessoTerminado() const {
    std::lock_guard<std::mutex> g(m_);
    return terminado_;
}

// ---- the port lock --------------------------------------------------------------------------------

TFixCriticalSection* SecaoCriticaImpressao() { return secaoImpressao; }

void CriarSecaoCriticaImpressao() {
    // A repeated call keeps the existing lock, since replacing it would strand a generator that
    // holds the old one.
    if (!secaoImpressao) secaoImpressao = new TFixCriticalSection();
}

void LiberarSecaoCriticaImpressao() {
    // No generator may be holding or waiting for the lock at this point. Deleting a null pointer
    // does nothing, so a second call is harmless, and the reset lets the lock be created again.
    delete secaoImpressao;
    secaoImpressao = nullptr;
}

// ---- the generator ------------------------------------------------------------------------------

TGeraEtiquetaTesteira::TGeraEtiquetaTesteira(const TEtiqueta& etq, bool etqInterna) : etiqueta(etq) {
    // An internal label moves its count aside and makes a single pass: a request for 12 becomes
    // quantidadeEtiquetasInternas 12 and qtdEtiquetas 1. Any other request has the fields that
    // concern internal labels cleared in this copy, whatever the requester left in them.
    if (etqInterna) {
        etiqueta.etiquetaInterna = true;
        quantidadeEtiquetasInternas = etiqueta.qtdEtiquetas;
        etiqueta.qtdEtiquetas = 1;
    } else {
        etiqueta.Q_ParametrosAdicionais = nullptr;
        etiqueta.atualizarQuantidadeEtiquetasInternasImpressas = false;
        etiqueta.etiquetaInterna = false;
    }
    // The name used by the generator's queries; a blank one falls back to the default database.
    dataBaseNameThread = rt::trim(etiqueta.dataBaseName);
    if (dataBaseNameThread.isEmpty()) dataBaseNameThread = QStringLiteral("data_base");
}

std::unique_ptr<TGeraEtiquetaTesteira> TGeraEtiquetaTesteira::CriarEtq(const TEtiqueta& etq, bool etqInterna,
                                                                       std::shared_ptr<TConclusaoEtiqueta> conclusao) {
    auto g = std::make_unique<TGeraEtiquetaTesteira>(etq, etqInterna);
    // The completion has to be stored before the thread starts, because a short run could
    // otherwise reach its end and find nothing to signal.
    g->conclusao_ = std::move(conclusao);
    // The thread works on the object's plain address, which stays the same when the returned
    // unique_ptr is moved.
    TGeraEtiquetaTesteira* p = g.get();
    g->thread_ = std::thread([p] { p->Execute(); });
    return g;
}

TGeraEtiquetaTesteira::~TGeraEtiquetaTesteira() {
    // Joins before any member is destroyed, as the run uses them to its end. It does not ask the
    // run to stop: without a Terminate beforehand, the caller waits for all remaining labels and
    // their pauses.
    if (thread_.joinable()) thread_.join();
}

void TGeraEtiquetaTesteira::Execute() {
    // The lock is released, then the completion signalled, whatever ends the run.
    struct Fim {
        TGeraEtiquetaTesteira* g;
        TFixCriticalSection* trava = nullptr;
        ~Fim() {
            // The lock goes first, so that a requester woken by the signal can start its next
            // generator without finding this run still holding the port.
            if (trava) trava->Leave();
            if (g->conclusao_) g->conclusao_->Sinalizar();
        }
    } fim{this};
    try {
        // The wait for the port comes before the first look at Terminated, so a stop request takes
        // effect only once the lock has been obtained. The mutex is not recursive: a thread that
        // already holds it must not call Execute.
        if (!etiqueta.usaSpoolImpressora && SecaoCriticaImpressao()) {
            SecaoCriticaImpressao()->Enter();
            // Recorded only after Enter has returned, so the guard never releases a lock this run
            // did not get.
            fim.trava = SecaoCriticaImpressao();
        }

        etiqueta.iteracaoEtiquetas = 0;
        // A count of zero or less still prints one label.
        if (etiqueta.qtdEtiquetas <= 0) etiqueta.qtdEtiquetas = 1;
        if (etiqueta.BarraStatus || etiqueta.BarraProgressao) {
            // Qt widgets may be touched only on the GUI thread, hence the detour for both bars.
            ExecutarNaThreadPrincipal([this] {
                if (etiqueta.BarraStatus) {
                    etiqueta.BarraStatus->clearMessage();
                    etiqueta.BarraStatus->showMessage(QStringLiteral("Etiquetas : 1 de %1").arg(etiqueta.qtdEtiquetas));
                }
                if (etiqueta.BarraProgressao) {
                    etiqueta.BarraProgressao->setMaximum(etiqueta.qtdEtiquetas);
                    etiqueta.BarraProgressao->setValue(0);
                }
            });
        }

        for (int n = 0; n < etiqueta.qtdEtiquetas; ++n) {
            // The only place where a stop request is looked at: a label in progress, its secondary
            // label and its pause are always carried through.
            if (Terminated()) break;
            // Counts from 1 and is raised before the numbering, which depends on it. For three
            // labels with the box number 100, the first keeps 100 and the second and third get
            // generated numbers; with an empty number all three are generated.
            ++etiqueta.iteracaoEtiquetas;

            // Box numbering: the request's number for the first label, a new one for each further label;
            // an exempt box keeps its "number".
            if (rt::upperCase(etiqueta.numeroCaixa) != QLatin1String("ISENTO") &&
                (etiqueta.numeroCaixa.isEmpty() || etiqueta.iteracaoEtiquetas > 1))
                etiqueta.numeroCaixa = GerarNumeroCaixa();

            // The optional steps (validation against the order, the box lot written here, shelves,
            // slaughter lots, second copies) are asked for by no requester of this module.
            validouEtq = true;

            if (validouEtq && etiqueta.imprimeTesteira) {
                // The secondary label is tried only when the primary came out. Its own result then
                // replaces the primary's in etiquetaImpressa.
                if (ImprimirEtiqueta(false)) ImprimirEtiqueta(true);
            }

            AtualizarTela();

            // A failed label is not followed by a pause, while a request that prints no label at
            // all still gets one. The port lock is held meanwhile, so three labels at 800 ms keep
            // the port for at least 2.4 seconds.
            if (validouEtq && (etiquetaImpressa || !etiqueta.imprimeTesteira)) Pausar();
        }
    } catch (const rt::Abort&) {
        // The operator has been told (a layout that does not exist): the run ends.
    } catch (const std::exception& e) {
        // Anything else that escapes a label ends the run too; the operator must know that the label
        // did not come out.
        try {
            // Showing the message can itself fail; the inner handler keeps that from escaping the
            // thread function, which would terminate the process.
            Mensagem(QStringLiteral("Problemas ao gerar Etiqueta Testeira! ") + QString::fromUtf8(e.what()), 20);
        } catch (...) {}
    } catch (...) {}
}

void TGeraEtiquetaTesteira::AtualizarTela() {
    if (!etiqueta.BarraProgressao && !etiqueta.BarraStatus) return;
    // Display only: an error while updating the bars is dropped so that it cannot end the
    // printing.
    try {
        ExecutarNaThreadPrincipal([this] {
            if (etiqueta.BarraProgressao) etiqueta.BarraProgressao->setValue(etiqueta.BarraProgressao->value() + 1);
            if (etiqueta.BarraStatus)
                etiqueta.BarraStatus->showMessage(QStringLiteral("Etiquetas Impressas: %1 de %2")
                                                      .arg(etiqueta.iteracaoEtiquetas)
                                                      .arg(etiqueta.qtdEtiquetas));
        });
    } catch (...) {}
}

// Negative values become 0. The value is atomic and read anew at each pause, so a change applies
// from the next pause on, for all generators.
void DefinirPausaAposEtiquetaParaMedicao(int ms) { pausaAposEtiquetaMs = std::max(0, ms); }

void TGeraEtiquetaTesteira::Pausar() {
    if (etiqueta.pnlConfirmaPesagem) ExecutarNaThreadPrincipal([this] { etiqueta.pnlConfirmaPesagem->show(); });
    // Sleeps on the generator's own thread, so the GUI stays responsive and can show the panel in
    // the meantime.
    std::this_thread::sleep_for(std::chrono::milliseconds(pausaAposEtiquetaMs.load()));
    if (etiqueta.pnlConfirmaPesagem) ExecutarNaThreadPrincipal([this] { etiqueta.pnlConfirmaPesagem->hide(); });
}

void TGeraEtiquetaTesteira::MostrarMensagem() {
    // The three values are copied and captured by value, so the code on the GUI thread does not
    // read the generator's fields.
    const QString texto = mensagemSincronizada;
    const int tamanho = tamanhoFonteMsg;
    const bool som = disparaSomErro;
    ExecutarNaThreadPrincipal([texto, tamanho, som] { ExibirMensagemPadrao(texto, tamanho, som); });
}

void TGeraEtiquetaTesteira::Mensagem(const QString& texto, int tamanhoFonte) {
    // Only the first failure is kept, as later ones are often just its consequences; the operator
    // still sees each message.
    if (motivoNaoImpressa.isEmpty()) motivoNaoImpressa = texto;
    mensagemSincronizada = texto;
    tamanhoFonteMsg = tamanhoFonte;
    disparaSomErro = true;
    MostrarMensagem();
}

QString TGeraEtiquetaTesteira::GerarNumeroCaixa() {
    QString codigoFabrica;
    const QString numero =
        GerarNumeroCaixaLinha(static_cast<double>(etiqueta.idLinhaProducao), dataBaseNameThread, &codigoFabrica);
    // The factory code is replaced together with the number, so that CODIGO_FABRICA on the next
    // label belongs to the same numbering as NUMERO_CAIXA.
    etiqueta.codigoFabricaCodBar = codigoFabrica;
    return numero;
}

// Each of the three steps depends on its own flag of the request, and several may apply to one
// label. An exception in any step leaves the method before the commit at the end.
void TGeraEtiquetaTesteira::CancelarEtiqueta(const QString& motivo) {
    bool executou = false;
    // The shelf lets go of the lot before the next step deletes it, so no shelf item is left
    // pointing at a lot that is gone.
    if (etiqueta.atualizaPrateleira) {
        db::Query q(dataBaseNameThread);
        q.setSql(
            QStringLiteral("update kavro_pcp.item_prateleira set id_lote_entrada = null "
                           " where id_lote_entrada = :id_lote_entrada"));
        q.paramByName(QStringLiteral("id_lote_entrada")).setValue(db::ParamType::Float, etiqueta.idLoteEntradaGerado);
        q.execSQL();
        executou = true;
    }
    if (etiqueta.geraLoteEntrada) {
        db::Query q(dataBaseNameThread);
        q.addSql(QStringLiteral("begin"));
        // Package variables keep their value for the whole database session. The flag is therefore
        // set just around the delete and put back to 0 on both paths; the inner handler raises the
        // error again so that it still reaches the caller.
        q.addSql(QStringLiteral("  kavro_pcp.pkg_lote_entrada.v_cancelando_impressao := 1;"));
        q.addSql(QStringLiteral("  kavro_pcp.pkg_lote_entrada.v_motivo_nao_impressao := :motivo;"));
        q.addSql(QStringLiteral("  begin"));
        q.addSql(QStringLiteral("    delete from kavro_pcp.lote_entrada where id_lote_entrada = :id_lote_entrada;"));
        q.addSql(QStringLiteral("  exception when others then"));
        q.addSql(QStringLiteral("    kavro_pcp.pkg_lote_entrada.v_cancelando_impressao := 0;"));
        q.addSql(QStringLiteral("    raise;"));
        q.addSql(QStringLiteral("  end;"));
        q.addSql(QStringLiteral("  kavro_pcp.pkg_lote_entrada.v_cancelando_impressao := 0;"));
        q.addSql(QStringLiteral("end;"));
        q.paramByName(QStringLiteral("motivo")).setAsString(motivo);
        q.paramByName(QStringLiteral("id_lote_entrada")).setValue(db::ParamType::Float, etiqueta.idLoteEntradaGerado);
        q.execSQL();
        executou = true;
    }
    // Reprocessing changed a lot that already existed, so that lot (idLoteAnteriorRep) is
    // restored, not deleted, and only its newest account entry of the current day is removed. If
    // there is none today, max yields null, the comparison matches no row and nothing is deleted.
    if (etiqueta.reprocessamento == 1) {
        db::Query q(dataBaseNameThread);
        q.addSql(QStringLiteral("begin"));
        q.addSql(QStringLiteral("  update KAVRO_PCP.LOTE_ENTRADA set REPROCESSAMENTO = 0, CANCELADO = 0"));
        q.addSql(QStringLiteral("   where ID_LOTE_ENTRADA = :id_lote_entrada;"));
        q.addSql(QStringLiteral("  delete from kavro_pcp.conta_corrente_lote"));
        q.addSql(QStringLiteral("   where id_conta_corrente_lote = (select max(c.id_conta_corrente_lote)"));
        q.addSql(QStringLiteral("                                     from kavro_pcp.conta_corrente_lote c"));
        q.addSql(QStringLiteral("                                    where c.id_lote_entrada = :id_lote_entrada"));
        // 0.99999 of a day is 86399.136 seconds, so the range runs from midnight to 23:59:59 of
        // the database server's current day.
        q.addSql(QStringLiteral("                                      and c.data_criacao between trunc(SYSDATE)"));
        q.addSql(QStringLiteral(
            "                                                             and trunc(SYSDATE) + 0.99999);"));
        q.addSql(QStringLiteral("end;"));
        q.paramByName(QStringLiteral("id_lote_entrada")).setValue(db::ParamType::Float, etiqueta.idLoteAnteriorRep);
        q.execSQL();
        executou = true;
    }
    // A single commit closes whatever steps ran; when no flag was set, the database is not touched
    // at all.
    if (executou) {
        db::Query q(dataBaseNameThread);
        q.setSql(QStringLiteral("begin commit; end;"));
        q.execSQL();
    }
}

}  // namespace kv
