// The plant database on a PostgreSQL server shared by several users: units of work, another user's row
// lock, sequences drawn at once by two workstations, and the server going away and coming back.
#include "../support/servidor_pg.h"
#include "database/connection.h"
#include "database/unitofwork.h"
#include "plantdb/plantdb.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSet>
#include <QThread>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

using namespace db;

void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

class ServerEngine : public ::testing::Test {
protected:
    static QString banco() {
        static const QString c = kvtest::ServidorPg::instancia().bancoNovo(QStringLiteral("motor"));
        return c;
    }
    void SetUp() override {
        conn = abrir();
        conn->execute(QStringLiteral("BEGIN NULL; END;"), {});  // the runtime is installed by the first open
        auto& pg = static_cast<PostgresEngine&>(conn->engine());
        pg.executeNative(
            QStringLiteral("DROP TABLE IF EXISTS kavro_pcp__caixa; DROP SEQUENCE IF EXISTS kavro_pcp__sq_caixa; "
                           "CREATE TABLE kavro_pcp__caixa (id NUMERIC PRIMARY KEY, peso NUMERIC)"));
        pg.createSequence(QStringLiteral("kavro_pcp.sq_caixa"));
    }
    std::shared_ptr<Connection> abrir(int limiteMs = -1) {
        Connection::Params p{QStringLiteral("postgres"), banco(), QStringLiteral("kavro")};
        p.lockTimeoutMs = limiteMs;
        return Connection::open(p);
    }
    static qint64 contar(Connection& c) {
        return c.execute(QStringLiteral("select count(*) from kavro_pcp.caixa"), {}).rows.at(0).at(0).toInt();
    }
    static void inserir(Connection& c, qint64 id, double peso = 12.5) {
        c.execute(QStringLiteral("insert into kavro_pcp.caixa (id, peso) values (:id, :peso)"),
                  {{QStringLiteral("id"), ParamType::Float, rt::Variant(id)},
                   {QStringLiteral("peso"), ParamType::Float, rt::Variant(peso)}});
    }
    static qint64 proximo(Connection& c) {
        return c.execute(QStringLiteral("select kavro_pcp.sq_caixa.nextval from dual"), {}).rows.at(0).at(0).toInt();
    }
    std::shared_ptr<Connection> conn;
};

TEST_F(ServerEngine, UnitCommitsAllAFailedStatementUndoesOnlyItselfLeavingUndoesAll) {
    {
        UnitOfWork u(conn);
        inserir(*conn, 1);
        EXPECT_THROW(inserir(*conn, 1), DatabaseError);  // duplicate key: only this statement is undone
        inserir(*conn, 2);
        u.commit();
    }
    EXPECT_EQ(contar(*conn), 2);
    auto outra = abrir();
    {
        UnitOfWork u(conn);
        inserir(*conn, 3);
        EXPECT_EQ(contar(*outra), 2);  // another workstation does not see the unit before its commit
    }                                  // left without commit
    EXPECT_EQ(contar(*conn), 2);
    inserir(*conn, 3);  // outside a unit every statement commits by itself
    EXPECT_EQ(contar(*outra), 3);
}

// Another workstation's unit holds the row: a bounded wait gives ORA-00054 and changes nothing; an
// unbounded one waits for the other's commit and then runs.
TEST_F(ServerEngine, AnotherUsersRowLockMakesTheStatementWaitOrGiveUp) {
    inserir(*conn, 1);
    auto outro = abrir();
    auto limitada = abrir(300);
    UnitOfWork dele(outro);
    outro->execute(QStringLiteral("update kavro_pcp.caixa set peso = 20 where id = 1"), {});
    QElapsedTimer t;
    t.start();
    try {
        limitada->execute(QStringLiteral("update kavro_pcp.caixa set peso = 30 where id = 1"), {});
        ADD_FAILURE() << "no error";
    } catch (const LockBusyError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("ORA-00054"))) << e.message().toStdString();
    }
    EXPECT_GE(t.elapsed(), 300);
    std::atomic<bool> terminou{false};
    std::thread trabalhador([&] {
        UnitOfWork u(conn);
        conn->execute(QStringLiteral("update kavro_pcp.caixa set peso = peso + 1 where id = 1"), {});
        u.commit();
        terminou = true;
    });
    QThread::msleep(1200);
    EXPECT_FALSE(terminou.load());
    dele.commit();
    trabalhador.join();
    EXPECT_EQ(
        conn->execute(QStringLiteral("select peso from kavro_pcp.caixa where id = 1"), {}).rows.at(0).at(0).toFloat(),
        21.0);
}

TEST_F(ServerEngine, TwoWorkstationsDrawingAtOnceNeverGetTheSameValue) {
    auto a = abrir(), b = abrir();
    std::mutex m;
    QSet<qint64> vistos;
    int repetidos = 0;
    auto tirar = [&](Connection& c) {
        for (int i = 0; i < 200; ++i) {
            const qint64 v = proximo(c);
            std::lock_guard<std::mutex> g(m);
            if (vistos.contains(v)) ++repetidos;
            vistos.insert(v);
        }
    };
    std::thread ta([&] { tirar(*a); }), tb([&] { tirar(*b); });
    ta.join();
    tb.join();
    EXPECT_EQ(repetidos, 0);
    EXPECT_EQ(vistos.size(), 400);
}

// The setting that names the server may carry a password: it is never shown.
TEST(ServerSetting, NamesAServerAndHidesItsPassword) {
    EXPECT_TRUE(PostgresEngine::isServerLocation(QStringLiteral("host=10.0.0.5 port=5432 dbname=planta")));
    EXPECT_TRUE(PostgresEngine::isServerLocation(QStringLiteral("postgresql://kavro@srv/planta")));
    EXPECT_FALSE(PostgresEngine::isServerLocation(QStringLiteral("/var/lib/kavro/planta.db")));
    EXPECT_EQ(PostgresEngine::redacted(QStringLiteral("host=srv dbname=planta password='s3 cr\\'et' user=kavro")),
              QStringLiteral("host=srv dbname=planta password=******** user=kavro"));
    EXPECT_EQ(PostgresEngine::redacted(
                  QStringLiteral("postgresql://kavro:s3cret@srv:5432/planta?sslmode=require&password=x")),
              QStringLiteral("postgresql://kavro:********@srv:5432/planta?sslmode=require&password=********"));
    try {
        PostgresEngine e(QStringLiteral("host=127.0.0.1 port=1 dbname=planta password=s3cret"),
                         QStringLiteral("kavro"));
        ADD_FAILURE() << "connected";
    } catch (const DatabaseError& err) {
        EXPECT_TRUE(err.message().startsWith(QStringLiteral("ORA-12541"))) << err.message().toStdString();
        EXPECT_FALSE(err.message().contains(QStringLiteral("s3cret"))) << err.message().toStdString();
    }
}

// A server database without the plant's schema is refused with a message that says so, and left as it was.
TEST_F(ServerEngine, PlantOpenRefusesAServerDatabaseWithoutThePlant) {
    try {
        plantdb::open(banco(), QStringLiteral("kavro"), plantdb::OpenMode::ExistingOnly);
        ADD_FAILURE() << "opened";
    } catch (const DatabaseError& err) {
        EXPECT_TRUE(err.message().contains(QStringLiteral("não tem o esquema da planta")))
            << err.message().toStdString();
    }
}

// Two workstations read the same pre-label at the same moment, many times over. Each box is the module's
// unit of work: is the pre-label already in the log with a box lot? if not, the box lot and the success
// row, otherwise the ERROR_0005 row. Exactly one lot and one refusal each time.
TEST_F(ServerEngine, SamePreLabelOnTwoLinesAtOnceGivesOneLotAndOneRefusal) {
    auto& pg = static_cast<PostgresEngine&>(conn->engine());
    pg.executeNative(
        QStringLiteral("DROP TABLE IF EXISTS kavro_pcp__producao_automatica, kavro_pcp__lote_entrada; "
                       "CREATE TABLE kavro_pcp__lote_entrada (id_lote_entrada NUMERIC PRIMARY KEY, id_pre_etiqueta "
                       "NUMERIC, id_linha_producao NUMERIC); "
                       "CREATE TABLE kavro_pcp__producao_automatica (id_producao_automatica NUMERIC PRIMARY KEY, "
                       "id_pre_etiqueta NUMERIC, "
                       "  id_lote_entrada NUMERIC, id_linha_producao NUMERIC, mensagem_erro VARCHAR(200))"));
    constexpr int kVezes = 60;
    std::atomic<int> prontos{0};
    std::atomic<int> rodada{0};
    auto estacao = [&](int linha) {
        auto c = abrir();
        for (int i = 1; i <= kVezes; ++i) {
            // both lines take the same pre-label at once
            ++prontos;
            while (prontos.load() < 2 * i) std::this_thread::yield();
            const rt::Variant pre(qint64(1000 + i));
            UnitOfWork u(c);
            const bool usada =
                !c->execute(
                      QStringLiteral(" select id_lote_entrada from kavro_pcp.producao_automatica"
                                     "  where id_pre_etiqueta = :id_pre_etiqueta and id_lote_entrada is not null"),
                      {{QStringLiteral("id_pre_etiqueta"), ParamType::Float, pre}})
                     .rows.isEmpty();
            const QVector<BoundParam> p{{QStringLiteral("pre"), ParamType::Float, pre},
                                        {QStringLiteral("linha"), ParamType::Float, rt::Variant(qint64(linha))}};
            if (!usada) {
                c->execute(
                    QStringLiteral(
                        "insert into kavro_pcp.lote_entrada (id_lote_entrada, id_pre_etiqueta, id_linha_producao) "
                        "values (kavro_pcp.sq_caixa.nextval, :pre, :linha)"),
                    p);
                c->execute(
                    QStringLiteral(
                        "insert into kavro_pcp.producao_automatica (id_producao_automatica, id_pre_etiqueta, "
                        "id_lote_entrada, id_linha_producao, mensagem_erro) values (kavro_pcp.sq_caixa.nextval, :pre, "
                        "kavro_pcp.sq_caixa.currval - 1, :linha, 'Gerado Lote Entrada')"),
                    p);
            } else {
                c->execute(QStringLiteral(
                               "insert into kavro_pcp.producao_automatica (id_producao_automatica, id_pre_etiqueta, "
                               "id_linha_producao, mensagem_erro) values (kavro_pcp.sq_caixa.nextval, :pre, :linha, "
                               "'ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)')"),
                           p);
            }
            u.commit();
            ++rodada;
        }
    };
    std::thread l1([&] { estacao(1); }), l2([&] { estacao(2); });
    l1.join();
    l2.join();
    const auto rs = conn->execute(
        QStringLiteral(
            "select pe, lotes, recusas from (select le.id_pre_etiqueta pe, count(*) lotes from kavro_pcp.lote_entrada "
            "le "
            "group by le.id_pre_etiqueta) a join (select id_pre_etiqueta, sum(decode(substr(mensagem_erro, 1, 10), "
            "'ERROR_0005', 1, 0)) recusas "
            "from kavro_pcp.producao_automatica group by id_pre_etiqueta) b on b.id_pre_etiqueta = a.pe order by pe"),
        {});
    ASSERT_EQ(rs.rows.size(), kVezes);
    for (const auto& r : rs.rows) {
        EXPECT_EQ(r[1].toInt(), 1) << "pre-label " << r[0].toInt();
        EXPECT_EQ(r[2].toInt(), 1) << "pre-label " << r[0].toInt();
    }
}

// Runs last: the server stops in the middle of a unit of work and starts again. The unit's commit reports
// the lost connection in the server's words, nothing of it was written, and the same connection works
// again once the server is back.
TEST_F(ServerEngine, ServerRestartLosesTheOpenUnitAndTheConnectionComesBack) {
    inserir(*conn, 1);
    auto& servidor = kvtest::ServidorPg::instancia();
    {
        UnitOfWork u(conn);
        inserir(*conn, 2);
        ASSERT_EQ(servidor.script(QStringLiteral("stop")), QString());
        try {
            inserir(*conn, 3);
            u.commit();
            ADD_FAILURE() << "no error";
        } catch (const DatabaseError& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("ORA-03113"))) << e.message().toStdString();
        }
    }
    // while the server is down a statement fails with the server's words
    try {
        contar(*conn);
        ADD_FAILURE() << "no error";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("ORA-03114")) ||
                    e.message().startsWith(QStringLiteral("ORA-03113")))
            << e.message().toStdString();
    }
    ASSERT_EQ(servidor.script(QStringLiteral("start")), QString());
    EXPECT_EQ(contar(*conn), 1);
    inserir(*conn, 2);
    EXPECT_EQ(contar(*conn), 2);
}

// The server restarted while the connection was idle, between two units of work: with a fast stop (the
// server says goodbye) and with its main process killed (its sessions end without a word). The next
// statement and the next unit run on a new connection at once; a plant's line goes on with its next box.
TEST_F(ServerEngine, ServerRestartedBetweenUnitsTheNextStatementAndUnitRunOnANewConnection) {
    auto& servidor = kvtest::ServidorPg::instancia();
    const auto iniciar = [&] { return servidor.script(QStringLiteral("start")); };
    struct Caso {
        const char* nome;
        std::function<bool()> parar;
    };
    const Caso casos[] = {
        {"fast stop", [&] { return servidor.script(QStringLiteral("stop")).isEmpty(); }},
        {"main process killed", [&] { return servidor.matar(); }},
    };
    qint64 id = 100;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const qint64 antes = contar(*conn);
        ASSERT_TRUE(c.parar());
        QThread::msleep(300);
        ASSERT_EQ(iniciar(), QString());
        // a statement outside a unit
        EXPECT_NO_THROW(EXPECT_EQ(contar(*conn), antes));
        ASSERT_TRUE(c.parar());
        QThread::msleep(300);
        ASSERT_EQ(iniciar(), QString());
        // a unit of work
        try {
            UnitOfWork u(conn);
            inserir(*conn, ++id);
            u.commit();
        } catch (const DatabaseError& e) {
            ADD_FAILURE() << e.message().toStdString();
        }
        EXPECT_EQ(contar(*conn), antes + 1);
    }
}

}  // namespace
