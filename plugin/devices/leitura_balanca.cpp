#include "acquisition/thread_leitura.h"

namespace kv {

void TThreadLeitura::VerificarPerifericos() {}
QString TThreadLeitura::LerPesagemLeitorBalanca() { return {}; }

}  // namespace kv
