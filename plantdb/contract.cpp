// The server contract of the plant database on the embedded engine: session context, NLS settings,
// the packages the module calls and the helpers behind the implicit conversions of the schema.
// Every routine here is documented in plantdb/README.md ("Server contract").
#include "contract.h"

#include "plantdb.h"

#include <runtime/datetime.h>
#include <runtime/numbers.h>
#include <runtime/text.h>

#include <QDate>
#include <QRegularExpression>
#include <cmath>
#include <mutex>

namespace plantdb {

using db::BoundParam;
using db::ParamType;
using db::SqliteEngine;
using rt::Variant;

namespace {

// --- small helpers ----------------------------------------------------------------------------------

BoundParam num(const QString& name, const Variant& v) {
    // A null is bound with type Unknown, so it does not claim to be a number; anything else is
    // bound as Float.
    return BoundParam{name, v.isNull() ? ParamType::Unknown : ParamType::Float, v};
}

BoundParam text(const QString& name, const QString& v) { return BoundParam{name, ParamType::String, Variant(v)}; }

BoundParam date(const QString& name, rt::DateTime v) {
    return BoundParam{name, ParamType::DateTime, Variant::fromDate(v)};
}

// An argument the caller left out reads as Null, so the routines below can ask for any position
// without checking the count first.
Variant arg(const QVector<Variant>& args, int i) { return i < args.size() ? args[i] : Variant(); }

// A numeric argument as PL/SQL would take it: Null stays Null, texts are converted with the session's
// decimal character, anything else that is no number raises ORA-06502.
Variant numberArg(SqliteEngine& e, const QVector<Variant>& args, int i) {
    // A blank text also ends as Null, because textToNumber returns Null for it.
    Variant v = arg(args, i);
    if (v.isNull() || v.isNumeric()) return v;
    if (v.type() == rt::VarType::Bool) return Variant(qint64(v.toBool() ? 1 : 0));
    if (v.type() == rt::VarType::Date) throw rt::Error(QStringLiteral("ORA-06502: PL/SQL: numeric or value error"));
    try {
        // textToNumber reports ORA-01722, the SQL error; it is caught here and raised again as
        // ORA-06502, the one PL/SQL gives for a bad argument.
        return textToNumber(e, v);
    } catch (const rt::Error&) {
        throw rt::Error(
            QStringLiteral("ORA-06502: PL/SQL: numeric or value error: character to number conversion error"));
    }
}

// Trimmed and upper-cased in this one place, so the rows a session writes under its user name are
// found again by the queries and deletes that use the same form.
QString sessionUser(SqliteEngine& e) { return rt::upperCase(rt::trim(e.user())); }

// A number as the server stores it: whole numbers stay integers.
Variant numberValue(double v) {
    // 9.0e15 lies just under 2^53 (about 9.007e15), up to which a double holds each whole number
    // exactly. So 5.0 becomes the integer 5, while 2.5, larger values, infinities and NaN stay
    // doubles.
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9.0e15) return Variant(qint64(v));
    return Variant(v);
}

// Rounds to three decimals, halves away from zero: 12.3456 becomes 12.346.
double round3(double v) { return std::round(v * 1000.0) / 1000.0; }

// --- session ----------------------------------------------------------------------------------------

void setNlsParameters(SqliteEngine& e, const QVector<Variant>&) {
    // The first character is the decimal one, the second the group separator. textToNumber uses
    // only the first, so after this call "12,5" reads as 12.5 and "12.5" is refused.
    e.setNlsNumericCharacters(QStringLiteral(",."));
    e.setNlsDateFormat(QStringLiteral("DD/MM/YYYY"));
}

// The current company is one the connected user may see (kavro.empresas_permitidas).
void setEmpresa(SqliteEngine& e, const QVector<Variant>& args) {
    Variant empresa = numberArg(e, args, 0);
    // A Null company clears the session's company and needs no permission.
    if (empresa.isNull()) {
        e.setSessionValue(kSessionEmpresa, Variant());
        return;
    }
    const double codigo = empresa.toFloat();
    // The permission is looked up before the session value is written, so a refused company leaves
    // the earlier one in force.
    const auto rs = e.queryNative(
        QStringLiteral("SELECT 1 FROM kavro__empresa_usuario WHERE usuario = :usuario AND codigo_empresa = :empresa"),
        {text(QStringLiteral("usuario"), sessionUser(e)), num(QStringLiteral("empresa"), Variant(codigo))});
    if (rs.rows.isEmpty())
        throw rt::Error(QStringLiteral("ORA-20001: Empresa %1 não permitida para o usuário %2.")
                            .arg(rt::floatToStr(codigo), sessionUser(e)));
    // Stored through numberValue, so a whole company code comes back from get_empresa as an
    // integer and not as a double.
    e.setSessionValue(kSessionEmpresa, numberValue(codigo));
}

Variant getEmpresa(SqliteEngine& e, const QVector<Variant>&) { return e.sessionValue(kSessionEmpresa); }

// --- accounting inconsistencies -----------------------------------------------------------------------

void gravaInconsistencia(SqliteEngine& e, const QVector<Variant>&) {
    // Moves the user's pending rows to the final list in two steps, copy and then delete. ORDER BY
    // rowid keeps the order in which they were registered; with nothing pending, both statements
    // touch no row.
    const QVector<BoundParam> p{text(QStringLiteral("usuario"), sessionUser(e))};
    e.queryNative(QStringLiteral("INSERT INTO kavro_fis__inconsistencia_contabilizacao "
                                 "  (codigo_empresa, data, chave, especie, documento, descricao_erro) "
                                 "SELECT codigo_empresa, data, chave, especie, documento, descricao_erro "
                                 "  FROM kavro_fis__inconsistencia_pendente WHERE usuario = :usuario ORDER BY rowid"),
                  p);
    // Reached only when the copy succeeded: if the insert throws, the pending rows stay where they
    // are.
    e.queryNative(QStringLiteral("DELETE FROM kavro_fis__inconsistencia_pendente WHERE usuario = :usuario"), p);
}

// Discards only what is still pending; rows that grava_inconsistencia has already copied to the
// final list are kept.
void zeraInconsistencia(SqliteEngine& e, const QVector<Variant>&) {
    e.queryNative(QStringLiteral("DELETE FROM kavro_fis__inconsistencia_pendente WHERE usuario = :usuario"),
                  {text(QStringLiteral("usuario"), sessionUser(e))});
}

// Arguments in order: company, key, kind, document, description. The user and the date are not
// taken from the caller but from the session and the engine's clock. The row stays pending until
// grava_inconsistencia copies it or zera_inconsistencia drops it.
void registraInconsistencia(SqliteEngine& e, const QVector<Variant>& args) {
    e.queryNative(
        QStringLiteral("INSERT INTO kavro_fis__inconsistencia_pendente "
                       "  (usuario, codigo_empresa, data, chave, especie, documento, descricao_erro) "
                       "VALUES (:usuario, :empresa, :data, :chave, :especie, :documento, :descricao)"),
        {text(QStringLiteral("usuario"), sessionUser(e)), num(QStringLiteral("empresa"), numberArg(e, args, 0)),
         date(QStringLiteral("data"), e.sysdate()), text(QStringLiteral("chave"), arg(args, 1).toString()),
         text(QStringLiteral("especie"), arg(args, 2).toString()),
         text(QStringLiteral("documento"), arg(args, 3).toString()),
         text(QStringLiteral("descricao"), arg(args, 4).toString())});
}

// --- production orders --------------------------------------------------------------------------------

// "HH24:MI" of a date-time.
QString hourMinute(rt::DateTime t) {
    // Both parts are padded to two digits (7:05 gives "07:05"), because visualizaOpTurno compares
    // these texts and text order equals time order only at a fixed width.
    int h, m, s, ms;
    rt::decodeTime(t, h, m, s, ms);
    return QStringLiteral("%1:%2").arg(h, 2, 10, QLatin1Char('0')).arg(m, 2, 10, QLatin1Char('0'));
}

// 1 when the order is visible in the shift running now: an order without a shift (or whose shift is
// not registered) is visible in every shift; an order of another line than the one asked is not.
// Null for an unknown order. The third argument (kind of use) does not change the answer here.
Variant visualizaOpTurno(SqliteEngine& e, const QVector<Variant>& args) {
    // Both numbers are converted before the Null test, so an unreadable line raises ORA-06502 even
    // when the order is Null.
    const Variant idOrdem = numberArg(e, args, 0);
    const Variant idLinha = numberArg(e, args, 1);
    if (idOrdem.isNull()) return {};
    const auto rs = e.queryNative(
        QStringLiteral("SELECT t.id_linha_producao, t.id_turno, tu.hora_inicio, tu.hora_fim "
                       "  FROM kavro_pcp__tabela_pcp t LEFT JOIN kavro_pcp__turno tu ON tu.id_turno = t.id_turno "
                       " WHERE t.id_tabela_pcp = :id"),
        {num(QStringLiteral("id"), idOrdem)});
    if (rs.rows.isEmpty()) return {};
    const auto& r = rs.rows.first();
    // The line filters only when both sides have one: a Null argument or an order without a line
    // passes on to the shift test.
    if (!idLinha.isNull() && !r[0].isNull() && r[0].toFloat() != idLinha.toFloat()) return Variant(qint64(0));
    // The LEFT JOIN leaves both hours Null when the shift is not registered, so this one test
    // covers a missing shift, an unregistered one and one without hours.
    if (r[1].isNull() || r[2].isNull() || r[3].isNull()) return Variant(qint64(1));
    // The hours are compared as text, so the registered ones must have the same "HH:MM" form with
    // leading zeros.
    const QString agora = hourMinute(e.sysdate());
    const QString inicio = r[2].toString(), fim = r[3].toString();
    // The start belongs to the shift and the end does not. For 22:00 to 06:00 the second form
    // applies: 23:30 passes the first half, 05:59 the second, and 06:00 neither. When start and
    // end are equal the first form applies and no time is inside.
    const bool dentro =
        inicio <= fim ? (agora >= inicio && agora < fim) : (agora >= inicio || agora < fim);  // crosses midnight
    return Variant(qint64(dentro ? 1 : 0));
}

// The latest run of an order: by start, then by id.
QVector<Variant> ultimoHistorico(SqliteEngine& e, const Variant& idOrdem) {
    // The callers read the row by position: 0 start, 1 end, 2 state. SQLite sorts nulls lowest, so
    // in descending order a run without a start comes after those that have one. The id breaks
    // ties between runs with the same start. An order without runs gives an empty vector.
    const auto rs = e.queryNative(
        QStringLiteral(
            "SELECT data_inicio, data_fim, situacao FROM kavro_pcp__historico_horas_tabela_pcp "
            " WHERE id_tabela_pcp = :id ORDER BY data_inicio DESC, id_historico_horas_tabela_pcp DESC LIMIT 1"),
        {num(QStringLiteral("id"), idOrdem)});
    return rs.rows.isEmpty() ? QVector<Variant>() : rs.rows.first();
}

// Run state of an order: "Concluída" (order concluded), "Iniciada" (its latest run has no end),
// "Parada" (its latest run ended), "Não Iniciada" (no run yet); Null for an unknown order.
Variant situacaoTabelaPcp(SqliteEngine& e, const QVector<Variant>& args) {
    const Variant idOrdem = numberArg(e, args, 0);
    if (idOrdem.isNull()) return {};
    const auto rs =
        e.queryNative(QStringLiteral("SELECT situacao FROM kavro_pcp__tabela_pcp WHERE id_tabela_pcp = :id"),
                      {num(QStringLiteral("id"), idOrdem)});
    if (rs.rows.isEmpty()) return {};
    // The order's own state is tested first: a concluded order is "Concluída" even if its latest
    // run was left without an end.
    if (rs.rows.first()[0].toString() == QLatin1String("C")) return Variant(QStringLiteral("Concluída"));
    const auto h = ultimoHistorico(e, idOrdem);
    // Runs without a start sort last, so a Null start in this row means that no run of the order
    // has one.
    if (h.isEmpty() || h[0].isNull()) return Variant(QStringLiteral("Não Iniciada"));
    return Variant(h[1].isNull() ? QStringLiteral("Iniciada") : QStringLiteral("Parada"));
}

// The state recorded on the order's latest run ('A', 'S', ...); Null when it has none.
Variant situacaoHistorico(SqliteEngine& e, const QVector<Variant>& args) {
    const Variant idOrdem = numberArg(e, args, 0);
    if (idOrdem.isNull()) return {};
    // The order itself is not looked up, so an unknown order and an order without runs both give
    // Null.
    const auto h = ultimoHistorico(e, idOrdem);
    return h.isEmpty() ? Variant() : h[2];
}

// --- products -----------------------------------------------------------------------------------------

// Gross weight of a box of a product: peso_liquido + boxes x box weight + pieces x piece packaging.
// Arguments: product number, net weight, piece count, box count (default 1), box weight (0 or null:
// the weight of the product's packaging). The piece packaging is the product's embalagem_individual.
// With a net weight of 0 the result is the packaging weight of the box. Null for an unknown product.
Variant pesoBrutoProduto(SqliteEngine& e, const QVector<Variant>& args) {
    // The function is registered without a fixed argument count, so the limits are kept here:
    // product and net weight are required, the other three may be left out.
    if (args.size() < 2 || args.size() > 5)
        throw rt::Error(
            QStringLiteral("PLS-00306: wrong number or types of arguments in call to 'PESO_BRUTO_PRODUTO'"));
    const Variant produto = numberArg(e, args, 0);
    if (produto.isNull()) return {};
    // The product's packaging table is joined twice, once for the box and once for the piece. With
    // LEFT JOIN and coalesce, a product without either packaging still gives a row, with weight 0
    // for the missing one.
    const auto rs =
        e.queryNative(QStringLiteral("SELECT coalesce(cx.peso, 0), coalesce(pc.peso, 0) "
                                     "  FROM kavro_ven__produto p "
                                     "  LEFT JOIN kavro_ven__embalagem cx ON cx.id_embalagem = p.id_embalagem "
                                     "  LEFT JOIN kavro_ven__embalagem pc ON pc.id_embalagem = p.embalagem_individual "
                                     " WHERE p.sequencial_produto = :p"),
                      {num(QStringLiteral("p"), produto)});
    if (rs.rows.isEmpty()) return {};
    // An argument that is missing and one that is Null both take the default; a text that is no
    // number raises ORA-06502.
    auto orZero = [&](int i, double def) {
        const Variant v = numberArg(e, args, i);
        return i >= args.size() || v.isNull() ? def : v.toFloat();
    };
    const double pesoLiquido = orZero(1, 0), pecas = orZero(2, 0), caixas = orZero(3, 1), tara = orZero(4, 0);
    // Only a box weight above 0 replaces the packaging's own; zero and negative values fall back
    // to it.
    const double pesoCaixa = tara > 0 ? tara : rs.rows.first()[0].toFloat();
    const double pesoPeca = rs.rows.first()[1].toFloat();
    // With net weight 10, 20 pieces at 0.01 and the default single box of 0.5, the result is 10 +
    // 0.5 + 0.2 = 10.7. With a box weight argument of 0.8 it is 11, which numberValue returns as
    // an integer.
    return numberValue(round3(pesoLiquido + caixas * pesoCaixa + pecas * pesoPeca));
}

// --- separation lots ------------------------------------------------------------------------------------

Variant etiquetaLoteFn(SqliteEngine& e, const QVector<Variant>& args) {
    // Arguments in order: date, product code, sequence, picture. Without a date or a sequence
    // there is no label, and the result is Null.
    const Variant data = arg(args, 0);
    const Variant seq = numberArg(e, args, 2);
    if (data.isNull() || seq.isNull()) return {};
    // A text date is read with the session's date format, as an implicit conversion would; other
    // values are taken as date-times directly.
    const rt::DateTime d = data.type() == rt::VarType::Text ? textToDate(e, data).toDateTime() : data.toDateTime();
    // The cast drops any fraction of the sequence, so 7.9 is labelled as 7.
    const QString s = etiquetaLote(d, arg(args, 1).toString(), qint64(seq.toFloat()), arg(args, 3).toString());
    return s.isEmpty() ? Variant() : Variant(s);
}

// --- layouts, lot account, scale items --------------------------------------------------------------------

void setarDataUtilizacao(SqliteEngine& e, const QVector<Variant>& args) {
    const Variant id = numberArg(e, args, 0);
    // A Null id is ignored without an error, and an id that matches no layout simply updates no
    // row.
    if (id.isNull()) return;
    e.queryNative(QStringLiteral("UPDATE kavro_ven__layout_exp SET data_utilizacao = :agora WHERE id_layout_exp = :id"),
                  {date(QStringLiteral("agora"), e.sysdate()), num(QStringLiteral("id"), id)});
}

// Posts a box lot to the lot account: 'E' entry or 'S' exit of the lot's weight and pieces.
void lancarLote(SqliteEngine& e, const QVector<Variant>& args) {
    const Variant lote = numberArg(e, args, 0);
    // The type is trimmed and upper-cased before the test, so " e " is accepted and stored as "E".
    const QString tipo = rt::upperCase(rt::trim(arg(args, 1).toString()));
    if (lote.isNull()) throw rt::Error(QStringLiteral("ORA-20004: Lote de entrada não informado."));
    if (tipo != QLatin1String("E") && tipo != QLatin1String("S"))
        throw rt::Error(QStringLiteral("ORA-20003: Tipo de lançamento inválido: '%1' (use E ou S).").arg(tipo));
    const auto rs = e.queryNative(
        QStringLiteral("SELECT peso, quantidade FROM kavro_pcp__lote_entrada WHERE id_lote_entrada = :id"),
        {num(QStringLiteral("id"), lote)});
    if (rs.rows.isEmpty())
        throw rt::Error(QStringLiteral("ORA-20004: Lote de entrada %1 não encontrado.").arg(lote.toString()));
    // The sequence is advanced only after the lot, the type and the lot's row have been checked,
    // so a refused posting uses no number.
    const qint64 id = e.nextVal(QStringLiteral("kavro_pcp.sq_conta_corrente_lote"));
    // Weight and pieces are copied from the lot as they are at this moment, so later changes to
    // the lot do not alter the entry. They keep their sign for an exit too; only the type tells
    // the direction.
    e.queryNative(
        QStringLiteral("INSERT INTO kavro_pcp__conta_corrente_lote "
                       "  (id_conta_corrente_lote, id_lote_entrada, tipo_lancamento, peso, quantidade, historico, "
                       "data_criacao, usuario) "
                       "VALUES (:id, :lote, :tipo, :peso, :qtd, :hist, :agora, :usuario)"),
        {num(QStringLiteral("id"), Variant(id)), num(QStringLiteral("lote"), lote), text(QStringLiteral("tipo"), tipo),
         num(QStringLiteral("peso"), rs.rows.first()[0]), num(QStringLiteral("qtd"), rs.rows.first()[1]),
         text(QStringLiteral("hist"), arg(args, 2).toString()), date(QStringLiteral("agora"), e.sysdate()),
         text(QStringLiteral("usuario"), sessionUser(e))});
}

void setarPortaSerialBalanca(SqliteEngine& e, const QVector<Variant>& args) {
    const Variant item = numberArg(e, args, 0);
    const QString porta = rt::trim(arg(args, 1).toString());
    // Checked before the update, so a blank port cannot overwrite the one already stored for the
    // scale item.
    if (porta.isEmpty()) throw rt::Error(QStringLiteral("ORA-20002: Porta serial da balança não informada."));
    const auto rs = e.queryNative(
        QStringLiteral(
            "UPDATE kavro_pcp__parametro_balanca_item SET porta = :porta WHERE id_parametro_balanca_item = :id"),
        {text(QStringLiteral("porta"), porta), num(QStringLiteral("id"), item)});
    // The update itself tells whether the item exists: no affected row means an unknown id.
    if (rs.rowsAffected == 0)
        throw rt::Error(QStringLiteral("ORA-20001: Item de balança %1 não encontrado.").arg(item.toString()));
}

// SQL face of mensagemErro: an empty sentence is returned as Null, as the server treats empty
// texts.
Variant mensagemErroFn(SqliteEngine&, const QVector<Variant>& args) {
    const Variant v = arg(args, 0);
    if (v.isNull()) return {};
    const QString s = mensagemErro(v.toString());
    return s.isEmpty() ? Variant() : Variant(s);
}

// The accounting inconsistencies belong to the session that found them, as on the plant's server: each
// connection has its own pending ones and its own list, in temporary tables that hide the plant's tables
// of the same names from this connection only (and go with it). The module's statements stay as they
// are, and one workstation's error window never lists, nor clears, another's.
const char* const kTabelasDaSessao =
    "CREATE TEMP TABLE IF NOT EXISTS kavro_fis__inconsistencia_contabilizacao (\n"
    "  codigo_empresa NUMBER(10), data DATE, chave VARCHAR2(100), especie VARCHAR2(10), documento VARCHAR2(60),\n"
    "  descricao_erro VARCHAR2(4000));\n"
    "CREATE TEMP TABLE IF NOT EXISTS kavro_fis__inconsistencia_pendente (\n"
    "  usuario VARCHAR2(30) NOT NULL, codigo_empresa NUMBER(10), data DATE, chave VARCHAR2(100),\n"
    "  especie VARCHAR2(10), documento VARCHAR2(60), descricao_erro VARCHAR2(4000));\n";

void registerOn(SqliteEngine& e) {
    // The temporary tables come first, so that on this connection the inconsistency routines find
    // them and not the plant's own. IF NOT EXISTS allows registerOn to run more than once on the
    // same connection.
    e.executeNative(QString::fromLatin1(kTabelasDaSessao));

    // Session and NLS.
    e.registerProcedure(QStringLiteral("kavro.set_nls_parameters"), setNlsParameters);
    e.registerProcedure(QStringLiteral("kavro.pkg_kavro.set_empresa"), setEmpresa);
    e.registerFunction(QStringLiteral("kavro.pkg_kavro.get_empresa"), 0, getEmpresa);

    // Messages and accounting.
    e.registerFunction(QStringLiteral("kavro.pkg_erro.mensagem_erro"), 1, mensagemErroFn, true);
    e.registerProcedure(QStringLiteral("kavro_fis.pkg_inconsistencia_contabil.grava_inconsistencia"),
                        gravaInconsistencia);
    e.registerProcedure(QStringLiteral("kavro_fis.pkg_inconsistencia_contabil.zera_inconsistencia"),
                        zeraInconsistencia);
    e.registerProcedure(QStringLiteral("kavro_fis.pkg_inconsistencia_contabil.registra_inconsistencia"),
                        registraInconsistencia);

    // Production orders, products, separation lots.
    e.registerFunction(QStringLiteral("kavro_pcp.pkg_linha_producao.visualizaopturno"), -1, visualizaOpTurno);
    e.registerFunction(QStringLiteral("kavro_pcp.pkg_historico_horas_tabela_pcp.situacao_tabela_pcp"), 1,
                       situacaoTabelaPcp);
    e.registerFunction(QStringLiteral("kavro_pcp.pkg_historico_horas_tabela_pcp.situacao_historico"), 1,
                       situacaoHistorico);
    // The count -1 leaves the number of arguments open; pesoBrutoProduto checks it itself, while
    // visualizaOpTurno reads missing ones as Null.
    e.registerFunction(QStringLiteral("kavro_ven.peso_bruto_produto"), -1, pesoBrutoProduto);
    e.registerFunction(QStringLiteral("kavro_pcp.pkg_lote_separacao.etiqueta_lote"), 4, etiquetaLoteFn);

    // Layouts, lot account, scale items.
    e.registerProcedure(QStringLiteral("kavro_ven.pkg_layout_exp.setar_data_utilizacao"), setarDataUtilizacao);
    e.registerProcedure(QStringLiteral("kavro_pcp.pkg_conta_corrente_lote.lancar_lote"), lancarLote);
    e.registerProcedure(QStringLiteral("kavro_pcp.pkg_parametro_balanca_item.setar_porta_serial_balanca"),
                        setarPortaSerialBalanca);

    // Package variables of the box-lot package.
    e.setPackageVariable(QStringLiteral("kavro_pcp.pkg_lote_entrada.v_cancelando_impressao"), Variant(qint64(0)));
    e.setPackageVariable(QStringLiteral("kavro_pcp.pkg_lote_entrada.v_motivo_nao_impressao"), Variant());

    // Implicit conversions of the schema's triggers.
    e.registerFunction(QStringLiteral("kavro.kv_numero_nls"), 1,
                       [](SqliteEngine& en, const QVector<Variant>& a) { return textToNumber(en, arg(a, 0)); });
    e.registerFunction(QStringLiteral("kavro.kv_data_nls"), 1,
                       [](SqliteEngine& en, const QVector<Variant>& a) { return textToDate(en, arg(a, 0)); });
    // The schema's length triggers: the column's Oracle name, the value and the declared length in bytes;
    // Null when the value fits.
    e.registerFunction(
        QStringLiteral("kavro.kv_texto_longo"), 3, [](SqliteEngine&, const QVector<Variant>& a) -> Variant {
            const Variant valor = arg(a, 1);
            // A Null always fits, whatever the declared length.
            if (valor.isNull()) return {};
            // The length is counted in UTF-8 bytes, not characters: "São" has 3 characters but 4
            // bytes, so it does not fit a column declared with 3.
            const qint64 bytes = valor.toString().toUtf8().size();
            const qint64 maximo = arg(a, 2).toInt();
            if (bytes <= maximo) return {};
            // The function's only result is Null; a value that is too long is reported by this
            // error, which stops the statement that fired the trigger. mensagemErro later takes
            // the column name out of it.
            throw rt::Error(QStringLiteral("ORA-12899: value too large for column %1 (actual: %2, maximum: %3)")
                                .arg(arg(a, 0).toString())
                                .arg(bytes)
                                .arg(maximo));
        });
}

}  // namespace

// --- implicit conversions -----------------------------------------------------------------------------

Variant textToNumber(SqliteEngine& e, const Variant& v) { return textToNumber(e.nlsNumericCharacters(), v); }

Variant textToNumber(const QString& nlsNumericCharacters, const Variant& v) {
    // Only texts are converted; numbers, dates and Null go back unchanged.
    if (v.type() != rt::VarType::Text) return v;
    const QString s = rt::trim(v.toString());
    if (s.isEmpty()) return {};
    // Without a setting the decimal character is the point.
    const QChar dec = nlsNumericCharacters.isEmpty() ? QLatin1Char('.') : nlsNumericCharacters.at(0);
    // Sign, digits, one decimal character, digits, exponent: nothing else (no group separators).
    static const QRegularExpression form(QStringLiteral("^[+-]?(\\d+(D\\d*)?|D\\d+)([eE][+-]?\\d+)?$"));
    QString probe = s;
    probe.replace(dec, QLatin1Char('D'));
    if (!form.match(probe).hasMatch()) throw rt::Error(QStringLiteral("ORA-01722: invalid number"));
    probe.replace(QLatin1Char('D'), QLatin1Char('.'));
    bool ok = false;
    const double d = probe.toDouble(&ok);
    // A well-formed text can still be out of range: "1e999" passes the pattern but overflows a
    // double, and is reported as an invalid number.
    if (!ok || !std::isfinite(d)) throw rt::Error(QStringLiteral("ORA-01722: invalid number"));
    // A text such as "10,0" therefore ends as the integer 10.
    return numberValue(d);
}

namespace {

// Never returns, so the parser below can go on after a failed check as if the value were good.
[[noreturn]] void dateError(const char* code, const char* text) {
    throw rt::Error(QStringLiteral("%1: %2").arg(QLatin1String(code), QLatin1String(text)));
}

// Reads at most maxDigits digits from pos and leaves pos on the first character not taken. Fewer
// digits are accepted, so DD reads "5/" as 5 and stops at the slash; the limit is what splits
// "05032024" under DDMMYYYY. Returns false, with pos unmoved, when there is no digit.
bool readDigits(const QString& s, int& pos, int maxDigits, int& value) {
    int n = 0;
    value = 0;
    while (pos < s.size() && n < maxDigits && s[pos].isDigit()) {
        value = value * 10 + s[pos].digitValue();
        ++pos;
        ++n;
    }
    return n > 0;
}

}  // namespace

Variant textToDate(SqliteEngine& e, const Variant& v) { return textToDate(e.nlsDateFormat(), v); }

// Walks the picture (f) and the text (pos) side by side and collects the fields. Their ranges are
// checked only at the end, since the last valid day depends on the month and the year, which may
// come later in the text.
Variant textToDate(const QString& nlsDateFormat, const Variant& v) {
    if (v.type() != rt::VarType::Text) return v;
    const QString s = rt::trim(v.toString());
    if (s.isEmpty()) return {};
    // Upper-casing makes the picture's case irrelevant; quoted literals are upper-cased with it,
    // so they too are compared without regard to case.
    const QString fmt = nlsDateFormat.toUpper();
    static const char* const months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    // What the picture does not name keeps these values: "05/2024" under MM/YYYY is 1 May 2024 at
    // midnight. A year of -1 means that none was read.
    int year = -1, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    bool pm = false, twelveHour = false;
    int pos = 0, f = 0;
    int currentYear = QDate::currentDate().year();
    auto need = [&](int maxDigits, int& out) {
        if (!readDigits(s, pos, maxDigits, out))
            dateError("ORA-01858", "a non-numeric character was found where a numeric was expected");
    };
    while (f < fmt.size()) {
        const QString rest = fmt.mid(f);
        int val = 0;
        // Longer elements are tested before their own prefixes: YYYY before YY, RRRR before RR,
        // HH24 and HH12 before HH. In another order YYYY would be read as two YY fields. The
        // digits are taken as written, so "24" under YYYY is the year 24.
        if (rest.startsWith(QLatin1String("YYYY")) || rest.startsWith(QLatin1String("RRRR"))) {
            need(4, year);
            f += 4;
        } else if (rest.startsWith(QLatin1String("YY")) || rest.startsWith(QLatin1String("RR"))) {
            const bool rr = rest.startsWith(QLatin1String("RR"));
            const int start = pos;
            need(4, val);
            // More than two digits mean a full year was written, and it is taken as it is. For two
            // digits RR splits at 50, so 49 is 2049 and 50 is 1950, while YY uses the current
            // century.
            if (pos - start > 2)
                year = val;
            else if (rr)
                year = (val < 50 ? 2000 : 1900) + val;
            else
                year = currentYear / 100 * 100 + val;
            f += 2;
        } else if (rest.startsWith(QLatin1String("MON"))) {
            // Month names are the English abbreviations in any case: "Mar" is found at index 2 and
            // gives month 3. A text that ends too early matches none of them.
            const QString m = s.mid(pos, 3).toUpper();
            int found = -1;
            for (int i = 0; i < 12; ++i)
                if (m == QLatin1String(months[i])) found = i;
            if (found < 0) dateError("ORA-01843", "not a valid month");
            month = found + 1;
            pos += 3;
            f += 3;
        } else if (rest.startsWith(QLatin1String("MM"))) {
            need(2, month);
            f += 2;
        } else if (rest.startsWith(QLatin1String("MI"))) {
            need(2, minute);
            f += 2;
        } else if (rest.startsWith(QLatin1String("DD"))) {
            need(2, day);
            f += 2;
        } else if (rest.startsWith(QLatin1String("HH24"))) {
            need(2, hour);
            f += 4;
        } else if (rest.startsWith(QLatin1String("HH12")) || rest.startsWith(QLatin1String("HH"))) {
            need(2, hour);
            // Only noted here: the marker may stand before or after the hour in the picture, so
            // the hour is converted once the whole text has been read.
            twelveHour = true;
            f += rest.startsWith(QLatin1String("HH12")) ? 4 : 2;
        } else if (rest.startsWith(QLatin1String("SS"))) {
            need(2, second);
            f += 2;
        } else if (rest.startsWith(QLatin1String("AM")) || rest.startsWith(QLatin1String("PM"))) {
            // Either marker in the picture accepts both in the text; the text decides.
            const QString m = s.mid(pos, 2).toUpper();
            if (m != QLatin1String("AM") && m != QLatin1String("PM"))
                dateError("ORA-01855", "AM/A.M. or PM/P.M. required");
            pm = m == QLatin1String("PM");
            pos += 2;
            f += 2;
        } else if (fmt[f] == QLatin1Char('"')) {
            // A quoted part must appear in the text literally. Without a closing quote it runs to
            // the end of the picture.
            const int end = fmt.indexOf(QLatin1Char('"'), f + 1);
            const QString lit = fmt.mid(f + 1, end < 0 ? -1 : end - f - 1);
            if (s.mid(pos, lit.size()).toUpper() != lit) dateError("ORA-01861", "literal does not match format string");
            pos += lit.size();
            f = end < 0 ? fmt.size() : end + 1;
        } else if (!fmt[f].isLetterOrNumber()) {
            // Punctuation in the picture matches any punctuation or blank in the text, as the server's.
            if (pos < s.size() && !s[pos].isLetterOrNumber())
                ++pos;
            else if (pos < s.size())
                dateError("ORA-01861", "literal does not match format string");
            // Also reached when the text has already ended: the punctuation is passed over, and a
            // numeric field after it then raises ORA-01858.
            ++f;
        } else {
            dateError("ORA-01821", "date format not recognized");
        }
    }
    // A time of day after a date-only picture is taken too: the module writes date-times with its own
    // short format, and an event row must not be lost for a clock time it carries.
    if (pos < s.size()) {
        // At least one blank must come before the time, and the seconds are optional. "05/03/2024
        // 14:30" under DD/MM/YYYY leaves " 14:30" here, which gives 14:30:00; any other remainder
        // raises ORA-01830.
        static const QRegularExpression time(QStringLiteral("^\\s+(\\d{1,2}):(\\d{2})(?::(\\d{2}))?$"));
        const auto m = time.match(s.mid(pos));
        if (!m.hasMatch()) dateError("ORA-01830", "date format picture ends before converting entire input string");
        hour = m.captured(1).toInt();
        minute = m.captured(2).toInt();
        second = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
        // This time is on the 24-hour clock, so the 12-hour rule below must not refuse an hour
        // such as 14.
        twelveHour = false;
    }
    if (twelveHour) {
        if (hour < 1 || hour > 12) dateError("ORA-01849", "hour must be between 1 and 12");
        // The remainder turns 12 into 0 before the half-day is added: 12 AM is 0, 12 PM is 12 and
        // 3 PM is 15.
        hour = hour % 12 + (pm ? 12 : 0);
    }
    if (year < 0) year = currentYear;
    // Year and month are checked before the day, because daysInMonth needs a valid year and month.
    // For 29/02/2023 it gives 28, so the day is refused.
    if (year < 1 || year > 9999) dateError("ORA-01841", "(full) year must be between -4713 and +9999, and not be 0");
    if (month < 1 || month > 12) dateError("ORA-01843", "not a valid month");
    if (day < 1 || day > QDate(year, month, 1).daysInMonth())
        dateError("ORA-01847", "day of month must be between 1 and last day of month");
    // Only upper limits are needed for the time, since readDigits cannot give a negative value.
    if (hour > 23) dateError("ORA-01850", "hour must be between 0 and 23");
    if (minute > 59) dateError("ORA-01851", "minutes must be between 0 and 59");
    if (second > 59) dateError("ORA-01852", "seconds must be between 0 and 59");
    return Variant::fromDate(rt::encodeDateTime(year, month, day, hour, minute, second));
}

// --- messages for the operator --------------------------------------------------------------------------

QString mensagemErro(const QString& serverText) {
    // Turns a server error into a sentence for the operator in three steps: an application error
    // shows its own text, a known code takes a sentence from the table, and anything else is shown
    // as it came.
    const QString texto = rt::trim(serverText);
    if (texto.isEmpty()) return {};
    // The first server error line decides; the lines after it are the server's call stack.
    static const QRegularExpression firstError(QStringLiteral("(ORA|PLS)-\\d{5}:?[^\\r\\n]*"));
    const auto first = firstError.match(texto);
    // A text without a server code is already a plain message and goes back trimmed.
    if (!first.hasMatch()) return texto;
    // Starts at the code itself, so anything written before it on the line is dropped and the
    // anchored patterns below can match.
    const QString linha = first.captured(0);

    // Application errors carry their own sentence after the code, up to the next server error line.
    static const QRegularExpression appError(QStringLiteral("ORA-20\\d{3}:\\s*"));
    const auto app = appError.match(texto);
    // Counts only when the application error is the first one; an ORA-20 code further down the
    // stack does not replace the error that came first.
    if (app.hasMatch() && app.capturedStart() == first.capturedStart()) {
        // Cut from the whole text and not from the first line, so a sentence of several lines is
        // kept. "ORA-20002: Porta inválida" followed by a line with ORA-06512 gives "Porta
        // inválida".
        QString msg = texto.mid(app.capturedEnd());
        static const QRegularExpression nextError(QStringLiteral("[\\r\\n]+\\s*(ORA|PLS)-\\d{5}"));
        const auto next = nextError.match(msg);
        if (next.hasMatch()) msg = msg.left(next.capturedStart());
        return rt::trim(msg);
    }

    struct Rule {
        const char* pattern;  // matched against the first error line; %1 takes the first capture
        const char* sentence;
    };
    // Each code is covered by one pattern, so the order of the entries does not matter. The
    // captures are optional in most of them, so that the rule still applies when the server names
    // no object. A new sentence needs its %1, where the name is inserted.
    static const Rule rules[] = {
        {"^ORA-00001\\b[^(]*(?:\\(([^)]*)\\))?", "Registro já cadastrado: já existe um registro com a mesma chave%1."},
        {"^ORA-01400\\b[^(]*(?:\\(([^)]*)\\))?", "Campo obrigatório não preenchido%1."},
        {"^ORA-01407\\b[^(]*(?:\\(([^)]*)\\))?", "Campo obrigatório não preenchido%1."},
        {"^ORA-02291\\b[^(]*(?:\\(([^)]*)\\))?",
         "Registro relacionado não encontrado: o código informado não existe no cadastro de origem%1."},
        {"^ORA-02292\\b[^(]*(?:\\(([^)]*)\\))?",
         "O registro não pode ser excluído ou alterado porque existem registros dependentes dele%1."},
        {"^ORA-01722\\b", "Número inválido: o valor informado não é um número%1."},
        {"^ORA-12899\\b[^\"(]*((?:\"[^\"]*\"\\.?)*)", "Valor maior que o tamanho do campo%1."},
        {"^ORA-0(?:1830|1840|1841|1843|1847|1858|1861)\\b",
         "Data inválida: o valor informado não é uma data válida%1."},
        {"^ORA-00942\\b.*?exist\\W*([\\w.$#]+)?", "Tabela ou visão inexistente no banco de dados%1."},
        {"^ORA-02289\\b.*?exist\\W*([\\w.$#]+)?", "Sequência inexistente no banco de dados%1."},
        {"^ORA-00904\\b:?\\s*(?:\"?([\\w.$#]+)\"?\\s*:\\s*)?invalid identifier(?:\\W*([\\w.$#]+))?",
         "Campo inexistente no banco de dados%1."},
        {"^PLS-00201\\b[^']*'([^']*)'", "Rotina inexistente no banco de dados%1."},
    };
    for (const Rule& r : rules) {
        const QRegularExpression re(QString::fromLatin1(r.pattern));
        const auto m = re.match(linha);
        if (!m.hasMatch()) continue;
        QString nome;
        // Takes the first capture that is not empty. ORA-00904 needs this, as its name may stand
        // before or after "invalid identifier".
        for (int i = 1; i <= m.lastCapturedIndex() && nome.isEmpty(); ++i) nome = rt::trim(m.captured(i));
        // The name goes in with its own blank and brackets: ORA-00904 on "PESO" ends in "no banco
        // de dados (PESO)." Without a name, %1 disappears and the sentence closes normally.
        return QString::fromUtf8(r.sentence).arg(nome.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(nome));
    }
    // A code without a rule keeps the server's full text, including the lines after the first.
    return texto;
}

// --- separation-lot label ---------------------------------------------------------------------------------

QString etiquetaLote(double dataLote, const QString& codigoProduto, qint64 sequenciaLote, const QString& formatacao) {
    // A blank picture means DDMMYY-SSS: for 5 March 2024 and sequence 7 the label is "050324-007".
    const QString fmt = rt::trim(formatacao).isEmpty() ? QStringLiteral("DDMMYY-SSS") : rt::trim(formatacao);
    int y, m, d;
    rt::decodeDate(dataLote, y, m, d);
    const QString codigo = rt::trim(codigoProduto);
    // Fills with zeros on the left but never cuts: sequence 1234 under SSS stays "1234", so the
    // label grows rather than losing digits.
    auto pad = [](const QString& s, int width) {
        return s.size() >= width ? s : QString(width - s.size(), QLatin1Char('0')) + s;
    };
    QString out;
    int i = 0;
    while (i < fmt.size()) {
        // Elements are recognised in the upper-cased copy, while literal characters are copied
        // from fmt and so keep their case.
        const QString rest = fmt.mid(i).toUpper();
        const QChar c = rest[0];
        if (c == QLatin1Char('"')) {
            // Quotes are the way to write letters that would otherwise be elements, such as S or
            // P; without a closing quote the rest of the picture is literal.
            const int end = fmt.indexOf(QLatin1Char('"'), i + 1);
            out += fmt.mid(i + 1, end < 0 ? -1 : end - i - 1);
            i = end < 0 ? fmt.size() : end + 1;
        } else if (rest.startsWith(QLatin1String("YYYY"))) {
            out += pad(QString::number(y), 4);
            i += 4;
        } else if (rest.startsWith(QLatin1String("YY"))) {
            out += pad(QString::number(y % 100), 2);
            i += 2;
        } else if (rest.startsWith(QLatin1String("MM"))) {
            out += pad(QString::number(m), 2);
            i += 2;
        } else if (rest.startsWith(QLatin1String("DD"))) {
            out += pad(QString::number(d), 2);
            i += 2;
        } else if (rest.startsWith(QLatin1String("JJJ"))) {
            // Day of the year in three digits: 5 March 2024 is 31 + 29 + 5 = 65, written "065".
            out += pad(QString::number(QDate(y, m, d).dayOfYear()), 3);
            i += 3;
        } else if (c == QLatin1Char('S') || c == QLatin1Char('P')) {
            // The length of the run of equal letters is the minimum width: SSSS with sequence 12
            // gives "0012", and PPPPP with product code "42" gives "00042".
            int n = 0;
            while (n < rest.size() && rest[n] == c) ++n;
            out += pad(c == QLatin1Char('S') ? QString::number(sequenciaLote) : codigo, n);
            i += n;
        } else {
            // Whatever is no element, such as the hyphen or a single D or M, is copied as it
            // stands.
            out += fmt[i];
            ++i;
        }
    }
    return out;
}

void registerServerContract() {
    // The extension is added once per process, however often and from whichever thread this is
    // called; a second entry would register the routines again.
    static std::once_flag once;
    std::call_once(once, [] { SqliteEngine::addServerExtension(QStringLiteral("plant"), registerOn); });
}

// Applies the contract directly to one engine, without going through the list of extensions.
void registerContractOn(SqliteEngine& engine) { registerOn(engine); }

}  // namespace plantdb
