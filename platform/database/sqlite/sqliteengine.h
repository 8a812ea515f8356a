#pragma once
// The embedded plant database server: one SQLite file (or memory) speaking the module's Oracle dialect.
// Statements are translated once per distinct text and cached; Oracle's functions, sequences, session
// context, package variables and the server clock are provided here, and the server contract (packages,
// procedures) is added by whoever sets up the plant database through registerFunction/registerProcedure.
#include "../engine.h"

#include <QHash>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>

struct sqlite3;

namespace db {

class OracleTranslator;

class SqliteEngine : public Engine {
public:
    // What opening does with the file. Either way a file of another application (tables that are not
    // this server's, or no SQLite database at all) is refused with a DatabaseError and left untouched.
    enum class OpenMode {
        CreateIfMissing,  // a missing or empty file becomes a new database of this server
        ExistingOnly,     // the file must already be a database of this server; nothing is created
    };
    // location: a file path or ":memory:" (always new, so only for CreateIfMissing). WAL, synchronous=FULL.
    SqliteEngine(const QString& location, const QString& user, OpenMode mode = OpenMode::CreateIfMissing);
    ~SqliteEngine() override;

    ResultSet execute(const QString& sql, const QVector<BoundParam>& params) override;
    QString engineName() const override { return QStringLiteral("sqlite"); }
    QString location() const override { return location_; }
    void begin() override;
    void commit() override;
    void rollback() override;
    void setLockWaitSlice(int ms) override;

    // Runs SQLite's own SQL (no translation): schema scripts, server-side helpers.
    void executeNative(const QString& script);
    ResultSet queryNative(const QString& sql, const QVector<BoundParam>& params = {});

    // --- server contract -------------------------------------------------------------------------
    // Functions usable in statements under their schema-qualified name ("kavro.pkg_kavro.get_empresa",
    // "kavro_ven.peso_bruto_produto"); nArgs -1 takes any count. Called without parentheses when it
    // takes no argument. A thrown rt::Error becomes the statement's error with the same text.
    using Function = std::function<rt::Variant(SqliteEngine&, const QVector<rt::Variant>& args)>;
    void registerFunction(const QString& qualifiedName, int nArgs, Function fn, bool deterministic = false);
    // Procedures callable from anonymous blocks; arguments by position (bind values or literals).
    using Procedure = std::function<void(SqliteEngine&, const QVector<rt::Variant>& args)>;
    void registerProcedure(const QString& qualifiedName, Procedure fn);
    bool hasFunction(const QString& qualifiedName) const;
    // Server extensions run on every engine when it opens (after its own tables and functions exist):
    // the plant database registers its server contract here once per process.
    using Extension = std::function<void(SqliteEngine&)>;
    static void addServerExtension(const QString& name, Extension fn);  // same name replaces
    bool hasProcedure(const QString& qualifiedName) const;

    // Session: the connected user (USER gives it in upper case), package variables, and named
    // session values (for example the current company).
    QString user() const { return user_; }
    void setUser(const QString& user) { user_ = user; }
    rt::Variant packageVariable(const QString& qualifiedName) const;
    void setPackageVariable(const QString& qualifiedName, const rt::Variant& value);
    rt::Variant sessionValue(const QString& key) const;
    void setSessionValue(const QString& key, const rt::Variant& value);
    // Package variables are declared by their first setPackageVariable (the server contract does it
    // when it registers its packages); reading or assigning an undeclared one raises PLS-00201.
    bool hasPackageVariable(const QString& qualifiedName) const;
    // NLS_NUMERIC_CHARACTERS (decimal then group character, default ".,") and NLS_DATE_FORMAT
    // (default "DD-MON-RR"); also set by ALTER SESSION SET NLS_... = '...'.
    QString nlsNumericCharacters() const;
    void setNlsNumericCharacters(const QString& decimalAndGroup);  // raises DatabaseError when invalid
    QString nlsDateFormat() const;
    void setNlsDateFormat(const QString& format);

    // Sequences live in the table kv_sequence(name, last_value, increment_by).
    // Creating a sequence that exists already keeps it as it is.
    void createSequence(const QString& qualifiedName, qint64 startWith = 1, qint64 incrementBy = 1);
    bool hasSequence(const QString& qualifiedName);
    qint64 nextVal(const QString& qualifiedName);  // raises DatabaseError "ORA-02289: ..." when unknown

    // Server clock: the machine's clock plus an offset in days kept in the database itself. An offset
    // that puts the clock outside the years 1 to 9999 is refused (DatabaseError) and nothing is stored.
    rt::DateTime sysdate() const;
    double clockOffsetDays() const;
    void setClockOffsetDays(double days);

    // The translation of a statement as it would run (for tests and the command-line tool).
    QString translate(const QString& oracleSql);

    sqlite3* handle() const { return db_; }

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    QString location_;
    QString user_;
    sqlite3* db_ = nullptr;
};

}  // namespace db
