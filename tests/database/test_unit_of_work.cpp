// Units of work and waits for another user's lock, on a database file shared with another process (the
// sqlite3 shell holding a write lock) and with a second connection of this process.
#include "database/connection.h"
#include "database/sqlite/sqliteengine.h"
#include "database/unitofwork.h"
#include "tests/module/outro_usuario.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <future>
#include <thread>

using namespace db;

namespace {

using kvtest::OutroUsuario;

class UnitOfWorkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char nome[] = "test_unit_of_work";
        static char* argv[] = {nome, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);  // for QProcess
    }
    QTemporaryDir dir;
    QString arquivo;
    std::shared_ptr<Connection> conn;

    void SetUp() override {
        arquivo = dir.filePath(QStringLiteral("planta.db"));
        conn = abrir();
        native(*conn).executeNative(
            QStringLiteral("CREATE TABLE kavro_pcp__caixa (id NUMBER PRIMARY KEY, peso NUMBER)"));
        native(*conn).createSequence(QStringLiteral("kavro_pcp.sq_caixa"));
    }
    std::shared_ptr<Connection> abrir(int limiteMs = -1) {
        Connection::Params p{QStringLiteral("sqlite"), arquivo, QStringLiteral("kavro")};
        p.lockTimeoutMs = limiteMs;
        return Connection::open(p);
    }
    static SqliteEngine& native(Connection& c) { return static_cast<SqliteEngine&>(c.engine()); }
    static qint64 contar(Connection& c) {
        return c.execute(QStringLiteral("select count(*) from kavro_pcp.caixa"), {}).rows.at(0).at(0).toInt();
    }
    static void inserir(Connection& c, qint64 id) {
        c.execute(QStringLiteral("insert into kavro_pcp.caixa (id, peso) values (:id, 12.5)"),
                  {{QStringLiteral("id"), ParamType::Float, rt::Variant(id)}});
    }
    static qint64 proximo(Connection& c) {
        return c.execute(QStringLiteral("select kavro_pcp.sq_caixa.nextval from dual"), {}).rows.at(0).at(0).toInt();
    }
};

TEST_F(UnitOfWorkTest, CommitKeepsAllRollbackOrAnErrorKeepsNothing) {
    {
        UnitOfWork u(conn);
        inserir(*conn, 1);
        inserir(*conn, 2);
        u.commit();
    }
    EXPECT_EQ(contar(*conn), 2);
    {
        UnitOfWork u(conn);
        inserir(*conn, 3);
        EXPECT_THROW(inserir(*conn, 1), DatabaseError);  // duplicate key
    }                                                    // left without commit
    EXPECT_EQ(contar(*conn), 2);
    EXPECT_FALSE(conn->inWork());
    // Outside a unit every statement commits by itself, as before.
    inserir(*conn, 3);
    EXPECT_EQ(contar(*abrir()), 3);
}

TEST_F(UnitOfWorkTest, OtherThreadsWaitForTheUnitAndNeverJoinIt) {
    UnitOfWork u(conn);
    inserir(*conn, 1);
    std::atomic<bool> feito{false};
    std::thread outro([&] {
        inserir(*conn, 2);  // must not become part of the open unit
        feito = true;
    });
    QThread::msleep(200);
    EXPECT_FALSE(feito.load());
    u.rollback();
    outro.join();
    EXPECT_TRUE(feito.load());
    EXPECT_EQ(conn->execute(QStringLiteral("select id from kavro_pcp.caixa"), {}).rows.at(0).at(0).toInt(), 2);
}

// A thread that looks up a connection's handle (the module does on DBSync) while another thread's unit of
// work holds that connection must not keep the rest of the process from opening or closing connections.
TEST_F(UnitOfWorkTest, HandleLookUpDuringAnotherThreadsUnitBlocksNoOtherConnection) {
    std::atomic<bool> terminar{false};
    std::atomic<bool> aberta{false};
    std::thread dono([&] {
        UnitOfWork u(conn);
        aberta = true;
        while (!terminar) QThread::msleep(10);
        u.rollback();
    });
    while (!aberta) QThread::msleep(10);
    std::thread consulta([&] { EXPECT_TRUE(Connection::isLive(conn->handle())); });
    QThread::msleep(100);
    auto outra = std::async(std::launch::async, [&] { abrir()->close(); });
    const bool livre = outra.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    terminar = true;
    dono.join();
    consulta.join();
    outra.get();
    EXPECT_TRUE(livre) << "opening another connection waited for the unit of work";
}

// Values drawn inside a unit that is rolled back were never reserved for this session: another session
// may draw them. This session must never hand them out again.
TEST_F(UnitOfWorkTest, SequenceValuesOfARolledBackUnitAreNotHandedOutTwice) {
    auto outra = abrir();
    QSet<qint64> vistos;
    {
        UnitOfWork u(conn);
        proximo(*conn);
        u.rollback();
    }
    for (int i = 0; i < 5; ++i) vistos.insert(proximo(*outra));
    for (int i = 0; i < 5; ++i) {
        const qint64 v = proximo(*conn);
        EXPECT_FALSE(vistos.contains(v)) << v;
        vistos.insert(v);
    }
}

// A write lock held by another process for longer than a plain SQLite wait (10 s): the statement waits
// as long as the lock is held and then runs once; the waiting thread hears of the wait; the connection
// serves the other threads meanwhile.
TEST_F(UnitOfWorkTest, StatementWaitsForAnotherUsersLockAsLongAsItIsHeld) {
    OutroUsuario outro(arquivo);
    ASSERT_TRUE(outro.bloquear());
    std::vector<LockWait> avisos;
    std::atomic<bool> terminou{false};
    QElapsedTimer relogio;
    relogio.start();
    std::thread trabalhador([&] {
        LockWaitPolicy politica(nullptr, [&](const LockWait& w) { avisos.push_back(w); });
        UnitOfWork u(conn);
        inserir(*conn, 1);
        u.commit();
        terminou = true;
    });
    // Meanwhile another thread reads through the same connection without waiting for the lock.
    QThread::msleep(500);
    EXPECT_EQ(contar(*conn), 0);
    while (relogio.elapsed() < 11000) QThread::msleep(100);
    EXPECT_FALSE(terminou.load());
    outro.liberar();
    trabalhador.join();
    EXPECT_TRUE(terminou.load());
    EXPECT_EQ(contar(*conn), 1);
    ASSERT_GE(avisos.size(), 2u);
    EXPECT_FALSE(avisos.front().ended);
    EXPECT_GE(avisos.front().waitedMs, LockWait::kFirstReportMs);
    EXPECT_TRUE(avisos.back().ended);
    EXPECT_FALSE(avisos.back().gaveUp);
    EXPECT_GE(avisos.back().waitedMs, 10000);
}

// The wait can be bounded (host and tool option) and given up by the waiting thread's policy.
TEST_F(UnitOfWorkTest, BoundedOrAbandonedWaitRaisesResourceBusyAndChangesNothing) {
    auto limitada = abrir(300);
    OutroUsuario outro(arquivo);
    ASSERT_TRUE(outro.bloquear());
    try {
        inserir(*limitada, 1);
        ADD_FAILURE() << "no error";
    } catch (const LockBusyError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("ORA-00054"))) << e.message().toStdString();
    }
    std::atomic<bool> desistir{false};
    std::thread trabalhador([&] {
        LockWaitPolicy politica(&desistir, {});
        EXPECT_THROW(UnitOfWork u(conn), LockBusyError);
    });
    QThread::msleep(400);
    desistir = true;
    trabalhador.join();
    EXPECT_FALSE(conn->inWork());
    outro.liberar();
    EXPECT_EQ(contar(*conn), 0);
    inserir(*conn, 1);  // the connection is usable again
    EXPECT_EQ(contar(*conn), 1);
}

}  // namespace
