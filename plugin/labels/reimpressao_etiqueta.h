#pragma once
// The label of a registered box made again, from its box lot, by the same label request and generator as
// the line's (same layout, same data): the box's reading is checked again by the line's own routines on a
// run of the lot's line that is never started, the lot's recorded values (dates, weight, number) stand
// for what the clock and the order would give today, and the reprint is written to the event log as a
// row naming the box lot ("Etiqueta reimpressa"), or, when the label did not come out, as its ERROR_9992
// row with the reason. Asked from the event grid's context menu and by `kavro-host --reimprimir`.
#include <acquisition/configuracao_linha.h>
#include <QString>
#include <functional>

namespace kv {

struct TResultadoReimpressao {
    bool impressa = false;
    QString mensagem;  // what happened, in the operator's words
};

// The event message of a reprint.
QString MensagemReimpressao();

// The configuration of a run of line `idLinha` read from the plant database, as the production window
// would take it for this workstation.
TConfiguracaoLinha ConfiguracaoDaLinhaNoBanco(double idLinha);

// Reprints the label of the box lot with box number `numeroCaixa` on the calling thread, which must not
// be the GUI thread (the generator hands the operator's messages over to it and waits). `monitor` gets
// the monitor lines.
TResultadoReimpressao ReimprimirEtiqueta(const QString& numeroCaixa,
                                         const std::function<void(const QString&)>& monitor = {});

// The same, from the GUI thread: the reprint runs on a worker while this thread keeps serving events
// (the generator's messages, the window), and returns when it has ended.
TResultadoReimpressao ReimprimirEtiquetaAguardando(const QString& numeroCaixa,
                                                   const std::function<void(const QString&)>& monitor = {});

}  // namespace kv
