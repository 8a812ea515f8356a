// The host program and the real module library: session hand-over rows, loading the library with the
// platform loader, the three exports in the host's order, and the host program run as operators run it.
#include "../module/autocloser.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <hostsession.h>
#include <modulelibrary.h>
#include <plantdb/plantdb.h>
#include <runtime/errors.h>

using kvtest::AutoCloser;

namespace {

int gArgc = 1;
char gArg0[] = "test_host";
char* gArgv[] = {gArg0, nullptr};

class Host : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QCoreApplication::instance()) new QApplication(gArgc, gArgv);  // the host's application
    }
    QTemporaryDir dir;
    QString dbFile;

    void SetUp() override {
        dbFile = dir.filePath(QStringLiteral("planta.db"));
        auto c = plantdb::open(dbFile, QStringLiteral("KAVRO"));
        plantdb::loadDemoData(static_cast<db::SqliteEngine&>(c->engine()), host::HostSession::workstationName());
        c->close();
    }
    host::SessionOptions options(int language = 1) {
        host::SessionOptions o;
        o.database = dbFile;
        o.language = language;
        return o;
    }
    static QVector<QStringList> rows(host::HostSession& s, const QString& where = QStringLiteral("1 = 1")) {
        QVector<QStringList> out;
        const auto rs = s.connection()->execute(
            QStringLiteral("select name, c_value, n_value from kavro.kavro_session where ") + where +
                QStringLiteral(" order by n_value"), {});
        for (const auto& r : rs.rows) out.push_back({r[0].toString(), r[1].toString(), r[2].toString()});
        return out;
    }
};

TEST_F(Host, HandOverRowsCarryTheParametersInOrderAndNoPassword) {
    const QString ini = dir.filePath(QStringLiteral("kavro.ini"));
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QTextStream(&f) << "[Database]\nServer=" << dbFile << "\nLogin=KAVRO\nPassword=segredo-do-login\n[Session]\nCompany=1\n";
    }
    host::HostSession s;
    host::SessionOptions o;
    o.settingsFile = ini;
    o.language = 3;
    s.open(o);
    EXPECT_EQ(s.user(), QStringLiteral("KAVRO"));
    s.writeHandOver();
    s.writeHandOver();  // a second hand-over replaces the first one's rows

    const auto r = rows(s);
    const QStringList expected = s.handOverParameters();
    ASSERT_EQ(r.size(), expected.size());
    for (int i = 0; i < r.size(); ++i) {
        EXPECT_EQ(r[i][0] + u'=' + r[i][1], QStringLiteral("*BDE*") + expected[i]);
        EXPECT_EQ(r[i][2], QString::number(i + 1));
        EXPECT_FALSE(r[i][0].contains(QStringLiteral("PASSWORD")));
        EXPECT_FALSE(r[i][1].contains(QStringLiteral("segredo")));
    }
    EXPECT_TRUE(expected.contains(QStringLiteral("LANGUAGE=3")));
    EXPECT_TRUE(expected.contains(QStringLiteral("DEFAULT COMPANY=1")));
    const auto empresa = s.connection()->execute(QStringLiteral("select kavro.pkg_kavro.get_empresa from dual"), {});
    EXPECT_EQ(empresa.rows.at(0).at(0).toInt(), 1);
}

TEST_F(Host, OpeningAMissingDatabaseFileIsRefused) {
    host::HostSession s;
    auto o = options();
    o.database = dir.filePath(QStringLiteral("nao-existe.db"));
    EXPECT_THROW(s.open(o), rt::Error);
    EXPECT_FALSE(QFile::exists(o.database));
}

TEST_F(Host, RealModuleThroughItsExports) {
    host::HostSession s;
    s.open(options(2));
    s.writeHandOver();
    host::ModuleLibrary m;
    m.load();
    ASSERT_TRUE(m.loaded());

    // An unknown handle: the module's error reaches the host as an exception it can catch.
    int notAConnection = 0;
    try {
        m.dbSync(&notAConnection);
        FAIL() << "accepted";
    } catch (const rt::Error& e) {
        EXPECT_FALSE(e.message().isEmpty());
    }

    m.dbSync(s.handle());
    EXPECT_TRUE(rows(s, QStringLiteral("name like '*BDE*%'")).isEmpty());  // consumed

    {
        AutoCloser closer;
        m.exProducaoAutomatizada(true);
        ASSERT_EQ(closer.shown().size(), 1);
        EXPECT_TRUE(closer.shown()[0].className.endsWith(QLatin1String("TF_ProducaoAutomatizada")));
        EXPECT_TRUE(closer.shown()[0].title.startsWith(QStringLiteral("Produção Automática - ")));
    }
    {
        static_cast<db::SqliteEngine&>(s.connection()->engine()).setClockOffsetDays(-4.0 / 24);
        AutoCloser closer;
        m.exProducaoAutomatizada(true);
        ASSERT_EQ(closer.shown().size(), 1);
        EXPECT_EQ(closer.shown()[0].text, QStringLiteral("Data/hora do servidor é muito diferente do computador local."));
    }
    m.exProducaoAutomatizada(false);  // modeless: no clock check, returns at once
    int open = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        open += QString::fromLatin1(w->metaObject()->className()).endsWith(QLatin1String("TF_ProducaoAutomatizada")) &&
                w->isVisible();
    EXPECT_EQ(open, 1);

    m.libExit();  // also releases the modeless window still open
    m.unload();
    EXPECT_FALSE(m.loaded());
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(QString::fromLatin1(w->metaObject()->className()).startsWith(QLatin1String("kv::")));
    EXPECT_TRUE(s.connection()->isOpen());  // the host's connection outlives the module
}

// --- the host program ---------------------------------------------------------------------------------

struct HostRun {
    int exitCode;
    QString out, err;
};

HostRun runHost(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("kavro-host")), args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

TEST_F(Host, ProgramOpensTheWindowModallyAndClosesCleanly) {
    const HostRun r = runHost({QStringLiteral("--database"), dbFile, QStringLiteral("--modal"),
                           QStringLiteral("--close-after"), QStringLiteral("300")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Fechando: Produção Automática - "))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Janela de produção fechada.")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("LibExit")));
}

TEST_F(Host, ProgramCreatesTheDemoDatabaseByDefault) {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("dados")));
    const HostRun r = runHost({QStringLiteral("--modal"), QStringLiteral("--close-after"), QStringLiteral("300")}, env);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("dados/kavro/producao-automatizada-demo.db"))));
    EXPECT_TRUE(r.out.contains(QStringLiteral("criado com dados de demonstração")));
}

TEST_F(Host, ProgramRefusesBadOptionsWithAMessage) {
    const struct {
        QStringList args;
        const char* message;
    } cases[] = {
        {{QStringLiteral("--database"), QStringLiteral("/nao/existe.db")}, "Banco de dados não encontrado"},
        {{QStringLiteral("--database"), QString(), QStringLiteral("--language"), QStringLiteral("abc")}, "--language"},
    };
    for (auto c : cases) {
        if (c.args.size() > 1 && c.args[1].isEmpty()) c.args[1] = dbFile;
        const HostRun r = runHost(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.message;
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << r.err.toStdString();
    }
}

}  // namespace
