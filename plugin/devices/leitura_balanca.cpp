// The box reading of a line with its own barcode reader and scale, on the acquisition thread: the
// reader's packet, the pre-label and line checks, and the weighing window in which the scale is polled.
// The devices live on the GUI thread; this side only takes the texts their handlers leave in the
// window's buffers.
#include "acquisition/codigos_erro.h"
#include "acquisition/thread_leitura.h"
#include "devices/Rotinas.h"
#include "devices/U_RotinaBalanca.h"
#include "devices/fonte_leitor_balanca.h"
#include "module/application.h"
#include "production/regras_caixa.h"

#include <runtime/datetime.h>
#include <runtime/numbers.h>
#include <runtime/text.h>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QSemaphore>
#include <atomic>
#include <memory>
#include <optional>

namespace kv {

namespace {

// While no box is there the worker looks at the reader's buffer again after this pause, and between
// two polls of the scale it rests as long: a box is taken up at once without keeping a core busy.
constexpr unsigned long kPausaEsperaLeitorMs = 2;
constexpr qint64 kPausaPesagemMs = 2;
constexpr int kEsperaLimpezaPortasMs = 2000;
// A line without a weighing window (null or 0) takes the first weight the scale sends once the box is
// taken up. A scale streams several strings a second; one that sends nothing for this long has no weight
// for the box (ERROR_0002).
constexpr qint64 kEsperaPesoSemJanelaMs = 2000;
// While no box waits, what the scale sent longer ago than this is dropped.
constexpr qint64 kMargemPesosMs = 1000;

const char* const kSqlPreEtiquetaLeitor =
    "select pe.id_pre_etiqueta, pe.id_linha_producao, pe.amostra, pe.data_coleta_amostra\n"
    "  from kavro_pcp.pre_Etiqueta pe\n"
    " where pe.id_pre_etiqueta = :id_pre_etiqueta";

// One error box of the generic weighing at a time: a failure repeated at every poll must not pile up
// boxes in front of the operator.
std::atomic<bool> caixaErroPesagemAberta{false};

void MostrarErroPesagem(QObject* contexto, const QString& texto) {
    if (caixaErroPesagemAberta.exchange(true)) return;
    QMetaObject::invokeMethod(
        contexto,
        [texto] {
            Application().messageBox(QMessageBox::Critical, QString(), texto, QMessageBox::Ok);
            caixaErroPesagemAberta = false;
        },
        Qt::QueuedConnection);
}

// Empties the input and output buffers of the scale's open port (what the scale sent during the box
// weighs nothing else). The reader's port is left alone: a box read meanwhile is the next box's. The
// port belongs to the GUI thread, which does it; the worker waits for it, but not for ever: a GUI thread
// that does not answer leaves the buffers as they are.
void LimparPortas(QObject* janela, const QPointer<TComPort>& balanca) {
    auto limpar = [balanca] {
        if (balanca && balanca->isOpen()) balanca->clear();
    };
    if (QThread::currentThread() == janela->thread()) {
        limpar();
        return;
    }
    auto feito = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        janela,
        [limpar, feito] {
            limpar();
            feito->release();
        },
        Qt::QueuedConnection);
    feito->tryAcquire(1, kEsperaLimpezaPortasMs);
}

}  // namespace

void TFonteLeituraLeitorBalanca::ZerarBuffers() {
    const int sobras = vRetornoComPortLeitor.descartarAnteriores(chegadaCaixaEmMaos);
    if (sobras > 0) t_.Monitoragem(QStringLiteral("Leituras anteriores à caixa em mãos descartadas: %1").arg(sobras));
    DescartarPesosSemCaixa();
}

void TFonteLeituraLeitorBalanca::DescartarPesosSemCaixa() {
    // A box's weighing window opens when its packet arrives: what the scale sent before the oldest packet
    // still waiting weighs no box. With none waiting, a margin keeps what came with a packet that is being
    // queued at this very moment.
    const qint64 corte = vRetornoComPortLeitor.primeiraChegada().value_or(TFilaPacotes::agoraMs() - kMargemPesosMs);
    vRetornoComPortBalanca.descartarAnteriores(corte);
    vRetornossClientBalanca.descartarAnteriores(corte);
}

QString TFonteLeituraLeitorBalanca::LeituraGenerica(TCaixa& caixa, const QString& bruto, bool pausar) {
    QString resultado;
    if (!t_.pesagemAtiva) return resultado;
    caixa.Peso_Gravar = 0;
    try {
        if (pausar && parametroPeriferico.TempoEspera > 0)
            QThread::msleep(static_cast<unsigned long>(parametroPeriferico.TempoEspera));
        objBalanca->processarString(bruto);
        // Until a string of this box's weighing has been accepted there is no weight: a refused string
        // must not hand on what the parser held before. Once there is one, a refused string keeps it.
        if (!objBalanca->FLeituraNaPesagem) return resultado;
        // Stable or not, the weight of the string is the box's weight so far.
        caixa.Peso_Gravar = static_cast<double>(objBalanca->FPeso);
        resultado = rt::floatToStr(objBalanca->FPeso);
    } catch (const std::exception& e) {
        const auto* erro = dynamic_cast<const rt::Error*>(&e);
        MostrarErroPesagem(&t_, QStringLiteral("Erro na Rotina de Pesagem Genérica. Erro:") +
                                    (erro ? erro->message() : QString::fromUtf8(e.what())));
        resultado.clear();
    }
    return resultado;
}

void TFonteLeituraLeitorBalanca::LerBalanca(TCaixa& caixa, QString& v, qint64 instanteMs, bool aoVivo) {
    if (parametroPeriferico.balancaComunicacao == QLatin1String("I")) {
        // The network scale's text is a stream: what arrived since the last poll is taken whole and only
        // its newest complete frame is read (a scale sends faster than a slow poll reads, and older frames
        // would weigh the box with what it weighed a moment ago). Without a new frame the last weight of
        // the box stands.
        objBalanca->FUltimaLeituraBalanca = rt::now();
        QString chegou;
        for (const TPacoteLido& p : vRetornossClientBalanca.lerAte(instanteMs, cursorBalanca)) chegou += p.texto;
        QString quadro;
        objBalanca->geraStringLeituraMaisRecente(chegou, quadro);
        if (!quadro.isEmpty()) v = LeituraGenerica(caixa, quadro, aoVivo);
        return;
    }
    // The serial scale's last packet of this weighing is parsed at every poll until a newer one comes.
    std::vector<TPacoteLido> novos = vRetornoComPortBalanca.lerAte(instanteMs, cursorBalanca);
    if (!novos.empty()) ultimaStringBalanca = novos.back().texto;  // trimmed as it arrived
    v = ultimaStringBalanca;
    if (!v.isEmpty()) v = LeituraGenerica(caixa, v, aoVivo);
}

QString TFonteLeituraLeitorBalanca::LerPesagemLeitorBalanca(TCaixa& caixa) {
    QString r;
    t_.Monitoragem(QStringLiteral("\"Processo nã é tarvo "));

    // Wait for the reader's oldest packet not yet taken; a stop ends the wait with an empty reading (and
    // leaves the queue as it is).
    const qint64 inicioEspera = TFilaPacotes::agoraMs();
    std::optional<TPacoteLido> pacote;
    QElapsedTimer limpeza;
    limpeza.start();
    while (!t_.Terminated() && !(pacote = vRetornoComPortLeitor.tirar())) {
        // The scale streams while no box is there: what it sends then weighs no box.
        if (limpeza.hasExpired(kMargemPesosMs)) {
            DescartarPesosSemCaixa();
            limpeza.restart();
        }
        QThread::msleep(kPausaEsperaLeitorMs);
    }
    QString leitor;
    if (pacote) {
        leitor = pacote->texto;
        chegadaCaixaEmMaos = pacote->chegadaMs;
        if (const int perdidos = vRetornoComPortLeitor.descartadosPorExcesso(); perdidos > 0)
            t_.Monitoragem(QStringLiteral("Fila do leitor cheia: %1 leituras mais antigas descartadas").arg(perdidos));
        // A box read while the previous one was handled: the operator sees how long it waited for its pass.
        if (pacote->chegadaMs < inicioEspera)
            t_.Monitoragem(QStringLiteral("Leitura recebida durante a caixa anterior, há %1 ms")
                               .arg(TFilaPacotes::agoraMs() - pacote->chegadaMs));
    }

    const TLeituraLeitor lido = LeituraDoLeitor(leitor);
    r = lido.leitura;
    if (!lido.erro.isEmpty()) caixa.vERRO = lido.erro;

    if (!r.isEmpty() && caixa.vERRO.isEmpty()) {
        // Pre-label number.
        const TPreEtiquetaLida preEtiqueta = PreEtiquetaDaLeitura(r);
        if (!preEtiqueta.erro.isEmpty()) caixa.vERRO = preEtiqueta.erro;

        // The pre-label gives the box's line. Both reads wait for a database server that is away: the
        // box has been read and must get its row.
        if (caixa.vERRO.isEmpty()) {
            t_.AteOServidorResponder([&] {
                t_.Q_Aux->close();
                t_.Q_Aux->setSql(QString::fromUtf8(kSqlPreEtiquetaLeitor));
                t_.Q_Aux->paramByName(QStringLiteral("id_pre_etiqueta"))
                    .setAsFloat(TextoParaNumero(preEtiqueta.numero, 0));
                t_.Q_Aux->open();
                if (t_.Q_Aux->isEmpty())
                    caixa.vERRO = TextoErro("ERROR_0004");
                else
                    t_.vLinhaProducao = int(t_.Q_Aux->fieldByName(QStringLiteral("id_linha_producao")).asInteger());
                t_.Q_Aux->close();
            });
        }

        // The line must run automated boxes; it gives the weighing window.
        if (caixa.vERRO.isEmpty()) {
            t_.AteOServidorResponder([&] {
                t_.Q_LinhaProducao->close();
                t_.Q_LinhaProducao->paramByName(QStringLiteral("id_linha_producao")).setAsFloat(t_.vLinhaProducao);
                t_.Q_LinhaProducao->open();
                if (t_.Q_LinhaProducao->isEmpty()) {
                    caixa.vERRO = TextoErro("ERROR_0014");
                } else {
                    t_.vLimite = int(t_.Q_LinhaProducao->fieldByName(QStringLiteral("timeout_pesagem")).asInteger());
                    t_.vImprimiEtiquetaErro =
                        int(t_.Q_LinhaProducao->fieldByName(QStringLiteral("imprime_etiqueta_erro")).asInteger());
                }
            });
        }

        // The weighing window opens when the box's packet arrived and lasts vLimite ms: the scale is
        // polled until its end (at least once), and the weight is what the last poll read; only a string
        // received within the window gives one. Without a window (null or 0) the first weight received in
        // the window is the box's, waited for at most kEsperaPesoSemJanelaMs. A stop does not shorten
        // either. A box read while the worker was still busy with the previous one (a lock, a server that
        // answers late, the label) has its window partly or wholly behind it: that part is polled at once
        // over what the scale sent then, which stayed queued with its arrival times, poll by poll as it
        // would have been seen (the pause of each poll and the SLEEP setting included); the rest is polled
        // live. So a box is never weighed by what the scale showed after its own window, when the next
        // box may already be on it.
        if (caixa.vERRO.isEmpty()) {
            objBalanca->iniciarPesagem();
            ultimaStringBalanca.clear();
            cursorBalanca = 0;
            const qint64 abertura = chegadaCaixaEmMaos;
            // What came before the window (an earlier box's, or the last string of a scale that has since
            // fallen silent) weighs nothing. What came after it stays: it may be in the next box's window
            // too.
            vRetornoComPortBalanca.descartarAnteriores(abertura);
            vRetornossClientBalanca.descartarAnteriores(abertura);
            t_.pesagemAtiva = true;
            t_.Enfileirar(&TThreadLeitura::Sincronizar);
            QString w;
            const bool semJanela = t_.vLimite <= 0;
            const qint64 fim = abertura + (semJanela ? kEsperaPesoSemJanelaMs : qint64(t_.vLimite));
            const qint64 passo = kPausaPesagemMs + std::max<qint64>(0, parametroPeriferico.TempoEspera);
            qint64 instante = abertura;
            for (;;) {
                const qint64 agora = TFilaPacotes::agoraMs();
                const bool aoVivo = instante + passo >= agora;
                if (aoVivo) instante = agora;
                LerBalanca(caixa, w, std::min(instante, fim), aoVivo);
                if (semJanela && !w.isEmpty()) break;
                if (aoVivo) {
                    const qint64 depois = TFilaPacotes::agoraMs();
                    if (depois >= fim) break;
                    QThread::msleep(static_cast<unsigned long>(std::min<qint64>(kPausaPesagemMs, fim - depois)));
                } else {
                    if (instante >= fim) break;
                    instante += passo;
                }
            }
            const TPesoBalanca pesagem = GramasDaBalanca(w);
            if (!pesagem.erro.isEmpty())
                caixa.vERRO = pesagem.erro;
            else
                r += pesagem.gramas;
            t_.pesagemAtiva = false;
        }
    }

    // What is left in the scale's port belongs to this box, unless the next box has been read already:
    // then it is in that box's window.
    if (vRetornoComPortLeitor.vazia()) LimparPortas(&t_, ComPortBalanca);

    t_.Monitoragem(QStringLiteral("\"Final GetValue result\" : valor retornado ") + r);
    return r;
}

}  // namespace kv
