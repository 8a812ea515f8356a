// The embedded plant database server over SQLite.
#include "sqliteengine.h"

#include "../blockrunner.h"

#include "oraclefunctions.h"
#include "oracletranslator.h"

#include "../../runtime/datetime.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

namespace db {

namespace {

// The conditions tested in this code end here or in failBusy. It throws DatabaseError, so a caller
// of fail needs no return after it.
[[noreturn]] void fail(const QString& msg) { throw DatabaseError(msg); }

// The low byte of a result code is its primary code, and extended codes add detail above it.
// SQLITE_BUSY_SNAPSHOT, for example, is 517, and 517 & 0xff gives 5, which is SQLITE_BUSY.
// Comparing the whole value would miss such variants.
bool lockBusy(int rc) { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; }

// The two caches shrink differently. At the first limit the translation cache is emptied whole,
// since running code holds its own shared pointer. At the second, prepare finalizes the idle
// statements and leaves the busy ones, so the statement cache can grow past its limit while many
// statements are running.
constexpr int kMaxTranslations = 2000;
constexpr int kMaxStatements = 400;

// Process-wide list of extensions, kept in order of registration and guarded by the mutex. An
// engine copies the list while it is being constructed, so an extension added later reaches just
// the engines opened after that.
struct ExtensionRegistry {
    QMutex mutex;
    std::vector<std::pair<QString, SqliteEngine::Extension>> list;
};
// The registry is built on the first call, so it also exists when a static initializer of another
// source file registers an extension before main starts.
ExtensionRegistry& extensions() {
    static ExtensionRegistry r;
    return r;
}

// Tells whether a double can be stored as a 64-bit integer without changing its value. The bound
// of 9.0e15 lies just under 2^53, up to which doubles hold whole numbers exactly. NaN and the
// infinities give false, so they are never cast to an integer.
bool wholeNumber(double v) { return std::isfinite(v) && std::floor(v) == v && std::fabs(v) < 9.0e15; }

// Maps a declared column type to a field type by looking for fragments of its name, and the order
// of the tests matters. LONG RAW is a Blob because RAW is tested before LONG, and VARCHAR2(1) is a
// String through CHAR. A null declaration, which SQLite gives for an expression, is Unknown and
// leaves the choice to describe.
FieldType typeFromDecl(const char* declC) {
    if (!declC) return FieldType::Unknown;
    const QString decl = QString::fromUtf8(declC).toUpper();
    auto has = [&](const char* s) { return decl.contains(QLatin1String(s)); };
    if (has("DATE") || has("TIME")) return FieldType::DateTime;
    if (has("INT")) return FieldType::Integer;
    if (has("BLOB") || has("RAW")) return FieldType::Blob;
    if (has("CLOB") || has("LONG")) return FieldType::Memo;
    if (has("CHAR") || has("TEXT")) return FieldType::String;
    if (has("NUMBER") || has("NUMERIC") || has("DEC") || has("REAL") || has("FLOA") || has("DOUB"))
        return FieldType::Float;
    return FieldType::Unknown;
}

QString upperNames(QString s) {
    // "kavro_pcp__lote_entrada.peso" -> "KAVRO_PCP.LOTE_ENTRADA.PESO"
    QStringList parts = s.split(QLatin1Char('.'));
    for (QString& p : parts) p = OracleTranslator::oracleName(p.trimmed());
    return parts.join(QLatin1Char('.'));
}

// SQLite's error in the server's words.
QString oracleMessage(int rc, int ext, const QString& msg, const QString& verb) {
    // Text that already speaks the server's language, for example from a registered function,
    // passes through unchanged and does not get a second ORA- prefix.
    if (msg.startsWith(QLatin1String("ORA-")) || msg.startsWith(QLatin1String("PLS-"))) return msg;
    const int primary = rc & 0xff;
    if (primary == SQLITE_CONSTRAINT) {
        // SQLite words these errors as "UNIQUE constraint failed: table.column", so what follows
        // the first colon and space names the columns, the index or the check. Without a colon the
        // name is left empty.
        const int colon = msg.indexOf(QLatin1String(": "));
        const QString what = colon >= 0 ? msg.mid(colon + 2) : QString();
        switch (ext) {
            case SQLITE_CONSTRAINT_UNIQUE:
            case SQLITE_CONSTRAINT_PRIMARYKEY: {
                QStringList cols = what.split(QStringLiteral(", "));
                // A unique index over expressions is reported as index 'name' rather than as a
                // list of columns. Removing the quotes and the word index leaves the bare name for
                // upperNames, and ordinary column names pass through these removals untouched.
                for (QString& c : cols) c = upperNames(c.remove(QLatin1Char('\'')).remove(QLatin1String("index ")));
                return QStringLiteral("ORA-00001: unique constraint (%1) violated")
                    .arg(cols.join(QStringLiteral(", ")));
            }
            case SQLITE_CONSTRAINT_NOTNULL: {
                // The names are converted before the split because oracleName adds a dot of its
                // own. "kavro_pcp__lote_entrada.peso" becomes KAVRO_PCP.LOTE_ENTRADA.PESO, which
                // splits into three parts and is shown as "KAVRO_PCP"."LOTE_ENTRADA"."PESO".
                QStringList parts = upperNames(what).split(QLatin1Char('.'));
                return QStringLiteral("ORA-01400: cannot insert NULL into (\"%1\")")
                    .arg(parts.join(QStringLiteral("\".\"")));
            }
            case SQLITE_CONSTRAINT_FOREIGNKEY:
                // SQLite reports a foreign key failure without saying which side broke, so the
                // verb decides. A DELETE is taken as a child row still present, and other verbs,
                // including the empty one that exec passes, as a missing parent.
                if (verb == QLatin1String("DELETE"))
                    return QStringLiteral("ORA-02292: integrity constraint violated - child record found");
                return QStringLiteral("ORA-02291: integrity constraint violated - parent key not found");
            case SQLITE_CONSTRAINT_CHECK:
                return QStringLiteral("ORA-02290: check constraint (%1) violated").arg(upperNames(what));
            case SQLITE_CONSTRAINT_TRIGGER:
                return QStringLiteral("ORA-20000: ") + msg;
            default:
                return QStringLiteral("ORA-02290: constraint violated: ") + msg;
        }
    }
    auto after = [&](const char* prefix) -> QString {
        return msg.startsWith(QLatin1String(prefix)) ? msg.mid(int(qstrlen(prefix))).trimmed() : QString();
    };
    // From here the wording of the message is matched before the result code, because a missing
    // table, column or function arrives as plain SQLITE_ERROR. Tested by code first, these would
    // end as the general ORA-00900.
    if (msg.startsWith(QLatin1String("no such table:")))
        return QStringLiteral("ORA-00942: table or view does not exist: %1").arg(upperNames(after("no such table:")));
    if (msg.startsWith(QLatin1String("no such column:"))) {
        QStringList parts = after("no such column:").toUpper().split(QLatin1Char('.'));
        return QStringLiteral("ORA-00904: \"%1\": invalid identifier").arg(parts.join(QStringLiteral("\".\"")));
    }
    if (msg.startsWith(QLatin1String("no such function:"))) {
        QString f = after("no such function:");
        f = f.replace(QLatin1String("__"), QLatin1String(".")).toUpper();
        return QStringLiteral("ORA-00904: \"%1\": invalid identifier").arg(f);
    }
    if (msg.startsWith(QLatin1String("ambiguous column name:")))
        return QStringLiteral("ORA-00918: column ambiguously defined: %1")
            .arg(after("ambiguous column name:").toUpper());
    if (msg.startsWith(QLatin1String("wrong number of arguments")))
        return QStringLiteral("ORA-00909: invalid number of arguments: ") + msg;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return QStringLiteral("ORA-00054: resource busy: ") + msg;
    if (primary == SQLITE_READONLY) return QStringLiteral("ORA-16000: database open for read-only access: ") + msg;
    if (primary == SQLITE_FULL) return QStringLiteral("ORA-01653: unable to extend: ") + msg;
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
        return QStringLiteral("ORA-01578: data block corrupted: ") + msg;
    if (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN)
        return QStringLiteral("ORA-01115: IO error reading or writing the database: ") + msg;
    if (primary == SQLITE_ERROR) return QStringLiteral("ORA-00900: invalid SQL statement: ") + msg;
    return QStringLiteral("ORA-00600: internal error: ") + msg;
}

// Gives local time as days since 30 December 1899, with the time of day as the fraction. The
// division by 1000 is an integer one and drops the milliseconds, so the clock moves in whole
// seconds. Noon on 1 January 1900 gives 2 + 43200 / 86400.0 = 2.5.
double machineNow() {
    const QDateTime now = QDateTime::currentDateTime();
    static const QDate epoch(1899, 12, 30);
    return double(epoch.daysTo(now.date())) + (now.time().msecsSinceStartOfDay() / 1000) / 86400.0;
}

}  // namespace

// State of one session and the primitives that run its statements. It implements BlockStatements,
// so the block runner calls back into the overrides below for savepoints, DML, assignments and
// procedure calls. The lambdas, the SQLite functions and the runner hold pointers or references to
// this object, so it must stay at one address while the connection is open.
struct SqliteEngine::Impl : BlockStatements {
    SqliteEngine* self;
    ora::Session session;
    std::unique_ptr<OracleTranslator> translator;
    QHash<QString, std::shared_ptr<const Translation>> translations;

    // A prepared statement kept under its SQLite text. It is busy from prepare until the Stmt
    // using it is destroyed. A second run of the same text in that time, for example from a
    // contract function called by the first, must not step or rebind it.
    struct Cached {
        sqlite3_stmt* stmt = nullptr;
        bool busy = false;
    };
    QHash<QString, Cached> stmts;

    struct FunctionDef {
        int nArgs;
        Function fn;
    };
    QHash<QString, FunctionDef> functions;
    QHash<QString, Procedure> procedures;
    QHash<QString, rt::Variant> packageVars;
    QHash<QString, rt::Variant> sessionValues;
    QSet<QString> packages;
    QHash<QString, qint64> currvals;

    // Values of each sequence handed out from a block reserved in one write (as a server's sequence
    // cache does): a commit less per value. A restart may skip the rest of a block, never repeat one.
    struct SequenceBlock {
        qint64 next = 0, last = 0, increment = 1;
    };
    static constexpr qint64 kSequenceCache = 20;
    QHash<QString, SequenceBlock> sequenceBlocks;
    bool reservingSequence = false;

    // The clock offset last read from kv_setting, usable while clockValid is set and dataVersion
    // still matches the file. A write to that setting on this connection has to refresh these
    // fields itself, as setClockOffsetDays does.
    double clockOffset = 0;
    bool clockValid = false;
    qint64 dataVersion = -1;
    int execDepth = 0;
    bool haveStmtNow = false;
    double stmtNow = 0;
    BlockRunner blocks{*this};

    // Declared types by table and column, used to decide which results are dates. The whole map
    // belongs to one schemaVersion and is dropped when that number moves.
    QHash<QString, QHash<QString, QString>> columnDecls;  // table -> column -> declared type
    qint64 schemaVersion = -1;

    explicit Impl(SqliteEngine* s) : self(s) {}

    sqlite3* db() const { return self->db_; }

    // --- statements ------------------------------------------------------------------------------

    struct Stmt {
        Impl* impl;
        QString sql;
        sqlite3_stmt* st = nullptr;
        bool cached = false;
        ~Stmt() {
            if (!st) return;
            // Reset ends the execution, and clearing the bindings lets go of bound text and blobs,
            // which would otherwise stay in the cached statement until its next use.
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
            if (cached) {
                auto it = impl->stmts.find(sql);
                // The pointer is compared as well as the text, so that the entry is marked idle
                // just when it still holds this very statement. If the entry is gone or holds
                // another, nobody else owns this one and it is finalized here.
                if (it != impl->stmts.end() && it->stmt == st)
                    it->busy = false;
                else
                    sqlite3_finalize(st);
            } else {
                sqlite3_finalize(st);
            }
        }
    };

    // Turns the connection's current error into an exception. It must be called before another
    // statement runs on the connection and before the failed one is reset, as both can replace the
    // text that sqlite3_errmsg returns. In run this holds because the Stmt is destroyed while the
    // exception unwinds.
    [[noreturn]] void raise(int rc, const QString& verb) {
        const QString msg = QString::fromUtf8(sqlite3_errmsg(db()));
        // An error from callFunction comes back through SQLite as an ordinary SQLITE_ERROR with
        // the same text. Comparing the two texts recognizes it, so the message is passed on as
        // written instead of gaining an ORA-00900 prefix. The result code no longer shows a lock,
        // which is why functionErrorBusy carries that fact separately.
        if (!functionError.isEmpty() && msg == functionError) {
            functionError.clear();
            // Raised by the server contract: its own text. A sequence's reservation that met another
            // user's lock is a lock wait of this statement too.
            if (functionErrorBusy) {
                functionErrorBusy = false;
                failBusy(msg);
            }
            fail(msg);
        }
        const QString text = oracleMessage(rc, sqlite3_extended_errcode(db()), msg, verb);
        if (lockBusy(rc)) failBusy(text);
        fail(text);
    }

    // Another user's lock: the statement may be tried again, unless this call already committed part of
    // its work (a block with a COMMIT) or runs inside a transaction that SQLite gave up.
    [[noreturn]] void failBusy(const QString& text) {
        // An open transaction turns SQLite's autocommit mode off, so finding it on while
        // inTransaction is set means that SQLite has rolled the work back. Repeating one statement
        // could not restore the earlier ones, and after a COMMIT inside a block a repeat would do
        // the committed part twice. Both cases give a plain DatabaseError.
        if (committedInCall || (inTransaction && sqlite3_get_autocommit(db()))) fail(text);
        throw LockBusyError(text);
    }
    bool committedInCall = false;  // a COMMIT inside the current top-level call
    bool inTransaction = false;    // a unit of work's transaction is open

    // --- server contract functions ---------------------------------------------------------------

    QString functionError;           // text of the last error a contract function raised
    bool functionErrorBusy = false;  // ... and it was another user's lock

    // What SQLite keeps for each registered function. It has its own copy of the callable and is
    // deleted by the destroy callback given in registerFunction, so its life follows SQLite's
    // registration and not the functions map.
    struct FunctionHolder {
        SqliteEngine* engine;
        Impl* impl;
        Function fn;
    };

    // Entry point that SQLite calls for registered functions. It converts the arguments, calls the
    // function and stores the result. The exceptions caught here become SQLite errors, since a C++
    // exception must not unwind through SQLite's C code. The text is also kept in Impl, where
    // raise finds it once the failed step returns.
    static void callFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
        auto* h = static_cast<FunctionHolder*>(sqlite3_user_data(ctx));
        QString error;
        bool busy = false;
        try {
            QVector<rt::Variant> args;
            args.reserve(argc);
            for (int i = 0; i < argc; ++i) args.push_back(ora::toVariant(argv[i]));
            ora::setResult(ctx, h->fn(*h->engine, args));
            return;
        } catch (const LockBusyError& e) {
            error = e.message();
            busy = true;
        } catch (const rt::Error& e) {
            error = e.message();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        h->impl->functionError = error;
        h->impl->functionErrorBusy = busy;
        const QByteArray m = error.toUtf8();
        sqlite3_result_error(ctx, m.constData(), int(m.size()));
    }

    // Gives the Stmt a prepared statement, from the cache when an idle one exists. If the cached
    // one is busy, a second is prepared and left out of the cache, so the Stmt finalizes it on
    // destruction. The persistent flag tells SQLite that the statement will be kept for a long
    // time.
    void prepare(Stmt& s, const QString& verb) {
        auto it = stmts.find(s.sql);
        if (it != stmts.end() && !it->busy) {
            it->busy = true;
            s.st = it->stmt;
            s.cached = true;
            return;
        }
        const QByteArray u = s.sql.toUtf8();
        const char* tail = nullptr;
        sqlite3_stmt* st = nullptr;
        const int rc = sqlite3_prepare_v3(db(), u.constData(), int(u.size()), SQLITE_PREPARE_PERSISTENT, &st, &tail);
        if (rc != SQLITE_OK) raise(rc, verb);
        // Text holding nothing but blanks or comments prepares successfully but yields no
        // statement, and stepping a null one would fail with a less useful message.
        if (!st) fail(QStringLiteral("ORA-00900: invalid SQL statement (empty)"));
        // SQLite compiles just the first statement and points tail at the rest. Remaining text
        // other than white space is refused, because it would otherwise be skipped silently.
        // Scripts of several statements go through exec.
        if (tail && QByteArray(tail).trimmed().size() > 0) {
            sqlite3_finalize(st);
            fail(QStringLiteral("ORA-00911: invalid character: one statement at a time"));
        }
        s.st = st;
        if (it == stmts.end()) {
            if (stmts.size() >= kMaxStatements) {
                for (auto i = stmts.begin(); i != stmts.end();) {
                    if (!i->busy) {
                        sqlite3_finalize(i->stmt);
                        i = stmts.erase(i);
                    } else {
                        ++i;
                    }
                }
            }
            stmts.insert(s.sql, Cached{st, true});
            s.cached = true;
        }
    }

    // Parameter names are compared without regard to case, since translations use lower case while
    // callers may not. With duplicate names the first one is used.
    static const BoundParam* findParam(const QVector<BoundParam>& params, const QString& name) {
        for (const BoundParam& p : params)
            if (p.name.compare(name, Qt::CaseInsensitive) == 0) return &p;
        return nullptr;
    }

    // Whole values are stored as integers and others as doubles, so 5.0 is bound as 5 and 5.25 as
    // it is. Dates take this path too: a date without a time becomes an integer day number.
    static void bindNumber(sqlite3_stmt* st, int i, double d) {
        if (wholeNumber(d))
            sqlite3_bind_int64(st, i, qint64(d));
        else
            sqlite3_bind_double(st, i, d);
    }

    static void bindText(sqlite3_stmt* st, int i, const QString& s) {
        if (s.isEmpty()) {
            sqlite3_bind_null(st, i);  // Oracle's empty text is NULL
            return;
        }
        const QByteArray u = s.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes. The buffer is local to this method and is
        // gone before the statement is stepped.
        sqlite3_bind_text(st, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
    }

    // A null value binds NULL whatever the declared type. Otherwise the declared type decides the
    // conversion, and Unknown falls through to the second switch, which goes by the type the value
    // has. A value that cannot be converted, such as text in a numeric parameter, is reported with
    // the parameter's name.
    static void bindOne(sqlite3_stmt* st, int i, const BoundParam& p) {
        const rt::Variant& v = p.value;
        if (v.isNull()) {
            sqlite3_bind_null(st, i);
            return;
        }
        try {
            switch (p.type) {
                case ParamType::Float:
                    bindNumber(st, i, v.toFloat());
                    return;
                case ParamType::Integer:
                    sqlite3_bind_int64(st, i, v.toInt());
                    return;
                case ParamType::String:
                    bindText(st, i, v.toString());
                    return;
                case ParamType::Date:
                case ParamType::DateTime:
                    bindNumber(st, i, v.toDateTime());
                    return;
                case ParamType::Boolean:
                    sqlite3_bind_int(st, i, v.toBool() ? 1 : 0);
                    return;
                case ParamType::Unknown:
                    break;
            }
            switch (v.type()) {
                case rt::VarType::Null:
                    sqlite3_bind_null(st, i);
                    break;
                case rt::VarType::Int:
                    sqlite3_bind_int64(st, i, v.toInt());
                    break;
                case rt::VarType::Float:
                    bindNumber(st, i, v.toFloat());
                    break;
                case rt::VarType::Date:
                    bindNumber(st, i, v.toDateTime());
                    break;
                case rt::VarType::Text:
                    bindText(st, i, v.toString());
                    break;
                case rt::VarType::Bool:
                    sqlite3_bind_int(st, i, v.toBool() ? 1 : 0);
                    break;
                case rt::VarType::Bytes: {
                    const QByteArray b = v.toBytes();
                    sqlite3_bind_blob(st, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
                    break;
                }
            }
        } catch (const rt::Error& e) {
            fail(QStringLiteral("ORA-06502: numeric or value error: parameter :%1: %2").arg(p.name, e.message()));
        }
    }

    static void bindAll(sqlite3_stmt* st, const QVector<BoundParam>& params) {
        const int n = sqlite3_bind_parameter_count(st);
        // SQLite numbers parameters from 1 and gives a repeated named parameter a single number,
        // so :x written twice is bound once. Names come with their prefix character, which nm + 1
        // skips. A plain ? has no name to look up and is refused. Supplied parameters that the
        // statement does not use are ignored.
        for (int i = 1; i <= n; ++i) {
            const char* nm = sqlite3_bind_parameter_name(st, i);
            if (!nm) fail(QStringLiteral("ORA-01008: not all variables bound"));
            const QString name = QString::fromUtf8(nm + 1);
            const BoundParam* p = findParam(params, name);
            if (!p) fail(QStringLiteral("ORA-01008: not all variables bound: :%1").arg(name.toUpper()));
            bindOne(st, i, *p);
        }
    }

    static rt::Variant columnValue(sqlite3_stmt* st, int c) {
        switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER:
                return rt::Variant(qint64(sqlite3_column_int64(st, c)));
            case SQLITE_FLOAT:
                return rt::Variant(sqlite3_column_double(st, c));
            case SQLITE_TEXT: {
                const int n = sqlite3_column_bytes(st, c);
                // Empty text is read back as a null, matching bindText, so callers see the same
                // rule in both directions even for rows that hold an empty string.
                if (n == 0) return {};
                return rt::Variant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)), n));
            }
            case SQLITE_BLOB: {
                const int n = sqlite3_column_bytes(st, c);
                return rt::Variant(QByteArray(static_cast<const char*>(sqlite3_column_blob(st, c)), n));
            }
            default:
                return {};
        }
    }

    // Runs one SQLite statement and fetches every row.
    ResultSet run(const QString& sql, const Translation* tr, const QVector<BoundParam>& params, const QString& verb) {
        Stmt s{this, sql};
        prepare(s, verb);
        bindAll(s.st, params);
        ResultSet rs;
        const int nc = sqlite3_column_count(s.st);
        for (;;) {
            const int rc = sqlite3_step(s.st);
            if (rc == SQLITE_ROW) {
                QVector<rt::Variant> row(nc);
                for (int c = 0; c < nc; ++c) row[c] = columnValue(s.st, c);
                rs.rows.push_back(std::move(row));
            } else if (rc == SQLITE_DONE) {
                break;
            } else {
                raise(rc, verb);
            }
        }
        rs.isSelect = nc > 0;
        // Data changes report SQLite's change counter even when a RETURNING clause also produces
        // rows. Other statements with columns report the number of rows fetched, and the verb must
        // be upper case to match.
        if (verb == QLatin1String("INSERT") || verb == QLatin1String("UPDATE") || verb == QLatin1String("DELETE"))
            rs.rowsAffected = sqlite3_changes64(db());
        else if (rs.isSelect)
            rs.rowsAffected = rs.rows.size();
        // Called after the fetch because describe may sample the rows to find a type and rewrites
        // date values in place. The statement must still be alive then, since the names and
        // declared types come from it.
        describe(s.st, tr, params, rs);
        return rs;
    }

    // Settles the type of a column in three steps: the declared type, then the date analysis of
    // the translation, then the first value that is not null. A column with nothing but nulls, or
    // a result without rows, stays String.
    void describe(sqlite3_stmt* st, const Translation* tr, const QVector<BoundParam>& params, ResultSet& rs) {
        const int nc = sqlite3_column_count(st);
        QHash<QString, int> seen;
        for (int c = 0; c < nc; ++c) {
            Column col;
            QString name = QString::fromUtf8(sqlite3_column_name(st, c));
            if (!(tr && tr->keepCase.contains(name))) name = name.toUpper();
            // Repeated names get a suffix so that columns can be told apart by name. Three columns
            // called ID become ID, ID_1 and ID_2. The count ignores case, so a quoted alias "Id"
            // also counts as a repeat of ID.
            const int k = seen.value(name.toUpper(), 0);
            seen[name.toUpper()] = k + 1;
            col.name = k == 0 ? name : QStringLiteral("%1_%2").arg(name).arg(k);
            col.type = typeFromDecl(sqlite3_column_decltype(st, c));
            if (col.type == FieldType::Unknown) {
                if (tr && c < tr->selectDates.size() && isDate(tr->selectDates[c], params, tr->sourceTables)) {
                    col.type = FieldType::DateTime;
                } else {
                    col.type = FieldType::String;
                    for (const auto& row : rs.rows) {
                        const rt::Variant& v = row[c];
                        if (v.isNull()) continue;
                        col.type = v.type() == rt::VarType::Text    ? FieldType::String
                                   : v.type() == rt::VarType::Bytes ? FieldType::Blob
                                                                    : FieldType::Float;
                        break;
                    }
                }
            }
            // Dates are stored as numbers, so the values are turned into date variants once the
            // column is known to be one. Nulls and text are left as they are.
            if (col.type == FieldType::DateTime) {
                for (auto& row : rs.rows) {
                    rt::Variant& v = row[c];
                    if (v.type() == rt::VarType::Int)
                        v = rt::Variant::fromDate(double(v.toInt()));
                    else if (v.type() == rt::VarType::Float)
                        v = rt::Variant::fromDate(v.toFloat());
                }
            }
            rs.columns.push_back(col);
        }
    }

    // Evaluates the date rule of a result column with the parameters of this run, so one cached
    // translation can give different answers for different bound types.
    bool isDate(const DateExpr& e, const QVector<BoundParam>& params, const QVector<SourceTable>& tables) {
        switch (e.kind) {
            case DateExpr::No:
                return false;
            case DateExpr::Yes:
                return true;
            case DateExpr::Param: {
                const BoundParam* p = findParam(params, e.name);
                return p && (p->type == ParamType::Date || p->type == ParamType::DateTime ||
                             (p->type == ParamType::Unknown && p->value.type() == rt::VarType::Date));
            }
            case DateExpr::Column:
                return columnIsDate(e.qualifier, e.name, tables);
            case DateExpr::AnyOf:
                for (const DateExpr& k : e.kids)
                    if (isDate(k, params, tables)) return true;
                return false;
            case DateExpr::Minus:
                // A date less a number is a date, while a date less another date is a number of
                // days. So the left side must be a date and the right side must not be one.
                return e.kids.size() == 2 && isDate(e.kids[0], params, tables) && !isDate(e.kids[1], params, tables);
        }
        return false;
    }

    bool columnIsDate(const QString& qualifier, const QString& column, const QVector<SourceTable>& tables) {
        for (const SourceTable& t : tables) {
            // A qualifier may match the alias or the table name, and an empty one matches every
            // table. The first table that has the column settles the answer, whether it is a date
            // or not. A table without the column is passed over.
            if (!qualifier.isEmpty() && t.alias != qualifier && t.table != qualifier) continue;
            const int kind = columnDateKind(t.table, column);
            if (kind >= 0) return kind == 1;
        }
        return false;
    }

    // 1: the table's column is declared DATE; 0: another type; -1: no such column.
    int columnDateKind(const QString& table, const QString& column) {
        // SQLite changes schema_version whenever the schema changes, also through another
        // connection, so this comparison discards outdated declarations. The queries here pass no
        // translation to run, which keeps describe from coming back into the date analysis and
        // recursing.
        const qint64 sv = scalar(QStringLiteral("PRAGMA schema_version")).toInt();
        if (sv != schemaVersion) {
            columnDecls.clear();
            schemaVersion = sv;
        }
        auto it = columnDecls.find(table);
        if (it == columnDecls.end()) {
            QHash<QString, QString> cols;
            QString quoted = table;
            quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
            const ResultSet info =
                run(QStringLiteral("PRAGMA table_info(\"%1\")").arg(quoted), nullptr, {}, QStringLiteral("PRAGMA"));
            // In table_info, field 1 is the column name and field 2 its declared type. Names are
            // kept in lower case, so the column passed in must be lower case too. An unknown table
            // gives no rows, hence an empty map and the answer -1.
            for (const auto& row : info.rows)
                cols.insert(row.value(1).toString().toLower(), row.value(2).toString().toUpper());
            it = columnDecls.insert(table, cols);
        }
        const auto c = it->find(column);
        if (c == it->end()) return -1;
        return typeFromDecl(c->toUtf8().constData()) == FieldType::DateTime ? 1 : 0;
    }

    // Returns the first field of the first row. No row and a stored NULL both give a null variant,
    // so a test for existence has to select a constant, as hasSequence does with SELECT 1.
    rt::Variant scalar(const QString& sql, const QVector<BoundParam>& params = {}) {
        const ResultSet rs = run(sql, nullptr, params, QStringLiteral("SELECT"));
        return rs.rows.isEmpty() ? rt::Variant() : rs.rows[0].value(0);
    }

    // Runs one or more statements without parameters or results. SQLite stops at the first
    // failure, and the statements before it keep their effect unless the script or the caller has
    // a transaction around them.
    void exec(const QString& sql) {
        char* err = nullptr;
        const QByteArray u = sql.toUtf8();
        const int rc = sqlite3_exec(db(), u.constData(), nullptr, nullptr, &err);
        if (rc != SQLITE_OK) {
            const QString msg = err ? QString::fromUtf8(err) : QString::fromUtf8(sqlite3_errstr(rc));
            sqlite3_free(err);
            const QString text = oracleMessage(rc, sqlite3_extended_errcode(db()), msg, QString());
            if (lockBusy(rc)) failBusy(text);
            fail(text);
        }
    }

    // --- translation -----------------------------------------------------------------------------

    std::shared_ptr<const Translation> translation(const QString& sql) {
        auto it = translations.find(sql);
        if (it != translations.end()) return *it;
        auto tr = translator->translate(sql);
        if (translations.size() >= kMaxTranslations) translations.clear();
        translations.insert(sql, tr);
        return tr;
    }

    // A new function, variable or package can change how the same text is translated, so earlier
    // results are dropped whenever the catalog gains a name.
    void catalogChanged() { translations.clear(); }

    // --- transactions ----------------------------------------------------------------------------

    // SQLite gives a transaction up by itself after some errors (a full disk, an I/O error); what the
    // unit of work did is then gone, and no later statement may pretend to belong to it.
    void checkTransaction() {
        if (inTransaction && sqlite3_get_autocommit(db()))
            fail(
                QStringLiteral("ORA-01002: a transação da unidade de trabalho foi desfeita pelo banco de dados "
                               "após um erro"));
    }

    // Values of a sequence block reserved inside a transaction that is rolled back are not reserved any
    // more: the next value starts a new block, past the last value this session handed out.
    void forgetSequenceBlocks() {
        // Each block is marked as used up while its last value is kept. With increment 1 and a
        // block 21 to 40, next becomes 41. If the row rolled back to 20, nextVal then computes
        // max(20, 40) + 20 = 60 and continues with 60 - 19 = 41. A descending block is used up by
        // placing next below last.
        for (auto& b : sequenceBlocks) b.next = b.increment > 0 ? b.last + b.increment : b.last - 1;
    }

    // --- blocks ----------------------------------------------------------------------------------

    QVector<rt::Variant> evaluate(const QStringList& exprs, const QVector<BoundParam>& params) {
        // The expressions are evaluated together as one SELECT, giving one value per expression in
        // the same order. An empty list returns at once, because SELECT without expressions is not
        // valid SQL.
        if (exprs.isEmpty()) return {};
        const ResultSet rs = run(QStringLiteral("SELECT ") + exprs.join(QStringLiteral(", ")), nullptr, params,
                                 QStringLiteral("SELECT"));
        return rs.rows.value(0);
    }

    // The statements of the shared block runner.
    void savepoint(const QString& name) override { exec(QStringLiteral("SAVEPOINT ") + name); }
    void rollbackTo(const QString& name) override { exec(QStringLiteral("ROLLBACK TO ") + name); }
    void release(const QString& name) override { exec(QStringLiteral("RELEASE ") + name); }
    void commitInBlock(const QString& savepoint) override {
        // Releasing the outermost savepoint commits when no transaction is open, and the new
        // savepoint of the same name lets the rest of the block go on as before. Inside a unit of
        // work RELEASE just merges the changes into the transaction, so nothing is final yet and
        // committedInCall stays as it was.
        exec(QStringLiteral("RELEASE %1; SAVEPOINT %1").arg(savepoint));
        if (!inTransaction) committedInCall = true;
    }
    qint64 dml(const BlockStep& st, const QVector<BoundParam>& params) override {
        return run(st.sql, nullptr, params, st.verb).rowsAffected;
    }
    void assign(const BlockStep& st, const QVector<BoundParam>& params) override {
        // A block can assign only to a variable that already exists. Declaring one is left to
        // setPackageVariable, which also updates the packages and drops the cached translations.
        if (!packageVars.contains(st.name))
            fail(QStringLiteral("PLS-00201: identifier '%1' must be declared").arg(st.name.toUpper()));
        packageVars[st.name] = evaluate(st.args, params).value(0);
    }
    void call(const BlockStep& st, const QVector<BoundParam>& params) override {
        if (st.name == QLatin1String("raise_application_error")) {
            const auto args = evaluate(st.args, params);
            if (args.size() < 2)
                fail(QStringLiteral(
                    "PLS-00306: wrong number or types of arguments in call to 'RAISE_APPLICATION_ERROR'"));
            // A null code counts as 0 and is therefore out of range. The accepted codes run from
            // -20999 to -20000, and the sign is turned for the text: -20010 with the message "x"
            // raises "ORA-20010: x". Arguments after the second are evaluated but not used.
            const qint64 code = args[0].isNull() ? 0 : args[0].toInt();
            if (code > -20000 || code < -20999)
                fail(QStringLiteral("ORA-21000: error number argument to raise_application_error of %1 is out of range")
                         .arg(code));
            fail(QStringLiteral("ORA-%1: %2").arg(-code).arg(args[1].toString()));
        }
        const auto p = procedures.find(st.name);
        if (p == procedures.end())
            fail(QStringLiteral("PLS-00201: identifier '%1' must be declared").arg(st.name.toUpper()));
        const Procedure proc = *p;  // the procedure may register others
        proc(*self, evaluate(st.args, params));
    }
    // A server makes the block wait for the lock; here the whole block is undone and tried again by the
    // caller (no exception handler of the block sees it).
    [[noreturn]] void lockBusyInBlock(const QString& message) override { failBusy(message); }

    ResultSet runBlock(const Translation& tr, const QVector<BoundParam>& params) {
        // The parameters of the whole block are checked before its first step, so a missing one is
        // reported before the block has changed anything.
        for (const QString& name : tr.params)
            if (!findParam(params, name))
                fail(QStringLiteral("ORA-01008: not all variables bound: :%1").arg(name.toUpper()));
        ResultSet rs;
        rs.rowsAffected = blocks.run(tr, params);
        return rs;
    }

    void applySetting(const QString& name, const QString& value) {
        if (name == QLatin1String("NLS_NUMERIC_CHARACTERS"))
            self->setNlsNumericCharacters(value);
        else if (name == QLatin1String("NLS_DATE_FORMAT"))
            self->setNlsDateFormat(value);
        else if (name.startsWith(QLatin1String("NLS_")))
            sessionValues.insert(name.toLower(), value);  // language, territory, sort: kept, not applied
        else
            fail(QStringLiteral("ORA-00922: missing or invalid option: %1").arg(name));
    }

    // --- clock -----------------------------------------------------------------------------------

    double offset() {
        const qint64 dv = scalar(QStringLiteral("PRAGMA data_version")).toInt();
        if (!clockValid || dv != dataVersion) {
            const rt::Variant v =
                scalar(QStringLiteral("SELECT value FROM kv_setting WHERE key = 'clock_offset_days'"));
            clockOffset = v.isNull() ? 0.0 : v.toFloat();
            clockValid = true;
            dataVersion = dv;
        }
        return clockOffset;
    }

    // Marks one top-level statement: SYSDATE is read once for all of it, as on the server.
    struct Scope {
        Impl* d;
        explicit Scope(Impl* impl) : d(impl) {
            if (d->execDepth++ == 0) {
                d->haveStmtNow = false;
                d->committedInCall = false;
            }
        }
        ~Scope() {
            if (--d->execDepth == 0) d->haveStmtNow = false;
        }
    };

    double statementClock() {
        if (execDepth > 0) {
            // The time is taken on first use and then kept for the outermost scope, so statements
            // that do not read SYSDATE skip the query for the offset. Outside a scope each call
            // reads the clock anew.
            if (!haveStmtNow) {
                stmtNow = machineNow() + offset();
                haveStmtNow = true;
            }
            return stmtNow;
        }
        return machineNow() + offset();
    }
};

namespace {

// Tables that mark a file as this server's own. arquivoNovo requires the full set, so a name added
// here must also be created by the constructor, or a database it has just created would be refused
// when opened again.
const char* const kTabelasDoServidor[] = {"dual", "kv_sequence", "kv_setting"};

// Looks at what the file holds by reading its schema only (nothing is written): true when it is empty
// and may become a new database, false when it is already one of this server. A file that is no SQLite
// database, one of another application and, when nothing may be created, an empty one are refused.
bool arquivoNovo(sqlite3* db, const QString& location, SqliteEngine::OpenMode mode) {
    const auto recusar = [&](const QString& motivo) {
        fail(QStringLiteral("O arquivo \"%1\" não é um banco de dados da planta: %2. O arquivo não foi alterado.")
                 .arg(location, motivo));
    };
    const auto erro = [&](int rc) {
        if ((rc & 0xff) == SQLITE_NOTADB) recusar(QStringLiteral("não é um banco de dados SQLite"));
        fail(oracleMessage(rc, sqlite3_extended_errcode(db), QString::fromUtf8(sqlite3_errmsg(db)), QString()));
    };
    sqlite3_stmt* st = nullptr;
    // Opening a file does not read its content, so this first query is where a file that is not
    // SQLite shows itself. The underscore is escaped because in LIKE it stands for any character,
    // and just SQLite's internal objects are to be left out.
    int rc = sqlite3_prepare_v2(
        db, "SELECT type, name FROM main.sqlite_schema WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\'", -1, &st, nullptr);
    if (rc != SQLITE_OK) erro(rc);
    QStringList objetos, estranhas;
    int doServidor = 0;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const QString tipo = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        const QString nome = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
        objetos << nome;
        // Indexes, views and triggers count as content, so the file is not empty, but just tables
        // are judged by name. A table is foreign when it is neither one of the server's nor has a
        // name starting with kavro.
        if (tipo != QLatin1String("table")) continue;
        bool nossa = false;
        for (const char* t : kTabelasDoServidor)
            nossa = nossa || nome.compare(QLatin1String(t), Qt::CaseInsensitive) == 0;
        if (nossa)
            ++doServidor;
        else if (!nome.startsWith(QLatin1String("kavro"), Qt::CaseInsensitive))
            estranhas << nome;
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) erro(rc);
    if (doServidor == int(std::size(kTabelasDoServidor))) return false;
    if (objetos.isEmpty()) {
        if (mode == SqliteEngine::OpenMode::ExistingOnly) recusar(QStringLiteral("está vazio"));
        return true;
    }
    // With no foreign table to name, for example when the file has one of the server's tables but
    // lacks the others, the message lists the objects found. At most three names are shown,
    // followed by an ellipsis when there are more.
    if (estranhas.isEmpty()) estranhas = objetos;
    const QString lista =
        estranhas.mid(0, 3).join(QStringLiteral(", ")) + (estranhas.size() > 3 ? QStringLiteral(", …") : QString());
    recusar(QStringLiteral("contém tabelas de outra aplicação (%1)").arg(lista));
    return false;
}

}  // namespace

SqliteEngine::SqliteEngine(const QString& location, const QString& user, OpenMode mode)
    : d(std::make_unique<Impl>(this)), location_(location), user_(user) {
    const bool memory = location.isEmpty() || location == QLatin1String(":memory:");
    if (mode == OpenMode::ExistingOnly && !memory && !QFileInfo::exists(location))
        fail(QStringLiteral("O banco de dados \"%1\" não existe.").arg(location));
    const QByteArray path = location.toUtf8();
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (mode == OpenMode::CreateIfMissing ? SQLITE_OPEN_CREATE : 0);
    const int rc = sqlite3_open_v2(path.constData(), &db_, flags, nullptr);
    // SQLite usually hands back a connection even when opening fails. It holds the error text and
    // must still be closed, and closing a null one does nothing.
    if (rc != SQLITE_OK) {
        const QString msg = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(db_);
        db_ = nullptr;
        fail(QStringLiteral("ORA-01034: the database %1 cannot be opened: %2").arg(location, msg));
    }
    try {
        // From here on result codes carry the extended detail in their upper bits, which is why
        // the comparisons elsewhere mask them with 0xff.
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, 10000);  // the connection usually asks for shorter attempts
        // Nothing is written before the file is known to be new or this server's own: a file of another
        // application named by mistake comes out of this as it went in.
        const bool novo = arquivoNovo(db_, location, mode);
        // The WAL mode is recorded in the file itself, so this line is already a write and has to
        // follow the check above. A database in memory has no file for a write-ahead log.
        if (!memory) d->exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        // These settings belong to the connection and are needed at every opening. SQLite enforces
        // foreign keys only when asked and ignores that request inside a transaction, so it comes
        // before the BEGIN below. LIKE is made to distinguish case, as Oracle's does.
        d->exec(
            QStringLiteral("PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON; PRAGMA case_sensitive_like=ON; "
                           "PRAGMA trusted_schema=ON"));
        // Two processes may both find the file empty. BEGIN IMMEDIATE makes the second wait for
        // the first, and the IF NOT EXISTS and NOT EXISTS conditions then leave it nothing to add,
        // so dual keeps a single row.
        if (novo)
            d->exec(QStringLiteral(
                "BEGIN IMMEDIATE;"
                "CREATE TABLE IF NOT EXISTS dual(dummy VARCHAR2(1));"
                "INSERT INTO dual(dummy) SELECT 'X' WHERE NOT EXISTS (SELECT 1 FROM dual);"
                "CREATE TABLE IF NOT EXISTS kv_sequence(name TEXT PRIMARY KEY, last_value INTEGER NOT NULL, "
                "increment_by INTEGER NOT NULL DEFAULT 1);"
                "CREATE TABLE IF NOT EXISTS kv_setting(key TEXT PRIMARY KEY, value);"
                "COMMIT"));

        // The registered SQL functions are given a pointer to this session, and its callbacks
        // reach back into the engine. It lives in Impl, which the destructor body leaves in place
        // until the connection has been closed.
        ora::Session& s = d->session;
        Impl* impl = d.get();
        s.sysdate = [impl] { return impl->statementClock(); };
        s.user = [this] { return user_.toUpper(); };
        s.nextval = [this](const QString& name) { return nextVal(name); };
        s.currval = [impl](const QString& name) -> qint64 {
            const auto it = impl->currvals.find(name);
            if (it == impl->currvals.end())
                throw rt::Error(QStringLiteral("ORA-08002: sequence %1.CURRVAL is not yet defined in this session")
                                    .arg(name.toUpper()));
            return *it;
        };
        s.packageVariable = [this](const QString& name) { return packageVariable(name); };
        ora::registerFunctions(db_, &s);

        // Anyone who changes a sequence's row (a reset, a script) makes this session forget its block.
        sqlite3_create_function_v2(
            db_, "kv_sequence_changed", 1, SQLITE_UTF8, impl,
            [](sqlite3_context* ctx, int, sqlite3_value** argv) {
                auto* self = static_cast<Impl*>(sqlite3_user_data(ctx));
                // The reservation in nextVal updates the same table and fires the trigger too. The
                // flag keeps that update from dropping the block whose last value is still needed,
                // while other updates and deletes made on this connection do drop it.
                if (!self->reservingSequence) {
                    const auto* txt = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
                    self->sequenceBlocks.remove(QString::fromUtf8(txt ? txt : ""));
                }
                sqlite3_result_null(ctx);
            },
            nullptr, nullptr, nullptr);
        // TEMP triggers exist just on this connection and fire for the statements it runs. A
        // trigger stored in the file would call kv_sequence_changed on connections where nobody
        // registered it.
        d->exec(
            QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS kv_sequence_upd AFTER UPDATE ON main.kv_sequence "
                           "BEGIN SELECT kv_sequence_changed(OLD.name); END;"
                           "CREATE TEMP TRIGGER IF NOT EXISTS kv_sequence_del AFTER DELETE ON main.kv_sequence "
                           "BEGIN SELECT kv_sequence_changed(OLD.name); END;"));

        // The lambdas look at the live maps, so functions and variables registered later are found
        // without rebuilding the translator. What was translated earlier has to be dropped by
        // catalogChanged.
        OracleTranslator::Catalog cat;
        cat.isFunction = [impl](const QString& n) { return impl->functions.contains(n); };
        cat.functionTakesNoArgs = [impl](const QString& n) {
            const auto it = impl->functions.find(n);
            // A negative count stands for a variable number of arguments in SQLite, so such a
            // function can also be called without one and is included here.
            return it != impl->functions.end() && it->nArgs <= 0;
        };
        cat.isPackageVariable = [impl](const QString& n) { return impl->packageVars.contains(n); };
        cat.isPackage = [impl](const QString& n) { return impl->packages.contains(n); };
        cat.columnIsDate = [impl](const QString& t, const QString& c) { return impl->columnDateKind(t, c); };
        d->translator = std::make_unique<OracleTranslator>(cat);

        std::vector<std::pair<QString, Extension>> exts;
        {
            // The list is copied under the lock and the extensions run without it. An extension
            // may therefore register another or open a second engine without waiting for a mutex
            // its own thread holds. They run last because they may already use the tables, the
            // functions and the translator.
            QMutexLocker lock(&extensions().mutex);
            exts = extensions().list;
        }
        for (const auto& [name, fn] : exts) fn(*this);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the statements
        // and the connection are released here. The statements go first, since a connection closed
        // with statements left would linger until they are finalized.
        for (auto& c : d->stmts) sqlite3_finalize(c.stmt);
        d->stmts.clear();
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw;
    }
}

SqliteEngine::~SqliteEngine() {
    for (auto& c : d->stmts) sqlite3_finalize(c.stmt);
    d->stmts.clear();
    if (db_) sqlite3_close_v2(db_);
}

// Takes Oracle text through the translation cache and dispatches on its kind: a setting changes
// the session, a block goes to the runner, and a statement runs as SQLite text. The transaction is
// checked first, so nothing runs on its own after SQLite has abandoned the unit of work. Other
// runtime errors leave as DatabaseError.
ResultSet SqliteEngine::execute(const QString& sql, const QVector<BoundParam>& params) {
    Impl::Scope scope(d.get());
    d->checkTransaction();
    try {
        const auto tr = d->translation(sql);
        switch (tr->kind) {
            case Translation::NoOp:
                return {};
            case Translation::SessionSetting:
                d->applySetting(tr->settingName, tr->settingValue);
                return {};
            case Translation::Block:
                return d->runBlock(*tr, params);
            case Translation::Statement:
                break;
        }
        for (const QString& name : tr->params)
            if (!Impl::findParam(params, name))
                fail(QStringLiteral("ORA-01008: not all variables bound: :%1").arg(name.toUpper()));
        return d->run(tr->sql, tr.get(), params, tr->verb);
    } catch (const DatabaseError&) {
        throw;
    } catch (const rt::Error& e) {
        throw DatabaseError(e.message());
    }
}

// Runs SQLite text as it is, without translation, parameters or a result. The scope still counts
// it as a top-level call, so SYSDATE functions used in the script share one time.
void SqliteEngine::executeNative(const QString& script) {
    Impl::Scope scope(d.get());
    d->exec(script);
}

ResultSet SqliteEngine::queryNative(const QString& sql, const QVector<BoundParam>& params) {
    Impl::Scope scope(d.get());
    // The first word, up to a space, serves as the verb. It decides whether run reports changed
    // rows, as for "insert into t values (1)", and how a foreign key error is worded.
    QString verb = sql.trimmed().section(QLatin1Char(' '), 0, 0).toUpper();
    return d->run(sql, nullptr, params, verb);
}

void SqliteEngine::registerFunction(const QString& qualifiedName, int nArgs, Function fn, bool deterministic) {
    const QString name = qualifiedName.toLower();
    const QByteArray sqlName = OracleTranslator::functionName(name).toUtf8();
    // Once passed to SQLite the holder is SQLite's to delete. The destroy callback also runs when
    // the registration fails, so deleting it in the error branch would free it twice.
    auto* holder = new Impl::FunctionHolder{this, d.get(), fn};
    const int flags = SQLITE_UTF8 | (deterministic ? SQLITE_DETERMINISTIC : 0);
    const int rc =
        sqlite3_create_function_v2(db_, sqlName.constData(), nArgs, flags, holder, Impl::callFunction, nullptr, nullptr,
                                   [](void* p) { delete static_cast<Impl::FunctionHolder*>(p); });
    if (rc != SQLITE_OK)
        fail(QStringLiteral("ORA-06550: cannot register function %1: %2")
                 .arg(qualifiedName, QString::fromUtf8(sqlite3_errstr(rc))));
    d->functions.insert(name, {nArgs, std::move(fn)});
    const QStringList parts = name.split(QLatin1Char('.'));
    // A name of three parts also declares its package: "kavro.pkg_kavro.get_empresa" adds
    // "kavro.pkg_kavro". Shorter names declare none.
    if (parts.size() == 3) d->packages.insert(parts[0] + QLatin1Char('.') + parts[1]);
    d->catalogChanged();
}

void SqliteEngine::registerProcedure(const QString& qualifiedName, Procedure fn) {
    const QString name = qualifiedName.toLower();
    d->procedures.insert(name, std::move(fn));
    const QStringList parts = name.split(QLatin1Char('.'));
    // The translator's catalog does not ask about procedures, and call looks them up when the step
    // runs. Cached translations are therefore dropped only when the procedure brings a new
    // package.
    if (parts.size() == 3 && !d->packages.contains(parts[0] + QLatin1Char('.') + parts[1])) {
        d->packages.insert(parts[0] + QLatin1Char('.') + parts[1]);
        d->catalogChanged();
    }
}

bool SqliteEngine::hasFunction(const QString& qualifiedName) const {
    return d->functions.contains(qualifiedName.toLower());
}
bool SqliteEngine::hasProcedure(const QString& qualifiedName) const {
    return d->procedures.contains(qualifiedName.toLower());
}

void SqliteEngine::addServerExtension(const QString& name, Extension fn) {
    QMutexLocker lock(&extensions().mutex);
    for (auto& e : extensions().list) {
        // Registering the same name again replaces the function in its old position, so an
        // extension does not run twice in one engine and the order of the others stays the same.
        if (e.first == name) {
            e.second = std::move(fn);
            return;
        }
    }
    extensions().list.emplace_back(name, std::move(fn));
}

rt::Variant SqliteEngine::packageVariable(const QString& qualifiedName) const {
    const auto it = d->packageVars.find(qualifiedName.toLower());
    if (it == d->packageVars.end())
        fail(QStringLiteral("PLS-00201: identifier '%1' must be declared").arg(qualifiedName.toUpper()));
    return *it;
}

void SqliteEngine::setPackageVariable(const QString& qualifiedName, const rt::Variant& value) {
    const QString name = qualifiedName.toLower();
    const bool declared = d->packageVars.contains(name);
    d->packageVars.insert(name, value);
    // The first assignment declares the variable and may change how text is translated. Later ones
    // change just the value, which the translations do not contain, so the cache is kept.
    if (!declared) {
        const QStringList parts = name.split(QLatin1Char('.'));
        if (parts.size() == 3) d->packages.insert(parts[0] + QLatin1Char('.') + parts[1]);
        d->catalogChanged();
    }
}

bool SqliteEngine::hasPackageVariable(const QString& qualifiedName) const {
    return d->packageVars.contains(qualifiedName.toLower());
}

rt::Variant SqliteEngine::sessionValue(const QString& key) const { return d->sessionValues.value(key.toLower()); }
void SqliteEngine::setSessionValue(const QString& key, const rt::Variant& value) {
    d->sessionValues.insert(key.toLower(), value);
}

QString SqliteEngine::nlsNumericCharacters() const { return QString(d->session.decimalChar) + d->session.groupChar; }

void SqliteEngine::setNlsNumericCharacters(const QString& chars) {
    // The first character is the decimal mark and the second the group separator, so ",." reads
    // 1.234,5. They must differ and must not be digits, or a number could be read in two ways. The
    // decimal mark may not be a sign or a space either, while a space is accepted as separator.
    if (chars.size() != 2 || chars[0] == chars[1] || chars[0].isDigit() || chars[1].isDigit() ||
        chars[0] == QLatin1Char('+') || chars[0] == QLatin1Char('-') || chars[0].isSpace())
        fail(QStringLiteral("ORA-12705: invalid or unknown NLS parameter value specified: '%1'").arg(chars));
    d->session.decimalChar = chars[0];
    d->session.groupChar = chars[1];
}

QString SqliteEngine::nlsDateFormat() const { return d->session.dateFormat; }

void SqliteEngine::setNlsDateFormat(const QString& format) {
    try {
        // Formatting day 0 is a trial of the mask, and the result is thrown away. An invalid mask
        // raises an error before the assignment, so the previous format stays in force.
        ora::formatDate(0, format);  // validates the mask
    } catch (const rt::Error& e) {
        throw DatabaseError(e.message());
    }
    d->session.dateFormat = format;
}

void SqliteEngine::createSequence(const QString& qualifiedName, qint64 startWith, qint64 incrementBy) {
    if (incrementBy == 0) fail(QStringLiteral("ORA-04002: INCREMENT must be a non-zero integer"));
    Impl::Scope scope(d.get());
    // An existing sequence is left as it is, so the call can be repeated without resetting it. The
    // row stores the value before the first one: starting at 10 with increment 5 stores 5, and the
    // first nextVal then gives 10.
    d->run(QStringLiteral("INSERT OR IGNORE INTO kv_sequence(name, last_value, increment_by) VALUES (:n, :v, :i)"),
           nullptr,
           {{QStringLiteral("n"), ParamType::String, rt::Variant(qualifiedName.trimmed().toLower())},
            {QStringLiteral("v"), ParamType::Integer, rt::Variant(startWith - incrementBy)},
            {QStringLiteral("i"), ParamType::Integer, rt::Variant(incrementBy)}},
           QStringLiteral("INSERT"));
}

bool SqliteEngine::hasSequence(const QString& qualifiedName) {
    Impl::Scope scope(d.get());
    return !d->scalar(QStringLiteral("SELECT 1 FROM kv_sequence WHERE name = :n"),
                      {{QStringLiteral("n"), ParamType::String, rt::Variant(qualifiedName.trimmed().toLower())}})
                .isNull();
}

// Hands out the next value from the block in memory and reserves a new block when there is none or
// it is used up. Outside a transaction the reservation is committed before a value of it is
// returned, so a value lost in a crash leaves a gap and not a duplicate.
qint64 SqliteEngine::nextVal(const QString& qualifiedName) {
    const QString name = qualifiedName.trimmed().toLower();
    Impl::Scope scope(d.get());
    auto it = d->sequenceBlocks.find(name);
    if (it == d->sequenceBlocks.end() || (it->increment > 0 ? it->next > it->last : it->next < it->last)) {
        // A reservation made inside a statement that later failed is rolled back with it, while values of
        // its block may already sit in rows committed since: a new block always starts past the last value
        // this session handed out. Only ascending sequences are cached.
        const bool hadBlock = it != d->sequenceBlocks.end() && it->increment > 0;
        const QVector<BoundParam> p{
            {QStringLiteral("n"), ParamType::String, rt::Variant(name)},
            {QStringLiteral("c"), ParamType::Integer, rt::Variant(Impl::kSequenceCache)},
            {QStringLiteral("h"), ParamType::Integer, hadBlock ? rt::Variant(it->last) : rt::Variant()}};
        d->reservingSequence = true;
        ResultSet upd;
        try {
            upd = d->run(QStringLiteral("UPDATE kv_sequence SET last_value = CASE WHEN increment_by > 0 "
                                        "THEN max(last_value, coalesce(:h, last_value)) + increment_by * :c "
                                        "ELSE last_value + increment_by END "
                                        "WHERE name = :n RETURNING last_value, increment_by"),
                         nullptr, p, QStringLiteral("UPDATE"));
        } catch (...) {
            d->reservingSequence = false;
            throw;
        }
        d->reservingSequence = false;
        if (upd.rows.isEmpty())
            fail(QStringLiteral("ORA-02289: sequence does not exist: %1").arg(qualifiedName.trimmed().toUpper()));
        Impl::SequenceBlock b;
        b.last = upd.rows[0][0].toInt();
        b.increment = upd.rows[0][1].toInt();
        // The row now holds the end of the block, so its start is found by counting back. With 5
        // stored and increment 5 the update gives 5 + 5 * 20 = 105, and next is 105 - 5 * 19 = 10.
        // A descending sequence moves one step per update, so its block holds a single value.
        b.next = b.increment > 0 ? b.last - b.increment * (Impl::kSequenceCache - 1) : b.last;
        it = d->sequenceBlocks.insert(name, b);
    }
    const qint64 v = it->next;
    // This may take next past last, which is what the test at the top of the method recognizes as
    // a used-up block on the following call.
    it->next += it->increment;
    d->currvals.insert(name, v);
    return v;
}

void SqliteEngine::begin() {
    if (d->inTransaction) fail(QStringLiteral("ORA-01453: SET TRANSACTION must be first statement of transaction"));
    Impl::Scope scope(d.get());
    // The write lock at once: a unit of work never fails half way for want of it.
    d->exec(QStringLiteral("BEGIN IMMEDIATE"));
    // Set only once BEGIN has succeeded. If the lock was not obtained, failBusy sees no open
    // transaction and the caller can try the begin again.
    d->inTransaction = true;
}

void SqliteEngine::commit() {
    if (!d->inTransaction) return;
    Impl::Scope scope(d.get());
    // If SQLite already gave the transaction up, this reports it instead of letting the commit
    // appear to succeed. When this check or the COMMIT fails, inTransaction stays set, so the
    // caller can and must still call rollback.
    d->checkTransaction();
    d->exec(QStringLiteral("COMMIT"));
    d->inTransaction = false;
}

void SqliteEngine::rollback() {
    if (!d->inTransaction) return;
    d->inTransaction = false;
    // Reservations made in this transaction disappear with it, so the blocks are marked as used
    // up. SQLite may have rolled back by itself already, and a ROLLBACK without a transaction
    // would be an error, hence the test of autocommit.
    d->forgetSequenceBlocks();
    if (!sqlite3_get_autocommit(db_)) d->exec(QStringLiteral("ROLLBACK"));
}

// Replaces the ten seconds set in the constructor. SQLite waits up to this long for a lock before
// the statement ends with a busy error.
void SqliteEngine::setLockWaitSlice(int ms) { sqlite3_busy_timeout(db_, ms); }

rt::DateTime SqliteEngine::sysdate() const { return d->statementClock(); }

double SqliteEngine::clockOffsetDays() const { return d->offset(); }

void SqliteEngine::setClockOffsetDays(double days) {
    // Checked before anything is stored: a clock the runtime cannot decode would fail every statement
    // that reads SYSDATE, for every session of the file, until someone reset it.
    bool valido = std::isfinite(days);
    if (valido) {
        try {
            int ano = 0, mes = 0, dia = 0;
            // The trial decodes the date the server would show at this moment, not the offset
            // itself. The result is not used, as only whether the call raises an error matters.
            rt::decodeDate(machineNow() + days, ano, mes, dia);
        } catch (const rt::Error&) {
            valido = false;
        }
    }
    if (!valido)
        fail(
            QStringLiteral("Ajuste do relógio do servidor recusado: com ele a data do servidor ficaria fora dos anos "
                           "1 a 9999. Nada foi alterado."));
    Impl::Scope scope(d.get());
    d->run(QStringLiteral("INSERT OR REPLACE INTO kv_setting(key, value) VALUES ('clock_offset_days', :v)"), nullptr,
           {{QStringLiteral("v"), ParamType::Float, rt::Variant(days)}}, QStringLiteral("INSERT"));
    // The cached values are updated after the write succeeds and by hand, because this
    // connection's own write does not change its data_version and offset would keep the old value.
    // Clearing haveStmtNow lets a later SYSDATE in the same outer call use the new clock.
    d->clockOffset = days;
    d->clockValid = true;
    d->dataVersion = d->scalar(QStringLiteral("PRAGMA data_version")).toInt();
    d->haveStmtNow = false;
}

// Returns the readable form of the translation without running it. It shares the cache with
// execute, so the text shown belongs to the same translation that execute would use.
QString SqliteEngine::translate(const QString& oracleSql) {
    try {
        return d->translation(oracleSql)->rendering;
    } catch (const DatabaseError&) {
        throw;
    } catch (const rt::Error& e) {
        throw DatabaseError(e.message());
    }
}

}  // namespace db
