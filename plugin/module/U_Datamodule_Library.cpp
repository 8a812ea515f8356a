/*
 * Holds the module's database connection and its translated widget texts.
 * InstallationSettings::load reads the connection data and the role from an INI file, and
 * ConectarPelaInstalacao copies them into Database1 and opens it. Once connected,
 * Database1AfterConnect prepares the session in a fixed order: role, NLS settings, then company.
 * That handler is set in the constructor, so it is in place before a caller can open the
 * connection.
 */
#include "U_Datamodule_Library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <database/query.h>
#include <runtime/installation.h>
#include <runtime/numbers.h>

namespace kv {

TDataModule_Library* DataModule_Library = nullptr;

namespace {

// Parameters of Database1 as designed; used only when the module connects by itself.
const char* const kDesignParams[] = {
    "SERVER NAME=",
    "NET PROTOCOL=TNS",
    "OPEN MODE=READ/WRITE",
    "SCHEMA CACHE SIZE=8",
    "LANGDRIVER=BLLT1PT0",
    "SQLQRYMODE=SERVER",
    "SQLPASSTHRU MODE=SHARED AUTOCOMMIT",
    "SCHEMA CACHE TIME=-1",
    "MAX ROWS=-1",
    "BATCH COUNT=200",
    "ENABLE SCHEMA CACHE=FALSE",
    "SCHEMA CACHE DIR=",
    "ENABLE BCD=FALSE",
    "ENABLE INTEGERS=FALSE",
    "LIST SYNONYMS=NONE",
    "ROWSET SIZE=20",
    "BLOBS TO CACHE=6144",
    "BLOB SIZE=8192",
    "USER NAME=",
    "PASSWORD=",
    "DEFAULT COMPANY=1",
};

// Without an application object the folder comes from the running executable: the link
// /proc/self/exe is resolved and its last part dropped, so /opt/x/bin/app gives /opt/x/bin.
QString programFolder() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2);
}

// Names are matched without regard to case and replaced in place, so repeated connections do not
// pile up entries. ENGINE is not among the designed parameters: the first call appends it and
// later ones replace it.
void setParam(QStringList& params, const QString& name, const QString& value) {
    for (auto& line : params) {
        if (line.section(u'=', 0, 0).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            line = name + u'=' + value;
            return;
        }
    }
    params << name + u'=' + value;
}

}  // namespace

InstallationSettings InstallationSettings::load(const QString& iniPath) {
    if (iniPath.isEmpty() || !QFileInfo::exists(iniPath))
        throw rt::Error(QStringLiteral("Arquivo de configuração da instalação não encontrado: %1").arg(iniPath));
    QSettings ini(iniPath, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        throw rt::Error(QStringLiteral("Arquivo de configuração da instalação ilegível: %1").arg(iniPath));
    InstallationSettings s;
    s.engine = ini.value(QStringLiteral("Database/Engine"), s.engine).toString().trimmed();
    s.server = ini.value(QStringLiteral("Database/Server")).toString().trimmed();
    s.login = ini.value(QStringLiteral("Database/Login")).toString().trimmed();
    // Unlike the other values, the database password is not trimmed, so spaces at its ends are
    // kept.
    s.password = ini.value(QStringLiteral("Database/Password")).toString();
    s.roleName = ini.value(QStringLiteral("Role/Name"), s.roleName).toString().trimmed();
    s.rolePassword = ini.value(QStringLiteral("Role/Password")).toString().trimmed();
    if (s.server.isEmpty())
        throw rt::Error(QStringLiteral("Arquivo de configuração da instalação sem o servidor do banco de dados "
                                       "([Database] Server): %1")
                            .arg(iniPath));
    // The default passed to value() applies only to a missing key; a key that is present but blank
    // arrives here as an empty name.
    if (s.roleName.isEmpty()) s.roleName = QStringLiteral("KAVRO_USER");
    return s;
}

QStringList InstallationSettings::searchPaths() { return rt::installationSettingsPaths(programFolder()); }

QString InstallationSettings::defaultPath() {
    const QString found = rt::findInstallationSettings(programFolder());
    // When no file is found the last place searched is returned, so that load can name a concrete
    // path in its error.
    return found.isEmpty() ? searchPaths().last() : found;
}

TDataModule_Library::TDataModule_Library(const QString& programDir)
    : programDir_(programDir.isEmpty() ? programFolder() : programDir) {
    siLangDispatcher_Main = new TsiLangDispatcher(
        {QStringLiteral("Portuguese"), QStringLiteral("Spanish"), QStringLiteral("English")}, this);
    cxLocalizer = new TcxLocalizer(this);
    for (const char* p : kDesignParams) Database1.params() << QString::fromLatin1(p);
    Database1.afterConnect = [this](db::Database& sender) { Database1AfterConnect(sender); };
    DataModuleCreate();
}

TDataModule_Library::~TDataModule_Library() {
    // The global pointer is cleared only if it still refers to this object's localizer, so one
    // registered later by other code is left alone. The kv:: is needed because the member hides
    // the function of the same name.
    if (kv::cxLocalizer() == cxLocalizer) setCxLocalizer(nullptr);
    // The handler captures this, so it is dropped before the object goes.
    Database1.afterConnect = nullptr;
    try {
        Database1.close();  // detaches from the host's connection; never closes it
    } catch (...) {
    }
}

QString TDataModule_Library::translationFilePath() const {
    return QDir(programDir_).filePath(translationFileName());
}

void TDataModule_Library::DataModuleCreate() {
    setCxLocalizer(cxLocalizer);
    // Without a translation file the widgets keep their built-in texts.
    if (!cxLocalizer->loadFromFile(translationFilePath())) return;
    cxLocalizer->setLanguageIndex(1);
    cxLocalizer->setActive(true);
}

void TDataModule_Library::Database1AfterConnect(db::Database& Sender) {
    db::Query q(QStringLiteral("Data_Base"));
    // An installation without an application role (no role password configured) has nothing to enable.
    if (!rolePassword_.isEmpty()) {
        static const QRegularExpression name(QStringLiteral("^[A-Za-z][A-Za-z0-9_$#]*$"));
        static const QRegularExpression secret(QStringLiteral("^[A-Za-z0-9_$#]+$"));
        // SET ROLE takes no bind variables, so both values are joined into the statement text. A
        // space, quote or semicolon is therefore refused first. KAVRO_USER passes as a name, 1ROLE
        // does not, since a name must start with a letter.
        if (!name.match(roleName_).hasMatch() || !secret.match(rolePassword_).hasMatch())
            throw rt::Error(QStringLiteral("Configuração da instalação inválida: nome ou senha do papel da aplicação "
                                           "com caracteres não permitidos."));
        q.setSql(QStringLiteral("SET ROLE ") + roleName_ + QStringLiteral(" IDENTIFIED BY ") + rolePassword_);
        try {
            q.execSQL();
        } catch (const rt::Error& e) {
            // The server may echo the statement: keep the password out of the message.
            QString msg = e.message();
            msg.replace(rolePassword_, QStringLiteral("********"));
            throw db::DatabaseError(msg);
        }
    }
    q.setSql(QStringLiteral("BEGIN KAVRO.SET_NLS_PARAMETERS; END;"));
    q.execSQL();
    double empresa = 1;
    // Text that is not a number falls back to company 1, whatever the failed conversion left in
    // empresa.
    if (!rt::tryStrToFloat(Sender.paramValue(QStringLiteral("DEFAULT COMPANY")), empresa)) empresa = 1;
    q.setSql(QStringLiteral("BEGIN KAVRO.PKG_KAVRO.SET_EMPRESA(:empresa); END;"));
    q.paramByName(QStringLiteral("empresa")).setAsFloat(empresa);
    q.execSQL();
}

// Changes the company for the current session only: DEFAULT COMPANY stays as it was, so a new
// connection goes back to that value through Database1AfterConnect.
void TDataModule_Library::SetEmpresa(double codigo_empresa) {
    db::Query q(QStringLiteral("Data_Base"));
    q.setSql(QStringLiteral("BEGIN KAVRO.PKG_KAVRO.SET_EMPRESA(:empresa); END;"));
    q.paramByName(QStringLiteral("empresa")).setAsFloat(codigo_empresa);
    q.execSQL();
}

void TDataModule_Library::ConectarPelaInstalacao(const InstallationSettings& settings) {
    Database1.close();
    auto& params = Database1.params();
    setParam(params, QStringLiteral("ENGINE"), settings.engine);
    setParam(params, QStringLiteral("SERVER NAME"), settings.server);
    setParam(params, QStringLiteral("USER NAME"), settings.login);
    setParam(params, QStringLiteral("PASSWORD"), settings.password);
    // The role must be stored before open(), because Database1AfterConnect reads both fields as
    // soon as the connection is made.
    roleName_ = settings.roleName;
    rolePassword_ = settings.rolePassword;
    Database1.open();
}

}  // namespace kv
