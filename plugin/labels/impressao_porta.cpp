#include "labels/impressao_porta.h"

#include "labels/saida_impressora.h"
#include "labels/status_impressora.h"

#include <runtime/errors.h>
#include <runtime/text.h>

namespace kv {

void EnviarTextoImpressora(const QString& texto, const QString& porta, bool unicode) {
    Q_UNUSED(unicode);
    if (rt::trim(texto).isEmpty()) return;
    const QByteArray dados = texto.toUtf8() + "\r\n";
    SaidaImpressora saida;
    bool ok = saida.preparar(porta, SaidaImpressora::Prn::Dispositivo) && saida.abrir() && saida.escrever(dados);
    // Closed also after a failed write: a half-sent label must not keep the port.
    ok = saida.fechar() && ok;
    if (!ok)
        throw rt::Error(QStringLiteral("Problemas ao abrir conexão com a porta ") + porta +
                        QStringLiteral(" da impressora !"));
    // A network printer can say whether the label really comes out; what it says never undoes the send.
    if (saida.tipo() == SaidaImpressora::Tipo::Rede) VerificarStatusImpressora(porta, saida.host(), saida.portaRede());
}

}  // namespace kv
