#include "acquisition/thread_leitura.h"

namespace kv {

void TThreadLeitura::ValidarLeitura() {}

}  // namespace kv
