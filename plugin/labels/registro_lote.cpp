#include "acquisition/thread_leitura.h"

namespace kv {

void TThreadLeitura::RegistrarLoteEntrada() {}

}  // namespace kv
