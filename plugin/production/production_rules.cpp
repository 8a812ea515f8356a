#include "acquisition/thread_leitura.h"

namespace kv {

void TThreadLeitura::DefinirDataProducao() {}
QString TThreadLeitura::GerarNumeroCaixa() { return {}; }
void TThreadLeitura::CarregarDadosProduto(const QString&) {}
void TThreadLeitura::BuscarOrdemProducao(const QString&) {}
void TThreadLeitura::BuscarPrioridadeOrdemProducao() {}
void TThreadLeitura::CalcularTara() {}
void TThreadLeitura::VerificarLimitesCaixa() {}
void TThreadLeitura::VerificaQuantidadeProduzida() {}

}  // namespace kv
