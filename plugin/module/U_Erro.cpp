#include "U_Erro.h"

#include "application.h"

#include <runtime/errors.h>

namespace kv {

TF_Erro* F_Erro = nullptr;

TF_Erro::TF_Erro(QWidget* parent) : TForm(parent) {
    setObjectName(QStringLiteral("F_Erro"));
    setWindowTitle(QStringLiteral("Mensagem"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    resize(479, 208);
}

void TF_Erro::Translate(QObject* Sender, const std::exception& E) {
    Application().showException(E);
}

}  // namespace kv
