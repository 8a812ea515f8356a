// The host program and the real module library: session hand-over rows, loading the library with the
// platform loader, the three exports in the host's order, and the host program run as operators run it.
#include "../database/arquivo_alheio.h"
#include "../module/autocloser.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <hostsession.h>
#include <modulelibrary.h>
#include <plantdb/plantdb.h>
#include <runreport.h>
#include <runtime/errors.h>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTextStream>

using kvtest::AutoCloser;

namespace {

// QApplication takes argc by reference and goes on using argv, so both need static storage that
// outlives it. The program name is a char array because argv is not const.
int gArgc = 1;
char gArg0[] = "test_host";
char* gArgv[] = {gArg0, nullptr};

// Each test gets its own temporary folder with a freshly loaded demo plant, so a test may change
// settings, clocks or rows without disturbing the next one.
class Host : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Qt allows one application object per process, so an existing one is kept. It has to be a
        // QApplication because the module's windows are widgets, and it is never deleted, so it
        // serves the suite to the end.
        if (!QCoreApplication::instance()) new QApplication(gArgc, gArgv);  // the host's application
    }
    QTemporaryDir dir;
    QString dbFile;

    // The demo data is loaded under the name HostSession itself gives the workstation. The
    // connection is closed before the test body, so the session or the host process opens the file
    // without the fixture still holding it.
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
    // Reads the hand-over table through the session's own connection. Ordering by n_value makes
    // index i the parameter numbered i + 1. The condition is pasted into the SQL text, so pass
    // literals written in the test, as the callers here do.
    static QVector<QStringList> rows(host::HostSession& s, const QString& where = QStringLiteral("1 = 1")) {
        QVector<QStringList> out;
        const auto rs =
            s.connection()->execute(QStringLiteral("select name, c_value, n_value from kavro.kavro_session where ") +
                                        where + QStringLiteral(" order by n_value"),
                                    {});
        for (const auto& r : rs.rows) out.push_back({r[0].toString(), r[1].toString(), r[2].toString()});
        return out;
    }
};

// Database, login and company come from the settings file and the language from the options; both
// sources must end up in the same list of parameters.
TEST_F(Host, HandOverRowsCarryTheParametersInOrderAndNoPassword) {
    const QString ini = dir.filePath(QStringLiteral("kavro.ini"));
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The temporary QTextStream flushes when this statement ends, and the file closes with the
        // enclosing block, so the settings are complete on disk before the session reads them.
        QTextStream(&f) << "[Database]\nServer=" << dbFile
                        << "\nLogin=KAVRO\nPassword=segredo-do-login\n[Session]\nCompany=1\n";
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
    // This has to stop the test on a mismatch, since the loop indexes both lists with one counter.
    // Rows left over from the first hand-over would show up here as a larger count.
    ASSERT_EQ(r.size(), expected.size());
    for (int i = 0; i < r.size(); ++i) {
        // Name and value are stored apart, with the prefix on the name: LANGUAGE=3 is the row
        // named *BDE*LANGUAGE with value 3. Joining them again with an equals sign gives back the
        // parameter.
        EXPECT_EQ(r[i][0] + u'=' + r[i][1], QStringLiteral("*BDE*") + expected[i]);
        EXPECT_EQ(r[i][2], QString::number(i + 1));
        // The password is looked for twice, by its key in the names and by its text in the values,
        // so storing it under another key would be noticed too.
        EXPECT_FALSE(r[i][0].contains(QStringLiteral("PASSWORD")));
        EXPECT_FALSE(r[i][1].contains(QStringLiteral("segredo")));
    }
    EXPECT_TRUE(expected.contains(QStringLiteral("LANGUAGE=3")));
    EXPECT_TRUE(expected.contains(QStringLiteral("DEFAULT COMPANY=1")));
    // The company must also have reached the database session: the package function answers with
    // the 1 given under [Session] in the settings file.
    const auto empresa = s.connection()->execute(QStringLiteral("select kavro.pkg_kavro.get_empresa from dual"), {});
    EXPECT_EQ(empresa.rows.at(0).at(0).toInt(), 1);
}

// SQLite creates a missing file when it opens one by default, so a mistyped path could turn into a
// new, empty database. Hence the second check, that the refusal leaves no file behind.
TEST_F(Host, OpeningAMissingDatabaseFileIsRefused) {
    host::HostSession s;
    auto o = options();
    o.database = dir.filePath(QStringLiteral("nao-existe.db"));
    EXPECT_THROW(s.open(o), rt::Error);
    EXPECT_FALSE(QFile::exists(o.database));
}

// Follows the order the host depends on: write the hand-over rows, load the library, synchronise
// the connection, open the window, call libExit, unload. The steps share one session and one
// library, so each starts from the state the step before it left.
TEST_F(Host, RealModuleThroughItsExports) {
    host::HostSession s;
    s.open(options(2));
    s.writeHandOver();
    host::ModuleLibrary m;
    m.load();
    ASSERT_TRUE(m.loaded());

    // An unknown handle: the module's error reaches the host as an exception it can catch.
    int notAConnection = 0;
    // FAIL returns from the test and throws nothing here, so the handler below sees just the
    // module's own error. The refused call comes before the good one, which also shows that the
    // module can still be synchronised after an error.
    try {
        m.dbSync(&notAConnection);
        FAIL() << "accepted";
    } catch (const rt::Error& e) {
        EXPECT_FALSE(e.message().isEmpty());
    }

    m.dbSync(s.handle());
    EXPECT_TRUE(rows(s, QStringLiteral("name like '*BDE*%'")).isEmpty());  // consumed

    {
        // The closer must exist before the modal call, because that call does not return while its
        // window is open. It also records what was shown, which is all that is left to check
        // afterwards.
        AutoCloser closer;
        m.exProducaoAutomatizada(true);
        ASSERT_EQ(closer.shown().size(), 1);
        EXPECT_TRUE(closer.shown()[0].className.endsWith(QLatin1String("TF_ProducaoAutomatizada")));
        EXPECT_TRUE(closer.shown()[0].title.startsWith(QStringLiteral("Produção Automática - ")));
    }
    {
        // The offset is in days, so -4.0 / 24 sets the database clock four hours back. The single
        // window shown is then the warning, which means the production window did not open. The
        // offset stays in force for the rest of the test.
        static_cast<db::SqliteEngine&>(s.connection()->engine()).setClockOffsetDays(-4.0 / 24);
        AutoCloser closer;
        m.exProducaoAutomatizada(true);
        ASSERT_EQ(closer.shown().size(), 1);
        EXPECT_EQ(closer.shown()[0].text,
                  QStringLiteral("Data/hora do servidor é muito diferente do computador local."));
    }
    m.exProducaoAutomatizada(false);  // modeless: no clock check, returns at once
    int open = 0;
    // Class names are compared by their ending because they carry a namespace in front. The two
    // conditions give a bool, so a visible production window adds 1 and any other widget adds 0.
    for (QWidget* w : QApplication::topLevelWidgets())
        open += QString::fromLatin1(w->metaObject()->className()).endsWith(QLatin1String("TF_ProducaoAutomatizada")) &&
                w->isVisible();
    EXPECT_EQ(open, 1);

    // The module's windows must be gone before the library is unloaded: their code lives in it,
    // and a widget left behind would call into memory that is no longer mapped. The loop after the
    // unload looks for such leftovers among the top-level widgets.
    m.libExit();  // also releases the modeless window still open
    m.unload();
    EXPECT_FALSE(m.loaded());
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(QString::fromLatin1(w->metaObject()->className()).startsWith(QLatin1String("kv::")));
    EXPECT_TRUE(s.connection()->isOpen());  // the host's connection outlives the module
}

// --- the host program ---------------------------------------------------------------------------------

struct HostRun {
    // The host's own status, or -1 if it crashed or had to be killed, so such an end cannot pass
    // for the 1 or 2 that the tests below expect of a refusal.
    int exitCode;
    QString out, err;
};

// Starts the host program found beside the test executable and waits up to 60 seconds before
// killing it. Output and errors are kept apart because the tests check which of the two a message
// goes to, and they are decoded as UTF-8 for the accented texts.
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
    // Without a runtime folder Qt would say so, and the offscreen platform comments on the window: the
    // operator reads neither.
    auto env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    // The modal window would wait for an operator; --close-after ends the run without one. The
    // messages checked below follow the way out, from closing the window to LibExit, though their
    // order is not compared.
    const HostRun r = runHost({QStringLiteral("--database"), dbFile, QStringLiteral("--modal"),
                               QStringLiteral("--close-after"), QStringLiteral("300")},
                              env);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("XDG_RUNTIME_DIR"))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("propagateSizeHints"))) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Fechando: Produção Automática - "))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Janela de produção fechada.")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("LibExit")));
}

TEST_F(Host, ProgramCreatesTheDemoDatabaseByDefault) {
    auto env = QProcessEnvironment::systemEnvironment();
    // Without --database the host keeps its demo database under the user's data folder. Pointing
    // that folder into the temporary one makes sure the file has to be created, and keeps the test
    // away from the user's own data.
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
        // the command line's own errors, in the operator's language
        {{QStringLiteral("--bogus")}, "Opção desconhecida: 'bogus'."},
        {{QStringLiteral("--database")}, "Falta o valor depois de '--database'."},
    };
    // Taken by copy, because the arguments may be completed below while the table is const.
    for (auto c : cases) {
        // Applies to the --language case alone: its path is unknown until the fixture has run, and
        // with a good database the language is the one thing wrong. The size test comes first
        // because the last two cases have a single argument.
        if (c.args.size() > 1 && c.args[1].isEmpty()) c.args[1] = dbFile;
        const HostRun r = runHost(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.message;
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << r.err.toStdString();
    }
}

// --erro with --screenshot: the window shown is saved; an accounting error with nothing to list shows no
// window, and the host says so instead of leaving the picture out silently.
TEST_F(Host, ErrorWindowPictureOrWhyThereIsNone) {
    const QString imagem = dir.filePath(QStringLiteral("erro.png"));
    HostRun r = runHost({QStringLiteral("--database"), dbFile, QStringLiteral("--erro"),
                         QStringLiteral("ORA-20001: Lote encerrado."), QStringLiteral("--screenshot"), imagem});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // QImage is null for a missing file as well as for one it cannot decode, so this asks for a
    // readable picture and not just for a file.
    EXPECT_FALSE(QImage(imagem).isNull());

    const QString nenhuma = dir.filePath(QStringLiteral("contabil.png"));
    r = runHost({QStringLiteral("--database"), dbFile, QStringLiteral("--erro"),
                 QStringLiteral("ORA-20001: CTB_ONLINE Falha na contabilização"), QStringLiteral("--screenshot"),
                 nenhuma});
    // Status 2 tells a picture that could not be taken from options that were refused, which end
    // with 1.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("não há inconsistências contábeis a listar"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(nenhuma)) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(nenhuma));
}

// Trying the lookup dialogs: with no display the host types the word, chooses the first row and prints it.
TEST_F(Host, SearchOptionPrintsTheChosenRow) {
    // The order by code matters to the second search: several products may match its word and the
    // first row is chosen, so the expected description belongs to the lowest code among them.
    const QString produtos = QStringLiteral("select codigo_produto, descricao from kavro_ven.produto order by 1");
    const struct {
        QStringList args;
        int exitCode;
        QStringList lines;  // printed after "Resultado"
    } cases[] = {
        {{"--pesquisa", "5", "--palavra", "picanha", produtos}, 0, {"12345"}},  // one row: taken at once
        {{"--pesquisa", "2", "--palavra", "bovina", "--campo-resultado", "2", produtos},
         0,
         {"PICANHA BOVINA RESFRIADA"}},
        {{"--pesquisa", "1", "--palavra", "alc",
          "select codigo_produto, descricao from kavro_ven.produto where upper(descricao) like :WordSearch"},
         0,
         {"23456", "CODIGO_PRODUTO=23456", "DESCRICAO=ALCATRA BOVINA RESFRIADA"}},
        {{"--pesquisa", "5report", "--multipla",
          "select 0 SEL, id_linha_producao, descricao, ativa ATIVO from kavro_pcp.linha_producao order by 2"},
         0,
         {"1", "2"}},  // every active line ticked
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const HostRun r = runHost(QStringList{QStringLiteral("--database"), dbFile} + c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        const qsizetype at = r.out.indexOf(QStringLiteral("Resultado ("));
        // Stops here if the heading is absent: with an index of -1, mid would return the whole
        // output and the comparison below would be about the wrong text.
        ASSERT_GE(at, 0) << r.out.toStdString();
        QStringList lines = r.out.mid(at).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Drops the heading line itself. What remains must equal the expected lines exactly, so
        // anything extra printed after the result fails the case.
        lines.removeFirst();
        EXPECT_EQ(lines, c.lines) << r.out.toStdString();
    }
    const HostRun bad =
        runHost({QStringLiteral("--database"), dbFile, QStringLiteral("--pesquisa"), QStringLiteral("7"), produtos});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(bad.err.contains(QStringLiteral("Pesquisa desconhecida: \"7\""))) << bad.err.toStdString();
    const HostRun semSql =
        runHost({QStringLiteral("--database"), dbFile, QStringLiteral("--pesquisa"), QStringLiteral("5")});
    EXPECT_EQ(semSql.exitCode, 1);
    EXPECT_TRUE(semSql.err.contains(QStringLiteral("--pesquisa pede a instrução SELECT"))) << semSql.err.toStdString();
}

// The shift report without a window: written to PDF, or refused in the system's words before anything
// is written.
TEST_F(Host, ShiftReportToPdfAndItsRefusals) {
    const QString pdf = dir.filePath(QStringLiteral("turno.pdf"));
    // The shift runs from 22:00 to 06:00, across midnight: an end hour earlier than the start is a
    // valid shift and not an error.
    const HostRun ok =
        runHost({QStringLiteral("--database"), dbFile, QStringLiteral("--report"), QStringLiteral("turno"),
                 QStringLiteral("--data"), QStringLiteral("10/03/2026"), QStringLiteral("--linha"), QStringLiteral("1"),
                 QStringLiteral("--de"), QStringLiteral("22:00"), QStringLiteral("--ate"), QStringLiteral("06:00"),
                 QStringLiteral("--pdf"), pdf});
    EXPECT_EQ(ok.exitCode, 0) << ok.err.toStdString();
    EXPECT_TRUE(ok.out.contains(QStringLiteral("Relatório gravado: ") + pdf + QStringLiteral(" (1 página(s))")))
        << ok.out.toStdString();
    EXPECT_TRUE(QFile::exists(pdf));

    const struct {
        QStringList args;
        const char* message;
    } cases[] = {
        {{"--report", "turno"}, "--report turno pede o dia de produção: --data DD/MM/AAAA."},
        {{"--report", "turno", "--data", "31/02/2026"}, "Data inválida: \"31/02/2026\" (use DD/MM/AAAA)."},
        {{"--report", "turno", "--data", "10/03/2026", "--de", "06:00"},
         "Informe as duas horas do turno (de e até) ou nenhuma."},
        {{"--report", "turno", "--data", "10/03/2026", "--de", "06:00", "--ate", "25:00"},
         "Hora final inválida: \"25:00\""},
        {{"--report", "turno", "--data", "10/03/2026", "--linha", "77"}, "Linha de produção 77 não encontrada."},
        {{"--report", "turno", "--data", "10/03/2026", "--linha", "um"}, "Valor inválido para --linha"},
        {{"--report", "erros", "--data", "10/03/2026"}, "--data acompanha --report turno."},
    };
    for (const auto& c : cases) {
        // Every case asks for the same PDF path, which stays free as long as no refusal writes it.
        const QString destino = dir.filePath(QStringLiteral("recusado.pdf"));
        const HostRun r = runHost(QStringList{QStringLiteral("--database"), dbFile} + c.args +
                                  QStringList{QStringLiteral("--pdf"), destino});
        EXPECT_EQ(r.exitCode, 1) << c.message;
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(destino)) << c.message;
    }
}

// A database file named by mistake, or found in place of the demo database, is refused with the reason
// and left as it was; an empty file is not made a plant database by the host.
TEST_F(Host, ProgramRefusesAFileThatIsNotAPlantDatabaseAndLeavesItUntouched) {
    const QString outro = dir.filePath(QStringLiteral("clientes.db"));
    ASSERT_TRUE(kvtest::criarBancoDeOutraAplicacao(outro));
    const QString vazio = dir.filePath(QStringLiteral("vazio.db"));
    // Opening for writing creates the file, and the temporary QFile closes it at the end of the
    // statement, leaving zero bytes.
    QFile(vazio).open(QIODevice::WriteOnly);
    const QString dados = dir.filePath(QStringLiteral("dados"));
    const QString demo = dados + QStringLiteral("/kavro/producao-automatizada-demo.db");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(demo).absolutePath()));
    // The foreign database is put exactly where the host looks for its demo database, so the case
    // without --database meets a file that exists but is not its own.
    ASSERT_TRUE(QFile::copy(outro, demo));
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dados);

    using kvtest::retrato;
    const struct {
        QStringList args;
        QString file;
        const char* message;
    } cases[] = {
        {{QStringLiteral("--database"), outro},
         outro,
         "não é um banco de dados da planta: contém tabelas de outra aplicação (clientes)"},
        {{QStringLiteral("--database"), vazio}, vazio, "não é um banco de dados da planta: está vazio"},
        {{}, demo, "não é um banco de dados da planta: contém tabelas de outra aplicação (clientes)"},
    };
    for (const auto& c : cases) {
        const auto antes = retrato(c.file);
        // The closing options matter if a file is wrongly accepted: the run then ends by itself
        // and fails on its status, instead of holding the test until the time limit.
        const HostRun r = runHost(
            c.args + QStringList{QStringLiteral("--modal"), QStringLiteral("--close-after"), QStringLiteral("300")},
            env);
        EXPECT_EQ(r.exitCode, 1) << c.message;
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.file)) << r.err.toStdString();
        EXPECT_TRUE(retrato(c.file) == antes) << c.file.toStdString();
    }
}

// --- unattended runs ----------------------------------------------------------------------------------

// An automated run that cannot do its job says why and ends with status 1, after closing the window.
TEST_F(Host, AutomatedRunThatCannotRunTheLineFails) {
    // The workstation's devices are paths where nothing answers.
    {
        auto c = plantdb::open(dbFile, QStringLiteral("KAVRO"));
        // Nothing creates this path, so opening it as a port fails. It replaces the ports of the
        // scale, the reader and the scale's items.
        const QString missing = dir.filePath(QStringLiteral("sem-dispositivo"));
        c->execute(QStringLiteral("update kavro_pcp.parametro_balanca set porta = :p, porta_leitor = :p"),
                   {db::BoundParam{QStringLiteral("p"), db::ParamType::String, rt::Variant(missing)}});
        c->execute(QStringLiteral("update kavro_pcp.parametro_balanca_item set porta = :p"),
                   {db::BoundParam{QStringLiteral("p"), db::ParamType::String, rt::Variant(missing)}});
        c->close();
    }
    // The first case fails before the run can start, the second after it has ended by being idle.
    // In the second the stated reason is the two messages to the operator, not the count of zero
    // boxes.
    const struct {
        const char* line;
        QStringList expected;
    } cases[] = {
        {"99",
         {QStringLiteral("Falha: a linha 99 não está na lista da janela; linhas disponíveis: 1 (LINHA 1"),
          QStringLiteral("Janela de produção fechada.")}},
        // The module warns about each port, starts, and no box can ever come.
        {"1",
         {QStringLiteral("Mensagem ao operador: [.:: Advertência ::.] Porta de Comunicação parametrizada"),
          QStringLiteral("Nenhuma caixa há 1 s: fim da execução."),
          QStringLiteral("Resumo: 0 caixa(s); 0 registrada(s) em lote de entrada; 0 recusada(s)"),
          QStringLiteral("Falha: 2 mensagem(ns) ao operador durante a execução")}},
    };
    for (const auto& c : cases) {
        const HostRun r =
            runHost({QStringLiteral("--database"), dbFile, QStringLiteral("--auto-start"), QStringLiteral("--line"),
                     QString::fromLatin1(c.line), QStringLiteral("--stop-after-idle"), QStringLiteral("1")});
        EXPECT_EQ(r.exitCode, 1) << c.line << r.out.toStdString();
        // The error channel carries the general sentence; the reasons are looked for in the normal
        // output, with the rest of the run's log.
        EXPECT_TRUE(r.err.contains(QStringLiteral("a execução automática falhou"))) << r.err.toStdString();
        for (const QString& e : c.expected)
            EXPECT_TRUE(r.out.contains(e)) << c.line << ": " << e.toStdString() << "\n" << r.out.toStdString();
    }
}

TEST(RunReport, SummaryCountsLotsAndRefusalsByCode) {
    QStandardItemModel m(0, 3);
    m.setHorizontalHeaderLabels({QStringLiteral("Registro"), QStringLiteral("Peso Bruto"), QStringLiteral("Mensagem")});
    // The alignment is set on the header of the weight column alone; the table printed below
    // follows it and right-aligns the numbers too.
    m.setHeaderData(1, Qt::Horizontal, int(Qt::AlignRight | Qt::AlignVCenter), Qt::TextAlignmentRole);
    // Seven rows: two lots, four refusals (ERROR_0005 twice, ERROR_0019 and ERROR_9992 once) and
    // one with no message, counted under others. There is no box number column here, so each row
    // counts as a box and ERROR_9992 as a refusal.
    const char* const messages[] = {
        "Gerado Lote Entrada",
        "ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)",
        "Gerado Lote Entrada",
        "ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)",
        "ERROR_0019: Layout de etiqueta com diferença no tamanho de caracteres permitidos.: 0000\r\n",
        "",  // an exception row of the line keeps an empty message
        "ERROR_9992: Erro na impressão da etiqueta testeira",
    };
    for (const char* msg : messages)
        m.appendRow({new QStandardItem(QStringLiteral("15/12/2026 03:37:34")),
                     new QStandardItem(QStringLiteral("12,600")), new QStandardItem(QString::fromUtf8(msg))});

    const host::GridSnapshot g = host::snapshotOf(m);
    const host::RunSummary s = host::summarize(g);
    EXPECT_EQ(s.events, 7);
    EXPECT_EQ(s.lots, 2);
    EXPECT_EQ(s.refused(), 4);
    EXPECT_EQ(s.others, 1);
    EXPECT_EQ(s.refusals.keys(),
              (QStringList{QStringLiteral("ERROR_0005"), QStringLiteral("ERROR_0019"), QStringLiteral("ERROR_9992")}));
    EXPECT_EQ(s.refusals[QStringLiteral("ERROR_0005")].count, 2);

    const QStringList summary = host::formatSummary(s).split(u'\n');
    EXPECT_EQ(summary[0], QStringLiteral("Resumo: 7 caixa(s); 2 registrada(s) em lote de entrada; 4 recusada(s)"));
    // The code is printed once, followed by its count, and is taken off the front of the message
    // text.
    EXPECT_TRUE(summary.contains(
        QStringLiteral("  ERROR_0005    2  Código com etiqueta de caixa gerada (Caixa já utilizada)")));

    // One line per row, the message unpadded and on one line, numbers under their right-aligned header.
    const QStringList table = host::formatEvents(g).split(u'\n', Qt::SkipEmptyParts);
    // The header and seven rows: the row with an empty message keeps its line, because its other
    // columns are filled.
    ASSERT_EQ(table.size(), 8);
    EXPECT_EQ(table[0], QStringLiteral("Registro             Peso Bruto  Mensagem"));
    // Columns are as wide as their longest text and two spaces apart. The weight column is 10 wide
    // from its header, so 12,600, with 6 characters, gets 4 spaces of padding after the 2 of the
    // gap.
    EXPECT_EQ(table[1], QStringLiteral("15/12/2026 03:37:34      12,600  Gerado Lote Entrada"));
    EXPECT_TRUE(table[5].endsWith(QStringLiteral("permitidos.: 0000")));
    // With an empty last column the line ends at the weight, without trailing spaces.
    EXPECT_EQ(table[6], QStringLiteral("15/12/2026 03:37:34      12,600"));
}

// The rows that name one box number are one physical box: a box whose label did not come out (its row, and
// the refusal row of a request that could not be made) and a reprinted box count once.
TEST(RunReport, RowsOfOneBoxNumberAreOneBox) {
    QStandardItemModel m(0, 2);
    m.setHorizontalHeaderLabels({QStringLiteral("Número"), QStringLiteral("Mensagem")});
    // Box 000101 has one lot and two failed prints, and 000102 a lot and a reprint. The last row
    // has no number and stands for a box of its own, so six rows make three boxes.
    const char* const rows[][2] = {
        {"000101", "Gerado Lote Entrada"},
        {"000101", "ERROR_9992: Erro na impressão da etiqueta testeira - Impressora desligada"},
        {"000101", "ERROR_9992: Erro na impressão da etiqueta testeira"},
        {"000102", "Gerado Lote Entrada"},
        {"000102", "Etiqueta reimpressa"},
        {"", "ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)"},
    };
    for (const auto& r : rows)
        m.appendRow({new QStandardItem(QString::fromUtf8(r[0])), new QStandardItem(QString::fromUtf8(r[1]))});
    const host::RunSummary s = host::summarize(host::snapshotOf(m));
    EXPECT_EQ(s.events, 6);
    EXPECT_EQ(s.boxes, 3);
    EXPECT_EQ(s.lots, 2);
    // Just the row without a number is a refusal. The two ERROR_9992 rows belong to a box that was
    // registered, so they make one unlabelled box instead, and lots plus refusals again add up to
    // the three boxes.
    EXPECT_EQ(s.refused(), 1);
    EXPECT_EQ(s.unlabelled, 1);
    EXPECT_EQ(s.reprints, 1);
    const QStringList summary = host::formatSummary(s).split(u'\n');
    EXPECT_EQ(summary[0], QStringLiteral("Resumo: 3 caixa(s); 2 registrada(s) em lote de entrada; 1 recusada(s)"));
    EXPECT_TRUE(summary.contains(QStringLiteral(
        "Caixas registradas sem etiqueta impressa: 1 (ERROR_9992; reimprima pelo número da caixa)")));
    EXPECT_TRUE(summary.contains(QStringLiteral("Etiquetas reimpressas: 1")));
}

}  // namespace
