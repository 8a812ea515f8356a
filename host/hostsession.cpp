/*
 * Turns the host's options into one live database connection that the module can take over. open()
 * settles where the data lives and who the user is, opens the connection, fills a demo database it
 * has just created and ends in prepareSession(), which runs the role, language and company
 * statements on that connection. writeHandOver() then stores the parameter lines as table rows, so
 * it needs an open connection. The location, user, language and company kept by open() are what
 * those lines are built from later.
 */
#include "hostsession.h"

#include <database/postgres/postgresengine.h>
#include <database/sqlite/sqliteengine.h>
#include <plantdb/plantdb.h>
#include <runtime/errors.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

namespace host {

namespace {

// The name goes in without the colon of its placeholder: "empresa" here binds :empresa in the SQL
// text.
db::BoundParam param(const QString& name, db::ParamType type, const rt::Variant& value) {
    db::BoundParam p;
    p.name = name;
    p.type = type;
    p.value = value;
    return p;
}

}  // namespace

// Only builds the path; open() creates the folder when it is missing. The fallback applies when Qt
// knows no per-user data folder.
QString HostSession::defaultDemoDatabase() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dir.isEmpty()) dir = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir(dir).filePath(QStringLiteral("kavro/producao-automatizada-demo.db"));
}

QString HostSession::workstationName() {
    // The same rule as the module's: a usable terminal client name, else the computer's name.
    const QString client = qEnvironmentVariable("ClientName");
    // A client name needs at least four characters and must not be one of the two fixed names,
    // compared with exact case. "ab1" is rejected for its length, while "term-07" is accepted and
    // returned as "TERM-07".
    const bool useComputer = client.trimmed().isEmpty() || client == QStringLiteral("Console") ||
                             client == QStringLiteral("MS Sans Serif") || client.size() < 4 || client.contains(u'?') ||
                             client.contains(QChar(0x00FF));
    if (!useComputer) return client.toUpper();
    // Keeps the part before the first dot and at most 15 characters:
    // "packing-station-03.plant.local" becomes "PACKING-STATION". The cut applies to this branch
    // alone; a client name is returned at full length.
    return QHostInfo::localHostName().section(u'.', 0, 0).toUpper().left(15);
}

// The location is taken from the database option, else from the settings file, else it is the demo
// database. A connection left from an earlier call is closed before anything else is decided.
void HostSession::open(const SessionOptions& options) {
    close();
    QString location = options.database;
    QString user = options.user;
    QString roleName = QStringLiteral("KAVRO_USER");
    QString rolePassword;
    company_ = options.company;
    language_ = options.language;

    // With a database named in the options the file is not read at all, so its login, role and
    // company do not apply either.
    if (location.isEmpty() && !options.settingsFile.isEmpty()) {
        if (!QFileInfo::exists(options.settingsFile))
            throw rt::Error(QStringLiteral("Arquivo de configuração não encontrado: %1").arg(options.settingsFile));
        QSettings ini(options.settingsFile, QSettings::IniFormat);
        const QString engine = ini.value(QStringLiteral("Database/Engine"), QStringLiteral("sqlite")).toString();
        // The engine name is only checked here. The later choices in this method depend on what
        // isServerLocation() says about the location.
        if (engine.compare(QStringLiteral("sqlite"), Qt::CaseInsensitive) != 0 &&
            engine.compare(QStringLiteral("postgres"), Qt::CaseInsensitive) != 0)
            throw rt::Error(QStringLiteral("Motor de banco de dados não suportado por este programa: %1").arg(engine));
        location = ini.value(QStringLiteral("Database/Server")).toString().trimmed();
        if (location.isEmpty())
            throw rt::Error(QStringLiteral("Arquivo de configuração sem o banco de dados ([Database] Server): %1")
                                .arg(options.settingsFile));
        if (user.isEmpty()) user = ini.value(QStringLiteral("Database/Login")).toString().trimmed();
        // The current roleName is passed as the default, so a file without this key keeps
        // KAVRO_USER. Without a password the role statement is skipped altogether.
        roleName = ini.value(QStringLiteral("Role/Name"), roleName).toString().trimmed();
        rolePassword = ini.value(QStringLiteral("Role/Password")).toString().trimmed();
        bool ok = false;
        const int c = ini.value(QStringLiteral("Session/Company")).toInt(&ok);
        // 1 is the default of SessionOptions and counts as no choice. With 7 in the file, an
        // option of 1 gives company 7 and an option of 3 stays 3. A value that is no integer is
        // ignored.
        if (ok && options.company == 1) company_ = c;
    }
    // On a server the session user is the login the server authenticated (a user named here must be it).
    const bool server = db::PostgresEngine::isServerLocation(location);
    // For a server the name may stay empty here; user_ is read from the engine once it is
    // connected.
    if (user.isEmpty() && !server) user = QStringLiteral("KAVRO");

    createdDemo_ = false;
    if (location.isEmpty()) {
        location = defaultDemoDatabase();
        // Must be tested before the connection opens, since opening may create the file and a new
        // database could then not be told from an old one. A demo file that already exists is
        // opened as ExistingOnly.
        if (!QFileInfo::exists(location)) {
            if (!QDir().mkpath(QFileInfo(location).absolutePath()))
                throw rt::Error(QStringLiteral("Não foi possível criar a pasta do banco de demonstração: %1")
                                    .arg(QFileInfo(location).absolutePath()));
            createdDemo_ = true;
        }
    } else if (location != QStringLiteral(":memory:") && !db::PostgresEngine::isServerLocation(location) &&
               !QFileInfo::exists(location)) {
        throw rt::Error(QStringLiteral("Banco de dados não encontrado: %1").arg(location));
    }

    // Only the host's own demo database (and a database in memory) is created here; a file named by the
    // operator or the settings must already be a plant database, and one of another application is left
    // as it is.
    const bool criar = createdDemo_ || location == QStringLiteral(":memory:");
    conn_ = plantdb::open(location, user, criar ? plantdb::OpenMode::CreateIfMissing : plantdb::OpenMode::ExistingOnly,
                          options.lockTimeoutMs);
    // The local variable keeps the full text, which the clean-up below needs as a file name; the
    // member holds the redacted form.
    location_ = db::PostgresEngine::redacted(location);  // shown and handed over: never a password
    user_ = server ? static_cast<db::PostgresEngine&>(conn_->engine()).user() : user;
    if (createdDemo_) {
        try {
            plantdb::loadDemoData(static_cast<db::SqliteEngine&>(conn_->engine()), workstationName());
        } catch (...) {
            // The connection is closed and dropped before its file is removed, so connection()
            // returns null after this failure.
            conn_->close();
            conn_.reset();
            QFile::remove(location);  // a half-filled demo database would be taken as complete next time
            throw;
        }
    }
    prepareSession(roleName, rolePassword);
}

void HostSession::prepareSession(const QString& roleName, const QString& rolePassword) {
    if (!rolePassword.isEmpty()) {
        // Both values become part of the statement text below instead of being bound, so their
        // characters are limited first. "APP_ROLE" passes as a name; "2ROLE" and "APP ROLE" raise
        // the error.
        static const QRegularExpression name(QStringLiteral("^[A-Za-z][A-Za-z0-9_$#]*$"));
        static const QRegularExpression secret(QStringLiteral("^[A-Za-z0-9_$#]+$"));
        if (!name.match(roleName).hasMatch() || !secret.match(rolePassword).hasMatch())
            throw rt::Error(
                QStringLiteral("Configuração inválida: nome ou senha do papel da aplicação com caracteres "
                               "não permitidos."));
        try {
            conn_->execute(QStringLiteral("SET ROLE ") + roleName + QStringLiteral(" IDENTIFIED BY ") + rolePassword,
                           {});
        } catch (const rt::Error& e) {
            QString msg = e.message();
            // An error text may quote the failing statement, password included. It is masked and a
            // new error raised with the masked text only.
            msg.replace(rolePassword, QStringLiteral("********"));
            throw rt::Error(msg);
        }
    }
    conn_->execute(QStringLiteral("BEGIN KAVRO.SET_NLS_PARAMETERS; END;"), {});
    conn_->execute(QStringLiteral("BEGIN KAVRO.PKG_KAVRO.SET_EMPRESA(:empresa); END;"),
                   {param(QStringLiteral("empresa"), db::ParamType::Float, rt::Variant(double(company_)))});
}

// Each line is KEY=value. The order matters, because writeHandOver() numbers the rows by it.
QStringList HostSession::handOverParameters() const {
    // The module works on this very connection: the password is not needed and never written.
    return {
        QStringLiteral("ENGINE=") +
            (db::PostgresEngine::isServerLocation(location_) ? QStringLiteral("postgres") : QStringLiteral("sqlite")),
        QStringLiteral("SERVER NAME=") + db::PostgresEngine::redacted(location_),
        QStringLiteral("USER NAME=") + user_,
        QStringLiteral("SQLPASSTHRU MODE=SHARED AUTOCOMMIT"),
        QStringLiteral("LANGUAGE=") + QString::number(language_),
        QStringLiteral("DEFAULT COMPANY=") + QString::number(company_),
    };
}

void HostSession::writeHandOver() {
    if (!conn_) throw rt::Error(QStringLiteral("Banco de dados não aberto."));
    conn_->locked([&](db::Engine&) {
        // Old rows go first, so handing over twice does not leave a parameter in the table two
        // times.
        conn_->execute(QStringLiteral("delete kavro.kavro_session where name like '*BDE*%'"), {});
        int order = 0;
        for (const QString& line : handOverParameters()) {
            // Splits at the first "=", since a value can hold more of them: "SERVER NAME=host=db
            // port=5432" gives the name "*BDE*SERVER NAME" and the value "host=db port=5432".
            // n_value counts from 1, so ENGINE is 1 and DEFAULT COMPANY is 6.
            const int eq = line.indexOf(u'=');
            conn_->execute(
                QStringLiteral(
                    "insert into kavro.kavro_session (name, c_value, n_value) values (:name, :c_value, :n_value)"),
                {param(QStringLiteral("name"), db::ParamType::String, QStringLiteral("*BDE*") + line.left(eq)),
                 param(QStringLiteral("c_value"), db::ParamType::String, line.mid(eq + 1)),
                 param(QStringLiteral("n_value"), db::ParamType::Float, rt::Variant(double(++order)))});
        }
        return 0;
    });
}

// Can be called repeatedly. The connection is closed explicitly because others may still share the
// pointer, and dropping this one would not end it.
void HostSession::close() {
    if (conn_) conn_->close();
    conn_.reset();
}

}  // namespace host
