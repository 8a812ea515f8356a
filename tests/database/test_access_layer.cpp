// The access layer over the embedded engine: handles, parameters, fields, the statement record and
// one connection shared by several threads.
#include "database/database.h"
#include "database/query.h"
#include "database/sqlite/sqliteengine.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <thread>

using namespace db;

namespace {

// Runs the access layer against an embedded SQLite database and checks what callers see of it:
// parameters, fields, errors, handles, the statement record and sharing between threads. The
// fixture opens a connection, creates one table through the engine's own SQL and attaches a
// Database to the connection's handle. A Query in the tests is not handed that Database, so the
// Database must exist and be attached before a Query opens or executes. The plain tests below need
// no fixture, and the threaded one builds its own connection on a file.
class AccessLayer : public ::testing::Test {
protected:
    // The order matters: the handle exists once the connection is open, and the table must be
    // there before a test queries it. It is created as kavro_pcp__evento, the name that statements
    // written as kavro_pcp.evento reach.
    void SetUp() override {
        // An in-memory database belongs to this connection, so each test starts with an empty
        // table.
        conn = Connection::open({QStringLiteral("sqlite"), QStringLiteral(":memory:"), QStringLiteral("kavro")});
        native().executeNative(QStringLiteral(
            "CREATE TABLE kavro_pcp__evento (id NUMBER PRIMARY KEY, texto VARCHAR2(100), quando DATE, peso NUMBER);"));
        dbc = std::make_unique<Database>(QStringLiteral("Data_Base"));
        dbc->setHandle(conn->handle());
    }
    // The cast is unchecked and holds because SetUp opens the connection with the "sqlite" driver.
    SqliteEngine& native() { return static_cast<SqliteEngine&>(conn->engine()); }
    // Declared before dbc, so it is destroyed after it and the component goes away while its
    // connection still exists.
    std::shared_ptr<Connection> conn;
    std::unique_ptr<Database> dbc;
};

TEST(QueryText, ParameterNamesIgnoreLiteralsCommentsAndAssignments) {
    // Hides :nao in a literal, a quoted name, a block comment and a line comment. The \n ends the
    // line comment, so the second line is read again.
    const QString text = QStringLiteral(
        "select :Empresa, ':nao' , \"x:nao\" /* :nao */ -- :nao\n"
        "from t where a = :EMPRESA and b = :data_1 and c := 1 and d = :1");
    // A repeated name is listed once, at its first place and in its first spelling: :EMPRESA adds
    // nothing after :Empresa. The := is no parameter, while the numeric :1 is one.
    EXPECT_EQ(Query::paramNamesOf(text), (QStringList{"Empresa", "data_1", "1"}));
}

TEST_F(AccessLayer, NamedParametersOneValuePerNameAndFieldsByName) {
    Query ins(QStringLiteral("data_base"));  // alias letter case does not matter
    ins.addSql(QStringLiteral("insert into kavro_pcp.evento (id, texto, quando, peso)"));
    ins.addSql(QStringLiteral("values (:ID, :texto, :quando, :peso)"));
    ins.paramByName(QStringLiteral("id")).setAsFloat(1);
    ins.paramByName(QStringLiteral("TEXTO")).setAsString(QStringLiteral("caixa"));
    ins.paramByName(QStringLiteral("quando")).setAsDateTime(rt::encodeDateTime(2026, 12, 14, 8, 30, 0));
    ins.paramByName(QStringLiteral("peso")).setAsFloat(12.5);
    ins.execSQL();
    EXPECT_EQ(ins.rowsAffected(), 1);

    Query q;
    // Two placeholders that differ in letter case share one parameter, so a single value serves
    // both. The column texto is chosen twice to get a repeated field name.
    q.setSql(QStringLiteral("select id, texto, quando, peso, texto from kavro_pcp.evento where id = :id or id = :ID"));
    ASSERT_EQ(q.paramCount(), 1);
    q.paramByName(QStringLiteral("Id")).setAsFloat(1);
    q.open();
    ASSERT_FALSE(q.isEmpty());
    EXPECT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.fieldByName(QStringLiteral("TEXTO")).asString(), QStringLiteral("caixa"));
    EXPECT_EQ(q.fieldByName(QStringLiteral("id")).asInteger(), 1);
    EXPECT_EQ(q.fieldByName(QStringLiteral("id")).asString(), QStringLiteral("1"));  // whole numbers stay whole
    EXPECT_DOUBLE_EQ(q.fieldByName(QStringLiteral("peso")).asFloat(), 12.5);
    // The type comes from the column's DATE declaration; the value must keep its 08:30 time part
    // as well.
    EXPECT_EQ(q.fieldByName(QStringLiteral("quando")).dataType(), FieldType::DateTime);
    EXPECT_DOUBLE_EQ(q.fieldByName(QStringLiteral("quando")).asDateTime(), rt::encodeDateTime(2026, 12, 14, 8, 30, 0));
    EXPECT_EQ(q.fieldByName(QStringLiteral("texto")).dataType(), FieldType::String);
    EXPECT_EQ(q.fieldNames().last(), QStringLiteral("TEXTO_1"));  // repeated names told apart
    q.next();
    EXPECT_TRUE(q.eof());
    // An unknown name raises instead of giving an empty field or a new parameter.
    EXPECT_THROW(q.fieldByName(QStringLiteral("nada")), DatabaseError);
    EXPECT_THROW(q.paramByName(QStringLiteral("nada")), DatabaseError);
}

TEST_F(AccessLayer, ErrorsCarryTheServerTextAndUnboundParametersAreRefused) {
    Query q;
    q.setSql(QStringLiteral("select * from kavro_pcp.nao_existe"));
    try {
        q.open();
        // FAIL records the failure and leaves the test, so a missing error cannot pass unnoticed.
        FAIL() << "no error";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("ORA-00942"))) << e.message().toStdString();
    }
    Query p;
    p.setSql(QStringLiteral("select id from kavro_pcp.evento where id = :id"));
    // The table and column exist, so the value that was never set for :id is the one reason for
    // this error.
    EXPECT_THROW(p.open(), DatabaseError);
    Query w;
    w.setSql(QStringLiteral("delete kavro_pcp.evento"));
    EXPECT_THROW(w.open(), DatabaseError);  // opening a statement that returns no rows is an error
}

TEST_F(AccessLayer, HandlesAreCheckedAndAttachingNeverClosesTheHostConnection) {
    Database other(QStringLiteral("Outro"));
    int dummy = 0;
    // A non-null address is not enough: the pointer must be the handle of a live connection, and a
    // refused one leaves the component unconnected.
    EXPECT_THROW(other.setHandle(&dummy), DatabaseError);
    EXPECT_FALSE(other.connected());
    other.setHandle(conn->handle());
    EXPECT_TRUE(other.connected());
    // A null handle detaches the component. The close that follows then has nothing to act on, and
    // both the host connection and the other component stay connected.
    other.setHandle(nullptr);
    other.close();
    EXPECT_TRUE(conn->isOpen());
    EXPECT_TRUE(dbc->connected());

    // The pointer is kept from before the close, to show that a handle stops being accepted once
    // its connection is closed.
    void* h = conn->handle();
    dbc->close();
    conn->close();
    EXPECT_FALSE(Connection::isLive(h));
    EXPECT_THROW(dbc->setHandle(h), DatabaseError);
}

TEST_F(AccessLayer, ClosingTheComponentClosesItsDataSets) {
    Query q;
    q.setSql(QStringLiteral("select * from dual"));
    q.open();
    EXPECT_TRUE(q.active());
    // The query was never passed to dbc, yet the component finds it and closes it.
    dbc->closeDataSets();
    EXPECT_FALSE(q.active());
}

TEST_F(AccessLayer, StatementRecordKeepsTextAndBoundValues) {
    conn->setRecording(true);
    Query q;
    q.addSql(QStringLiteral("select texto"));
    q.addSql(QStringLiteral("  from kavro_pcp.evento where id = :id"));
    q.paramByName(QStringLiteral("id")).setAsFloat(7);
    q.open();
    // Recording stops before the second open, so the record must hold one entry although the
    // statement ran twice.
    conn->setRecording(false);
    q.open();
    const auto rec = conn->recorded();
    ASSERT_EQ(rec.size(), 1);
    // Pieces given to addSql are joined by a line break, and the leading blanks of the second
    // piece are kept.
    EXPECT_EQ(rec[0].sql, QStringLiteral("select texto\n  from kavro_pcp.evento where id = :id"));
    EXPECT_EQ(rec[0].param(QStringLiteral("ID")), rt::Variant(7.0));
    EXPECT_EQ(rec[0].params[0].type, ParamType::Float);
}

// The current row's values where the statement may be closed or empty: Null (0); a column the statement
// lacks raises only where the caller says it knows the statement.
TEST_F(AccessLayer, FieldOrNullAndFloatOrZeroFollowTheStatementsState) {
    native().executeNative(
        QStringLiteral("INSERT INTO kavro_pcp__evento (id, texto, quando, peso) "
                       "VALUES (1, 'caixa', 46005.75, 12.5), (2, 'vazia', NULL, NULL);"));
    // One query per state: never opened, opened without rows (id 99), on a row, on a row of Nulls,
    // and moved past its single row.
    Query closed, empty, row, nullRow, atEof;
    for (Query* q : {&closed, &empty, &row, &nullRow, &atEof})
        q->setSql(QStringLiteral("select id, quando, peso from kavro_pcp.evento where id = :id"));
    empty.paramByName(QStringLiteral("id")).setAsFloat(99);
    row.paramByName(QStringLiteral("id")).setAsFloat(1);
    nullRow.paramByName(QStringLiteral("id")).setAsFloat(2);
    atEof.paramByName(QStringLiteral("id")).setAsFloat(1);
    for (Query* q : {&empty, &row, &nullRow, &atEof}) q->open();
    atEof.next();
    ASSERT_TRUE(atEof.eof());

    // With no statement, a closed one or one without rows, even an unknown column gives Null under
    // both policies, because there is no row to read from.
    const struct {
        const char* what;
        const Query* q;
        const char* column;
        rt::Variant value;  // the same with either MissingColumn
    } cases[] = {
        {"no statement", nullptr, "peso", {}},
        {"closed, column unknown", &closed, "nada", {}},
        {"no rows, column unknown", &empty, "nada", {}},
        {"row", &row, "PESO", 12.5},
        {"row, a date column", &row, "quando", rt::Variant::fromDate(46005.75)},
        {"row, Null value", &nullRow, "peso", {}},
        {"at eof: still the last row", &atEof, "peso", 12.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (MissingColumn m : {MissingColumn::Raises, MissingColumn::IsNull}) {
            const rt::Variant v = fieldOrNull(c.q, QString::fromLatin1(c.column), m);
            EXPECT_EQ(v, c.value) << v.debugString().toStdString();
            // The type is compared apart from the value, so the date column must come back as a
            // Date and not just as the number 46005.75.
            EXPECT_EQ(v.type(), c.value.type());
            EXPECT_DOUBLE_EQ(floatOrZero(c.q, QString::fromLatin1(c.column), m), rt::floatOrZero(c.value));
        }
    }
    // A row, and a column the statement does not have.
    EXPECT_EQ(fieldOrNull(&row, QStringLiteral("nada"), MissingColumn::IsNull), rt::Variant());
    EXPECT_EQ(floatOrZero(&row, QStringLiteral("nada"), MissingColumn::IsNull), 0);
    try {
        // Without the third argument a missing column raises, as the expected message shows.
        floatOrZero(&row, QStringLiteral("nada"));
        FAIL() << "no error";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.message(), QString::fromUtf8("Campo \"nada\" não encontrado."));
    }
    // A statement at eof still has its last row, so the missing column raises here, unlike in the
    // statement without rows.
    EXPECT_THROW(fieldOrNull(&atEof, QStringLiteral("nada")), DatabaseError);
}

// Parameters whose value may be missing keep their declared type, and a value that does not convert is
// refused with the type already declared.
TEST(Params, NullableValuesKeepTheirDeclaredType) {
    // Adding 0.75 of a day to midnight gives 18:00, the time written in the date-time text below.
    const rt::DateTime dia = rt::encodeDate(2026, 12, 14), tarde = dia + 0.75;
    // The value is captured by copy because the returned function runs later, when the argument is
    // gone.
    const auto floatOrNull = [](const rt::Variant& v) { return [v](Param& p) { p.setAsFloatOrNull(v); }; };
    // setValue stores the value unconverted, so the whole number 7 stays an Int under a Float
    // type. The OrNull setters convert: "2,5" becomes 2.5, blank text becomes Null, and a
    // date-time loses its time when set as a date.
    const struct {
        const char* what;
        std::function<void(Param&)> set;
        ParamType type;
        rt::Variant value;
    } cases[] = {
        {"value as it is", [](Param& p) { p.setValue(ParamType::Float, rt::Variant(qint64(7))); }, ParamType::Float,
         rt::Variant(qint64(7))},
        {"Null as it is", [](Param& p) { p.setValue(ParamType::Integer, rt::Variant()); }, ParamType::Integer, {}},
        {"Null", [](Param& p) { p.setNull(ParamType::String); }, ParamType::String, {}},
        {"float of Null", floatOrNull({}), ParamType::Float, {}},
        {"float of blank text", floatOrNull(" \t"), ParamType::Float, {}},
        {"float of text", floatOrNull("2,5"), ParamType::Float, 2.5},
        {"float of a whole number", floatOrNull(3), ParamType::Float, 3.0},
        {"date of Null", [](Param& p) { p.setAsDateOrNull({}); }, ParamType::Date, {}},
        {"date of a date-time", [tarde](Param& p) { p.setAsDateOrNull(rt::Variant::fromDate(tarde)); }, ParamType::Date,
         rt::Variant::fromDate(dia)},
        {"date-time of Null", [](Param& p) { p.setAsDateTimeOrNull({}); }, ParamType::DateTime, {}},
        {"date-time of text", [](Param& p) { p.setAsDateTimeOrNull("14/12/2026 18:00"); }, ParamType::DateTime,
         rt::Variant::fromDate(tarde)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Param p(QStringLiteral("p"));
        // Starts from a String value, so a setter that left the old type or value in place would
        // be noticed.
        p.setAsString(QStringLiteral("antes"));
        c.set(p);
        EXPECT_EQ(p.dataType(), c.type);
        EXPECT_EQ(p.value(), c.value) << p.value().debugString().toStdString();
        EXPECT_EQ(p.value().type(), c.value.type());
    }
    Param p(QStringLiteral("p"));
    p.setAsString(QStringLiteral("antes"));
    EXPECT_THROW(p.setAsFloatOrNull("x"), rt::ConvertError);
    EXPECT_EQ(p.dataType(), ParamType::Float);
    EXPECT_THROW(p.setAsDateOrNull("ontem"), rt::ConvertError);
    EXPECT_EQ(p.dataType(), ParamType::Date);
}

// Several threads (window, worker, label generators) share the one connection on a WAL file: every
// call is indivisible and no row is lost.
TEST(SharedConnection, SeveralThreadsWriteWithoutErrorsOrLostRows) {
    // Declared first and so destroyed last, after the engine has let go of the file inside it.
    QTemporaryDir dir;
    auto conn = Connection::open({QStringLiteral("sqlite"), dir.filePath(QStringLiteral("plant.db")), QStringLiteral("kavro")});
    auto& eng = static_cast<SqliteEngine&>(conn->engine());
    eng.executeNative(QStringLiteral("CREATE TABLE kavro_pcp__evento (id NUMBER PRIMARY KEY, texto VARCHAR2(100), quando DATE, peso NUMBER);"));
    eng.createSequence(QStringLiteral("kavro_pcp.sq_evento"));
    Database base(QStringLiteral("Data_Base"));
    base.setHandle(conn->handle());

    constexpr int kThreads = 4;
    std::atomic<int> written{0}, errors{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is copied because the loop variable changes; the rest is taken by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            while (!stop) {
                try {
                    Query seq;
                    seq.setSql(QStringLiteral("SELECT kavro_pcp.sq_evento.NEXTVAL SEQUENCIAL FROM DUAL"));
                    seq.open();
                    const double id = seq.fieldByName(QStringLiteral("SEQUENCIAL")).asFloat();
                    Query ins;
                    ins.setSql(QStringLiteral("insert into kavro_pcp.evento (id, texto, quando) values (:id, :t, sysdate)"));
                    ins.paramByName(QStringLiteral("id")).setAsFloat(id);
                    ins.paramByName(QStringLiteral("t")).setAsString(QStringLiteral("thread %1").arg(t));
                    ins.execSQL();
                    // Counted after execSQL returns, so the total can be compared with the rows in
                    // the table.
                    ++written;
                } catch (const std::exception& e) {
                    // An exception that left the thread function would end the whole process, so
                    // it is recorded here and the thread stops.
                    ++errors;
                    ADD_FAILURE() << e.what();
                    return;
                }
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    stop = true;
    // The joins come before the counters are read and before the connection goes out of scope.
    for (auto& th : threads) th.join();

    EXPECT_EQ(errors.load(), 0);
    // More than four rows from four threads means that at least one thread went round more than
    // once.
    EXPECT_GT(written.load(), kThreads);
    Query count;
    // The row count shows lost inserts, and the distinct count shows a sequence value given out
    // twice.
    count.setSql(QStringLiteral("select count(*) n, count(distinct id) d from kavro_pcp.evento"));
    count.open();
    EXPECT_EQ(count.fieldByName(QStringLiteral("n")).asInteger(), written.load());
    EXPECT_EQ(count.fieldByName(QStringLiteral("d")).asInteger(), written.load());
}

}  // namespace
