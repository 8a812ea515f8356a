// The production event log: one row per box (success or error), per logged set-up failure and per
// exception of the box loop, in kavro_pcp.producao_automatica. The identifier is drawn from its
// sequence on Q_Aux just before the insert.
#include "acquisition/codigos_erro.h"
#include "acquisition/modelos_sql.h"
#include "acquisition/thread_leitura.h"

#include <runtime/numbers.h>
#include <runtime/text.h>
#include <memory>

namespace kv {

namespace {

const char* const kSqlSequencial = " select kavro_pcp.sq_producao_automatica.nextval id_producao_automatica from dual";

const char* const kSqlInsereEvento =
    "insert into kavro_pcp.producao_automatica\n"
    "  (id_producao_automatica, id_linha_producao, id_pre_etiqueta, id_lote_entrada, data_producao,\n"
    "   data_criacao, usuario_criacao, string_plc, mensagem_erro, id_tabela_pcp)\n"
    "values\n"
    "  (:id_producao_automatica, :id_linha_producao, :id_pre_etiqueta, :id_lote_entrada, :data_producao,\n"
    "   sysdate, user, :string_plc, :mensagem_erro, :id_tabela_pcp)";

// A box number read from the box reading, as the number the pre-label carries; false when the text is
// empty or no number (the row then carries no pre-label rather than failing).
bool numeroCaixa(const QString& texto, double& valor) {
    const QString t = rt::trim(texto);
    return !t.isEmpty() && rt::tryStrToFloat(t, valor);
}

}  // namespace

void DefinirModelosEventos(TThreadLeitura& t) {
    t.Q_Aux->setSql(QString::fromUtf8(kSqlSequencial));
    t.Q_InsereProducao_Automatica->setSql(QString::fromUtf8(kSqlInsereEvento));
}

QString TThreadLeitura::GravarEvento(TipoEvento tipo, const QString& mensagem, const TCaixa& caixa) {
    // During creation the thread's statement copies do not exist yet: the set-up rows go through
    // short-lived statements with the same texts.
    std::unique_ptr<db::Query> auxLocal, insereLocal;
    db::Query* aux = Q_Aux;
    db::Query* insere = Q_InsereProducao_Automatica;
    if (!aux) {
        auxLocal = std::make_unique<db::Query>(QStringLiteral("Data_Base"));
        aux = auxLocal.get();
    }
    if (!insere) {
        insereLocal = std::make_unique<db::Query>(QStringLiteral("Data_Base"));
        insereLocal->setSql(QString::fromUtf8(kSqlInsereEvento));
        insere = insereLocal.get();
    }

    aux->close();
    aux->setSql(QString::fromUtf8(kSqlSequencial));
    aux->open();
    const double id = aux->fieldByName(QStringLiteral("id_producao_automatica")).asFloat();
    aux->close();

    insere->close();
    insere->paramByName(QStringLiteral("id_producao_automatica")).setAsFloat(id);
    db::Param& linha = insere->paramByName(QStringLiteral("id_linha_producao"));
    db::Param& pre = insere->paramByName(QStringLiteral("id_pre_etiqueta"));
    db::Param& lote = insere->paramByName(QStringLiteral("id_lote_entrada"));
    db::Param& data = insere->paramByName(QStringLiteral("data_producao"));
    db::Param& plc = insere->paramByName(QStringLiteral("string_plc"));
    db::Param& msg = insere->paramByName(QStringLiteral("mensagem_erro"));
    db::Param& op = insere->paramByName(QStringLiteral("id_tabela_pcp"));

    double preEtiqueta = 0;
    const bool temCaixa = numeroCaixa(caixa.FNumeroCaixa, preEtiqueta);
    const auto loteComoTexto = [&] {
        if (caixa.vIdLoteEntrada > 0)
            lote.setAsString(rt::floatToStr(caixa.vIdLoteEntrada));
        else
            lote.setNull(db::ParamType::String);
    };
    const auto dataComoTexto = [&] {
        // The day of the production date, as its text in the session's date format would give it.
        data.setAsDateOrNull(caixa.data_producao);
    };
    const auto opOuNulo = [&] {
        if (caixa.numero_op.isEmpty())
            op.setNull(db::ParamType::String);
        else
            op.setAsString(caixa.numero_op);
    };

    switch (tipo) {
        case TipoEvento::Configuracao:
        case TipoEvento::ConfiguracaoItem:
            if (tipo == TipoEvento::Configuracao)
                linha.setAsFloat(configuracao().idLinhaProducao());
            else
                linha.setAsFloat(vLinhaProducao);
            pre.setNull(db::ParamType::Float);
            lote.setNull(db::ParamType::Float);
            data.setNull(db::ParamType::Date);
            plc.setNull(db::ParamType::String);
            msg.setAsString(mensagem);
            op.setNull(db::ParamType::String);
            break;
        case TipoEvento::Sucesso:
            linha.setAsFloat(vLinhaProducao);
            if (temCaixa)
                pre.setAsFloat(preEtiqueta);
            else
                pre.setNull(db::ParamType::Float);
            lote.setAsFloat(caixa.vIdLoteEntrada);
            data.setAsDateTimeOrNull(caixa.data_producao);
            plc.setAsString(caixa.FRetorno);
            msg.setAsString(mensagem);
            opOuNulo();
            break;
        case TipoEvento::ErroCaixa:
        case TipoEvento::ErroEtiqueta:
        case TipoEvento::Excecao: {
            // A box's error row names no line before the box had one, and no pre-label that does not
            // exist; an exception row names what the box had.
            const bool erroCaixa = tipo == TipoEvento::ErroCaixa;
            if (erroCaixa && vLinhaProducao == 0)
                linha.setNull(db::ParamType::Float);
            else
                linha.setAsFloat(vLinhaProducao);
            if (temCaixa && !(erroCaixa && caixa.vERRO == TextoErro("ERROR_0004")))
                pre.setAsString(rt::floatToStr(preEtiqueta));
            else
                pre.setNull(db::ParamType::String);
            loteComoTexto();
            dataComoTexto();
            plc.setAsString(caixa.FRetorno);
            msg.setAsString(mensagem);
            // The order of the box, when it was already known, helps whoever reads the log.
            opOuNulo();
            break;
        }
    }
    insere->execSQL();
    return rt::floatToStr(id);
}

}  // namespace kv
