#pragma once
// The plant database on a PostgreSQL server (libpq), shared by several workstations. Statements of the
// module's Oracle dialect go through the same translator as the embedded engine's and are then put into
// PostgreSQL's form (bind parameters, the kv runtime's functions, DECODE as CASE, package variables as
// bound values). The server side of Oracle's semantics lives in the schema kv (oracle_runtime.sql, installed
// by the engine), with orafce's functions where they already behave as the module expects.
#include "../engine.h"

#include <QHash>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>

namespace db {

class PostgresEngine : public Engine {
public:
    // location: a libpq connection string ("host=127.0.0.1 port=5432 dbname=plant") or URI
    // ("postgresql://host:port/plant"); user: the login of the session user, used when the setting names
    // none; a setting that names another login is refused. USER reports the login.
    PostgresEngine(const QString& location, const QString& user);
    ~PostgresEngine() override;

    // Whether a database setting names a server rather than a file.
    static bool isServerLocation(const QString& location);
    // The connection setting as it may be shown or written: a password in it is left out.
    static QString redacted(const QString& location);

    ResultSet execute(const QString& sql, const QVector<BoundParam>& params) override;
    QString engineName() const override { return QStringLiteral("postgres"); }
    QString location() const override { return location_; }
    void begin() override;
    void commit() override;
    void rollback() override;
    void setLockWaitSlice(int ms) override;
    void endSessionOnServer() override;

    // PostgreSQL's own SQL, without translation: schema scripts, server-side helpers.
    void executeNative(const QString& script);
    ResultSet queryNative(const QString& sql, const QVector<BoundParam>& params = {});
    // Reads the server contract again (packaged functions, procedures, package variables) after a script
    // created some; executeNative does it by itself.
    void refreshCatalog();

    QString user() const { return user_; }
    // Package variables: declared for every session in kv_package_variable; their values belong to the
    // session (kept here, and as the session setting kvpkg.<name> for the server's own code).
    void declarePackageVariable(const QString& qualifiedName, const rt::Variant& initial);
    bool hasPackageVariable(const QString& qualifiedName) const;
    rt::Variant packageVariable(const QString& qualifiedName) const;
    void setPackageVariable(const QString& qualifiedName, const rt::Variant& value);

    // Sequences "schema.name" are server sequences schema__name; creating one that exists keeps it.
    void createSequence(const QString& qualifiedName, qint64 startWith = 1, qint64 incrementBy = 1);
    bool hasSequence(const QString& qualifiedName);
    qint64 nextVal(const QString& qualifiedName);

    // The server clock: its own clock plus an offset in days kept in the database (tests move it).
    rt::DateTime sysdate();
    double clockOffsetDays();
    void setClockOffsetDays(double days);

    // NLS settings of the session, as ALTER SESSION sets them.
    void setNlsNumericCharacters(const QString& decimalAndGroup);
    void setNlsDateFormat(const QString& format);
    QString nlsNumericCharacters();
    QString nlsDateFormat();

    // The server's implicit conversion of a text bound where the statement wants a number or a date (a
    // text written into a NUMBER or DATE column, compared with one ...), with the session's NLS settings:
    // the plant's contract supplies it (plantdb); without one the server reads the text itself. It returns
    // the number, or the date as a date-time, and raises the server's error for a text it refuses.
    enum class Conversion { Number, Date };
    using ImplicitConversion = std::function<rt::Variant(Conversion, const QString& text, const QString& nlsNumeric,
                                                         const QString& nlsDateFormat)>;
    void setImplicitConversion(ImplicitConversion conversion);

    // Statements that make what each session has of its own (temporary tables): run now, and again on
    // every new connection after a lost one, before any other statement of it.
    void addSessionScript(const QString& script);

    // Told of each statement the server ran to its end, with its text as sent (a statement's own savepoint
    // and its release left out), on the thread that ran it: the benchmarks cut a box's time with it.
    using StatementObserver = std::function<void(const QString& sql)>;
    void setStatementObserver(StatementObserver observer);

    // The statement as it is sent to the server (for tests and the command-line tool).
    QString translate(const QString& oracleSql);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    QString location_;
    QString user_;
};

}  // namespace db
