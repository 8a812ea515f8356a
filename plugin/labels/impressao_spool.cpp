// Record layouts that go through the print spooler: the label file is queued as one raw job, byte for
// byte as the generator wrote it, so the printer's own language (ZPL, EPL...) reaches it untouched.
#include "labels/U_GeraEtiquetaProducao.h"

#include <cups/cups.h>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QThread>

namespace kv {

namespace {

const QString kNaoLocalizada = QStringLiteral(
    "Impressora Padrão não localizada !\rCaso não exista impressora Padrão Instale uma ou use "
    "impressão diretamente para porta da Impressora selecionando por exemplo a porta \"LPT1\"!");

QString comCodigo(const char* texto, int codigo) {
    return QString::fromUtf8(texto) + QStringLiteral("\r\rCódigo Técnico do Erro => ") + QString::number(codigo);
}

// CUPS's status of the last call on this thread; a failure that left no error status (a dropped
// connection, for one) still must not read as success.
int ultimoErro(ipp_status_t seNenhum) {
    const ipp_status_t s = cupsLastError();
    return s >= IPP_STATUS_ERROR_BAD_REQUEST ? static_cast<int>(s) : static_cast<int>(seNenhum);
}

// How long a label's job may take to be completed by the spooler before the label counts as not printed
// (a raw label job takes well under a second on a printer that is there).
constexpr int kEsperaTrabalhoMs = 15000;
constexpr int kPausaConsultaTrabalhoMs = 50;

const char* atributoTexto(ipp_t* resposta, const char* nome) {
    ipp_attribute_t* a = ippFindAttribute(resposta, nome, IPP_TAG_ZERO);
    return a ? ippGetString(a, 0, nullptr) : nullptr;
}

// What the spooler says of a job: its state, and why it is there (the backend's last message first).
struct TEstadoTrabalho {
    ipp_jstate_t estado = IPP_JSTATE_PENDING;
    QString motivo;
    bool lido = false;
};

TEstadoTrabalho EstadoTrabalho(const QByteArray& fila, int job) {
    TEstadoTrabalho r;
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     fila.constData());
    ipp_t* pedido = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(pedido, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddInteger(pedido, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
    ippAddString(pedido, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ipp_t* resposta = cupsDoRequest(CUPS_HTTP_DEFAULT, pedido, "/");
    if (!resposta) return r;
    if (ippGetStatusCode(resposta) <= IPP_STATUS_OK_CONFLICTING) {
        if (ipp_attribute_t* a = ippFindAttribute(resposta, "job-state", IPP_TAG_ENUM)) {
            r.estado = static_cast<ipp_jstate_t>(ippGetInteger(a, 0));
            r.lido = true;
        }
        for (const char* nome : {"job-printer-state-message", "job-state-message"}) {
            const char* t = atributoTexto(resposta, nome);
            if (t && *t) {
                r.motivo = QString::fromUtf8(t);
                break;
            }
        }
        if (r.motivo.isEmpty()) {
            if (ipp_attribute_t* a = ippFindAttribute(resposta, "job-state-reasons", IPP_TAG_KEYWORD)) {
                QStringList razoes;
                for (int i = 0; i < ippGetCount(a); ++i) razoes << QString::fromUtf8(ippGetString(a, i, nullptr));
                r.motivo = razoes.join(QStringLiteral(", "));
            }
        }
    }
    ippDelete(resposta);
    return r;
}

// The printer's own message (a stopped or disabled queue tells why), empty when it has none.
QString MensagemImpressora(const QByteArray& fila) {
    cups_dest_t* d = cupsGetNamedDest(CUPS_HTTP_DEFAULT, fila.constData(), nullptr);
    if (!d) return {};
    const char* t = cupsGetOption("printer-state-message", d->num_options, d->options);
    QString r = t ? QString::fromUtf8(t) : QString();
    cupsFreeDests(1, d);
    return r;
}

}  // namespace

QString TGeraEtiquetaTesteira::AguardarTrabalhoSpool(const QByteArray& fila, int job) {
    QElapsedTimer relogio;
    relogio.start();
    TEstadoTrabalho e;
    for (;;) {
        e = EstadoTrabalho(fila, job);
        if (e.lido && e.estado == IPP_JSTATE_COMPLETED) return {};
        if (e.lido && e.estado >= IPP_JSTATE_STOPPED) break;
        if (relogio.elapsed() >= kEsperaTrabalhoMs) break;
        QThread::msleep(kPausaConsultaTrabalhoMs);
    }
    QString situacao;
    switch (e.estado) {
        case IPP_JSTATE_STOPPED:
            situacao = QStringLiteral("parado");
            break;
        case IPP_JSTATE_CANCELED:
            situacao = QStringLiteral("cancelado");
            break;
        case IPP_JSTATE_ABORTED:
            situacao = QStringLiteral("abortado");
            break;
        default:
            situacao = QStringLiteral("não concluído em %1 s").arg(kEsperaTrabalhoMs / 1000);
            break;
    }
    QString motivo = e.motivo;
    if (motivo.isEmpty()) motivo = MensagemImpressora(fila);
    // A job that did not end is taken out of the queue: the label counts as not printed, and must not
    // come out later beside its reprint.
    if (e.estado <= IPP_JSTATE_STOPPED) cupsCancelJob2(CUPS_HTTP_DEFAULT, fila.constData(), job, 0);
    QString r = QStringLiteral("Trabalho %1 da fila \"%2\" %3").arg(job).arg(QString::fromUtf8(fila), situacao);
    if (!motivo.isEmpty()) r += QStringLiteral(": ") + motivo;
    return r;
}

int TGeraEtiquetaTesteira::ImprimirSpool(const QString& arquivo, const QString& impressora) {
    const QByteArray nomePedido = impressora.toUtf8();
    cups_dest_t* destino =
        cupsGetNamedDest(CUPS_HTTP_DEFAULT, nomePedido.isEmpty() ? nullptr : nomePedido.constData(), nullptr);
    if (!destino) {
        const int codigo = ultimoErro(IPP_STATUS_ERROR_NOT_FOUND);
        Mensagem(kNaoLocalizada, 9);
        return codigo;
    }
    const QByteArray fila = destino->name;
    cupsFreeDests(1, destino);

    // The file is read before the job is created: a label that cannot be read must not leave an empty
    // job in the queue.
    QFile arq(arquivo);
    QByteArray dados;
    bool lido = arq.open(QIODevice::ReadOnly);
    if (lido) {
        dados = arq.readAll();
        lido = arq.error() == QFileDevice::NoError;
    }
    if (!lido) {
        const int codigo = IPP_STATUS_ERROR_DOCUMENT_ACCESS;
        Mensagem(comCodigo("Problemas ao transferir dados da impressão para fila de Impressão!", codigo), 9);
        return codigo;
    }

    const QByteArray titulo = QFileInfo(arquivo).fileName().toUtf8();
    const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, fila.constData(), titulo.constData(), 0, nullptr);
    if (job <= 0) {
        const int codigo = ultimoErro(IPP_STATUS_ERROR_INTERNAL);
        Mensagem(comCodigo("Problemas ao adicionar a impressão na fila de Impressão!", codigo), 9);
        return codigo;
    }

    const bool iniciado = cupsStartDocument(CUPS_HTTP_DEFAULT, fila.constData(), job, titulo.constData(),
                                            CUPS_FORMAT_RAW, 1) == HTTP_STATUS_CONTINUE;
    bool enviado = iniciado;
    if (enviado && !dados.isEmpty())
        enviado = cupsWriteRequestData(CUPS_HTTP_DEFAULT, dados.constData(), static_cast<size_t>(dados.size())) ==
                  HTTP_STATUS_CONTINUE;
    if (!enviado) {
        const int codigo = ultimoErro(IPP_STATUS_ERROR_INTERNAL);
        // The open request is ended before the job is cancelled: a half-sent label is never printed.
        if (iniciado) cupsFinishDocument(CUPS_HTTP_DEFAULT, fila.constData());
        cupsCancelJob2(CUPS_HTTP_DEFAULT, fila.constData(), job, 0);
        Mensagem(comCodigo("Problemas ao transferir dados da impressão para fila de Impressão!", codigo), 9);
        return codigo;
    }
    if (cupsFinishDocument(CUPS_HTTP_DEFAULT, fila.constData()) != IPP_STATUS_OK) {
        const int codigo = ultimoErro(IPP_STATUS_ERROR_INTERNAL);
        cupsCancelJob2(CUPS_HTTP_DEFAULT, fila.constData(), job, 0);
        Mensagem(comCodigo("Problemas ao escalonar impressão na fila de Impressão!", codigo), 9);
        return codigo;
    }
    // Queued is not printed: the label counts only once the spooler has completed its job.
    const QString falha = AguardarTrabalhoSpool(fila, job);
    if (!falha.isEmpty()) {
        const int codigo = IPP_STATUS_ERROR_JOB_CANCELED;
        Mensagem(QStringLiteral("Etiqueta não impressa pela fila de Impressão!\r") + falha +
                     QStringLiteral("\r\rCódigo Técnico do Erro => ") + QString::number(codigo),
                 9);
        return codigo;
    }
    return 0;
}

}  // namespace kv
