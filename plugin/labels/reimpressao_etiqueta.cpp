/*
 * Prints again the label of a box that production has already registered. The box number leads to
 * its lot and stored reading, the lot's line to a configuration read from the database, and a
 * TThreadLeitura object is built from these only to lend its routines. That object checks the
 * reading into a fresh TCaixa, the lot's recorded values are laid over the result, and
 * GerarEtiqueta prints. Its queries have to be created before the check, and the check has to run
 * before the overlay. A second entry point does all this on a worker thread while the caller keeps
 * an event loop turning.
 */
#include "labels/reimpressao_etiqueta.h"

#include "acquisition/codigos_erro.h"
#include "acquisition/modelos_sql.h"
#include "acquisition/thread_leitura.h"
#include "module/database_utilities.h"

#include <database/query.h>
#include <runtime/datetime.h>
#include <runtime/errors.h>
#include <runtime/numbers.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <atomic>
#include <thread>

namespace kv {

namespace {

// The box lot of a box number and the reading its box was registered with (its success row). A number
// given twice (another line's numbering) is the newest lot's.
const char* const kSqlLoteDaCaixa =
    "select le.id_lote_entrada, le.id_linha_producao, le.data_producao, le.data_impressa, le.peso,\n"
    "       pa.string_plc\n"
    "  from kavro_pcp.lote_entrada le\n"
    "  join kavro_pcp.producao_automatica pa on pa.id_lote_entrada = le.id_lote_entrada\n"
    " where le.numero_caixa = :numero_caixa\n"
    "   and nvl(le.cancelado, 0) = 0\n"
    "   and pa.mensagem_erro = 'Gerado Lote Entrada'\n"
    " order by le.id_lote_entrada desc";

// Takes the row the cursor stands on after opening, so with several matches the statement's order
// by decides. Callers use the row after q is gone.
db::Row linhaDe(const QString& sql, const char* parametro, const rt::Variant& valor, db::ParamType tipo) {
    db::Query q(QStringLiteral("Data_Base"));
    q.setSql(sql);
    q.paramByName(QString::fromLatin1(parametro)).setValue(tipo, valor);
    q.open();
    return db::Row::current(q);
}

}  // namespace

QString MensagemReimpressao() { return QStringLiteral("Etiqueta reimpressa"); }

// The line is read first because its codigo_empresa keys both parameter queries; the station name
// must be set before the last query, which binds it.
TConfiguracaoLinha ConfiguracaoDaLinhaNoBanco(double idLinha) {
    TConfiguracaoLinha c;
    c.linha = linhaDe(QStringLiteral("select l.*, l.id_layout_pre_etq_quantidade layout_pre_etq_quantidade "
                                     "  from kavro_pcp.linha_producao l where l.id_linha_producao = :id"),
                      "id", rt::Variant(idLinha), db::ParamType::Float);
    c.processo = linhaDe(QStringLiteral("select p.id_processo, lp.codigo_almoxarifado "
                                        "  from kavro_pcp.processo p "
                                        "  join kavro_pcp.linha_producao_processo lp on lp.id_processo = p.id_processo "
                                        " where lp.id_linha_producao = :id and lp.pesagem_saida = 'M' "
                                        " order by lp.sequencia"),
                         "id", rt::Variant(idLinha), db::ParamType::Float);
    const double empresa = c.linha.floatOrZero(QStringLiteral("codigo_empresa"));
    c.parametros =
        linhaDe(QString::fromUtf8(SqlParametros()), "codigo_empresa", rt::Variant(empresa), db::ParamType::Float);
    c.estacao = NomeEstacao();
    // Keyed by company and station, so linhaDe, which binds one parameter, does not fit.
    // GerarEtiqueta takes PORTA_IMPRESSORA_1 from this row, so a reprint goes to this
    // workstation's printer.
    db::Query p(QStringLiteral("Data_Base"));
    p.setSql(
        QStringLiteral("select p.porta_impressora_1, p.porta_impressora_2 from kavro_pcp.parametro_balanca p "
                       " where p.codigo_empresa = :empresa and p.estacao = :estacao"));
    p.paramByName(QStringLiteral("empresa")).setAsFloat(empresa);
    p.paramByName(QStringLiteral("estacao")).setAsString(c.estacao);
    p.open();
    c.parametrosProducao = db::Row::current(p);
    return c;
}

TResultadoReimpressao ReimprimirEtiqueta(const QString& numeroCaixa,
                                         const std::function<void(const QString&)>& monitor) {
    TResultadoReimpressao r;
    const QString numero = numeroCaixa.trimmed();
    if (numero.isEmpty()) {
        r.mensagem = QStringLiteral("Informe o número da caixa a reimprimir.");
        return r;
    }
    db::Query lote(QStringLiteral("Data_Base"));
    lote.setSql(QString::fromUtf8(kSqlLoteDaCaixa));
    lote.paramByName(QStringLiteral("numero_caixa")).setAsString(numero);
    lote.open();
    // Also reached for a cancelled lot or one without a success row, since the statement filters
    // out both.
    if (lote.isEmpty()) {
        r.mensagem = QStringLiteral(
                         "Caixa %1 não encontrada: nenhum lote de entrada registrado pela produção "
                         "automática com esse número.")
                         .arg(numero);
        return r;
    }
    const double idLote = lote.fieldByName(QStringLiteral("id_lote_entrada")).asFloat();
    const double idLinha = lote.fieldByName(QStringLiteral("id_linha_producao")).asFloat();
    const rt::Variant dataProducao = lote.fieldByName(QStringLiteral("data_producao")).asVariant();
    const rt::Variant dataImpressa = lote.fieldByName(QStringLiteral("data_impressa")).asVariant();
    const double peso = lote.fieldByName(QStringLiteral("peso")).asFloat();
    const QString leitura = lote.fieldByName(QStringLiteral("string_plc")).asString();
    lote.close();

    TSaidasLinha saidas;
    saidas.monitor = monitor;
    TThreadLeitura t(nullptr, ConfiguracaoDaLinhaNoBanco(idLinha), saidas);
    t.CriarQuerys();
    t.reimprimindo = true;
    t.Monitoragem(
        QStringLiteral("Reimpressão da etiqueta da caixa %1 (lote de entrada %2)").arg(numero, rt::floatToStr(idLote)));

    // The box as its label request sees it: the line's own checks on its reading, then what its lot
    // recorded.
    TCaixa caixa;
    caixa.FRetorno = leitura;
    t.ValidarLeitura(caixa);
    // ValidarLeitura reports a refused reading through vERRO. The reprint then ends before any
    // label request, with the reason in the monitor and in the result.
    if (!caixa.vERRO.isEmpty()) {
        r.mensagem = QStringLiteral("Etiqueta da caixa %1 não reimpressa: %2").arg(numero, caixa.vERRO);
        t.Monitoragem(r.mensagem);
        return r;
    }
    // Set after the check, so that the recorded values replace whatever the check put in the same
    // fields.
    caixa.vIdLoteEntrada = idLote;
    caixa.vNumeroCaixaLote = numero;
    caixa.reimpressao = true;
    // One recorded date feeds two fields: data_producao and p_data, the latter used by the request
    // for its print date and date rules. A null date leaves what the check produced.
    if (!dataProducao.isNull()) {
        caixa.data_producao = rt::Variant::fromDate(dataProducao.toDateTime());
        caixa.p_data = rt::dateOf(dataProducao.toDateTime());
    }
    if (!dataImpressa.isNull()) caixa.data_impressa = rt::Variant::fromDate(dataImpressa.toDateTime());
    caixa.Peso_Gravar = peso;

    if (t.GerarEtiqueta(caixa, 1, numero)) {
        t.GravarEvento(TThreadLeitura::TipoEvento::Sucesso, MensagemReimpressao(), caixa);
        r.impressa = true;
        r.mensagem = QStringLiteral("Etiqueta da caixa %1 reimpressa.").arg(numero);
    } else {
        r.mensagem = QStringLiteral("Etiqueta da caixa %1 não reimpressa (registrado no log de eventos).").arg(numero);
    }
    t.Monitoragem(r.mensagem);
    return r;
}

TResultadoReimpressao ReimprimirEtiquetaAguardando(const QString& numeroCaixa,
                                                   const std::function<void(const QString&)>& monitor) {
    TResultadoReimpressao r;
    std::atomic<bool> fim{false};
    QEventLoop laco;
    std::thread trabalho([&] {
        // An exception leaving a std::thread function would end the program, so it becomes an
        // ordinary failed result here.
        try {
            r = ReimprimirEtiqueta(numeroCaixa, monitor);
        } catch (const std::exception& e) {
            const auto* erro = dynamic_cast<const rt::Error*>(&e);
            r.impressa = false;
            r.mensagem = QStringLiteral("Etiqueta da caixa %1 não reimpressa: %2")
                             .arg(numeroCaixa.trimmed(), erro ? erro->message() : QString::fromUtf8(e.what()));
        }
        // Set before the quit is posted. If the caller sees it already true, it skips the loop; if
        // not, the queued quit is delivered inside exec() and ends it, even when posted before
        // exec() began.
        fim = true;
        QMetaObject::invokeMethod(&laco, &QEventLoop::quit, Qt::QueuedConnection);
    });
    if (!fim) laco.exec();
    // The worker uses r, fim and laco by reference, so it must have ended before they go out of
    // scope; only after the join may r be read here.
    trabalho.join();
    return r;
}

}  // namespace kv
