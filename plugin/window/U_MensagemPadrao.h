#pragma once
// The operator's standard message: one large red message on top of every window, optionally with the
// error sound.
#include <QString>

namespace kv {

// Shows `texto` (surrounding blanks removed) at `tamanhoFonte` points, modally, on the GUI thread, and
// returns when the operator has closed it.
void ExibirMensagemPadrao(const QString& texto, int tamanhoFonte, bool disparaSomErro);

}  // namespace kv
