// A label file sent to a printer port: the record layouts' text, written by the generator in the
// workstation's code page, goes to the port as one line.
//
// The code page. The plant's workstations wrote their label files in the Windows code page of Western
// Europe; on this system the module writes and reads them as ISO-8859-1 (Latin-1), whose characters are
// the same for every letter a label of the plant holds (accents of Portuguese and Spanish). The file's
// bytes therefore reach a device or a network printer unchanged; only the current printer (text printed
// by its driver) gets the text decoded.
#include "labels/U_GeraEtiquetaProducao.h"
#include "labels/saida_impressora.h"
#include "labels/status_impressora.h"

#include <QFile>
#include <QFileInfo>

namespace kv {

int TGeraEtiquetaTesteira::ImprimirPorta(const QString& arquivo, const QString& porta) {
    disparaSomErro = false;
    bool avisou = false;
    auto avisar = [&](const QString& texto) {
        Mensagem(texto, 20);
        avisou = true;
    };
    if (!QFileInfo::exists(arquivo)) {
        disparaSomErro = true;
        return 1;
    }

    // The file's lines joined with no separator.
    QByteArray texto;
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly)) {
        avisar(QStringLiteral("Problemas ao acessar o arquivo de impressão \"") + arquivo + QStringLiteral("\"!"));
    } else {
        const QByteArray conteudo = f.readAll();
        if (f.error() != QFileDevice::NoError) {
            avisar(QStringLiteral("Problemas ao ler o arquivo de impressão \"") + arquivo + QStringLiteral("\"!"));
        } else {
            for (QByteArray linha : conteudo.split('\n')) {
                if (linha.endsWith('\r')) linha.chop(1);
                texto += linha;
            }
        }
    }

    if (!texto.isEmpty()) {
        SaidaImpressora saida;
        if (!saida.preparar(porta, SaidaImpressora::Prn::ImpressoraAtual)) {
            avisar(QStringLiteral("Problemas ao abrir conexão com a porta ") + porta +
                   QStringLiteral(" da impressora !"));
        } else if (!saida.abrir()) {
            avisar(QStringLiteral("Problemas ao abrir a porta ") + porta + QStringLiteral(" da impressora !"));
        } else {
            // The current printer is handed text; a device or a printer the file's own bytes.
            const QByteArray dados = saida.tipo() == SaidaImpressora::Tipo::ImpressoraAtual
                                         ? QString::fromLatin1(texto).toUtf8() + "\r\n"
                                         : texto + "\r\n";
            const bool enviou = saida.escrever(dados);
            if (!enviou) avisar(QStringLiteral("Problemas ao enviar dados para a impressora !"));
            // Closed also after a failed write (whose message already said what went wrong).
            if (!saida.fechar() && enviou) avisar(QStringLiteral("Problemas ao fechar a conexão com a impressora !"));
            // A network printer can say whether the label really comes out (never undoes the send).
            if (!avisou && saida.tipo() == SaidaImpressora::Tipo::Rede)
                VerificarStatusImpressora(porta, saida.host(), saida.portaRede());
        }
    }
    disparaSomErro = avisou;
    return avisou ? 1 : 0;
}

}  // namespace kv
