// Record layouts that go through the print spooler: the label file is queued as one raw job, byte for
// byte as the generator wrote it, so the printer's own language (ZPL, EPL...) reaches it untouched.
#include "labels/U_GeraEtiquetaProducao.h"

#include <cups/cups.h>
#include <QFile>
#include <QFileInfo>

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

}  // namespace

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
    return 0;
}

}  // namespace kv
