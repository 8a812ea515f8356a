#include "window/U_ProducaoAutomatizada.h"
#include "window/modelos_sql.h"

namespace kv {

void DefinirModelosEventos(TF_ProducaoAutomatizada& w) { (void)w; }

}  // namespace kv
