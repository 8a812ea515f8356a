// The data module: the widgets' translation file, and the statements of a connection the module opens
// by itself from installation settings.
#include "autocloser.h"
#include "module_fixture.h"

#include <module/application.h>
#include <module/localizer.h>
#include <window/DateEdit.h>
#include <window/GridView.h>
#include <window/U_ProducaoAutomatizada.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>

using namespace kvtest;

namespace {

// --- translation file ------------------------------------------------------------------------------

class Translation : public ::testing::Test {
protected:
    // A fresh directory per test: no translation file exists until the test puts one there.
    QTemporaryDir dir;
    std::unique_ptr<kv::TDataModule_Library> module;

    void SetUp() override { kv::Application().ensureHandle(); }
    // The module goes before the application handle, the reverse of the order in which they were
    // made.
    void TearDown() override {
        module.reset();
        kv::Application().releaseHandle();
    }
    // Tests put the file in place before calling this, as the localizer's state is checked right
    // after construction.
    void create() { module = std::make_unique<kv::TDataModule_Library>(dir.path()); }
    // A failed ASSERT here leaves this helper but not the calling test, which then goes on without
    // the file.
    void write(const QString& text) {
        QFile f(dir.filePath(QStringLiteral("traducaodevexpress.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    struct Texts {
        QString noData, today, clear, caption;
        QStringList buttons;
    };
    // Reads the texts from real widgets and a real message box, so a translation has to reach the
    // screen to pass. The closer must exist before the box opens: the call blocks until the
    // closer's 10 ms poll finds the modal window, records it and closes it.
    Texts widgetTexts() {
        Texts t;
        kv::TcxGridView grid;
        t.noData = grid.noDataText();
        kv::TcxDateEdit date;
        t.today = date.todayButton()->text();
        t.clear = date.clearButton()->text();
        AutoCloser closer;
        kv::Application().messageBox(QMessageBox::Question, QString(), QStringLiteral("?"),
                                     QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(closer.shown().size(), 1);
        if (!closer.shown().isEmpty()) {
            t.caption = closer.shown()[0].title;
            t.buttons = closer.shown()[0].buttons;
            // Sorted so that the comparison does not depend on the order in which the box lists
            // its buttons.
            t.buttons.sort();
        }
        return t;
    }
};

TEST_F(Translation, AbsentFileKeepsBuiltInTexts) {
    create();
    EXPECT_FALSE(module->cxLocalizer->active());
    const Texts t = widgetTexts();
    EXPECT_EQ(t.noData, QStringLiteral("<No data to display>"));
    EXPECT_EQ(t.today, QStringLiteral("Today"));
    EXPECT_EQ(t.clear, QStringLiteral("Clear"));
    EXPECT_EQ(t.caption, QStringLiteral("Confirm"));
    EXPECT_EQ(t.buttons, QStringList({QStringLiteral("No"), QStringLiteral("Yes")}));
}

// The index counts from zero, so 1 is the second section of the file. The test copies the example
// under the name the module looks for.
TEST_F(Translation, ShippedExampleSwitchesToItsSecondLanguage) {
    ASSERT_TRUE(QFile::copy(QStringLiteral(KV_TRANSLATION_EXAMPLE), dir.filePath(QStringLiteral("traducaodevexpress.ini"))));
    create();
    EXPECT_TRUE(module->cxLocalizer->active());
    EXPECT_EQ(module->cxLocalizer->languageIndex(), 1);
    const Texts t = widgetTexts();
    EXPECT_EQ(t.noData, QStringLiteral("<Nenhum registro para exibir>"));
    EXPECT_EQ(t.today, QStringLiteral("Hoje"));
    EXPECT_EQ(t.clear, QStringLiteral("Limpar"));
    EXPECT_EQ(t.caption, QStringLiteral("Confirmação"));
    EXPECT_EQ(t.buttons, QStringList({QStringLiteral("Não"), QStringLiteral("Sim")}));
}

// Español is the second section, so its Grid.NoData wins although Deutsch has one too. The key
// matches in lower case and with spaces around the equals sign, and the line without one does no
// harm. DateEdit.Today stands just in the third section, so the button keeps "Today".
TEST_F(Translation, SecondSectionIsUsedAndMissingKeysStayBuiltIn) {
    write(QStringLiteral("; comment\n[Deutsch]\nGrid.NoData=<Keine Daten>\n"
                         "[Español]\ngrid.nodata = <Sin datos>\nthis line is not a key\n"
                         "[Français]\nDateEdit.Today=Aujourd'hui\n"));
    create();
    EXPECT_EQ(module->cxLocalizer->languages(),
              QStringList({QStringLiteral("Deutsch"), QStringLiteral("Español"), QStringLiteral("Français")}));
    const Texts t = widgetTexts();
    EXPECT_EQ(t.noData, QStringLiteral("<Sin datos>"));
    EXPECT_EQ(t.today, QStringLiteral("Today"));
}

// With a single section there is no second one to use, so even a key that is present has no
// effect.
TEST_F(Translation, FileWithOneLanguageLeavesBuiltInTexts) {
    write(QStringLiteral("[Português]\nGrid.NoData=<Nada>\n"));
    create();
    EXPECT_EQ(widgetTexts().noData, QStringLiteral("<No data to display>"));
}

// --- a connection of the module's own -----------------------------------------------------------------

// The embedded engine with a record of what reaches it. It has no application roles: the role statement
// is recorded and accepted as a server with that role would.
QVector<db::Connection::RecordedStatement>& engineLog() {
    // Static because the connection creates its engine itself and a test has no pointer to it. The
    // log outlives a test, so it has to be cleared before statements are counted.
    static QVector<db::Connection::RecordedStatement> log;
    return log;
}

class LoggingEngine : public db::SqliteEngine {
public:
    using db::SqliteEngine::SqliteEngine;
    // Recorded before it runs, so a statement the engine then refuses is in the log as well.
    db::ResultSet execute(const QString& sql, const QVector<db::BoundParam>& params) override {
        engineLog().push_back({sql, params});
        if (sql.startsWith(QStringLiteral("SET ROLE "))) return {};
        return db::SqliteEngine::execute(sql, params);
    }
};

class OwnConnection : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString dbFile, iniFile;

    // The plant is built in a file, since the module later opens a connection of its own, and a
    // private in-memory database would not be visible to it. The log is cleared after the loading,
    // so counts start with the module's own statements.
    void SetUp() override {
        db::Connection::registerEngine(QStringLiteral("sqlite-log"), [](const db::Connection::Params& p) {
            return std::unique_ptr<db::Engine>(new LoggingEngine(p.location, p.user));
        });
        dbFile = dir.filePath(QStringLiteral("planta.db"));
        iniFile = dir.filePath(QStringLiteral("kavro.ini"));
        auto c = plantdb::open(dbFile, QStringLiteral("KAVRO"));
        plantdb::loadDemoData(static_cast<db::SqliteEngine&>(c->engine()), kv::NomeEstacao());
        c->close();
        engineLog().clear();
        kv::IniciarModulo();
    }
    void TearDown() override {
        kv::LibExit();
        // The environment belongs to the whole process; a path left here would point later tests
        // at a deleted directory.
        qunsetenv("KAVRO_SETTINGS");
    }
    // An empty role password leaves the key without a value, and the module then sends no role
    // statement.
    void writeIni(const QString& rolePassword) {
        QFile f(iniFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QTextStream s(&f);
        s << "[Database]\nEngine=sqlite-log\nServer=" << dbFile << "\nLogin=KAVRO\nPassword=segredo-do-login\n";
        s << "[Role]\nName=KAVRO_USER\nPassword=" << rolePassword << "\n";
    }
    // Statement texts without their parameters; tests that need the bound values read engineLog()
    // directly.
    QStringList sqlLog() const {
        QStringList out;
        for (const auto& r : engineLog()) out << r.sql;
        return out;
    }
    kv::TDataModule_Library& dm() { return *kv::DataModule_Library; }
};

TEST_F(OwnConnection, AfterConnectRunsItsThreeStatementsInOrder) {
    writeIni(QStringLiteral("R0SALWCCI0ZG64KTPEAYOYIGKLEPL"));
    dm().ConectarPelaInstalacao(kv::InstallationSettings::load(iniFile));
    EXPECT_EQ(sqlLog(), QStringList({QStringLiteral("SET ROLE KAVRO_USER IDENTIFIED BY R0SALWCCI0ZG64KTPEAYOYIGKLEPL"),
                                     QStringLiteral("BEGIN KAVRO.SET_NLS_PARAMETERS; END;"),
                                     QStringLiteral("BEGIN KAVRO.PKG_KAVRO.SET_EMPRESA(:empresa); END;")}));
    // The counts are asserted before indexing, so a missing statement ends the test instead of
    // reading past the list.
    ASSERT_EQ(engineLog().size(), 3);
    ASSERT_EQ(engineLog()[2].params.size(), 1);
    EXPECT_EQ(engineLog()[2].params[0].type, db::ParamType::Float);
    EXPECT_EQ(engineLog()[2].params[0].value, rt::Variant(1.0));
    EXPECT_EQ(kv::EmpresaAtual(), rt::Variant(1));
}

// "1,5" is read with a decimal comma as 1.5, while "abc" and an empty value fall back to company
// 1. The same module connects again in each round, and each time both statements are expected
// anew.
TEST_F(OwnConnection, DefaultCompanyParameter) {
    writeIni(QString());
    const struct {
        const char* value;
        double bound;
    } cases[] = {{"1,5", 1.5}, {"2", 2}, {"abc", 1}, {"", 1}};
    for (const auto& c : cases) {
        engineLog().clear();
        // Set before connecting, because the company is bound in the statement that runs on
        // connection.
        dm().Database1.setParamsText(QStringLiteral("DEFAULT COMPANY=") + QString::fromLatin1(c.value));
        try {
            dm().ConectarPelaInstalacao(kv::InstallationSettings::load(iniFile));
        } catch (const rt::Error&) {
            // The server may refuse the company; the connection stays open all the same.
        }
        EXPECT_TRUE(dm().Database1.connected());
        ASSERT_EQ(engineLog().size(), 2) << c.value;  // no role configured: nothing to enable
        // value(0) gives a default when no parameter was bound, so that case shows up as a failed
        // comparison and not as a crash.
        EXPECT_EQ(engineLog()[1].params.value(0).value, rt::Variant(c.bound)) << c.value;
    }
}

// The password becomes part of the SET ROLE text, so one with spaces or a semicolon must be
// refused before the first statement, which the empty log shows. The error must not repeat the
// password's text either.
TEST_F(OwnConnection, RolePasswordIsNeverPastedUnchecked) {
    writeIni(QStringLiteral("X IDENTIFIED BY Y; DROP"));
    try {
        dm().ConectarPelaInstalacao(kv::InstallationSettings::load(iniFile));
        FAIL() << "accepted";
    } catch (const rt::Error& e) {
        EXPECT_FALSE(e.message().contains(QStringLiteral("DROP")));
    }
    EXPECT_TRUE(engineLog().isEmpty());
}

TEST_F(OwnConnection, MissingSettingsFileIsAClearError) {
    try {
        kv::InstallationSettings::load(dir.filePath(QStringLiteral("nada.ini")));
        FAIL() << "accepted";
    } catch (const rt::Error& e) {
        // The message has to name the file that was looked for.
        EXPECT_TRUE(e.message().contains(QStringLiteral("nada.ini")));
    }
}

TEST_F(OwnConnection, WindowWithoutHandOverConnectsFromInstallationSettings) {
    writeIni(QString());
    // No DBSync is called in this test, so the window finds no handed-over connection and has to
    // take its settings from this file.
    qputenv("KAVRO_SETTINGS", iniFile.toLocal8Bit());
    // Must exist before the window opens, as it is what closes the window and lets the call
    // return.
    AutoCloser closer;
    kv::Ex_F_ProducaoAutomatizada(true);
    EXPECT_EQ(closer.count(QStringLiteral("TF_ProducaoAutomatizada")), 1);
    EXPECT_TRUE(sqlLog().contains(QStringLiteral("BEGIN KAVRO.SET_NLS_PARAMETERS; END;")));
    for (const QString& s : sqlLog()) EXPECT_FALSE(s.contains(QStringLiteral("segredo-do-login")));
}

// Where the installation's file is found: $KAVRO_SETTINGS alone; else the user's own file before the one
// beside the program, and the plant's /etc/kavro/kavro.ini last (also what is named when none exists).
TEST(InstallationSettingsSearch, UserFileFirstThenBesideTheProgramThenThePlants) {
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    // Kept for the end of the test, because the variable is shared with the rest of the process.
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qunsetenv("KAVRO_SETTINGS");
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    const QString user = config.filePath(QStringLiteral("kavro/kavro.ini"));
    // Follows the /proc link to the real program file, so a program started through a symbolic
    // link is expected to look beside its target.
    const QString beside =
        QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath() + "/kavro.ini";
    EXPECT_EQ(kv::InstallationSettings::searchPaths().join(u'|'),
              QStringList({user, beside, QStringLiteral("/etc/kavro/kavro.ini")}).join(u'|'));
    // Checked just where neither file is installed; otherwise the default would rightly be the one
    // that exists.
    if (!QFileInfo::exists(beside) && !QFileInfo::exists(QStringLiteral("/etc/kavro/kavro.ini")))
        EXPECT_EQ(kv::InstallationSettings::defaultPath(), QStringLiteral("/etc/kavro/kavro.ini"));

    // Once the user's file exists, the default moves from the last path of the list to the first.
    ASSERT_TRUE(QDir().mkpath(config.filePath(QStringLiteral("kavro"))));
    QFile f(user);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Database]\nServer=planta.db\n");
    f.close();
    EXPECT_EQ(kv::InstallationSettings::defaultPath(), user);

    // The variable replaces the whole list, and its path is returned although the test creates no
    // such file.
    qputenv("KAVRO_SETTINGS", "/outro/lugar.ini");
    EXPECT_EQ(kv::InstallationSettings::searchPaths().join(u'|'), QStringLiteral("/outro/lugar.ini"));
    EXPECT_EQ(kv::InstallationSettings::defaultPath(), QStringLiteral("/outro/lugar.ini"));
    qunsetenv("KAVRO_SETTINGS");
    // qgetenv gives an empty array for an unset variable, so an empty value is restored by
    // unsetting it.
    if (oldConfig.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
}

}  // namespace
