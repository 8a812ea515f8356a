#include "acquisition/thread_leitura.h"

namespace kv {

void TThreadLeitura::DefinirLoteSeparacao() {}

}  // namespace kv
