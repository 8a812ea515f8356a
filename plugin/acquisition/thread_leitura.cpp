#include "acquisition/thread_leitura.h"

namespace kv {

TThreadLeitura* ThreadLeitura = nullptr;

TThreadLeitura::TThreadLeitura(QLineEdit* AEdit, TF_ProducaoAutomatizada* janela) : FEdit(AEdit), janela_(janela) {}
TThreadLeitura::~TThreadLeitura() = default;
void TThreadLeitura::Iniciar() {
    if (started_) return;
    started_ = true;
    start();
}
void TThreadLeitura::CriarQuerys() {}
void TThreadLeitura::LiberarQuerys() {}
void TThreadLeitura::ZeraVariaveisThread() {}
void TThreadLeitura::Aguardando() {}
void TThreadLeitura::Sincronizar() {}
void TThreadLeitura::ExecutaBotaoAtualizar() {}
void TThreadLeitura::DesconectarThread() {}
void TThreadLeitura::Monitoragem(const QString&) {}
QString TThreadLeitura::LerPesagemPLC() { return {}; }
QString TThreadLeitura::GravarEvento(TipoEvento, const QString&) { return {}; }
void TThreadLeitura::run() {}

}  // namespace kv
