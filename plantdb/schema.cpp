// Schema creation, schema version and opening of the plant database.
#include "contract.h"
#include "plantdb.h"

#include <database/postgres/postgresengine.h>

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace plantdb {

namespace {

const QString kVersionKey = QStringLiteral("plantdb_schema_version");

struct SequenceDef {
    const char* name;
    qint64 start;
};

// Sequences of the server; start values leave room for the demo's fixed keys.
const SequenceDef kSequences[] = {
    {"kavro_pcp.sq_producao_automatica", 1},
    {"kavro_pcp.sq_lote_entrada", 1},
    {"kavro_pcp.sq_numero_caixa", 1},
    {"kavro_pcp.sq_lote_separacao", 1},
    {"kavro_pcp.sq_lote_entrada_lote_abate", 1},
    {"kavro_pcp.sq_conta_corrente_lote", 1},
    {"kavro_pcp.sq_segunda_via", 1},
    {"kavro_pcp.sq_pre_etiqueta", 1001},  // printed as ten digits with leading zeros
};

QString schemaScript() {
    QFile f(QStringLiteral(":/plantdb/sql/schema.sql"));
    if (!f.open(QIODevice::ReadOnly))
        throw db::DatabaseError(
            QStringLiteral("O script do esquema do banco da planta não foi encontrado (%1).").arg(f.fileName()));
    return QString::fromUtf8(f.readAll());
}

QString quoted(const QString& name) {
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// The server converts a text written into a NUMBER or DATE column with the session's NLS settings
// (and refuses it when it does not convert). SQLite keeps such texts as they are, so each table gets
// two triggers that convert the text values a statement left behind.
void createConversionTriggers(db::SqliteEngine& e, const QString& table) {
    const auto cols = e.queryNative(QStringLiteral("SELECT name, upper(type) FROM pragma_table_info(:t) ORDER BY cid"),
                                    {db::BoundParam{QStringLiteral("t"), db::ParamType::String, rt::Variant(table)}});
    QStringList names, sets, tests;
    for (const auto& c : cols.rows) {
        const QString name = c[0].toString(), type = c[1].toString();
        QString fn;
        if (type.startsWith(QLatin1String("NUMBER")))
            fn = QStringLiteral("kavro__kv_numero_nls");
        else if (type == QLatin1String("DATE"))
            fn = QStringLiteral("kavro__kv_data_nls");
        else
            continue;
        const QString q = quoted(name);
        names << q;
        tests << QStringLiteral("typeof(NEW.%1) = 'text'").arg(q);
        sets << QStringLiteral("%1 = CASE WHEN typeof(%1) = 'text' THEN %2(%1) ELSE %1 END").arg(q, fn);
    }
    const QString t = quoted(table);
    const QString ins = quoted(QStringLiteral("kv_conv_%1_ins").arg(table));
    const QString upd = quoted(QStringLiteral("kv_conv_%1_upd").arg(table));
    e.executeNative(QStringLiteral("DROP TRIGGER IF EXISTS %1; DROP TRIGGER IF EXISTS %2;").arg(ins, upd));
    if (names.isEmpty()) return;
    const QString body =
        QStringLiteral("BEGIN UPDATE %1 SET %2 WHERE rowid = NEW.rowid; END;").arg(t, sets.join(QStringLiteral(", ")));
    const QString when = tests.join(QStringLiteral(" OR "));
    e.executeNative(QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 WHEN %3 %4").arg(ins, t, when, body));
    e.executeNative(QStringLiteral("CREATE TRIGGER %1 AFTER UPDATE OF %2 ON %3 WHEN %4 %5")
                        .arg(upd, names.join(QStringLiteral(", ")), t, when, body));
}

// The server refuses a text longer than its column's declared length (ORA-12899, counted in bytes as the
// server's VARCHAR2 does); SQLite keeps any length. Each table with such columns gets two triggers that
// refuse it the same way before the row is written, so data that fits the file fits the server too.
void createLengthTriggers(db::SqliteEngine& e, const QString& table) {
    const auto cols = e.queryNative(QStringLiteral("SELECT name, upper(type) FROM pragma_table_info(:t) ORDER BY cid"),
                                    {db::BoundParam{QStringLiteral("t"), db::ParamType::String, rt::Variant(table)}});
    static const QRegularExpression sized(QStringLiteral("^N?(?:VAR)?CHAR2?\\s*\\(\\s*(\\d+)\\s*(?:BYTE)?\\s*\\)$"));
    const QString oracleTable =
        QStringLiteral("\"%1\"").arg(table.toUpper().replace(QStringLiteral("__"), QStringLiteral("\".\"")));
    QStringList names, tests, checks;
    for (const auto& c : cols.rows) {
        const auto m = sized.match(c[1].toString());
        if (!m.hasMatch()) continue;
        const QString name = c[0].toString(), q = quoted(name), max = m.captured(1);
        const QString test = QStringLiteral("length(CAST(NEW.%1 AS BLOB)) > %2").arg(q, max);
        const QString column = QStringLiteral("%1.\"%2\"").arg(oracleTable, name.toUpper());
        names << q;
        tests << test;
        // the function itself compares (a WHERE here would not keep it from being called)
        checks << QStringLiteral("SELECT kavro__kv_texto_longo('%1', NEW.%2, %3);")
                      .arg(QString(column).replace(QLatin1Char('\''), QStringLiteral("''")), q, max);
    }
    const QString t = quoted(table);
    const QString ins = quoted(QStringLiteral("kv_len_%1_ins").arg(table));
    const QString upd = quoted(QStringLiteral("kv_len_%1_upd").arg(table));
    e.executeNative(QStringLiteral("DROP TRIGGER IF EXISTS %1; DROP TRIGGER IF EXISTS %2;").arg(ins, upd));
    if (names.isEmpty()) return;
    const QString body = QStringLiteral("BEGIN %1 END;").arg(checks.join(QLatin1Char(' ')));
    const QString when = tests.join(QStringLiteral(" OR "));
    e.executeNative(QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT ON %2 WHEN %3 %4").arg(ins, t, when, body));
    e.executeNative(QStringLiteral("CREATE TRIGGER %1 BEFORE UPDATE OF %2 ON %3 WHEN %4 %5")
                        .arg(upd, names.join(QStringLiteral(", ")), t, when, body));
}

void createSequences(db::SqliteEngine& e) {
    for (const SequenceDef& s : kSequences)
        e.createSequence(QString::fromLatin1(s.name), s.start, 1);  // an existing one is kept as it is
}

}  // namespace

QString serverScript() {
    // The tables of schema.sql (the server speaks NUMBER as NUMERIC; DATE, CLOB and BLOB are the kv
    // runtime's types), then the server's own view, triggers and packages.
    QString tables = schemaScript();
    const int views = tables.indexOf(QStringLiteral("\n-- Views"));
    if (views > 0) tables.truncate(tables.lastIndexOf(QLatin1Char('\n'), views - 1));
    static const QRegularExpression number(QStringLiteral("\\bNUMBER\\b"));
    tables.replace(number, QStringLiteral("NUMERIC"));
    QFile f(QStringLiteral(":/plantdb/sql/server_contract.sql"));
    if (!f.open(QIODevice::ReadOnly))
        throw db::DatabaseError(
            QStringLiteral("O script do contrato do servidor não foi encontrado (%1).").arg(f.fileName()));
    return tables + QStringLiteral("\n") + QString::fromUtf8(f.readAll());
}

int schemaVersion(db::PostgresEngine& engine) {
    const auto rs =
        engine.queryNative(QStringLiteral("SELECT value FROM kv_setting WHERE key = :k"),
                           {db::BoundParam{QStringLiteral("k"), db::ParamType::String, rt::Variant(kVersionKey)}});
    return rs.rows.isEmpty() || rs.rows.first().first().isNull() ? 0 : int(rs.rows.first().first().toInt());
}

void createSchema(db::PostgresEngine& engine) {
    // Workstations that create the plant at once take turns; the second finds it done.
    engine.executeNative(QStringLiteral("BEGIN; SELECT pg_advisory_xact_lock(7301956)"));
    try {
        engine.executeNative(serverScript());
        for (const SequenceDef& s : kSequences) engine.createSequence(QString::fromLatin1(s.name), s.start, 1);
        engine.declarePackageVariable(QStringLiteral("kavro_pcp.pkg_lote_entrada.v_cancelando_impressao"),
                                      rt::Variant(qint64(0)));
        engine.declarePackageVariable(QStringLiteral("kavro_pcp.pkg_lote_entrada.v_motivo_nao_impressao"),
                                      rt::Variant());
        engine.queryNative(
            QStringLiteral("INSERT INTO kv_setting (key, value) VALUES (:k, :v) "
                           "ON CONFLICT (key) DO UPDATE SET value = excluded.value"),
            {db::BoundParam{QStringLiteral("k"), db::ParamType::String, rt::Variant(kVersionKey)},
             db::BoundParam{QStringLiteral("v"), db::ParamType::String, rt::Variant(QString::number(kSchemaVersion))}});
        engine.executeNative(applicationRoleScript());
        engine.executeNative(QStringLiteral("COMMIT"));
    } catch (...) {
        try {
            engine.executeNative(QStringLiteral("ROLLBACK"));
        } catch (...) {}
        throw;
    }
    engine.refreshCatalog();
}

// Each session's own accounting inconsistencies (pending and listed), as on the file: temporary tables
// of the plant's columns that hide the plant's tables of the same names from this session. The session
// may take the application role afterwards (SET ROLE), so its role may use them too; no other session
// can reach a session's temporary tables whatever their rights.
static QString sessionTablesScript() {
    QString script;
    for (const char* t : {"kavro_fis__inconsistencia_contabilizacao", "kavro_fis__inconsistencia_pendente"})
        script += QStringLiteral(
                      "CREATE TEMP TABLE IF NOT EXISTS %1 (LIKE public.%1 INCLUDING DEFAULTS);\n"
                      "GRANT SELECT, INSERT, UPDATE, DELETE ON pg_temp.%1 TO PUBLIC;\n")
                      .arg(QLatin1String(t));
    return script;
}

QString applicationRoleScript() {
    // The plant's rights belong to the application role; a login has them once it is granted the role
    // (grantApplicationRole). The runtime's settings (the clock offset, the package variables' initial
    // values) are read by every session and written by the plant's owner only.
    const QString role = QString::fromLatin1(kApplicationRole);
    return QStringLiteral(
               "DO $r$ BEGIN CREATE ROLE %1 NOLOGIN; EXCEPTION WHEN duplicate_object THEN NULL; END $r$;\n"
               "GRANT USAGE ON SCHEMA public, kv TO %1;\n"
               "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO %1;\n"
               "REVOKE INSERT, UPDATE, DELETE ON public.kv_setting, public.kv_package_variable FROM %1;\n"
               "GRANT USAGE, SELECT, UPDATE ON ALL SEQUENCES IN SCHEMA public TO %1;\n"
               "GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA public, kv TO %1;\n"
               "GRANT EXECUTE ON ALL PROCEDURES IN SCHEMA public TO %1;\n"
               "ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT SELECT, INSERT, UPDATE, DELETE ON TABLES TO %1;\n"
               "ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT USAGE, SELECT, UPDATE ON SEQUENCES TO %1;\n")
        .arg(role);
}

void grantApplicationRole(db::PostgresEngine& engine, const QString& login) {
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z][A-Za-z0-9_]{0,62}$"));
    if (!valid.match(login).hasMatch())
        throw db::DatabaseError(
            QStringLiteral("Login inválido: \"%1\" (letras, algarismos e _, começando por uma letra).").arg(login));
    const QString name = login.toLower();
    engine.executeNative(
        QStringLiteral("DO $r$ BEGIN CREATE ROLE %1 LOGIN; EXCEPTION WHEN duplicate_object THEN NULL; END $r$;\n"
                       "GRANT %2 TO %1;")
            .arg(name, QString::fromLatin1(kApplicationRole)));
}

// A plant on a database server. CreateIfMissing makes the plant's schema in a database without it;
// ExistingOnly refuses such a database and changes nothing.
std::shared_ptr<db::Connection> openServer(const QString& location, const QString& user, OpenMode mode,
                                           int lockTimeoutMs) {
    db::Connection::Params params{QStringLiteral("postgres"), location, user};
    params.lockTimeoutMs = lockTimeoutMs;
    auto engine = std::make_unique<db::PostgresEngine>(location, user);
    // Texts written into NUMBER and DATE columns are read with the session's NLS settings, as on the file.
    engine->setImplicitConversion([](db::PostgresEngine::Conversion c, const QString& text, const QString& nlsNumeric,
                                     const QString& nlsDateFormat) {
        return c == db::PostgresEngine::Conversion::Number ? textToNumber(nlsNumeric, rt::Variant(text))
                                                           : textToDate(nlsDateFormat, rt::Variant(text));
    });
    const QString shown = db::PostgresEngine::redacted(location);
    const int version = schemaVersion(*engine);
    if (version > kSchemaVersion)
        throw db::DatabaseError(
            QStringLiteral(
                "O banco da planta no servidor \"%1\" tem o esquema versão %2, mais novo que o deste programa (%3).")
                .arg(shown)
                .arg(version)
                .arg(kSchemaVersion));
    if (version < kSchemaVersion && mode == OpenMode::ExistingOnly)
        throw db::DatabaseError(
            QStringLiteral("O banco de dados do servidor \"%1\" não tem o esquema da planta desta versão (crie-o com: "
                           "plantdb create \"%1\"). Nada foi alterado.")
                .arg(shown));
    if (version < kSchemaVersion) createSchema(*engine);
    engine->addSessionScript(sessionTablesScript());
    return db::Connection::adopt(std::move(engine), params);
}

int schemaVersion(db::SqliteEngine& engine) {
    const auto rs =
        engine.queryNative(QStringLiteral("SELECT value FROM kv_setting WHERE key = :k"),
                           {db::BoundParam{QStringLiteral("k"), db::ParamType::String, rt::Variant(kVersionKey)}});
    if (rs.rows.isEmpty() || rs.rows.first().first().isNull()) return 0;
    return int(rs.rows.first().first().toInt());
}

void createSchema(db::SqliteEngine& engine) {
    const QString script = schemaScript();
    engine.executeNative(QStringLiteral("SAVEPOINT plantdb_schema"));
    try {
        engine.executeNative(script);
        const auto tables =
            engine.queryNative(QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table' AND name LIKE "
                                              "'kavro%\\_\\_%' ESCAPE '\\' ORDER BY name"));
        for (const auto& t : tables.rows) {
            createConversionTriggers(engine, t[0].toString());
            createLengthTriggers(engine, t[0].toString());
        }
        createSequences(engine);
        engine.queryNative(
            QStringLiteral("INSERT OR REPLACE INTO kv_setting (key, value) VALUES (:k, :v)"),
            {db::BoundParam{QStringLiteral("k"), db::ParamType::String, rt::Variant(kVersionKey)},
             db::BoundParam{QStringLiteral("v"), db::ParamType::Integer, rt::Variant(qint64(kSchemaVersion))}});
        engine.executeNative(QStringLiteral("RELEASE plantdb_schema"));
    } catch (...) {
        try {
            engine.executeNative(QStringLiteral("ROLLBACK TO plantdb_schema; RELEASE plantdb_schema"));
        } catch (...) {}
        throw;
    }
}

std::shared_ptr<db::Connection> open(const QString& location, const QString& user, OpenMode mode, int lockTimeoutMs) {
    if (db::PostgresEngine::isServerLocation(location)) return openServer(location, user, mode, lockTimeoutMs);
    registerServerContract();
    db::Connection::Params params{QStringLiteral("sqlite"), location, user};
    params.lockTimeoutMs = lockTimeoutMs;
    auto conn = db::Connection::adopt(std::make_unique<db::SqliteEngine>(location, user, mode), params);
    conn->locked([&](db::Engine& e) {
        auto& engine = static_cast<db::SqliteEngine&>(e);
        const int version = schemaVersion(engine);
        if (version > kSchemaVersion)
            throw db::DatabaseError(
                QStringLiteral("O banco da planta \"%1\" tem o esquema versão %2, mais novo que o deste programa (%3).")
                    .arg(location)
                    .arg(version)
                    .arg(kSchemaVersion));
        if (version == 0 && mode == OpenMode::ExistingOnly)
            throw db::DatabaseError(
                QStringLiteral(
                    "O arquivo \"%1\" não é um banco de dados da planta: não tem o esquema da planta (crie-o "
                    "com: plantdb create %1). O arquivo não foi alterado.")
                    .arg(location));
        if (version < kSchemaVersion && mode == OpenMode::ExistingOnly)
            throw db::DatabaseError(
                QStringLiteral(
                    "O banco da planta \"%1\" tem o esquema versão %2, mais antigo que o deste programa (%3): "
                    "atualize-o com: plantdb create %1. O arquivo não foi alterado.")
                    .arg(location)
                    .arg(version)
                    .arg(kSchemaVersion));
        if (version < kSchemaVersion) createSchema(engine);
        return 0;
    });
    return conn;
}

}  // namespace plantdb
