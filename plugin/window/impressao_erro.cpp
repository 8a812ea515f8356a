#include "U_ProducaoAutomatizada.h"

namespace kv {

// The error label of a refused box is printed by the labels subsystem; until a line's error label
// layout can be printed, nothing is printed and the caller carries on.
bool TF_ProducaoAutomatizada::ImpressaoErro(int qtd, double idioma, const QString& NumeroCaixa) { return false; }

}  // namespace kv
