// The embedded server's Oracle dialect: statements as the module writes them, run on a real SQLite
// database, with the rows, types and errors an Oracle server would give.
#include "../support/servidor_pg.h"
#include "arquivo_alheio.h"
#include "database/sqlite/sqliteengine.h"
#include "runtime/datetime.h"
#include "runtime/numbers.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QSet>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <clocale>
#include <cmath>

// Readable failure messages.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using db::BoundParam;
using db::DatabaseError;
using db::FieldType;
using db::ParamType;
using db::ResultSet;
using db::SqliteEngine;

namespace {

// Runs statements in Oracle's SQL on the SQLite and PostgreSQL engines and compares rows, column
// types and error texts with what Oracle gives. A fixture opens a Planta for one engine, whose
// constructor builds the same tables, functions, procedures and trigger; run sends a statement
// through the common Engine interface, and rowsText turns the result into one comparable string,
// value by value. The suites with parameters repeat their statements on both engines, while the
// file and block-reservation tests use SqliteEngine directly. SQLite plants live in memory and
// start empty, but PostgreSQL plants share one database, so their constructor first removes what
// an earlier test left.
QString cell(const rt::Variant& v) {
    switch (v.type()) {
        case rt::VarType::Null:
            // Null gets a visible word, so it differs from an empty text; the text "NULL" would
            // look the same.
            return QStringLiteral("NULL");
        case rt::VarType::Int:
            return QString::number(v.toInt());
        case rt::VarType::Float:
            // Fifteen significant digits hide the binary noise of a double, so 0.1 + 0.2 reads
            // 0.3. A whole Float such as 3.0 prints "3" like an Int, so tests that care about the
            // type check it separately.
            return QString::number(v.toFloat(), 'g', 15);
        case rt::VarType::Date:
            // The prefix keeps a Date apart from a plain number of the same value.
            return QStringLiteral("date:") + QString::number(v.toDateTime(), 'g', 15);
        case rt::VarType::Bytes:
            return QStringLiteral("bytes:") + QString::fromLatin1(v.toBytes().toHex());
        default:
            return v.toString();
    }
}

// Rows as "a|b;c|d".
QString rowsText(const ResultSet& rs) {
    // The rows (1, Null) and (2, x) become "1|NULL;2|x", and no rows give an empty string.
    // Separators inside values are not escaped: the text "5  |" followed by a Null reads "5
    // ||NULL", which is how one expected result below is written.
    QStringList rows;
    for (const auto& r : rs.rows) {
        QStringList cells;
        for (const auto& v : r) cells << cell(v);
        rows << cells.join(QLatin1Char('|'));
    }
    return rows.join(QLatin1Char(';'));
}

BoundParam param(const char* name, ParamType t, rt::Variant v) { return {QString::fromLatin1(name), t, std::move(v)}; }

// Day numbers count from 30/12/1899 as day 0, so 15/03/2024 is 45366. Whole numbers are midnight,
// and a time is added as a fraction of a day.
double days(int y, int m, int d) { return double(QDate(1899, 12, 30).daysTo(QDate(y, m, d))); }

// Picks the engine a test runs on; the names given below become part of the test names, where only
// letters, digits and underscores fit.
enum class Motor { Sqlite, Postgres };
std::string nomeMotor(Motor m) { return m == Motor::Sqlite ? "sqlite" : "postgres"; }

// The engine under test, as the tests reach it: statements through the Engine interface, the rest
// (session values, package variables, sequences, clock) through each engine's own calls.
class Planta {
public:
    // DialectBase deletes plants through a pointer to this base, so the destructor must be virtual
    // for the engine in the derived class to be closed.
    virtual ~Planta() = default;
    virtual db::Engine& engine() = 0;
    // Gives the engine's own text for an Oracle statement without running it, for the translation
    // checks and the failure messages.
    virtual QString translate(const QString& sql) = 0;
    virtual rt::Variant sessionValue(const QString& key) = 0;
    virtual rt::Variant packageVariable(const QString& name) = 0;
    virtual qint64 nextVal(const QString& name) = 0;
    virtual void setClockOffsetDays(double days) = 0;
    virtual double sysdate() = 0;
    // Takes SQL in the engine's own dialect, with the double-underscore table names, to look
    // behind the translation.
    virtual ResultSet queryNative(const QString& sql) = 0;
    // Not virtual: both plants send statements down the same path, through the Engine interface.
    ResultSet execute(const QString& sql, const QVector<BoundParam>& params) { return engine().execute(sql, params); }
};

// A small plant: lines, box lots with a DATE column, the session hand-over table, a sequence and a
// piece of server contract (current company, a function with arguments, a package variable that a
// trigger reads).
class PlantaSqlite : public Planta {
public:
    // Each plant has a private in-memory database. Lines are inserted before the lots that refer
    // to them. Lots 1 and 2 share a day at different hours, so comparisons by day need TRUNC, and
    // lot 3 has neither box number nor line, which supplies the Null cases.
    PlantaSqlite() : e(QStringLiteral(":memory:"), QStringLiteral("operador")) {
        e.executeNative(QStringLiteral(R"(
            CREATE TABLE kavro_pcp__linha_producao(id_linha_producao INTEGER PRIMARY KEY, descricao VARCHAR2(40));
            CREATE TABLE kavro_pcp__lote_entrada(
                id_lote_entrada INTEGER PRIMARY KEY, peso NUMBER(12,3) NOT NULL, data_criacao DATE,
                numero_caixa VARCHAR2(20), id_linha INTEGER REFERENCES kavro_pcp__linha_producao(id_linha_producao),
                logotipo BLOB, observacao CLOB);
            CREATE TABLE kavro_pcp__conta_corrente_lote(
                id INTEGER PRIMARY KEY, id_lote_entrada INTEGER REFERENCES kavro_pcp__lote_entrada(id_lote_entrada));
            CREATE TABLE kavro__kavro_session(name VARCHAR2(80), n_value NUMBER, value VARCHAR2(200));
            CREATE INDEX ix_lote_dia ON kavro_pcp__lote_entrada(trunc(data_criacao));
            CREATE TRIGGER tr_lote_entrada_bd BEFORE DELETE ON kavro_pcp__lote_entrada
              WHEN ora_pkgvar('kavro_pcp.pkg_lote_entrada.v_cancelando_impressao') = 0
              BEGIN SELECT RAISE(ABORT, 'ORA-20001: lote só pode ser excluído pelo cancelamento da impressão'); END;
            INSERT INTO kavro_pcp__linha_producao VALUES (1, 'Linha 1'), (2, 'Linha 2');
            INSERT INTO kavro_pcp__lote_entrada(id_lote_entrada, peso, data_criacao, numero_caixa, id_linha)
              VALUES (1, 12.5, to_date('15/03/2024 08:30', 'DD/MM/YYYY HH24:MI'), '00000001', 1),
                     (2, 20, to_date('15/03/2024 17:00', 'DD/MM/YYYY HH24:MI'), '00000002', 1),
                     (3, 7.25, to_date('16/03/2024', 'DD/MM/YYYY'), NULL, NULL);
            INSERT INTO kavro__kavro_session VALUES ('*BDE*USER NAME', 1, 'op'), ('*BDE*LANGUAGE', 2, '1'), ('OTHER', 3, 'x');
        )"));
        // Created in upper case and drawn from in either case by the tests, so sequence names must
        // ignore letter case.
        e.createSequence(QStringLiteral("KAVRO_PCP.SQ_LOTE_ENTRADA"));
        e.setSessionValue(QStringLiteral("empresa"), rt::Variant(qint64(1)));
        // The number after the name is how many arguments the function takes. With none, the
        // statements call it without parentheses. It reads the company from the engine it is
        // given, so a change made by set_empresa shows in the next call.
        e.registerFunction(
            QStringLiteral("kavro.pkg_kavro.get_empresa"), 0,
            [](SqliteEngine& en, const QVector<rt::Variant>&) { return en.sessionValue(QStringLiteral("empresa")); });
        // Indexes both arguments directly, which relies on the declared count of two.
        e.registerFunction(
            QStringLiteral("kavro_ven.peso_bruto_produto"), 2,
            [](SqliteEngine&, const QVector<rt::Variant>& a) { return rt::Variant(a[0].toFloat() + a[1].toFloat()); });
        // The body only throws, so the return type has to be spelled out; it would otherwise be
        // deduced as void.
        e.registerFunction(
            QStringLiteral("kavro.pkg_erro.recusar"), 1,
            [](SqliteEngine&, const QVector<rt::Variant>& a) -> rt::Variant {
                throw rt::Error(QStringLiteral("Sequence ") + a.value(0).toString() + QStringLiteral(" não existe!"));
            });
        // Procedures are registered without an argument count, so the argument is read with
        // value(0), which gives a default Variant if the list is empty.
        e.registerProcedure(QStringLiteral("kavro.pkg_kavro.set_empresa"),
                            [](SqliteEngine& en, const QVector<rt::Variant>& a) {
                                en.setSessionValue(QStringLiteral("empresa"), a.value(0));
                            });
        // In the pair ",." the first character is the decimal sign and the second the group
        // separator.
        e.registerProcedure(QStringLiteral("kavro.set_nls_parameters"),
                            [](SqliteEngine& en, const QVector<rt::Variant>&) {
                                en.setNlsNumericCharacters(QStringLiteral(",."));
                                en.setNlsDateFormat(QStringLiteral("DD/MM/YYYY"));
                            });
        // The message carries its own ORA code, which callers must get back as the start of the
        // error text.
        e.registerProcedure(QStringLiteral("kavro.pkg_erro.falhar"), [](SqliteEngine&, const QVector<rt::Variant>& a) {
            throw rt::Error(QStringLiteral("ORA-20005: falha pedida: ") + a.value(0).toString());
        });
        // The delete trigger refuses while this variable is 0, so lots are protected from the
        // start. The trigger reads the variable when a delete runs, so setting it after the
        // trigger was created is in time.
        e.setPackageVariable(QStringLiteral("kavro_pcp.pkg_lote_entrada.v_cancelando_impressao"),
                             rt::Variant(qint64(0)));
        // Set to Null so that the name is known: assigning to an unknown package variable is an
        // error, as the PLS-00201 cases show.
        e.setPackageVariable(QStringLiteral("kavro_pcp.pkg_lote_entrada.v_motivo_nao_impressao"), rt::Variant());
    }
    db::Engine& engine() override { return e; }
    QString translate(const QString& sql) override { return e.translate(sql); }
    rt::Variant sessionValue(const QString& key) override { return e.sessionValue(key); }
    rt::Variant packageVariable(const QString& name) override { return e.packageVariable(name); }
    qint64 nextVal(const QString& name) override { return e.nextVal(name); }
    void setClockOffsetDays(double days) override { e.setClockOffsetDays(days); }
    double sysdate() override { return e.sysdate(); }
    ResultSet queryNative(const QString& sql) override { return e.queryNative(sql); }
    // Public because DialectSqlite reaches the concrete engine through it.
    SqliteEngine e;
};

// The same plant on the server: its tables, functions, procedures and trigger in PostgreSQL's own SQL.
class PlantaPostgres : public Planta {
public:
    // The connection text comes from conexao, which prepares the database and the login on its
    // first call. Later plants connect to that same database.
    PlantaPostgres() : e(conexao(), QStringLiteral("operador")) {
        // Drops come first because earlier tests left their objects and a moved clock behind. The
        // primary key is named after its table and column, the words the unique violation must
        // show. The trigger takes a missing setting as '0', and returns OLD because a Null would
        // skip the delete without an error. get_empresa turns an unset or empty setting into
        // company 1. Session values are set with false as last argument, so they outlast the
        // transaction.
        e.executeNative(QStringLiteral(R"(
            DROP TABLE IF EXISTS kavro_pcp__conta_corrente_lote, kavro_pcp__lote_entrada, kavro_pcp__linha_producao,
                                 kavro__kavro_session, kv_extra CASCADE;
            DROP SEQUENCE IF EXISTS kavro_pcp__sq_lote_entrada, kavro_pcp__sq_ev;
            DELETE FROM kv_setting WHERE key = 'clock_offset_days';
            CREATE TABLE kavro_pcp__linha_producao(id_linha_producao INTEGER PRIMARY KEY, descricao VARCHAR2(40));
            CREATE TABLE kavro_pcp__lote_entrada(
                id_lote_entrada INTEGER CONSTRAINT "kavro_pcp__lote_entrada.id_lote_entrada" PRIMARY KEY,
                peso NUMERIC(12,3) NOT NULL, data_criacao DATE, numero_caixa VARCHAR2(20),
                id_linha INTEGER REFERENCES kavro_pcp__linha_producao(id_linha_producao), logotipo BLOB, observacao CLOB);
            CREATE TABLE kavro_pcp__conta_corrente_lote(
                id INTEGER PRIMARY KEY, id_lote_entrada INTEGER REFERENCES kavro_pcp__lote_entrada(id_lote_entrada));
            CREATE TABLE kavro__kavro_session(name VARCHAR2(80), n_value NUMERIC, value VARCHAR2(200));
            CREATE INDEX ix_lote_dia ON kavro_pcp__lote_entrada(trunc(data_criacao));
            CREATE OR REPLACE FUNCTION kv_lote_entrada_bd() RETURNS trigger LANGUAGE plpgsql AS $$
            BEGIN
              IF coalesce(current_setting('kvpkg.kavro_pcp.pkg_lote_entrada.v_cancelando_impressao', true), '0') = '0' THEN
                RAISE EXCEPTION 'ORA-20001: lote só pode ser excluído pelo cancelamento da impressão';
              END IF;
              RETURN OLD;
            END $$;
            CREATE TRIGGER tr_lote_entrada_bd BEFORE DELETE ON kavro_pcp__lote_entrada
              FOR EACH ROW EXECUTE FUNCTION kv_lote_entrada_bd();
            INSERT INTO kavro_pcp__linha_producao VALUES (1, 'Linha 1'), (2, 'Linha 2');
            INSERT INTO kavro_pcp__lote_entrada(id_lote_entrada, peso, data_criacao, numero_caixa, id_linha)
              VALUES (1, 12.5, kv.to_date('15/03/2024 08:30', 'DD/MM/YYYY HH24:MI'), '00000001', 1),
                     (2, 20, kv.to_date('15/03/2024 17:00', 'DD/MM/YYYY HH24:MI'), '00000002', 1),
                     (3, 7.25, kv.to_date('16/03/2024', 'DD/MM/YYYY'), NULL, NULL);
            INSERT INTO kavro__kavro_session VALUES ('*BDE*USER NAME', 1, 'op'), ('*BDE*LANGUAGE', 2, '1'), ('OTHER', 3, 'x');
            CREATE OR REPLACE FUNCTION kavro__pkg_kavro__get_empresa() RETURNS numeric LANGUAGE sql STABLE AS
              $$ SELECT coalesce(nullif(current_setting('kvsess.empresa', true), ''), '1')::numeric $$;
            CREATE OR REPLACE FUNCTION kavro_ven__peso_bruto_produto(a numeric, b numeric) RETURNS numeric LANGUAGE sql AS
              $$ SELECT a + b $$;
            CREATE OR REPLACE FUNCTION kavro__pkg_erro__recusar(a text) RETURNS numeric LANGUAGE plpgsql AS
              $$ BEGIN RAISE EXCEPTION 'Sequence % não existe!', a; END $$;
            CREATE OR REPLACE PROCEDURE kavro__pkg_kavro__set_empresa(a anyelement) LANGUAGE sql AS
              $$ SELECT set_config('kvsess.empresa', a::text, false) $$;
            CREATE OR REPLACE PROCEDURE kavro__set_nls_parameters() LANGUAGE sql AS
              $$ SELECT set_config('kv.nls_numeric', ',.', false), set_config('kv.nls_date_format', 'DD/MM/YYYY', false) $$;
            CREATE OR REPLACE PROCEDURE kavro__pkg_erro__falhar(a anyelement) LANGUAGE plpgsql AS
              $$ BEGIN RAISE EXCEPTION 'ORA-20005: falha pedida: %', a; END $$;
        )"));
        // The sequence was dropped above, so it starts again and the first value drawn in each
        // test is 1.
        e.createSequence(QStringLiteral("KAVRO_PCP.SQ_LOTE_ENTRADA"));
        // Gives the variable the same starting value as in the SQLite plant, so the trigger
        // refuses deletes until a block sets it.
        e.declarePackageVariable(QStringLiteral("kavro_pcp.pkg_lote_entrada.v_cancelando_impressao"),
                                 rt::Variant(qint64(0)));
        e.declarePackageVariable(QStringLiteral("kavro_pcp.pkg_lote_entrada.v_motivo_nao_impressao"), rt::Variant());
    }
    // The lambda runs once, when the function is first called, and later calls return the stored
    // text.
    static QString conexao() {
        // The session user is the login: the table's "operador" owns the test's objects.
        static const QString c = [] {
            const QString admin = kvtest::ServidorPg::instancia().bancoNovo(QStringLiteral("dialeto"));
            db::PostgresEngine a(admin, QString());
            // A role belongs to the whole server and not to one database, so it may already exist;
            // the handler turns that case into a no-op. The role needs LOGIN because the plants
            // connect as it.
            a.executeNative(
                QStringLiteral("DO $r$ BEGIN CREATE ROLE operador LOGIN SUPERUSER; EXCEPTION WHEN duplicate_object "
                               "THEN NULL; END $r$"));
            // Works on a copy, since replace changes the string it is called on. The login has to
            // be operador because the tests expect USER to give OPERADOR.
            return QString(admin).replace(QStringLiteral("user=kavro"), QStringLiteral("user=operador"));
        }();
        return c;
    }
    db::Engine& engine() override { return e; }
    QString translate(const QString& sql) override { return e.translate(sql); }
    // PostgreSQL keeps session settings as text, so the type is worked out again from the text:
    // "1.5" gives a Float, "6" an Int and "a" stays a String.
    rt::Variant sessionValue(const QString& key) override {
        // The second argument, true, makes an unknown setting Null instead of an error. Reading
        // with value(0) likewise gives a default value if no row came back.
        const QString v = e.queryNative(QStringLiteral("SELECT current_setting('kvsess.' || :k, true)"),
                                        {BoundParam{QStringLiteral("k"), ParamType::String, rt::Variant(key)}})
                              .rows.value(0)
                              .value(0)
                              .toString();
        bool ok = false;
        const double d = v.toDouble(&ok);
        // Text that is no number, the empty text included, is returned as it is.
        if (!ok) return rt::Variant(v);
        // A double equal to its floor is whole, so 6.0 becomes the integer 6, the type a whole
        // number has in the SQLite plant.
        return d == std::floor(d) ? rt::Variant(qint64(d)) : rt::Variant(d);
    }
    rt::Variant packageVariable(const QString& name) override { return e.packageVariable(name); }
    qint64 nextVal(const QString& name) override { return e.nextVal(name); }
    void setClockOffsetDays(double days) override { e.setClockOffsetDays(days); }
    double sysdate() override { return e.sysdate(); }
    ResultSet queryNative(const QString& sql) override { return e.queryNative(sql); }
    db::PostgresEngine e;
};

// Builds a new plant at each call, so the changes one test makes to the data are gone in the next.
std::unique_ptr<Planta> abrir(Motor m) {
    if (m == Motor::Sqlite) return std::make_unique<PlantaSqlite>();
    return std::make_unique<PlantaPostgres>();
}

// Holds the plant and the helpers shared by the fixtures. It has no SetUp of its own: each derived
// fixture calls abrirMotor with its engine, and until then there is no plant to run statements on.
class DialectBase : public ::testing::Test {
protected:
    // Records the engine's kind as well, so that a test can leave out a check that makes sense on
    // one engine only.
    void abrirMotor(Motor m) {
        motor = m;
        e = abrir(m);
    }
    // Lets a DatabaseError pass to the test; error below is the variant that expects one.
    ResultSet run(const QString& sql, const QVector<BoundParam>& params = {}) { return e->execute(sql, params); }
    QString rows(const QString& sql, const QVector<BoundParam>& params = {}) { return rowsText(run(sql, params)); }
    // Returns the message of the DatabaseError, or "(no error)" if the statement succeeds, so a
    // comparison fails with readable text. Other exception types are not caught and fail the test
    // themselves.
    QString error(const QString& sql, const QVector<BoundParam>& params = {}) {
        try {
            run(sql, params);
        } catch (const DatabaseError& err) {
            return err.message();
        }
        return QStringLiteral("(no error)");
    }

    Motor motor = Motor::Sqlite;
    std::unique_ptr<Planta> e;
};

// The tests that run on both engines.
class Dialect : public DialectBase, public ::testing::WithParamInterface<Motor> {
protected:
    void SetUp() override { abrirMotor(GetParam()); }
};

// The tests of what only the embedded engine has (its SQLite text, its file).
class DialectSqlite : public DialectBase {
protected:
    void SetUp() override { abrirMotor(Motor::Sqlite); }
    // The cast is unchecked and holds because SetUp opens the SQLite plant.
    SqliteEngine& sqlite() { return static_cast<PlantaSqlite&>(*e).e; }
};

// Both texts are literals in UTF-8, so the tests read them with fromUtf8. For Rows, expected is
// the whole result as rowsText writes it; for Errors it is a part of the message.
struct Case {
    const char* sql;
    const char* expected;
};

// A statement cannot serve as a test name, so the name is the engine and an index. The index
// counts engine and case pairs together, so one statement has a different number on each engine,
// and a case inserted in the middle renumbers those after it.
std::string nomeCaso(const ::testing::TestParamInfo<std::tuple<Motor, Case>>& info) {
    return nomeMotor(std::get<0>(info.param)) + "_" + testing::PrintToString(info.index);
}

// --- statements and the rows they return ----------------------------------------------------------

class Rows : public DialectBase, public ::testing::WithParamInterface<std::tuple<Motor, Case>> {
protected:
    // The engine is the first half of the parameter and the statement the second.
    void SetUp() override { abrirMotor(std::get<0>(GetParam())); }
};

// The translated text is asked for only when the comparison fails, because the streamed part of
// the macro is not evaluated otherwise.
TEST_P(Rows, ReturnWhatOracleReturns) {
    const Case& c = std::get<1>(GetParam());
    EXPECT_EQ(rows(QString::fromUtf8(c.sql)), QString::fromUtf8(c.expected))
        << c.sql << "\n  ran as: " << e->translate(QString::fromUtf8(c.sql)).toStdString();
}

// Pairs every case with both engines, so one expected text must hold for the two. Row order is
// part of that text, so a statement that returns several rows needs an ORDER BY. Some values to
// follow: SUBSTR('ABCDEF', -3, 2) starts three from the end, at D, and gives DE; ADD_MONTHS moves
// 31/01/2024 to 29/02/2024, as February has no 31st; DECODE(9, 1, 'a') finds no match and has no
// default, so it gives Null.
INSTANTIATE_TEST_SUITE_P(
    Dialect, Rows,
    ::testing::Combine(
        ::testing::Values(Motor::Sqlite, Motor::Postgres),
        ::testing::Values(
            // names: schemas, tables without alias keep their own name, schema.table.column, DUAL
            Case{"SELECT kavro_pcp.lote_entrada.numero_caixa FROM KAVRO_PCP.LOTE_ENTRADA WHERE "
                 "kavro_pcp.lote_entrada.id_lote_entrada = 2",
                 "00000002"},
            Case{"select le.peso from kavro_pcp.lote_entrada le, Kavro_Pcp.Linha_Producao where le.id_linha = "
                 "linha_producao.id_linha_producao and linha_producao.descricao = 'Linha 1' order by 1",
                 "12.5;20"},
            Case{"SELECT l.descricao, NVL(le.numero_caixa, 'sem caixa') FROM kavro_pcp.linha_producao l LEFT JOIN "
                 "kavro_pcp.lote_entrada le ON le.id_linha = l.id_linha_producao AND le.peso > 15 ORDER BY "
                 "l.id_linha_producao",
                 "Linha 1|00000002;Linha 2|sem caixa"},
            Case{"SELECT dummy FROM SYS.DUAL", "X"},
            // a quoted name in upper case is the unquoted name
            Case{"SELECT T.\"DESCRICAO\" FROM (SELECT descricao FROM kavro_pcp.linha_producao WHERE id_linha_producao "
                 "= 2) T",
                 "Linha 2"},
            Case{"select * from kavro.kavro_session where name like '*BDE*%' order by n_value",
                 "*BDE*USER NAME|1|op;*BDE*LANGUAGE|2|1"},
            // literals, quoted names and comments pass through untouched
            Case{"SELECT /*PRG# 4902*/ 'kavro_pcp.x || sysdate ''q'' -- no' t, \"Data\" FROM (SELECT 1 \"Data\" FROM "
                 "dual) -- kavro.x ||",
                 "kavro_pcp.x || sysdate 'q' -- no|1"},
            // '' is NULL; || skips NULL, turns numbers into Oracle's text and binds like + and -
            Case{"SELECT NVL('', 'vazio'), 'a' || NULL || 'b', NULL || '' FROM dual", "vazio|ab|NULL"},
            Case{"SELECT 'Caixa ' || 5 || ' de ' || 2.5 || ' kg; ' || 0.5 || '; ' || 3.0 FROM dual",
                 "Caixa 5 de 2.5 kg; .5; 3"},
            Case{"SELECT 1 + 2 || 'x', 'n' || 2 * 3 || 'm', 'a' || CASE WHEN 1 = 1 THEN 'b' || 'c' END || (SELECT 'd' "
                 "|| 'e' FROM dual) FROM dual",
                 "3x|n6m|abcde"},
            Case{"SELECT 7 / 2, 6 / 3, 1 + 4 / 2 * 3, (2 + 4) / 4 FROM dual", "3.5|2|7|1.5"},
            // NVL, NVL2, DECODE (NULL matches NULL), GREATEST/LEAST, COALESCE
            Case{"SELECT NVL(NULL, 5), NVL2(NULL, 1, 2), NVL2('x', 1, 2), DECODE(NULL, NULL, 'n', 'x'), DECODE(3, 1, "
                 "'a', 3, 'c', 'z'), DECODE(9, 1, 'a'), DECODE(9, 1, 'a', 'outro') FROM dual",
                 "5|2|1|n|c|NULL|outro"},
            Case{"SELECT GREATEST(3, 10, 2), LEAST('b', 'a', 'c'), GREATEST(1, NULL), LEAST(2.5, 3), COALESCE(NULL, "
                 "'', 'c') FROM dual",
                 "10|a|NULL|2.5|c"},
            // TRUNC and ROUND of numbers (decimal rounding, half away from zero; whole results are integers)
            Case{"SELECT TRUNC(15.79), TRUNC(15.79, 1), TRUNC(-15.79), TRUNC(1234, -2), ROUND(2.675, 2), ROUND(-2.5), "
                 "ROUND(1.15, 1), ROUND(1234.5678, -2), ROUND(10) FROM dual",
                 "15|15.7|-15|1200|2.68|-3|1.2|1200|10"},
            // dates: TRUNC with formats, date arithmetic, ADD_MONTHS, LAST_DAY, MONTHS_BETWEEN
            Case{"SELECT TO_CHAR(TRUNC(data_criacao), 'DD/MM/YYYY HH24:MI'), TO_CHAR(TRUNC(data_criacao, 'MM'), "
                 "'DD/MM/YYYY'), TO_CHAR(TRUNC(data_criacao, 'YYYY'), 'DD/MM/YYYY'), TO_CHAR(TRUNC(data_criacao, "
                 "'HH24'), 'HH24:MI'), TO_CHAR(data_criacao + 1, 'DD/MM') FROM kavro_pcp.lote_entrada WHERE "
                 "id_lote_entrada = 1",
                 "15/03/2024 00:00|01/03/2024|01/01/2024|08:00|16/03"},
            Case{"SELECT COUNT(*) FROM kavro_pcp.lote_entrada WHERE TRUNC(data_criacao) = TO_DATE('15/03/2024', "
                 "'DD/MM/YYYY')",
                 "2"},
            Case{"SELECT TO_CHAR(ADD_MONTHS(TO_DATE('31/01/2024','DD/MM/YYYY'), 1), 'DD/MM/YYYY'), "
                 "TO_CHAR(ADD_MONTHS(TO_DATE('15/01/2024','DD/MM/YYYY'), -2), 'DD/MM/YYYY'), "
                 "TO_CHAR(LAST_DAY(TO_DATE('10/02/2023','DD/MM/YYYY')),'DD'), "
                 "MONTHS_BETWEEN(TO_DATE('31/03/2024','DD/MM/YYYY'), TO_DATE('29/02/2024','DD/MM/YYYY')), "
                 "TO_DATE('02/01/2024','DD/MM/YYYY') - TO_DATE('01/01/2024 12:00','DD/MM/YYYY HH24:MI') FROM dual",
                 "29/02/2024|15/11/2023|28|1|0.5"},
            Case{"SELECT TO_CHAR(DATE '2024-02-29', 'DD/MM/YYYY'), TO_CHAR(TO_DATE('01/02/99', 'DD/MM/RR'), 'YYYY'), "
                 "TO_CHAR(TO_DATE('01/02/24', 'DD/MM/RR'), 'YYYY'), TO_CHAR(TO_DATE('7/3/2024 9:05', 'DD/MM/YYYY "
                 "HH24:MI'), 'DD/MM HH24:MI') FROM dual",
                 "29/02/2024|1999|2024|07/03 09:05"},
            // TO_CHAR of dates: masks, names in the mask's letter case, FM, quoted literals
            Case{"SELECT TO_CHAR(TO_DATE('05/01/2024 14:07:09','DD/MM/YYYY HH24:MI:SS'), 'DD/MM/YYYY HH24:MI:SS'), "
                 "TO_CHAR(TO_DATE('05/01/2024','DD/MM/YYYY'), 'YYYYMMDD'), TO_CHAR(TO_DATE('05/01/2024','DD/MM/YYYY'), "
                 "'DD-MON-YY'), TO_CHAR(TO_DATE('05/01/2024 14:07','DD/MM/YYYY HH24:MI'), 'HH:MI AM'), "
                 "TO_CHAR(TO_DATE('05/01/2024','DD/MM/YYYY'), 'FMDD/MM Mon'), "
                 "TO_CHAR(TO_DATE('05/01/2024','DD/MM/YYYY'), 'D DY Day'), TO_CHAR(TO_DATE('05/01/2024','DD/MM/YYYY'), "
                 "'\"dia\" DD') FROM dual",
                 "05/01/2024 14:07:09|20240105|05-JAN-24|02:07 PM|5/1 Jan|6 FRI Friday   |dia 05"},
            // TO_CHAR of numbers: sign position, leading zeros, groups, NLS characters, FM, overflow
            Case{"SELECT TO_CHAR(1234.5, '9G999D99'), TO_CHAR(1234.5, '9G999D99', 'NLS_NUMERIC_CHARACTERS='',.'''), "
                 "TO_CHAR(12, '000000000'), TO_CHAR(-5, '999'), TO_CHAR(1.5, 'FM999.99'), TO_CHAR(1, 'FM999.99'), "
                 "TO_CHAR(0.5, '0.00'), TO_CHAR(0, '999'), TO_CHAR(1000, '999'), TO_CHAR(-1234.567, 'FM9,999.00') FROM "
                 "dual",
                 " 1,234.50| 1.234,50| 000000012|  -5|1.5|1.| 0.50|   0|####|-1,234.57"},
            Case{"SELECT TO_CHAR(0.5), TO_CHAR(12.30), TO_CHAR(-0.25), TO_CHAR(1e20), TO_CHAR('texto'), TO_CHAR(5, "
                 "'S999'), TO_CHAR(-5, '999MI'), TO_CHAR(-5, '999PR') FROM dual",
                 ".5|12.3|-.25|100000000000000000000|texto|  +5|  5-|  <5>"},
            Case{"SELECT TO_NUMBER('1.234,5', '9G999D9', 'NLS_NUMERIC_CHARACTERS='',.'''), TO_NUMBER(' 42 '), "
                 "TO_NUMBER('-1.5e2'), TO_NUMBER(NULL) FROM dual",
                 "1234.5|42|-150|NULL"},
            // text functions with Oracle's edge cases
            Case{"SELECT LPAD('7', 3, '0'), LPAD('abcdef', 3), RPAD('ab', 5, 'xy'), LPAD('x', 0), RPAD(5, 3) || '|', "
                 "LPAD(NULL, 3, '0') FROM dual",
                 "007|abc|abxyx|NULL|5  ||NULL"},
            Case{"SELECT SUBSTR('ABCDEF', -3, 2), SUBSTR('ABC', 0, 2), SUBSTR('ABC', 5), SUBSTR('ABC', 2, 0), "
                 "INSTR('a-b-c', '-', 1, 2), INSTR('a-b-c', '-', -1), INSTR('a-b-c-d', '-', -1, 2), INSTR('abc', 'z'), "
                 "LENGTH(''), LENGTH('açaí') FROM dual",
                 "DE|AB|NULL|NULL|4|4|4|0|NULL|4"},
            Case{"SELECT TRIM('  x  '), LTRIM('xxyz', 'x'), RTRIM('abc  '), TRIM(LEADING '0' FROM '0012'), TRIM(BOTH "
                 "'x' FROM 'xaxx'), INITCAP('joão da silva'), UPPER('ção'), REPLACE('a.b.c', '.'), TRIM('   ') FROM "
                 "dual",
                 "x|yz|abc|12|a|João Da Silva|ÇÃO|abc|NULL"},
            Case{"SELECT MOD(-7, 3), MOD(7, 0), MOD(7.5, 2), ABS(-3), FLOOR(-1.5), CEIL(1.2), SIGN(-4), POWER(2, 10) "
                 "FROM dual",
                 "-1|7|1.5|3|-2|2|-1|1024"},
            // analytic functions and MINUS
            Case{"SELECT id_lote_entrada, ROW_NUMBER() OVER (PARTITION BY id_linha ORDER BY peso DESC) rn, SUM(peso) "
                 "OVER (PARTITION BY id_linha) total FROM kavro_pcp.lote_entrada ORDER BY id_lote_entrada",
                 "1|2|32.5;2|1|32.5;3|1|7.25"},
            Case{"SELECT id_lote_entrada FROM kavro_pcp.lote_entrada MINUS SELECT id_lote_entrada FROM "
                 "KAVRO_PCP.LOTE_ENTRADA WHERE peso > 10",
                 "3"},
            // the session and the server contract
            Case{"select user \"USER\", TRIM(USER) u from dual", "OPERADOR|OPERADOR"},
            Case{"select KAVRO.PKG_KAVRO.Get_Empresa EMPRESA, kavro_ven.peso_bruto_produto(2, 0.5) p from dual",
                 "1|2.5"},
            Case{"SELECT kavro_pcp.pkg_lote_entrada.v_cancelando_impressao FROM dual", "0"},
            // FOR UPDATE has nothing to lock under automatic commit
            Case{"SELECT id_lote_entrada FROM kavro_pcp.lote_entrada WHERE id_lote_entrada = 1 FOR UPDATE OF peso "
                 "NOWAIT",
                 "1"},
            // a date where a text is wanted: the session's date format (Oracle's default here), also through
            // an alias, a schema-qualified column, a sub-query and an expression; a difference of dates is a number
            Case{"SELECT 'V:' || data_criacao, TO_CHAR(le.data_criacao), data_criacao + 1 || '!', "
                 "'N:' || (data_criacao - data_criacao), 'D:' || TO_DATE('03/04/2024', 'DD/MM/YYYY') "
                 "FROM kavro_pcp.lote_entrada le WHERE le.id_lote_entrada = 3",
                 "V:16-MAR-24|16-MAR-24|17-MAR-24!|N:0|D:03-APR-24"},
            Case{"SELECT UPPER('d=' || kavro_pcp.lote_entrada.data_criacao) FROM kavro_pcp.lote_entrada "
                 "WHERE id_lote_entrada IN (SELECT MAX(x.id_lote_entrada) FROM kavro_pcp.lote_entrada x)",
                 "D=16-MAR-24"},
            // a number where a text is wanted: UPPER, LOWER, SUBSTR and LIKE take the number's text
            Case{"SELECT UPPER(id_lote_entrada), LOWER(peso), SUBSTR(peso, 1, 2), Upper(\"PESO\") FROM "
                 "kavro_pcp.lote_entrada WHERE id_lote_entrada = 3",
                 "3|7.25|7.|7.25"},
            Case{"SELECT id_lote_entrada FROM kavro_pcp.lote_entrada WHERE Upper(\"ID_LOTE_ENTRADA\") LIKE '1%' "
                 "OR peso LIKE '2%' ORDER BY 1",
                 "1;2"},
            Case{"SELECT COUNT(*) FROM kavro_pcp.lote_entrada WHERE peso NOT LIKE '%.%'", "1"})),
    nomeCaso);

// --- errors in the server's words -----------------------------------------------------------------

class Errors : public DialectBase, public ::testing::WithParamInterface<std::tuple<Motor, Case>> {
protected:
    // Builds the plant anew for each case, so package variables and rows are in their starting
    // state when the error is provoked.
    void SetUp() override { abrirMotor(std::get<0>(GetParam())); }
};

// Looks for the expected text inside the message, so a case may give just the code, such as
// ORA-01722, or the full sentence with the object's name.
TEST_P(Errors, NameTheProblem) {
    const Case& c = std::get<1>(GetParam());
    const QString msg = error(QString::fromUtf8(c.sql));
    EXPECT_TRUE(msg.contains(QString::fromUtf8(c.expected))) << c.sql << "\n  gave: " << msg.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Dialect, Errors,
    ::testing::Combine(
        ::testing::Values(Motor::Sqlite, Motor::Postgres),
        ::testing::Values(
            Case{"SELECT kavro_pcp.sq_nada.nextval FROM dual", "ORA-02289: sequence does not exist: KAVRO_PCP.SQ_NADA"},
            Case{"SELECT TO_NUMBER('12x') FROM dual", "ORA-01722: invalid number"},
            Case{"SELECT TO_NUMBER('1,5') FROM dual", "ORA-01722"},
            Case{"SELECT TO_NUMBER('12345', '999') FROM dual", "ORA-01722"},
            Case{"SELECT 'a' + 1 FROM dual WHERE TO_NUMBER('a') = 1", "ORA-01722"},
            Case{"SELECT TO_DATE('31/02/2024','DD/MM/YYYY') FROM dual", "ORA-01847"},
            Case{"SELECT TO_DATE('10/13/2024','DD/MM/YYYY') FROM dual", "ORA-01843"},
            Case{"SELECT TO_DATE('ab/01/2024','DD/MM/YYYY') FROM dual", "ORA-01858"},
            Case{"SELECT TO_DATE('01/01/2024 25:00','DD/MM/YYYY HH24:MI') FROM dual", "ORA-01850"},
            Case{"SELECT TO_DATE('01/01/2024 extra','DD/MM/YYYY') FROM dual", "ORA-01830"},
            Case{"SELECT TO_CHAR(SYSDATE, 'DD/QQ/XX') FROM dual", "ORA-01821"},
            Case{"SELECT 1 / 0 FROM dual", "ORA-01476: divisor is equal to zero"},
            Case{"SELECT INSTR('abc', 'b', 1, 0) FROM dual", "ORA-01428"},
            Case{"SELECT le.peso FROM kavro_pcp.lote_entrada le, kavro_pcp.linha_producao l WHERE le.id_linha = "
                 "l.id_linha_producao(+)",
                 "outer join operator (+)"},
            Case{"SELECT * FROM kavro_pcp.lote_entrada WHERE rownum = 1", "ROWNUM"},
            Case{"SELECT level FROM dual CONNECT BY level < 3", "CONNECT BY"},
            Case{"MERGE INTO kavro_pcp.lote_entrada t USING dual ON (1 = 1) WHEN MATCHED THEN UPDATE SET peso = 1",
                 "MERGE"},
            Case{"SELECT * FROM kavro_pcp.nao_existe", "ORA-00942: table or view does not exist: KAVRO_PCP.NAO_EXISTE"},
            Case{"SELECT coluna_x FROM kavro_pcp.lote_entrada", "ORA-00904: \"COLUNA_X\": invalid identifier"},
            Case{"SELECT kavro.pkg_nada.funcao(1) FROM dual",
                 "ORA-00904: \"KAVRO\".\"PKG_NADA\".\"FUNCAO\": invalid identifier"},
            Case{"SELECT FROM WHERE", "ORA-00900"}, Case{"SELECT 'sem fim FROM dual", "ORA-01756"},
            Case{"SELECT (1 FROM dual", "ORA-00907"}, Case{"SELECT 1 FROM dual; SELECT 2 FROM dual", "ORA-00911"},
            Case{"SELECT :Empresa FROM dual", "ORA-01008: not all variables bound: :EMPRESA"},
            Case{"INSERT INTO kavro_pcp.lote_entrada(id_lote_entrada, peso) VALUES (1, 3)",
                 "ORA-00001: unique constraint (KAVRO_PCP.LOTE_ENTRADA.ID_LOTE_ENTRADA) violated"},
            Case{"INSERT INTO kavro_pcp.lote_entrada(id_lote_entrada, peso) VALUES (9, '')",
                 "ORA-01400: cannot insert NULL into (\"KAVRO_PCP\".\"LOTE_ENTRADA\".\"PESO\")"},
            Case{"INSERT INTO kavro_pcp.lote_entrada(id_lote_entrada, peso, id_linha) VALUES (9, 1, 77)",
                 "ORA-02291: integrity constraint violated - parent key not found"},
            Case{"DELETE kavro_pcp.linha_producao WHERE id_linha_producao = 1",
                 "ORA-02292: integrity constraint violated - child record found"},
            Case{"DELETE FROM kavro_pcp.lote_entrada WHERE id_lote_entrada = 3",
                 "ORA-20001: lote só pode ser excluído"},
            Case{"BEGIN kavro.pkg_nada.proc(1); END;", "PLS-00201: identifier 'KAVRO.PKG_NADA.PROC' must be declared"},
            Case{"BEGIN kavro.pkg_nada.v_x := 1; END;", "PLS-00201: identifier 'KAVRO.PKG_NADA.V_X' must be declared"},
            Case{"BEGIN IF 1 = 1 THEN NULL; END IF; END;", "PL/SQL construct IF"},
            Case{"DECLARE x NUMBER; BEGIN NULL; END;", "DECLARE"},
            Case{"BEGIN NULL; EXCEPTION WHEN NO_DATA_FOUND THEN NULL; END;", "WHEN OTHERS"},
            Case{"BEGIN SELECT 1 INTO x FROM dual; END;", "SELECT ... INTO"}, Case{"BEGIN NULL;", "no END"},
            Case{"BEGIN kavro.pkg_erro.falhar('x'); END;", "ORA-20005: falha pedida: x"},
            Case{"BEGIN RAISE_APPLICATION_ERROR(-20010, 'Lote ' || 5 || ' bloqueado'); END;",
                 "ORA-20010: Lote 5 bloqueado"})),
    nomeCaso);

TEST_P(Dialect, ContractErrorsKeepTheirText) {
    // Compared for equality and not by a part: a message raised inside a function comes back
    // without an added ORA code and without extra context from the engine.
    EXPECT_EQ(error(QStringLiteral("SELECT 1 FROM dual WHERE kavro.pkg_erro.recusar('SQ_X') IS NULL")),
              QStringLiteral("Sequence SQ_X não existe!"));
    // The argument arrives through a bind here, and its value must show up in the message in the
    // same way as a literal.
    EXPECT_EQ(error(QStringLiteral("BEGIN kavro.pkg_erro.falhar(:motivo); END;"),
                    {param("motivo", db::ParamType::String, rt::Variant("z"))}),
              QStringLiteral("ORA-20005: falha pedida: z"));
}

// --- the translation itself -------------------------------------------------------------------------

TEST_F(DialectSqlite, TranslationAddsTableNamesAndKeepsTheRest) {
    // The schema and table become one name joined by two underscores, and the alias AS keeps the
    // table's own name usable in front of its columns. An alias already in the statement is kept
    // instead. Bind names go to lower case, comments and literals stay as written, and SYSDATE
    // gets a quoted alias so that the result column keeps that name.
    const struct {
        const char* oracle;
        const char* sqlite;
    } cases[] = {
        {"delete kavro.kavro_session where name like '*BDE*%'",
         "delete FROM kavro__kavro_session AS kavro_session where name like '*BDE*%'"},
        {"update /*PRG# 4902*/ kavro_pcp.item_tabela_pcp set situacao = 'C' where id_item_tabela_pcp = :ID_ITEM",
         "update /*PRG# 4902*/ kavro_pcp__item_tabela_pcp AS item_tabela_pcp set situacao = 'C' where "
         "id_item_tabela_pcp = :id_item"},
        {"UPDATE KAVRO_PCP.LOTE_SEPARACAO L SET SITUACAO = 'F'",
         "UPDATE kavro_pcp__lote_separacao AS L SET SITUACAO = 'F'"},
        {"INSERT INTO KAVRO.CLAUSULA_IN ( CHAVE , NUMERO ) VALUES ( :CHAVE , :DADOS )",
         "INSERT INTO kavro__clausula_in AS clausula_in ( CHAVE , NUMERO ) VALUES ( :chave , :dados )"},
        {"SELECT a.x FROM kavro_ven.produto a JOIN kavro_mat.material ON material.id = a.id, dual",
         "SELECT a.x FROM kavro_ven__produto AS a JOIN kavro_mat__material AS material ON material.id = a.id, dual"},
        {"SELECT x FROM t WHERE a = 1 MINUS SELECT x FROM t", "SELECT x FROM t WHERE a = 1 EXCEPT SELECT x FROM t"},
        {"SELECT kavro_pcp.sq_lote_entrada.NEXTVAL SEQUENCIAL FROM DUAL",
         "SELECT ora_nextval('kavro_pcp.sq_lote_entrada') SEQUENCIAL FROM DUAL"},
        {"SELECT SYSDATE FROM DUAL", "SELECT ora_sysdate() \"SYSDATE\" FROM DUAL"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(e->translate(QString::fromUtf8(c.oracle)), QString::fromUtf8(c.sqlite)) << c.oracle;
}

TEST_P(Dialect, BindNamesIgnoreLetterCase) {
    // One value is supplied for two spellings of the bind, so 2 + 2 gives 4.
    const QVector<BoundParam> p{param("empresa", db::ParamType::Float, rt::Variant(2.0))};
    EXPECT_EQ(rows(QStringLiteral("SELECT :EMPRESA + :empresa FROM dual"), p), QStringLiteral("4"));
    // "" binds NULL, as Oracle's empty text
    EXPECT_EQ(rows(QStringLiteral("SELECT NVL(:t, 'nulo') FROM dual"),
                   {param("t", db::ParamType::String, rt::Variant(QString()))}),
              QStringLiteral("nulo"));
}

// --- sequences, clock, session --------------------------------------------------------------------

TEST_P(Dialect, SequencesDrawInsideStatements) {
    // The draws can be followed through the test. This select takes 1, and the insert takes 2 and
    // stores 2 + 100 = 102. The INSERT ... SELECT covers lots 1 and 2, since 102 is not below 3,
    // and takes 3 and 4.
    EXPECT_EQ(rows(QStringLiteral("SELECT kavro_pcp.sq_lote_entrada.NEXTVAL SEQUENCIAL FROM DUAL")),
              QStringLiteral("1"));
    run(QStringLiteral("INSERT INTO kavro_pcp.lote_entrada(id_lote_entrada, peso) VALUES "
                       "(KAVRO_PCP.SQ_LOTE_ENTRADA.NEXTVAL + 100, :p)"),
        {param("p", db::ParamType::Float, rt::Variant(1.0))});
    // one value per row of an INSERT ... SELECT
    run(QStringLiteral(
        "INSERT INTO kavro_pcp.conta_corrente_lote(id, id_lote_entrada) SELECT kavro_pcp.sq_lote_entrada.nextval, "
        "id_lote_entrada FROM kavro_pcp.lote_entrada WHERE id_lote_entrada < 3"));
    // Sorted by id, because which lot got 3 and which got 4 is not fixed.
    EXPECT_EQ(rows(QStringLiteral("SELECT id FROM kavro_pcp.conta_corrente_lote ORDER BY id")), QStringLiteral("3;4"));
    EXPECT_EQ(rows(QStringLiteral("SELECT id_lote_entrada FROM kavro_pcp.lote_entrada WHERE id_lote_entrada > 100")),
              QStringLiteral("102"));
    // CURRVAL repeats the last value drawn in this session without moving on, so the next draw is
    // 5.
    EXPECT_EQ(rows(QStringLiteral("SELECT kavro_pcp.sq_lote_entrada.currval FROM dual")), QStringLiteral("4"));
    EXPECT_EQ(e->nextVal(QStringLiteral("kavro_pcp.sq_lote_entrada")), 5);
}

TEST_P(Dialect, ServerClockCanBeMoved) {
    // Read before the statements run, so the time they take makes the difference slightly larger
    // than the offset; the checks allow five seconds, written as 5.0 / 86400 of a day.
    const double machine = rt::fromQDateTime(QDateTime::currentDateTime());
    // The half day shows that the time of day moves too, not just the date.
    e->setClockOffsetDays(10.5);
    // The machine's time is bound as a DateTime, so the second column is a date minus a date,
    // which is a number of days.
    const ResultSet rs = run(QStringLiteral("SELECT SYSDATE \"Data\", SYSDATE - :agora, TRUNC(SYSDATE) FROM DUAL"),
                             {param("agora", db::ParamType::DateTime, rt::Variant::fromDate(machine))});
    ASSERT_EQ(rs.rows.size(), 1);
    // A quoted alias keeps its letter case, where an unquoted one would come back in upper case.
    EXPECT_EQ(rs.columns[0].name, QStringLiteral("Data"));
    EXPECT_EQ(rs.columns[0].type, FieldType::DateTime);
    EXPECT_NEAR(rs.rows[0][1].toFloat(), 10.5, 5.0 / 86400);
    EXPECT_EQ(rs.columns[2].type, FieldType::DateTime);
    // Compares two columns of the same row: TRUNC must give the midnight of the very SYSDATE next
    // to it, which is the whole part of its day number.
    EXPECT_DOUBLE_EQ(rs.rows[0][2].toDateTime(), std::floor(rs.rows[0][0].toDateTime()));
    EXPECT_NEAR(e->sysdate() - machine, 10.5, 5.0 / 86400);
}

// The clock cannot be moved where the runtime's dates end: the offset is refused and nothing is
// stored, so SYSDATE keeps working (for this session and any other on the file).
TEST_P(Dialect, ServerClockRefusesAnOffsetOutsideTheDates) {
    // Starts from a valid offset, so the test can show that a refused one leaves it in place.
    e->setClockOffsetDays(10.5);
    const double machine = rt::fromQDateTime(QDateTime::currentDateTime());
    // The offsets lead far past the last year, to three days before 01/01/0001 and to 02/01/10000,
    // then to infinity and to NaN. NaN needs its own case because every ordered comparison with it
    // is false, so a check for "too small or too large" does not catch it.
    for (const double offset :
         {99999999999.0 / 24, -machine - 693596.0, days(9999, 12, 31) + 2 - machine, double(INFINITY), double(NAN)}) {
        try {
            e->setClockOffsetDays(offset);
            // Records the failure without leaving the loop, so the remaining offsets are still
            // tried.
            ADD_FAILURE() << "offset accepted: " << offset;
        } catch (const DatabaseError& err) {
            EXPECT_TRUE(err.message().contains(QStringLiteral("fora dos anos 1 a 9999")))
                << err.message().toStdString();
        }
        // Read from the settings table directly, which shows that nothing was written, whatever
        // the session may hold in memory.
        EXPECT_EQ(
            rowsText(e->queryNative(QStringLiteral("SELECT value FROM kv_setting WHERE key = 'clock_offset_days'"))),
            QStringLiteral("10.5"));
        // The machine's time was taken before the loop, so the five seconds must cover all the
        // rounds.
        EXPECT_NEAR(e->sysdate() - machine, 10.5, 5.0 / 86400);
        EXPECT_NO_THROW(e->execute(QStringLiteral("SELECT to_char(SYSDATE, 'DD/MM/YYYY') FROM dual"), {}));
    }
    // The last years the dates know are still a clock.
    e->setClockOffsetDays(days(9999, 12, 30) - machine);
    // The offset leads to midnight of 30/12/9999, leaving almost two days before the year runs
    // out.
    EXPECT_NO_THROW(e->execute(QStringLiteral("SELECT to_char(SYSDATE, 'DD/MM/YYYY') FROM dual"), {}));
}

TEST(DialectFile, WalFileSharesClockAndSequencesBetweenConnections) {
    // Declared before the engines, so the directory is removed after both have closed the file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plant.db"));
    SqliteEngine a(path, QStringLiteral("a"));
    SqliteEngine b(path, QStringLiteral("b"));
    EXPECT_EQ(rowsText(a.queryNative(QStringLiteral("PRAGMA journal_mode"))), QStringLiteral("wal"));
    a.createSequence(QStringLiteral("kavro_pcp.sq_numero_caixa"));
    // Taken from b, while a moves the clock below: the offset lives in the file, so the other
    // session must see it without reopening.
    const double before = b.sysdate();
    a.setClockOffsetDays(-2);
    EXPECT_NEAR(b.sysdate() - before, -2, 5.0 / 86400);
    // Each session reserves a block of values in one write: values are unique across sessions and
    // ascending within one, and a reset of the sequence is seen by the session at once.
    EXPECT_EQ(a.nextVal(QStringLiteral("KAVRO_PCP.SQ_NUMERO_CAIXA")), 1);
    EXPECT_EQ(a.nextVal(QStringLiteral("KAVRO_PCP.SQ_NUMERO_CAIXA")), 2);
    // a has drawn 1 and 2 but reserved more, so b has to start after that whole reservation, which
    // takes in at least the values up to 20.
    const qint64 fromB =
        b.execute(QStringLiteral("SELECT kavro_pcp.sq_numero_caixa.nextval FROM dual"), {}).rows[0][0].toInt();
    EXPECT_GT(fromB, 20);
    // a goes on inside its own block, although b has already drawn a higher value.
    EXPECT_EQ(a.nextVal(QStringLiteral("KAVRO_PCP.SQ_NUMERO_CAIXA")), 3);
    // Sets the stored counter behind the session's back. a must drop the rest of its block and
    // give 1233 + 1 = 1234.
    a.executeNative(
        QStringLiteral("UPDATE kv_sequence SET last_value = 1233 WHERE name = 'kavro_pcp.sq_numero_caixa'"));
    EXPECT_EQ(a.nextVal(QStringLiteral("KAVRO_PCP.SQ_NUMERO_CAIXA")), 1234);
    // USER is the name this session was opened with, in upper case.
    EXPECT_EQ(rowsText(b.execute(QStringLiteral("SELECT USER FROM dual"), {})), QStringLiteral("B"));
}

using kvtest::Retrato;
using kvtest::retrato;

// A file named by mistake (a database of another application, or no database at all) is refused with
// a message that says so, and comes out as it went in.
TEST(DialectFile, FileOfAnotherApplicationIsRefusedUntouched) {
    QTemporaryDir dir;
    const QString outro = dir.filePath(QStringLiteral("clientes.db"));
    // Asserted, because without this file the refusals below would fail for another reason.
    ASSERT_TRUE(kvtest::criarBancoDeOutraAplicacao(outro));
    const QString texto = dir.filePath(QStringLiteral("notas.txt"));
    {
        // The block closes the file, so its text is on disk before the engine tries to open it.
        QFile f(texto);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // At 28 bytes a line this makes 5,600 bytes, longer than the 100-byte header of an SQLite
        // file, so the content has to be looked at and not just the length.
        for (int i = 0; i < 200; ++i) f.write("relatório de vendas do dia\n");
    }
    const struct {
        QString file;
        const char* reason;
    } cases[] = {
        {outro, "contém tabelas de outra aplicação (clientes)"},
        {texto, "não é um banco de dados SQLite"},
    };
    // Leave to create a database is no leave to take over a file with something in it, so both
    // modes must refuse.
    for (const auto mode : {SqliteEngine::OpenMode::CreateIfMissing, SqliteEngine::OpenMode::ExistingOnly})
        for (const auto& c : cases) {
            // Taken before the attempt and compared after it, to show that the refusal changed
            // nothing.
            const Retrato antes = retrato(c.file);
            try {
                SqliteEngine e(c.file, QStringLiteral("kavro"), mode);
                ADD_FAILURE() << "opened: " << c.file.toStdString();
            } catch (const DatabaseError& err) {
                EXPECT_TRUE(err.message().contains(QString::fromUtf8(c.reason))) << err.message().toStdString();
                // The message must name the file, since the mistake is in the path that was given.
                EXPECT_TRUE(err.message().contains(c.file)) << err.message().toStdString();
            }
            EXPECT_TRUE(retrato(c.file) == antes) << c.file.toStdString();
            // A leftover -wal file would show that the file was switched to WAL mode before it was
            // checked.
            EXPECT_FALSE(QFile::exists(c.file + QStringLiteral("-wal")));
        }
}

// Only an open that may create makes a new database of a missing or empty file; an existing database
// of this server opens either way, and opening it only to read leaves its file as it was.
TEST(DialectFile, OnlyAnOpenThatMayCreateMakesANewDatabase) {
    QTemporaryDir dir;
    const QString faltando = dir.filePath(QStringLiteral("faltando.db"));
    const QString vazio = dir.filePath(QStringLiteral("vazio.db"));
    // The temporary QFile creates an empty file and closes it at the end of the statement.
    QFile(vazio).open(QIODevice::WriteOnly);
    // A new in-memory database has no content either, so an open that needs an existing one
    // refuses it as empty.
    const struct {
        QString location;
        const char* reason;
    } refused[] = {
        {faltando, "não existe"},
        {vazio, "está vazio"},
        {QStringLiteral(":memory:"), "está vazio"},
    };
    for (const auto& c : refused) {
        try {
            SqliteEngine e(c.location, QStringLiteral("kavro"), SqliteEngine::OpenMode::ExistingOnly);
            ADD_FAILURE() << "opened: " << c.location.toStdString();
        } catch (const DatabaseError& err) {
            EXPECT_TRUE(err.message().contains(QString::fromUtf8(c.reason))) << err.message().toStdString();
        }
    }
    // SQLite's usual way of opening creates a missing file, so a refused open has to be shown to
    // leave none behind, and the empty file must still have 0 bytes.
    EXPECT_FALSE(QFile::exists(faltando));
    EXPECT_EQ(QFileInfo(vazio).size(), 0);

    for (const QString& location : {faltando, vazio}) {
        {
            // The inner block closes the engine, so what it wrote is in the file before the
            // picture of it is taken.
            SqliteEngine e(location, QStringLiteral("kavro"), SqliteEngine::OpenMode::CreateIfMissing);
            e.createSequence(QStringLiteral("kavro_pcp.sq_caixa"));
            EXPECT_EQ(rowsText(e.execute(QStringLiteral("SELECT kavro_pcp.sq_caixa.nextval FROM dual"), {})),
                      QStringLiteral("1"));
        }
        const Retrato antes = retrato(location);
        {
            SqliteEngine e(location, QStringLiteral("kavro"), SqliteEngine::OpenMode::ExistingOnly);
            // Finds the sequence made in the first block, which shows that this is the same
            // database and not a new one.
            EXPECT_TRUE(e.hasSequence(QStringLiteral("kavro_pcp.sq_caixa")));
            EXPECT_EQ(rowsText(e.execute(QStringLiteral("SELECT 'X' FROM dual"), {})), QStringLiteral("X"));
        }
        // Opening and reading must not write anything, not even a setting or a journal mode.
        EXPECT_TRUE(retrato(location) == antes) << location.toStdString();
    }
}

TEST(DialectSequence, ValuesNeverRepeatWhenTheStatementThatReservedThemFails) {
    SqliteEngine e(QStringLiteral(":memory:"), QStringLiteral("kavro"));
    // The NOT NULL column makes the insert fail, while the sequence value has already been drawn
    // in the same statement.
    e.executeNative(QStringLiteral("CREATE TABLE kavro_pcp__ev (id NUMBER PRIMARY KEY, t VARCHAR2(10) NOT NULL)"));
    e.createSequence(QStringLiteral("kavro_pcp.sq_ev"));
    // The insert draws the first value, reserving a block, then fails: the reservation is rolled back.
    EXPECT_THROW(
        e.execute(QStringLiteral("INSERT INTO kavro_pcp.ev (id, t) VALUES (kavro_pcp.sq_ev.NEXTVAL, NULL)"), {}),
        DatabaseError);
    QSet<qint64> seen;
    // Forty-five draws go well past the first 20 values. A session that kept using a reservation
    // that was rolled back would sooner or later meet the stored counter giving out the same
    // values.
    for (int i = 0; i < 45; ++i) {
        const qint64 v = e.execute(QStringLiteral("SELECT kavro_pcp.sq_ev.NEXTVAL FROM dual"), {}).rows[0][0].toInt();
        EXPECT_FALSE(seen.contains(v)) << v;
        // The failed insert drew 1, and that value is not handed out a second time although no row
        // uses it.
        EXPECT_NE(v, 1);
        seen.insert(v);
    }
}

TEST_P(Dialect, SessionNlsChangesNumberText) {
    // The procedure takes no arguments and is called without parentheses, as Oracle allows.
    run(QStringLiteral("BEGIN KAVRO.SET_NLS_PARAMETERS; END;"));
    // The literal 12.5 in the statement keeps its point, while its text follows the session and
    // has a comma. TO_NUMBER reads '2,5' by the same rule; the result is a number, which cell
    // prints as 2.5. TO_DATE without a mask uses the session's date format, so 03/04/2024 is 3
    // April.
    EXPECT_EQ(rows(QStringLiteral("SELECT 'peso ' || 12.5, TO_CHAR(1234.5, '9G999D99'), TO_NUMBER('2,5'), "
                                  "TO_CHAR(TO_DATE('03/04/2024'), 'YYYY-MM-DD') FROM dual")),
              QStringLiteral("peso 12,5| 1.234,50|2.5|2024-04-03"));
    // A later ALTER SESSION replaces the characters the procedure set, so numbers are written with
    // a point again.
    run(QStringLiteral("ALTER SESSION SET NLS_NUMERIC_CHARACTERS = '.,'"));
    EXPECT_EQ(rows(QStringLiteral("SELECT 'peso ' || 12.5 FROM dual")), QStringLiteral("peso 12.5"));
    // One character cannot be both decimal sign and group separator, so the pair is refused.
    EXPECT_TRUE(error(QStringLiteral("ALTER SESSION SET NLS_NUMERIC_CHARACTERS = '..'"))
                    .startsWith(QLatin1String("ORA-12705")));
}

TEST_P(Dialect, SessionDateFormatWritesDatesAsText) {
    run(QStringLiteral("BEGIN KAVRO.SET_NLS_PARAMETERS; END;"));
    // Lot 1 has the time 08:30, but the session's format has no time part, so the text shows the
    // date alone. A mask given in the call takes the place of the session's format.
    EXPECT_EQ(rows(QStringLiteral("SELECT 'V:' || data_criacao, TO_CHAR(data_criacao), TO_CHAR(data_criacao, "
                                  "'YYYY') FROM kavro_pcp.lote_entrada WHERE id_lote_entrada = 1")),
              QStringLiteral("V:15/03/2024|15/03/2024|2024"));
}

// --- conversions whatever the process's locale ------------------------------------------------------
// Qt sets the C library's locale from the environment (pt_BR.UTF-8 on every workstation): the same
// statements and runtime conversions give the same results under each locale, on both engines.

class LocaleDoProcesso : public DialectBase, public ::testing::WithParamInterface<std::tuple<Motor, const char*>> {
protected:
    void SetUp() override {
        // The returned pointer refers to storage that a later setlocale may overwrite, so the name
        // is copied into a string before the locale changes.
        antes = setlocale(LC_ALL, nullptr);
        // Set before the plant is opened, so building the tables and reading their numbers and
        // dates run under the locale too. A locale the machine lacks gives a null pointer and
        // stops the test here.
        ASSERT_NE(setlocale(LC_ALL, std::get<1>(GetParam())), nullptr)
            << std::get<1>(GetParam()) << " is not generated on this machine (scripts/setup.sh generates it)";
        abrirMotor(std::get<0>(GetParam()));
    }
    // The locale belongs to the whole process, so it is put back before other tests run.
    void TearDown() override { setlocale(LC_ALL, antes.c_str()); }
    std::string antes;
};

TEST_P(LocaleDoProcesso, ConversionsDoNotFollowIt) {
    struct Conversao {
        const char* sql;
        const char* esperado;
    };
    // These run first, under the session's default format, because the procedure called later
    // changes the format for the rest of the session. The mask 990D00 has room for a sign, three
    // digits, the point and two decimals, so 12.5 becomes two blanks and 12.50. DAY and MONTH are
    // padded to nine letters, which leaves blanks after THURSDAY and FEBRUARY.
    const Conversao sessaoPadrao[] = {
        {"SELECT TO_CHAR(1234.5), TO_CHAR(-0.5), 'p' || 0.25, TO_CHAR(1e20), TO_CHAR(2/8) FROM dual",
         "1234.5|-.5|p.25|100000000000000000000|.25"},
        {"SELECT TO_CHAR(12.5, '990D00'), TO_CHAR(1234567.891, '9G999G999D99'), TO_CHAR(0.5, 'FM0.000'), "
         "TO_CHAR(1234.5, '9G999D99', 'NLS_NUMERIC_CHARACTERS='',.''') FROM dual",
         "  12.50| 1,234,567.89|0.500| 1.234,50"},
        {"SELECT ROUND(2.675, 2), ROUND(-2.5), TRUNC(2.679, 2), TRUNC(-7.5), ROUND(1234.5678, -2) FROM dual",
         "2.68|-3|2.67|-7|1200"},
        {"SELECT TO_NUMBER('1234.5'), TO_NUMBER(' -0.25 '), TO_NUMBER('1.234,5', '9G999D9', "
         "'NLS_NUMERIC_CHARACTERS='',.''') FROM dual",
         "1234.5|-0.25|1234.5"},
        {"SELECT TO_CHAR(TO_DATE('03/04/2024 13:05', 'DD/MM/YYYY HH24:MI'), 'DD/MM/YYYY HH24:MI:SS'), "
         "TO_CHAR(TO_DATE('29-FEB-2024', 'DD-MON-YYYY'), 'DAY MONTH') FROM dual",
         "03/04/2024 13:05:00|THURSDAY  FEBRUARY "},
        {"SELECT 'V:' || data_criacao, TO_CHAR(peso, '990D000') FROM kavro_pcp.lote_entrada WHERE id_lote_entrada = 3",
         "V:16-MAR-24|   7.250"},
    };
    for (const Conversao& c : sessaoPadrao)
        EXPECT_EQ(rows(QString::fromUtf8(c.sql)), QString::fromUtf8(c.esperado)) << c.sql;
    // The plant's session: "," decimal, "." group, DD/MM/YYYY.
    run(QStringLiteral("BEGIN KAVRO.SET_NLS_PARAMETERS; END;"));
    // The same kind of conversion after the session has changed: the texts take a comma and
    // DD/MM/YYYY, while ROUND and TO_NUMBER still return numbers, which cell prints with a point.
    const Conversao sessaoPlanta[] = {
        {"SELECT TO_CHAR(1234.5), 'peso ' || 12.5, TO_CHAR(12.5, '990D00'), TO_NUMBER('2,5') FROM dual",
         "1234,5|peso 12,5|  12,50|2.5"},
        {"SELECT ROUND(2.675, 2), 'V:' || data_criacao, TO_CHAR(peso, '990D000') FROM kavro_pcp.lote_entrada "
         "WHERE id_lote_entrada = 3",
         "2.68|V:16/03/2024|   7,250"},
    };
    for (const Conversao& c : sessaoPlanta)
        EXPECT_EQ(rows(QString::fromUtf8(c.sql)), QString::fromUtf8(c.esperado)) << c.sql;

    // The runtime, with the workstation's settings given explicitly.
    rt::FormatSettings fs;
    // Given explicitly, so the results below depend neither on the environment nor on the database
    // session.
    fs.decimalSeparator = QLatin1Char(',');
    fs.thousandSeparator = QLatin1Char('.');
    EXPECT_EQ(rt::floatToStr(12.5, fs), QStringLiteral("12,5"));
    // floatToStr writes the decimal sign but no group separators, so 12500 stays without a point.
    EXPECT_EQ(rt::floatToStr(12500.0, fs), QStringLiteral("12500"));
    // In the mask, comma and point mark where groups and decimals go; the characters written come
    // from the settings, hence 1.234,50.
    EXPECT_EQ(rt::formatFloat(QStringLiteral("#,##0.00"), 1234.5, fs), QStringLiteral("1.234,50"));
    // The part after the semicolon formats negative numbers and brings its own minus sign. The
    // third decimal is rounded, from .5678 to ,568.
    EXPECT_EQ(rt::formatFloat(QStringLiteral(",0.000;-,0.000"), -1234.5678, fs), QStringLiteral("-1.234,568"));
    // Each 0 in the mask is a digit that must be written, so 42 is filled up to eight places.
    EXPECT_EQ(rt::formatFloat(QStringLiteral("00000000"), 42, fs), QStringLiteral("00000042"));
    EXPECT_DOUBLE_EQ(rt::strToFloat(QStringLiteral("1234,56"), fs), 1234.56);
    EXPECT_DOUBLE_EQ(rt::strToFloat(QStringLiteral("3,14"), fs), 3.14);
    EXPECT_DOUBLE_EQ(double(rt::strToExtended(QStringLiteral("0,125"), fs)), 0.125);
    // The double nearest to 2.675 lies slightly below it, so rounding the binary value would give
    // 2.67; decimal rounding gives 2.68.
    EXPECT_DOUBLE_EQ(rt::roundTo(2.675, 2), 2.68);
    EXPECT_EQ(rt::dateToStr(rt::encodeDate(2024, 4, 3), fs), QStringLiteral("03/04/2024"));
    EXPECT_DOUBLE_EQ(rt::strToDate(QStringLiteral("03/04/2024"), fs), rt::encodeDate(2024, 4, 3));
    // In this mask mm is the month and nn the minutes, so the two cannot be mixed up.
    EXPECT_EQ(rt::formatDateTime(QStringLiteral("dd/mm/yyyy hh:nn"), rt::encodeDateTime(2024, 4, 3, 13, 5, 0), fs),
              QStringLiteral("03/04/2024 13:05"));
}

// Two engines and four locales give eight runs. C and en_US write a decimal point, pt_BR and de_DE
// a comma, so a conversion that followed the locale would differ between them.
INSTANTIATE_TEST_SUITE_P(Motores, LocaleDoProcesso,
                         ::testing::Combine(::testing::Values(Motor::Sqlite, Motor::Postgres),
                                            ::testing::Values("C", "pt_BR.UTF-8", "en_US.UTF-8", "de_DE.UTF-8")),
                         [](const auto& info) {
                             std::string l = std::get<1>(info.param);
                             // Characters that are not allowed in a test name become underscores,
                             // so pt_BR.UTF-8 reads pt_BR_UTF_8. The cast is needed because
                             // isalnum is undefined for negative char values.
                             for (char& c : l)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return nomeMotor(std::get<0>(info.param)) + "_" + l;
                         });

// --- anonymous blocks ------------------------------------------------------------------------------

TEST_P(Dialect, BlocksCallProceduresWithBindsLiteralsAndExpressions) {
    // The bound 1.5 must arrive as a number with its fraction, and is read back outside SQL
    // through sessionValue.
    run(QStringLiteral("BEGIN KAVRO.PKG_KAVRO.SET_EMPRESA(:empresa); END;"),
        {param("empresa", db::ParamType::Float, rt::Variant(1.5))});
    EXPECT_EQ(cell(e->sessionValue(QStringLiteral("empresa"))), QStringLiteral("1.5"));
    // Lower case, blank space, line breaks and the closing "/" line that Oracle's tools use are
    // accepted, and the argument is worked out before the call: 3 * 2 gives 6.
    run(QStringLiteral(" begin \n   kavro.pkg_kavro.set_empresa( 3 * 2 ); \n end; \n/\n"));
    EXPECT_EQ(rows(QStringLiteral("select KAVRO.PKG_KAVRO.GET_EMPRESA from dual")), QStringLiteral("6"));
    // 'a' joined with Null is 'a', because joining skips Nulls. COMMIT and NULL are accepted as
    // statements inside the block.
    run(QStringLiteral("BEGIN  kavro.pkg_kavro.set_empresa('a' || NULL);  COMMIT;NULL;END;"));
    // Read through sessionValue because PostgreSQL's get_empresa casts the setting to a number and
    // would fail on this text.
    EXPECT_EQ(cell(e->sessionValue(QStringLiteral("empresa"))), QStringLiteral("a"));
    // A block can hold a plain insert with a sequence and a bind. The count of the insert comes
    // out as the block's own, and the sequence's first value, 1, becomes the id.
    const ResultSet rs = run(QStringLiteral("begin\n  insert into kavro_pcp.conta_corrente_lote (id, id_lote_entrada)\n"
                                            "    values (kavro_pcp.sq_lote_entrada.nextval, :lote);\nend;"),
                             {param("lote", db::ParamType::Float, rt::Variant(2.0))});
    EXPECT_EQ(rs.rowsAffected, 1);
    EXPECT_EQ(rows(QStringLiteral("SELECT id, id_lote_entrada FROM kavro_pcp.conta_corrente_lote")),
              QStringLiteral("1|2"));
}

TEST_P(Dialect, BlockRunsDmlAndRollsBackWhenAStatementFails) {
    // The bind belongs to the insert alone, and the delete matches no row, which is no error and
    // must not undo the insert.
    run(QStringLiteral("BEGIN INSERT INTO kavro_pcp.linha_producao VALUES (10, :d); DELETE kavro_pcp.lote_entrada "
                       "WHERE 1 = 0; END;"),
        {param("d", db::ParamType::String, rt::Variant(QStringLiteral("dez")))});
    EXPECT_EQ(rows(QStringLiteral("SELECT descricao FROM kavro_pcp.linha_producao WHERE id_linha_producao = 10")),
              QStringLiteral("dez"));

    // Row 10 exists from the block above, so the third statement fails after an insert and an
    // update have succeeded. Without a handler the block is undone as a whole: neither row 11 nor
    // the text 'mudou' may remain.
    const QString msg =
        error(QStringLiteral("BEGIN\n  INSERT INTO kavro_pcp.linha_producao VALUES (11, 'onze');\n  UPDATE "
                             "kavro_pcp.linha_producao SET descricao = 'mudou';\n"
                             "  INSERT INTO kavro_pcp.linha_producao VALUES (10, 'repetida');\nEND;"));
    EXPECT_TRUE(msg.startsWith(QLatin1String("ORA-00001: unique constraint"))) << msg.toStdString();
    EXPECT_EQ(rows(QStringLiteral("SELECT id_linha_producao, descricao FROM kavro_pcp.linha_producao ORDER BY 1")),
              QStringLiteral("1|Linha 1;2|Linha 2;10|dez"));
}

TEST_P(Dialect, BlockHandlerResetsPackageVariableAndReraises) {
    // The flag is lowered on both ways out, after the delete and in the handler, because it would
    // otherwise stay at 1 and later deletes would pass the trigger. RAISE hands the original error
    // on to the caller.
    const QString block = QStringLiteral(
        "BEGIN\n"
        "  kavro_pcp.pkg_lote_entrada.v_cancelando_impressao := 1;\n"
        "  kavro_pcp.pkg_lote_entrada.v_motivo_nao_impressao := :motivo;\n"
        "  DELETE kavro_pcp.lote_entrada WHERE id_lote_entrada = :id_lote_entrada;\n"
        "  kavro_pcp.pkg_lote_entrada.v_cancelando_impressao := 0;\n"
        "EXCEPTION WHEN OTHERS THEN\n"
        "  kavro_pcp.pkg_lote_entrada.v_cancelando_impressao := 0;\n"
        "  RAISE;\n"
        "END;");
    const QString var = QStringLiteral("kavro_pcp.pkg_lote_entrada.v_cancelando_impressao");
    // the trigger lets the delete through only while the package variable says so
    run(block, {param("motivo", db::ParamType::String, rt::Variant(QStringLiteral("02-vazio"))),
                param("id_lote_entrada", db::ParamType::Float, rt::Variant(3.0))});
    // Lot 3 has no child rows, so with the flag at 1 the trigger lets the delete through.
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM kavro_pcp.lote_entrada WHERE id_lote_entrada = 3")),
              QStringLiteral("0"));
    EXPECT_EQ(cell(e->packageVariable(var)), QStringLiteral("0"));
    // Package variable names ignore letter case: the block set this one in lower case.
    EXPECT_EQ(e->packageVariable(QStringLiteral("KAVRO_PCP.PKG_LOTE_ENTRADA.V_MOTIVO_NAO_IMPRESSAO")).toString(),
              QStringLiteral("02-vazio"));

    // Gives lot 2 a child row, so the trigger lets the delete pass but the foreign key refuses it.
    run(QStringLiteral("INSERT INTO kavro_pcp.conta_corrente_lote(id, id_lote_entrada) VALUES (1, 2)"));
    const QString msg = error(block, {param("motivo", db::ParamType::String, rt::Variant(QStringLiteral("x"))),
                                      param("id_lote_entrada", db::ParamType::Float, rt::Variant(2.0))});
    EXPECT_TRUE(msg.startsWith(QLatin1String("ORA-02292"))) << msg.toStdString();
    // The handler's assignment must survive the failure of the block; its value is what protects
    // the lots again.
    EXPECT_EQ(cell(e->packageVariable(var)), QStringLiteral("0"));
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM kavro_pcp.lote_entrada WHERE id_lote_entrada = 2")),
              QStringLiteral("1"));
}

TEST_P(Dialect, NestedBlockHasItsOwnSavepointAndHandler) {
    // As the label generator undoes a box lot: the inner handler resets the flag and re-raises, the outer
    // block then fails as a whole.
    const QString block = QStringLiteral(
        "begin\n"
        "  kavro_pcp.pkg_lote_entrada.v_cancelando_impressao := 1;\n"
        "  kavro_pcp.pkg_lote_entrada.v_motivo_nao_impressao := :motivo;\n"
        "  begin\n"
        "    delete from kavro_pcp.lote_entrada where id_lote_entrada = :id_lote_entrada;\n"
        "  exception when others then\n"
        "    kavro_pcp.pkg_lote_entrada.v_cancelando_impressao := 0;\n"
        "    raise;\n"
        "  end;\n"
        "  kavro_pcp.pkg_lote_entrada.v_cancelando_impressao := 0;\n"
        "end;");
    // The flag has to be 0 after both runs below. When the delete works, the outer block's last
    // line lowers it; when it fails, the inner handler does, because the outer line is not
    // reached.
    const QString var = QStringLiteral("kavro_pcp.pkg_lote_entrada.v_cancelando_impressao");
    run(block, {param("motivo", db::ParamType::String, rt::Variant(QStringLiteral("04-Falha na impressão"))),
                param("id_lote_entrada", db::ParamType::Float, rt::Variant(3.0))});
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM kavro_pcp.lote_entrada WHERE id_lote_entrada = 3")),
              QStringLiteral("0"));
    EXPECT_EQ(cell(e->packageVariable(var)), QStringLiteral("0"));

    // The child row makes deleting lot 2 fail in the inner block, and the raise then carries the
    // error through the outer block, which has no handler.
    run(QStringLiteral("INSERT INTO kavro_pcp.conta_corrente_lote(id, id_lote_entrada) VALUES (1, 2)"));
    const QString msg = error(block, {param("motivo", db::ParamType::String, rt::Variant(QStringLiteral("x"))),
                                      param("id_lote_entrada", db::ParamType::Float, rt::Variant(2.0))});
    EXPECT_TRUE(msg.startsWith(QLatin1String("ORA-02292"))) << msg.toStdString();
    EXPECT_EQ(cell(e->packageVariable(var)), QStringLiteral("0"));

    // An inner handler that swallows the error: as on the server, the work done before the error (in
    // either block) stays, and the outer block goes on.
    run(
        QStringLiteral("BEGIN INSERT INTO kavro_pcp.linha_producao VALUES (30, 'a'); "
                       "BEGIN INSERT INTO kavro_pcp.linha_producao VALUES (31, 'b'); kavro.pkg_erro.falhar('y'); "
                       "EXCEPTION WHEN OTHERS THEN NULL; END; "
                       "INSERT INTO kavro_pcp.linha_producao VALUES (32, CASE WHEN 1 = 1 THEN 'c' END); END;"));
    // Row 31 was inserted in the inner block before the error and is kept, and row 32 shows that
    // the outer block went on. The CASE in the last insert has an END of its own, which must not
    // be taken for the end of the block.
    EXPECT_EQ(rows(QStringLiteral(
                  "SELECT id_linha_producao FROM kavro_pcp.linha_producao WHERE id_linha_producao >= 30 ORDER BY 1")),
              QStringLiteral("30;31;32"));
    // The single END closes the inner block, so the outer one is left open and is reported.
    EXPECT_TRUE(error(QStringLiteral("BEGIN BEGIN NULL; END;")).contains(QLatin1String("no END")));
}

TEST_P(Dialect, BlockHandlerWithoutRaiseKeepsEarlierWork) {
    run(
        QStringLiteral("BEGIN INSERT INTO kavro_pcp.linha_producao VALUES (20, 'vinte'); INSERT INTO "
                       "kavro_pcp.linha_producao VALUES (1, 'x'); "
                       "EXCEPTION WHEN OTHERS THEN NULL; END;"));
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM kavro_pcp.linha_producao WHERE id_linha_producao = 20")),
              QStringLiteral("1"));
    // ROLLBACK in the handler undoes row 21, and the RAISE after it must still have the original
    // error to pass on.
    EXPECT_TRUE(
        error(QStringLiteral("BEGIN INSERT INTO kavro_pcp.linha_producao VALUES (21, 'x'); kavro.pkg_erro.falhar('y'); "
                             "EXCEPTION WHEN OTHERS THEN ROLLBACK; RAISE; END;"))
            .startsWith(QLatin1String("ORA-20005")));
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM kavro_pcp.linha_producao WHERE id_linha_producao = 21")),
              QStringLiteral("0"));
    // work committed inside the block stays when a later statement fails
    EXPECT_TRUE(
        error(QStringLiteral("BEGIN INSERT INTO kavro_pcp.linha_producao VALUES (22, 'x'); COMMIT; "
                             "INSERT INTO kavro_pcp.linha_producao VALUES (23, 'y'); kavro.pkg_erro.falhar('z'); END;"))
            .startsWith(QLatin1String("ORA-20005")));
    // Row 22 was committed inside the block and remains, while row 23 came after the commit and is
    // undone by the failure.
    EXPECT_EQ(
        rows(QStringLiteral("SELECT id_linha_producao FROM kavro_pcp.linha_producao WHERE id_linha_producao > 21")),
        QStringLiteral("22"));
    // A procedure call in a block shows up as a CALL in the translated text, with its name and
    // bind as written.
    EXPECT_TRUE(e->translate(QStringLiteral("BEGIN kavro.pkg_kavro.set_empresa(:e); END;"))
                    .contains(QLatin1String("CALL kavro.pkg_kavro.set_empresa(:e)")));
}

// --- result columns --------------------------------------------------------------------------------

TEST_P(Dialect, ColumnTypesFromDeclarationsAndExpressions) {
    // Gives the BLOB column two known bytes to read back; the plant leaves it Null.
    run(QStringLiteral("UPDATE kavro_pcp.lote_entrada SET logotipo = X'00ff' WHERE id_lote_entrada = 1"));
    // Mixes plain columns, whose type comes from the table's declaration, with expressions and
    // binds, whose type has to be worked out.
    const ResultSet rs =
        run(QStringLiteral(
                "SELECT le.id_lote_entrada, le.peso, le.data_criacao, le.numero_caixa, le.logotipo, le.observacao, "
                "TRUNC(le.data_criacao) dia, le.data_criacao + 1 amanha, le.data_criacao - le.data_criacao zero, "
                "NVL(le.data_criacao, SYSDATE) d2, MAX(le.data_criacao) OVER () ultima, :quando q, :n n, COUNT(*) OVER "
                "() k, 'x' s, "
                "TO_CHAR(le.data_criacao, 'DD') t, DECODE(le.id_lote_entrada, 1, TO_DATE('01/01/2024', 'DD/MM/YYYY')) "
                "dd, NULL nada "
                "FROM kavro_pcp.lote_entrada le WHERE le.id_lote_entrada = 1"),
            {param("quando", db::ParamType::Date, rt::Variant::fromDate(days(2024, 1, 2))),
             param("n", db::ParamType::Float, rt::Variant(1.0))});
    // In the order of the select list. A date plus a number is still a date, but a date minus a
    // date is a number. NVL, MAX and DECODE take the type of the dates they return, and COUNT
    // counts as Float. A bare NULL has no type of its own and is given as String.
    const FieldType expected[] = {FieldType::Integer,  FieldType::Float,    FieldType::DateTime, FieldType::String,
                                  FieldType::Blob,     FieldType::Memo,     FieldType::DateTime, FieldType::DateTime,
                                  FieldType::Float,    FieldType::DateTime, FieldType::DateTime, FieldType::DateTime,
                                  FieldType::Float,    FieldType::Float,    FieldType::String,   FieldType::String,
                                  FieldType::DateTime, FieldType::String};
    // Asserted because the loop below indexes both lists with the same counter.
    ASSERT_EQ(rs.columns.size(), int(std::size(expected)));
    for (int i = 0; i < rs.columns.size(); ++i)
        EXPECT_EQ(rs.columns[i].type, expected[i]) << rs.columns[i].name.toStdString();
    ASSERT_EQ(rs.rows.size(), 1);
    const auto& r = rs.rows[0];
    EXPECT_EQ(r[0].type(), rt::VarType::Int);
    EXPECT_EQ(r[2].type(), rt::VarType::Date);
    // Half past eight is 8.5 / 24 of a day, added to the day number of 15/03/2024.
    EXPECT_DOUBLE_EQ(r[2].toDateTime(), days(2024, 3, 15) + 8.5 / 24);
    EXPECT_EQ(r[4].toBytes(), QByteArray::fromHex("00ff"));
    EXPECT_EQ(r[6].type(), rt::VarType::Date);
    EXPECT_DOUBLE_EQ(r[6].toDateTime(), days(2024, 3, 15));
    EXPECT_EQ(r[11].type(), rt::VarType::Date);
    EXPECT_EQ(r[12].type(), rt::VarType::Int);  // whole numbers stay integers
    // An alias written without quotes comes back in upper case, as Oracle does it.
    EXPECT_EQ(rs.columns[6].name, QStringLiteral("DIA"));
    EXPECT_TRUE(rs.isSelect);
}

TEST_P(Dialect, ColumnNamesAreOraclesAndRepeatedOnesGetSuffixes) {
    // Brings together the ways a column gets its name: aliases that repeat, a quoted name, an
    // expression without an alias, a sequence and a column with schema and table in front.
    const ResultSet rs = run(QStringLiteral(
        "SELECT 'a' X1, 'b' X1, 'c' x1, le.peso, \"Data\", NVL(le.peso, 0), kavro_pcp.sq_lote_entrada.nextval, "
        "kavro_pcp.lote_entrada.numero_caixa FROM (SELECT 1 \"Data\" FROM dual), kavro_pcp.lote_entrada le, "
        "kavro_pcp.lote_entrada "
        "WHERE le.id_lote_entrada = 1 AND lote_entrada.id_lote_entrada = 1"));
    QStringList names;
    for (const auto& c : rs.columns) names << c.name;
    // x1 counts as the third X1, because unquoted names ignore letter case. The expression is
    // named by its own text, in upper case and without blanks. A sequence draw is called NEXTVAL,
    // and the full path of a column is cut down to the column's name.
    EXPECT_EQ(names.join(QLatin1Char(',')),
              QStringLiteral("X1,X1_1,X1_2,PESO,Data,NVL(LE.PESO,0),NEXTVAL,NUMERO_CAIXA"));
}

TEST_P(Dialect, WrappedStatementsKeepTheirColumns) {
    // the search dialogs wrap a caller's statement and add their clauses after marker comments
    const ResultSet rs = run(QStringLiteral("SELECT T.*  FROM (SELECT SYSDATE, TRUNC(le.data_criacao) dia, le.peso, :1 "
                                            "p FROM kavro_pcp.lote_entrada le WHERE le.id_lote_entrada = 1) T \n"
                                            "/* Clausula WHERE */\n/* Clausula ORDER BY */"),
                             {param("1", db::ParamType::String, rt::Variant(QStringLiteral("um")))});
    // Builds "NAME:type" for each column, so that one comparison covers names, types and their
    // order.
    QStringList cols;
    for (const auto& c : rs.columns) cols << c.name + QLatin1Char(':') + db::fieldTypeName(c.type);
    // The types must be known through the outer T.* as well. The first placeholder is used twice,
    // since SYSDATE and DIA are both date-times.
    EXPECT_EQ(cols.join(QLatin1Char(',')),
              QStringLiteral("SYSDATE:%1,DIA:%1,PESO:%2,P:%3")
                  .arg(db::fieldTypeName(FieldType::DateTime), db::fieldTypeName(FieldType::Float),
                       db::fieldTypeName(FieldType::String)));
    // The bind inside the wrapped statement still gets its value, under the numeric name 1.
    EXPECT_EQ(rs.rows.value(0).value(3).toString(), QStringLiteral("um"));
}

TEST_P(Dialect, WritesReportRowsAffected) {
    // Lots 1 and 2 fall on 15/03/2024 at 08:30 and 17:00, so two rows match once TRUNC takes the
    // time away; without it neither would equal the bound day.
    ResultSet rs =
        run(QStringLiteral("UPDATE kavro_pcp.lote_entrada SET peso = peso + 1 WHERE TRUNC(data_criacao) = :dia"),
            {param("dia", db::ParamType::Date, rt::Variant::fromDate(days(2024, 3, 15)))});
    EXPECT_FALSE(rs.isSelect);
    EXPECT_EQ(rs.rowsAffected, 2);
    // Two of the three session rows carry the *BDE* prefix, which leaves the one named OTHER. The
    // delete has no FROM, as Oracle allows.
    rs = run(QStringLiteral("delete kavro.kavro_session where name like '*BDE*%'"));
    EXPECT_EQ(rs.rowsAffected, 2);
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM kavro.kavro_session")), QStringLiteral("1"));
    // the index on trunc(data_criacao) is usable
    if (motor != Motor::Sqlite) return;
    // SQLite uses an index on an expression only if the condition holds that same expression, so
    // the plan must name ix_lote_dia for a search on trunc(data_criacao).
    const QString plan = rowsText(e->queryNative(
        QStringLiteral("EXPLAIN QUERY PLAN SELECT * FROM kavro_pcp__lote_entrada WHERE trunc(data_criacao) = 45000")));
    EXPECT_TRUE(plan.contains(QLatin1String("ix_lote_dia"))) << plan.toStdString();
}

// Runs the tests written with TEST_P(Dialect, ...) once per engine, with the engine's name at the
// end of the test's name.
INSTANTIATE_TEST_SUITE_P(Motores, Dialect, ::testing::Values(Motor::Sqlite, Motor::Postgres),
                         [](const ::testing::TestParamInfo<Motor>& info) { return nomeMotor(info.param); });

}  // namespace
