// The command-line tool, run as the built program on a temporary database.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include "../database/arquivo_alheio.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Runs the built command-line tool as a separate process and checks its exit code, standard output
// and standard error. Each plantdbTool call starts a new process and returns a ToolRun, so state
// passes from one call to the next only through files on disk, and the commands of a test must
// keep their order. The Tool fixture supplies a temporary directory and a database path in it; the
// database itself exists only once a test has run create. A code of -1 marks a run with no normal
// exit, distinct from success (0) and from a refusal (1).
struct ToolRun {
    int code = -1;
    QString out, err;
};

// The arguments go to the program as a list, with no shell between, so a whole SQL statement with
// spaces and quotes arrives as one argument.
ToolRun plantdbTool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(PLANTDB_TOOL), args);
    ToolRun r;
    // The wait is limited to 60 seconds so that a hung tool cannot block the suite. It also fails
    // when the program could not be started, so "timeout" in err covers that case too.
    if (!p.waitForFinished(60000)) {
        p.kill();
        r.err = QStringLiteral("timeout");
        return r;
    }
    // exitCode() means something only after a normal exit. A crash becomes -1, so a test that
    // expects a refusal with code 1 does not pass on a crash.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

class Tool : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no command is tried on a
        // path in a directory that was not created.
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath(QStringLiteral("planta.db"));
    }
    // Removed with its contents when the fixture object is destroyed. Each test has its own
    // object, so no test sees another's database.
    QTemporaryDir dir;
    QString file;
};

}  // namespace

TEST_F(Tool, CreateShowAndQuery) {
    // The workstation is given in lower case and expected back as EST01, which pins the conversion
    // to upper case.
    ToolRun r = plantdbTool({QStringLiteral("create"), file, QStringLiteral("--demo"), QStringLiteral("--workstation"),
                             QStringLiteral("est01")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("EST01")));

    r = plantdbTool({QStringLiteral("show"), file});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    for (const char* expected :
         {"FRIGORÍFICO DEMONSTRAÇÃO LTDA", "LINHA 2 - EMBALAGEM AUTOMÁTICA TARVO", "PICANHA BOVINA RESFRIADA",
          "DESOSSA - PRODUÇÃO DO DIA", "ETIQUETA DE ERRO - ZPL", "EST01", "Relógio do servidor"})
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(expected))) << expected;

    // The value of :p is passed as name=value with a decimal comma, so "20,6" must be read as
    // 20.6. The comparison then keeps two products, 45678 among them, and leaves 12345 out.
    r = plantdbTool(
        {QStringLiteral("sql"), file,
         QStringLiteral("select codigo_produto, peso_bruto from kavro_ven.produto where peso_bruto > :p order by 1"),
         QStringLiteral("p=20,6")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("45678")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("(2 linhas)")));
    EXPECT_FALSE(r.out.contains(QStringLiteral("12345")));

    r = plantdbTool(
        {QStringLiteral("sql"), file,
         QStringLiteral("update kavro_pcp.linha_producao set timeout_pesagem = :t where id_linha_producao = 1"),
         QStringLiteral("t=4000")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("1 linha afetada")));
}

TEST_F(Tool, ScriptRunsUntilTheFirstError) {
    ASSERT_EQ(plantdbTool({QStringLiteral("create"), file}).code, 0);
    const QString script = dir.filePath(QStringLiteral("carga.sql"));
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The script mixes the ways a command can end. The comment line is not counted; command 1 ends
    // at its semicolon, 2 at the lone slash, 3 is the whole BEGIN block despite its inner
    // semicolon, 4 is the select and 5 is the duplicate key, hence "comando 5" below.
    f.write(
        "-- empresas\n"
        "insert into kavro_fis.empresa (codigo_empresa, razao_social) values (5, 'CINCO');\n"
        "insert into kavro_fis.empresa (codigo_empresa, razao_social)\n"
        "  values (6, 'SEIS')\n"
        "/\n"
        "BEGIN\n"
        "  UPDATE kavro_fis.empresa SET sif = 10 WHERE codigo_empresa = 5;\n"
        "END;\n"
        "select count(*) total from kavro_fis.empresa;\n"
        "insert into kavro_fis.empresa (codigo_empresa, razao_social) values (5, 'DUPLICADA');\n"
        "insert into kavro_fis.empresa (codigo_empresa, razao_social) values (7, 'NUNCA');\n");
    // Closing flushes the buffered text to disk before the other process reads it.
    f.close();
    const ToolRun r = plantdbTool({QStringLiteral("script"), file, script});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("comando 5"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("ORA-00001"))) << r.err.toStdString();
    // A new process reads the result back: companies 5 and 6 stay although command 5 failed, sif
    // 10 shows that the block ran, and company 7 is absent because nothing runs after the error.
    const ToolRun q = plantdbTool(
        {QStringLiteral("sql"), file, QStringLiteral("select codigo_empresa, sif from kavro_fis.empresa order by 1")});
    EXPECT_TRUE(q.out.contains(QStringLiteral("(2 linhas)"))) << q.out.toStdString();
    EXPECT_TRUE(q.out.contains(QStringLiteral("10")));
}

TEST_F(Tool, ClockMovesAndResets) {
    ASSERT_EQ(plantdbTool({QStringLiteral("create"), file}).code, 0);
    ToolRun r = plantdbTool({QStringLiteral("clock"), file, QStringLiteral("+2,5")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("ajuste: +2,5 h"))) << r.out.toStdString();
    // Moves add up instead of replacing each other: +2.5 followed by -3 leaves -0.5 hours.
    r = plantdbTool({QStringLiteral("clock"), file, QStringLiteral("-3")});
    EXPECT_TRUE(r.out.contains(QStringLiteral("ajuste: -0,5 h"))) << r.out.toStdString();
    r = plantdbTool({QStringLiteral("clock"), file, QStringLiteral("reset")});
    EXPECT_TRUE(r.out.contains(QStringLiteral("ajuste: 0 h"))) << r.out.toStdString();
    r = plantdbTool({QStringLiteral("clock"), file, QStringLiteral("amanhã")});
    EXPECT_EQ(r.code, 1);

    // A move past the dates the server knows is refused and stores nothing: the clock keeps working.
    ASSERT_EQ(plantdbTool({QStringLiteral("clock"), file, QStringLiteral("+2")}).code, 0);
    // 320 nines exceed the largest double, about 1.8e308, while 99999999999 hours, some 11.4
    // million years, still fit in one. Both kinds must end in the same refusal.
    const QString tooLong = QStringLiteral("+") + QString(320, QLatin1Char('9'));
    for (const QString& far : {QStringLiteral("+99999999999"), QStringLiteral("-99999999999"), tooLong}) {
        r = plantdbTool({QStringLiteral("clock"), file, far});
        EXPECT_EQ(r.code, 1) << far.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("recusado"))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("fora dos anos 1 a 9999"))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        // Without a move, clock only reports. The adjustment must still be the +2 stored before
        // the loop, whichever value was refused.
        r = plantdbTool({QStringLiteral("clock"), file});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(QStringLiteral("ajuste: +2 h"))) << r.out.toStdString();
        r = plantdbTool({QStringLiteral("sql"), file, QStringLiteral("select to_char(sysdate, 'YYYY') from dual")});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
    }
}

// A file of another application named by mistake: every command refuses it and leaves it as it was;
// an empty file is only made a plant database by create.
TEST_F(Tool, FileOfAnotherApplicationIsRefusedUntouched) {
    const QString outro = dir.filePath(QStringLiteral("clientes.db"));
    ASSERT_TRUE(kvtest::criarBancoDeOutraAplicacao(outro));
    const QString script = dir.filePath(QStringLiteral("vazio.sql"));
    // The temporary QFile closes at the end of the statement and leaves an empty script. With no
    // command in it to fail, the refusal has to come from the database file.
    QFile(script).open(QIODevice::WriteOnly);
    using kvtest::retrato;
    // Taken once, before any command, so each comparison in the loop is against the initial state.
    const auto antes = retrato(outro);
    const QStringList commands[] = {
        {QStringLiteral("show"), outro},
        {QStringLiteral("sql"), outro, QStringLiteral("select count(*) from dual")},
        {QStringLiteral("script"), outro, script},
        {QStringLiteral("clock"), outro},
        {QStringLiteral("clock"), outro, QStringLiteral("+1")},
        {QStringLiteral("create"), outro},
        {QStringLiteral("create"), outro, QStringLiteral("--demo")},
    };
    for (const QStringList& args : commands) {
        const ToolRun r = plantdbTool(args);
        EXPECT_EQ(r.code, 1) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(r.err.contains(
            QStringLiteral("não é um banco de dados da planta: contém tabelas de outra aplicação (clientes)")))
            << r.err.toStdString();
        EXPECT_TRUE(retrato(outro) == antes) << args.join(QLatin1Char(' ')).toStdString();
    }

    const QString vazio = dir.filePath(QStringLiteral("vazio.db"));
    QFile(vazio).open(QIODevice::WriteOnly);
    ToolRun r = plantdbTool({QStringLiteral("show"), vazio});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("está vazio"))) << r.err.toStdString();
    // Still zero bytes: the refused show wrote nothing into the file.
    EXPECT_EQ(QFileInfo(vazio).size(), 0);
    r = plantdbTool({QStringLiteral("create"), vazio});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(plantdbTool({QStringLiteral("show"), vazio}).code, 0);
}

TEST_F(Tool, TranslateHelpAndErrors) {
    // translate takes only the statement, with no database file. The dot between schema and table
    // becomes two underscores.
    ToolRun r =
        plantdbTool({QStringLiteral("translate"), QStringLiteral("select nvl(x, 0) from kavro_pcp.lote_entrada")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("kavro_pcp__lote_entrada")));

    r = plantdbTool({QStringLiteral("--help")});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.contains(QStringLiteral("create ARQUIVO")));

    // No database is created in this test, so file does not exist either. The sql and create cases
    // still expect messages about their arguments, not about the file.
    struct Case {
        QStringList args;
        const char* message;
    } cases[] = {
        {{QStringLiteral("show"), dir.filePath(QStringLiteral("nao-existe.db"))}, "não existe"},
        {{QStringLiteral("voar")}, "comando desconhecido"},
        {{QStringLiteral("sql"), file}, "falta o comando"},
        {{QStringLiteral("create"), file, QStringLiteral("--cor")}, "opção desconhecida"},
    };
    for (const auto& c : cases) {
        r = plantdbTool(c.args);
        EXPECT_EQ(r.code, 1) << c.message;
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << r.err.toStdString();
    }
    // SQLite creates a missing file by default when it opens one, so a mistyped name given to show
    // must not leave a new database behind.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("nao-existe.db"))));
}
