// The access layer over the embedded engine: handles, parameters, fields, the statement record and
// one connection shared by several threads.
#include "database/database.h"
#include "database/query.h"
#include "database/sqlite/sqliteengine.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <thread>

using namespace db;

namespace {

class AccessLayer : public ::testing::Test {
protected:
    void SetUp() override {
        conn = Connection::open({QStringLiteral("sqlite"), QStringLiteral(":memory:"), QStringLiteral("kavro")});
        native().executeNative(QStringLiteral(
            "CREATE TABLE kavro_pcp__evento (id NUMBER PRIMARY KEY, texto VARCHAR2(100), quando DATE, peso NUMBER);"));
        dbc = std::make_unique<Database>(QStringLiteral("Data_Base"));
        dbc->setHandle(conn->handle());
    }
    SqliteEngine& native() { return static_cast<SqliteEngine&>(conn->engine()); }
    std::shared_ptr<Connection> conn;
    std::unique_ptr<Database> dbc;
};

TEST(QueryText, ParameterNamesIgnoreLiteralsCommentsAndAssignments) {
    const QString text = QStringLiteral(
        "select :Empresa, ':nao' , \"x:nao\" /* :nao */ -- :nao\n"
        "from t where a = :EMPRESA and b = :data_1 and c := 1 and d = :1");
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
    EXPECT_EQ(q.fieldByName(QStringLiteral("quando")).dataType(), FieldType::DateTime);
    EXPECT_DOUBLE_EQ(q.fieldByName(QStringLiteral("quando")).asDateTime(), rt::encodeDateTime(2026, 12, 14, 8, 30, 0));
    EXPECT_EQ(q.fieldByName(QStringLiteral("texto")).dataType(), FieldType::String);
    EXPECT_EQ(q.fieldNames().last(), QStringLiteral("TEXTO_1"));  // repeated names told apart
    q.next();
    EXPECT_TRUE(q.eof());
    EXPECT_THROW(q.fieldByName(QStringLiteral("nada")), DatabaseError);
    EXPECT_THROW(q.paramByName(QStringLiteral("nada")), DatabaseError);
}

TEST_F(AccessLayer, ErrorsCarryTheServerTextAndUnboundParametersAreRefused) {
    Query q;
    q.setSql(QStringLiteral("select * from kavro_pcp.nao_existe"));
    try {
        q.open();
        FAIL() << "no error";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("ORA-00942"))) << e.message().toStdString();
    }
    Query p;
    p.setSql(QStringLiteral("select id from kavro_pcp.evento where id = :id"));
    EXPECT_THROW(p.open(), DatabaseError);
    Query w;
    w.setSql(QStringLiteral("delete kavro_pcp.evento"));
    EXPECT_THROW(w.open(), DatabaseError);  // opening a statement that returns no rows is an error
}

TEST_F(AccessLayer, HandlesAreCheckedAndAttachingNeverClosesTheHostConnection) {
    Database other(QStringLiteral("Outro"));
    int dummy = 0;
    EXPECT_THROW(other.setHandle(&dummy), DatabaseError);
    EXPECT_FALSE(other.connected());
    other.setHandle(conn->handle());
    EXPECT_TRUE(other.connected());
    other.setHandle(nullptr);
    other.close();
    EXPECT_TRUE(conn->isOpen());
    EXPECT_TRUE(dbc->connected());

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
    conn->setRecording(false);
    q.open();
    const auto rec = conn->recorded();
    ASSERT_EQ(rec.size(), 1);
    EXPECT_EQ(rec[0].sql, QStringLiteral("select texto\n  from kavro_pcp.evento where id = :id"));
    EXPECT_EQ(rec[0].param(QStringLiteral("ID")), rt::Variant(7.0));
    EXPECT_EQ(rec[0].params[0].type, ParamType::Float);
}

// Several threads (window, worker, label generators) share the one connection on a WAL file: every
// call is indivisible and no row is lost.
TEST(SharedConnection, SeveralThreadsWriteWithoutErrorsOrLostRows) {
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
                    ++written;
                } catch (const std::exception& e) {
                    ++errors;
                    ADD_FAILURE() << e.what();
                    return;
                }
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    stop = true;
    for (auto& th : threads) th.join();

    EXPECT_EQ(errors.load(), 0);
    EXPECT_GT(written.load(), kThreads);
    Query count;
    count.setSql(QStringLiteral("select count(*) n, count(distinct id) d from kavro_pcp.evento"));
    count.open();
    EXPECT_EQ(count.fieldByName(QStringLiteral("n")).asInteger(), written.load());
    EXPECT_EQ(count.fieldByName(QStringLiteral("d")).asInteger(), written.load());
}

}  // namespace
