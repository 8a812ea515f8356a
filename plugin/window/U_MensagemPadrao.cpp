#include "window/U_MensagemPadrao.h"

#include "module/application.h"

#include <runtime/text.h>

namespace kv {

void ExibirMensagemPadrao(const QString& texto, int tamanhoFonte, bool disparaSomErro) {
    Q_UNUSED(tamanhoFonte);
    Q_UNUSED(disparaSomErro);
    Application().messageBox(QMessageBox::Warning, QStringLiteral("Mensagem"), rt::trim(texto), QMessageBox::Ok);
}

}  // namespace kv
