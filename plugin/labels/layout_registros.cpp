// Record layouts: a label described by output records and fields rather than a ZPL template.
#include "labels/U_GeraEtiquetaProducao.h"

#include <runtime/numbers.h>

namespace kv {

// Record layouts are not printed by this workstation yet: the operator is told which layout the box asked
// for, and the label counts as not printed.
bool TGeraEtiquetaTesteira::ImprimirEtiquetaRegistros(double idLayout) {
    Mensagem(QStringLiteral("O Layout Etiqueta (") + rt::floatToStr(idLayout) +
                 QStringLiteral(") é um layout de registros, que esta estação ainda não imprime. "
                                "Use um layout ZPL para esta etiqueta."),
             20);
    return false;
}

}  // namespace kv
