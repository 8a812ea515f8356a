#include "labels/impressao_porta.h"

#include <runtime/errors.h>
#include <runtime/text.h>

#include <QFile>

namespace kv {

void EnviarTextoImpressora(const QString& texto, const QString& porta, bool unicode) {
    Q_UNUSED(unicode);
    if (rt::trim(texto).isEmpty()) return;
    QFile f(porta);
    const QByteArray dados = texto.toUtf8() + "\r\n";
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append) || f.write(dados) != dados.size())
        throw rt::Error(QStringLiteral("Problemas ao abrir conexão com a porta ") + porta +
                        QStringLiteral(" da impressora !"));
}

}  // namespace kv
