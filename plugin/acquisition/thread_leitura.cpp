// The acquisition thread's life and its box loop: creation in either mode, the statement copies, the
// loop with its monitor lines, the ready/busy notifications, the error and exception paths, and the
// final block.
#include "acquisition/thread_leitura.h"
#include "module/chamada_gui.h"

#include "acquisition/fonte_plc.h"
#include "acquisition/modelos_sql.h"
#include "acquisition/opc_client.h"
#include "devices/fonte_leitor_balanca.h"

#include <database/database.h>
#include <database/unitofwork.h>
#include <module/application.h>
#include <QCoreApplication>
#include <QElapsedTimer>

namespace kv {

TThreadLeitura* ThreadLeitura = nullptr;

namespace {

// A line standing idle reads its box-ready item again after this pause: short enough to take a box up
// at once (a few milliseconds are nothing to a box on a conveyor), long enough not to keep a processor
// core busy for nothing: each read of a PLC's OPC UA server is a request over the network.
constexpr int kPausaOciosaMs = 5;
// Between two tries of a box whose server connection was lost.
constexpr int kPausaReconexaoMs = 1000;
// After a failed read of the line (no reading at all), the next read waits 1 s, then 2 s, ... up to 30 s,
// so that a PLC that is gone does not flood the event log.
constexpr int kPrimeiraEsperaFalhaMs = 1000;
constexpr int kMaiorEsperaFalhaMs = 30000;

}  // namespace

TThreadLeitura::TThreadLeitura(QLineEdit* AEdit, TConfiguracaoLinha configuracao, TSaidasLinha saidas)
    : FEdit(AEdit), configuracao_(std::move(configuracao)), saidas_(std::move(saidas)) {
    setObjectName(QStringLiteral("TThreadLeitura"));  // the system's name of the thread, for tools
    vEsteira = configuracao_.vEsteira();
    vImprimiEtiquetaErro = int(configuracao_.linha.integerOrZero(QStringLiteral("imprime_etiqueta_erro")));
}

void TThreadLeitura::PrepararLeitura() {
    // The mode is decided here, once: the loop only ever asks its source.
    if (modoPLC())
        fonte_ = std::make_unique<TFonteLeituraPLC>(*this);
    else
        fonte_ = std::make_unique<TFonteLeituraLeitorBalanca>(*this);
    fonte_->Preparar();  // may raise: no thread is created
}

TThreadLeitura::~TThreadLeitura() {
    wait();
    (void)runEncerrado_.load(std::memory_order_acquire);
    // The source goes with its devices and its PLC connection (a thread that ended on its own still
    // holds it).
    fonte_.reset();
    LiberarQuerys();
}

void TThreadLeitura::Iniciar() {
    if (started_) return;
    started_ = true;
    vErroThread = false;
    vReiniciaThread = configuracao_.reiniciaAoFalhar;
    start();
}

void TThreadLeitura::CriarQuerys() {
    // The thread works on its own statements only, made from their texts for each start; they live as
    // long as this thread object.
    db::Query* TThreadLeitura::*const campos[] = {
        &TThreadLeitura::Q_DetalhesProduto,
        &TThreadLeitura::Q_OrdemProducao,
        &TThreadLeitura::Q_Prioridade_OP,
        &TThreadLeitura::Q_OrdemProducaoDefault,
        &TThreadLeitura::Q_InsereLoteEntrada,
        &TThreadLeitura::Q_Tara,
        &TThreadLeitura::Q_Aux,
        &TThreadLeitura::Q_InsereProducao_Automatica,
        &TThreadLeitura::Q_Layout_Ordem,
        &TThreadLeitura::Q_Layout,
        &TThreadLeitura::Q_LinhaProducao,
        &TThreadLeitura::Q_ValidarEtiqueta,
        &TThreadLeitura::Q_DestinoOP,
        &TThreadLeitura::Q_LoteSeparacao,
        &TThreadLeitura::Q_PreEtiquetaQtdAmostra,
        &TThreadLeitura::Q_InsereLoteSeparacao,
        &TThreadLeitura::Q_PreEtiqueta,
        &TThreadLeitura::Q_AlteraPreEtiqueta,
        &TThreadLeitura::Q_BuscaOPAtiva,
        &TThreadLeitura::Q_Parametros,
    };
    for (db::Query* TThreadLeitura::*campo : campos) {
        auto q = std::make_unique<db::Query>(QStringLiteral("Data_Base"));
        this->*campo = q.get();
        copias_.push_back(std::move(q));
    }
    DefinirModelosSql(*this);
}

void TThreadLeitura::LiberarQuerys() {
    Q_DetalhesProduto = Q_OrdemProducao = Q_Prioridade_OP = Q_OrdemProducaoDefault = Q_InsereLoteEntrada = nullptr;
    Q_Tara = Q_Aux = Q_InsereProducao_Automatica = Q_Layout_Ordem = Q_Layout = Q_LinhaProducao = nullptr;
    Q_ValidarEtiqueta = Q_DestinoOP = Q_LoteSeparacao = Q_PreEtiquetaQtdAmostra = Q_InsereLoteSeparacao = nullptr;
    Q_PreEtiqueta = Q_AlteraPreEtiqueta = Q_BuscaOPAtiva = Q_Parametros = nullptr;
}

rt::Variant TThreadLeitura::Parametro(const QString& campo) const {
    if (Q_Parametros && Q_Parametros->active()) {
        if (Q_Parametros->isEmpty()) return {};
        return Q_Parametros->fieldByName(campo).asVariant();
    }
    return configuracao_.parametros.value(campo);
}

void TThreadLeitura::ZeraVariaveisThread() {
    if (fonte_) fonte_->ZerarBuffers();
}

void TThreadLeitura::Monitoragem(const QString& texto) {
    if (saidas_.monitor) saidas_.monitor(texto);
}

// The thread object lives on the GUI thread: a queued call on it runs there, and not at all once the
// object is gone.
void TThreadLeitura::Enfileirar(void (TThreadLeitura::*rotina)()) {
    QMetaObject::invokeMethod(
        this, [this, rotina] { runGuarded(saidas_.contexto.data(), [&] { (this->*rotina)(); }); },
        Qt::QueuedConnection);
}

void TThreadLeitura::Aguardando() {
    if (fonte_) fonte_->Aguardando();
}

void TThreadLeitura::Sincronizar() {
    if (fonte_) fonte_->Sincronizar();
}

void TThreadLeitura::SinalizarParada() {
    if (fonte_) fonte_->Parar();
}

void TThreadLeitura::ExecutaBotaoAtualizar() {
    if (saidas_.atualizarGrade) saidas_.atualizarGrade();
}

void TThreadLeitura::DesconectarThread() {
    if (fonte_) fonte_->Desconectar();
}

void TThreadLeitura::Pausar(int ms) {
    QElapsedTimer t;
    t.start();
    while (!Terminated() && t.elapsed() < ms) QThread::msleep(std::min<qint64>(10, ms - t.elapsed()));
}

// The exception path of the loop: one exception row, and the window is told that the thread failed.
void TThreadLeitura::TratarExcecao(const TCaixa& caixa, const QString& mensagem) {
    Monitoragem(QStringLiteral("ERRO: \"except on E : Exception do\"") + mensagem);
    Monitoragem(QStringLiteral("Valor Retorno GetValue(PLC): ") + caixa.FRetorno);
    vErroThread = true;
    vReiniciaThread = configuracao_.reiniciaAoFalhar;
    try {
        GravarEvento(TipoEvento::Excecao, caixa.vERRO, caixa);
    } catch (const std::exception& e) {
        Monitoragem(QStringLiteral("ERRO: ") + QString::fromUtf8(e.what()));
    }
    Enfileirar(&TThreadLeitura::ExecutaBotaoAtualizar);
}

QString TThreadLeitura::GravarErroCaixa(const TCaixa& caixa) {
    Monitoragem(QStringLiteral("Processo com Tratamento de Erros: \"Q_InsereProducao_Automatica\""));
    Monitoragem(QStringLiteral("Valor Retorno GetValue(PLC): ") + caixa.FRetorno);
    const QString id = GravarEvento(TipoEvento::ErroCaixa, caixa.vERRO, caixa);
    Monitoragem(QStringLiteral("Sequencial Producao Automatico Gerado: ") + id);
    Monitoragem(QStringLiteral("Sequencial enviado Impressao Erro: ") + id);
    return id;
}

QString TThreadLeitura::ProcessarCaixa(TCaixa& caixa) {
    caixa.vDesfazerCaixa = false;
    try {
        db::UnitOfWork unidade(db::Database::byName(Q_Aux->databaseName())->connection());
        // Every step after the reading runs only while the box has no error (a reading cut short by a
        // failed data item keeps its ERROR_9997).
        if (!caixa.FRetorno.isEmpty()) {
            if (caixa.vERRO.isEmpty()) ValidarLeitura(caixa);
            if (caixa.vERRO.isEmpty()) DefinirLoteSeparacao(caixa);
            // The box lot, its box number and the success row.
            if (caixa.vERRO.isEmpty()) RegistrarLoteEntrada(caixa);
        }
        if (caixa.vERRO.isEmpty()) {
            unidade.commit();
            return {};
        }
        if (caixa.vDesfazerCaixa) {
            // Refused after some of its writes: none of them stays, only the error row below.
            unidade.rollback();
            caixa.vIdLoteEntrada = 0;
        }
        const QString id = GravarErroCaixa(caixa);
        unidade.commit();
        return id;
    } catch (...) {
        // The unit is rolled back (its commit may be what failed): the exception row must not name a lot
        // that is gone, or the box could never come again.
        caixa.vIdLoteEntrada = 0;
        throw;
    }
}

QString TThreadLeitura::ProcessarCaixaAteOServidorResponder(TCaixa& caixa) {
    // A commit whose answer was lost after the server did commit is refused on the next try by the box's
    // own checks (the pre-label is used): never registered twice.
    const TCaixa lida = caixa;
    QString id;
    AteOServidorResponder([&] {
        caixa = lida;
        id = ProcessarCaixa(caixa);
    });
    return id;
}

void TThreadLeitura::AteOServidorResponder(const std::function<void()>& passo) {
    QElapsedTimer espera;
    qint64 proximoAviso = 0;
    int tentativas = 0;
    for (;;) {
        try {
            passo();
            if (espera.isValid())
                Monitoragem(QStringLiteral("Servidor do banco de dados respondeu após %1 s: a caixa foi processada.")
                                .arg(espera.elapsed() / 1000));
            return;
        } catch (const db::ConnectionLostError& e) {
            if (Terminated() || abandonarEsperas_) throw;
            if (!espera.isValid()) espera.start();
            if (espera.elapsed() >= proximoAviso) {
                Monitoragem(
                    QStringLiteral("Conexão com o servidor do banco de dados perdida: aguardando o servidor há %1 s "
                                   "para processar a caixa novamente (%2)")
                        .arg(espera.elapsed() / 1000)
                        .arg(QString::fromUtf8(e.what())));
                proximoAviso = espera.elapsed() + 10000;
            }
            // The first try again at once (a session the server ended is connected again straight away),
            // then one a second while the server is away (or still starting up).
            if (tentativas++ > 0) Pausar(kPausaReconexaoMs);
            if (Terminated() || abandonarEsperas_) throw;
        }
    }
}

void TThreadLeitura::run() {
    // Another user's lock on the database makes the box wait, as a server would; the operator sees the
    // wait in the monitor log. Only a window that closes makes the worker give up waiting.
    const db::LockWaitPolicy esperaBanco(&abandonarEsperas_, [this](const db::LockWait& e) {
        const QString segundos = QString::number(e.waitedMs / 1000);
        if (!e.ended)
            Monitoragem(QStringLiteral("Banco de dados bloqueado por outro usuário: aguardando a liberação há %1 s...")
                            .arg(segundos));
        else if (e.gaveUp)
            Monitoragem(QStringLiteral("Banco de dados bloqueado por outro usuário: espera abandonada após %1 s.")
                            .arg(segundos));
        else
            Monitoragem(QStringLiteral("Banco de dados liberado após %1 s de espera.").arg(segundos));
    });
    try {
        if (saidas_.limparMonitor) saidas_.limparMonitor();
        Monitoragem(QStringLiteral("Inicio do Execute \"CriarQuerys\""));
        CriarQuerys();
        Enfileirar(&TThreadLeitura::Aguardando);
        Monitoragem(QStringLiteral("Inicia While"));
        TCaixa caixa;
        try {
            while (!Terminated()) {
                Monitoragem(QStringLiteral("Inicia ZeraVariaveisThread"));
                // Each box starts from a fresh record.
                caixa = TCaixa();
                ZeraVariaveisThread();
                caixa.FRetorno = LerPesagem(caixa);
                Monitoragem(QStringLiteral("Valor Retorno GetValue(PLC) Fora: ") + caixa.FRetorno);

                if (!caixa.FRetorno.isEmpty()) {
                    esperaFalhaLeituraMs_ = 0;
                    Monitoragem(QStringLiteral("Valor Retorno GetValue(PLC) valido: ") + caixa.FRetorno);
                    Monitoragem(QStringLiteral(
                        "Zero valor DTR para zerar DSR e esperar processo \"Queue(ThreadLeitura.Sincronizar)\""));
                    Monitoragem(QStringLiteral("Valor Retorno Produto Inicio: ") + caixa.FCodigoProduto);
                    Monitoragem(QStringLiteral("Valor Retorno Caixa Inicio: ") + caixa.FNumeroCaixa);
                    if (fonte_ && fonte_->EsperarSinalOcupado())
                        ExecutarNaThreadPrincipal(
                            [this] { runGuarded(saidas_.contexto.data(), [this] { Sincronizar(); }); });
                    else
                        Enfileirar(&TThreadLeitura::Sincronizar);
                }

                QString id;
                if (!caixa.FRetorno.isEmpty() || !caixa.vERRO.isEmpty())
                    id = ProcessarCaixaAteOServidorResponder(caixa);
                if (!caixa.FRetorno.isEmpty() && caixa.vERRO.isEmpty()) {
                    // The box lot is committed: its label, printed outside the box's unit of work (the
                    // generator may wait for the operator). A request that could not be made leaves its
                    // ERROR_9992 in the box, and the box then takes the error path below as well.
                    GerarEtiqueta(caixa, 1, caixa.vNumeroCaixaLote);
                    Enfileirar(&TThreadLeitura::Aguardando);
                    Enfileirar(&TThreadLeitura::ExecutaBotaoAtualizar);
                    if (!caixa.vERRO.isEmpty()) AteOServidorResponder([&] { id = GravarErroCaixa(caixa); });
                }

                if (!caixa.vERRO.isEmpty()) {
                    // The box's error row is committed; its label is printed outside the box's unit of
                    // work (printing may wait for the operator).
                    if (vImprimiEtiquetaErro == 1 && saidas_.impressaoErro) saidas_.impressaoErro(1, idioma_padrao, id);
                    Enfileirar(&TThreadLeitura::Aguardando);
                    Enfileirar(&TThreadLeitura::ExecutaBotaoAtualizar);
                    if (caixa.FRetorno.isEmpty() && fonte_ && fonte_->EsperaAposFalha()) {
                        // The line could not be read at all: wait before asking again.
                        esperaFalhaLeituraMs_ = esperaFalhaLeituraMs_ == 0
                                                    ? kPrimeiraEsperaFalhaMs
                                                    : std::min(kMaiorEsperaFalhaMs, esperaFalhaLeituraMs_ * 2);
                        Pausar(esperaFalhaLeituraMs_);
                    }
                } else if (caixa.FRetorno.isEmpty()) {
                    // The line answers again after failed reads. A PLC that restarted meanwhile has lost
                    // the ready signal (and the ready writes of the failures went nowhere): give it again,
                    // or the PLC would wait for it forever.
                    if (esperaFalhaLeituraMs_ != 0) Enfileirar(&TThreadLeitura::Aguardando);
                    esperaFalhaLeituraMs_ = 0;
                    Pausar(kPausaOciosaMs);
                }
            }
        } catch (const std::exception& e) {
            TratarExcecao(caixa, QString::fromUtf8(e.what()));
        } catch (...) {
            TratarExcecao(caixa, QStringLiteral("exceção desconhecida"));
        }
    } catch (const std::exception& e) {
        // Nothing may leave the run method: the thread must end through its final block.
        vErroThread = true;
        Monitoragem(QStringLiteral("ERRO: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        vErroThread = true;
        Monitoragem(QStringLiteral("ERRO: exceção desconhecida"));
    }
    // Final block.
    pesagemAtiva = false;
    try {
        if (fonte_) fonte_->Fechar();
    } catch (...) {}
    LiberarQuerys();
    if (!Terminated()) Terminate();
    runEncerrado_.store(true, std::memory_order_release);
}

}  // namespace kv
