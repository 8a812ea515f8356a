// The plant database on a PostgreSQL server.
#include "postgresengine.h"

#include "../blockrunner.h"
#include "../sqlite/oracletranslator.h"
#include "oracle_runtime_sql.h"

#include <libpq-fe.h>
#include <poll.h>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <cmath>
#include <vector>

namespace db {

namespace {

[[noreturn]] void fail(const QString& msg) { throw DatabaseError(msg); }

// Type numbers of PostgreSQL's built-in types. They are the same on every server, so parameters
// and results can be classed without asking the catalog.
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700, kFloat8 = 701,
              kNumeric = 1700, kDate = 1082, kTimestamp = 1114, kTimestampTz = 1184;

// The bound lies just under 2^53 (about 9.007e15), up to which a double holds each integer
// exactly, so the casts to qint64 that follow this test lose nothing.
bool wholeNumber(double v) { return std::isfinite(v) && std::floor(v) == v && std::fabs(v) < 9.0e15; }

QString numberParam(double v) {
    if (wholeNumber(v)) return QString::number(qint64(v));
    return QString::number(v, 'g', 17);
}

// Functions whose Oracle behaviour comes from the kv runtime; called qualified, so PostgreSQL's own
// functions of the same name never take their place.
const QHash<QString, QString>& runtimeFunctions() {
    // Keys are lower case, as PgWriter::rewrite() looks them up. A listed name maps to itself in
    // the kv schema; concat, added below, is the one that goes to a function of another name.
    static const QHash<QString, QString> f = [] {
        QHash<QString, QString> h;
        for (const char* n :
             {"ora_sysdate", "ora_user", "ora_nextval", "ora_currval", "ora_concat", "ora_div",  "nvl",
              "nvl2",        "greatest", "least",       "trunc",       "round",      "mod",      "lpad",
              "rpad",        "trim",     "ltrim",       "rtrim",       "substr",     "instr",    "replace",
              "length",      "to_char",  "to_number",   "to_date",     "add_months", "last_day", "months_between",
              "ora_dtext",   "upper",    "lower"})
            h.insert(QString::fromLatin1(n), QStringLiteral("kv.") + QString::fromLatin1(n));
        h.insert(QStringLiteral("concat"), QStringLiteral("kv.ora_concat"));
        return h;
    }();
    return f;
}

// --- the PostgreSQL form of a translated statement ---------------------------------------------

struct PgText {
    QString sql;
    QStringList binds;  // $1, $2, ...: a parameter name, or "pkgvar:<name>"
};

// Turns a translated statement into the form PostgreSQL takes, in one pass over its characters.
// Sub-queries and DECODE arguments go through rewrite() again on the same object, so bind numbers
// and sub-query names run on across the nesting. Use a new writer, with an empty PgText, for each
// statement.
class PgWriter {
public:
    explicit PgWriter(PgText& out) : out_(out) {}

    // Example: "SELECT NVL(a, :x) FROM (SELECT 1 FROM t) WHERE b = :x" gives "SELECT kv.nvl(a, $1)
    // FROM (SELECT 1 FROM t) kv_sub1 WHERE b = $1", with binds holding just "x". Quoted texts and
    // comments are stepped over as wholes, so a colon or a function name inside them is left
    // alone.
    QString rewrite(const QString& s) {
        QString r;
        const int n = s.size();
        int i = 0;
        QString lastWord;  // the keyword or name just before, upper case; empty after anything else
        while (i < n) {
            const QChar c = s[i];
            // Spaces leave the word in place, so "FROM  (" is still recognised as the start of a
            // sub-query, while a comma, digit, quote or operator clears it.
            if (!c.isSpace() && !c.isLetter() && c != u'_' && c != u'(') lastWord.clear();
            if (c == u'(' && (lastWord == QLatin1String("FROM") || lastWord == QLatin1String("JOIN"))) {
                // PostgreSQL wants a name for a sub-query in FROM; Oracle does not
                const int close = matching(s, i);
                const QString inner = s.mid(i + 1, close - i - 1);
                r += QLatin1Char('(') + rewrite(inner) + QLatin1Char(')');
                i = close + 1;
                int p = i;
                while (p < n && s[p].isSpace()) ++p;
                int q = p;
                while (q < n && (s[q].isLetterOrNumber() || s[q] == u'_')) ++q;
                // The word after the closing parenthesis decides. In "(SELECT ...) v WHERE" it is
                // "v", an alias already there; in "(SELECT ...) WHERE" it is a clause, and with
                // ")" or the end of the text it is empty, so a name is added.
                const QString next = s.mid(p, q - p).toUpper();
                static const QSet<QString> clauses{
                    QStringLiteral("WHERE"),   QStringLiteral("GROUP"),     QStringLiteral("ORDER"),
                    QStringLiteral("UNION"),   QStringLiteral("JOIN"),      QStringLiteral("LEFT"),
                    QStringLiteral("RIGHT"),   QStringLiteral("INNER"),     QStringLiteral("CROSS"),
                    QStringLiteral("FULL"),    QStringLiteral("ON"),        QStringLiteral("HAVING"),
                    QStringLiteral("EXCEPT"),  QStringLiteral("INTERSECT"), QStringLiteral("MINUS"),
                    QStringLiteral("FOR"),     QStringLiteral("CONNECT"),   QStringLiteral("START"),
                    QStringLiteral("NATURAL"), QStringLiteral("WINDOW"),    QStringLiteral("LIMIT")};
                const bool named = (p < n && s[p] == u'"') || (!next.isEmpty() && !clauses.contains(next));
                // The inner text was rewritten first, so the numbers run from the inside out: a
                // sub-query nested in another gets kv_sub1 and the outer one kv_sub2.
                if (!named) r += QStringLiteral(" kv_sub%1").arg(++subqueries_);
                lastWord.clear();
                continue;
            }
            if ((c == u'x' || c == u'X') && i + 1 < n && s[i + 1] == u'\'' &&
                !(i > 0 && (s[i - 1].isLetterOrNumber() || s[i - 1] == u'_'))) {
                // X'0AFF' becomes '\x0AFF'::bytea. skipQuoted() returns the index after the
                // closing quote, so e - i - 3 drops the X and both quotes: 7 - 0 - 3 leaves the
                // four digits.
                const int e = skipQuoted(s, i + 1);
                r += QStringLiteral("'\\x") + s.mid(i + 2, e - i - 3) + QStringLiteral("'::bytea");
                i = e;
                continue;
            }
            if (c == u'"') {
                // Oracle keeps unquoted names in upper case, PostgreSQL in lower case: a quoted name in upper
                // case is the same name as an unquoted one, so it goes to the server in lower case.
                const int e = skipQuoted(s, i);
                // "ITEM_1" in quotes becomes "item_1", whereas "Total" has lower-case letters,
                // does not match the pattern and keeps both its quotes and its case.
                const QString inner = s.mid(i + 1, e - i - 2);
                static const QRegularExpression upperName(QStringLiteral("^[A-Z_][A-Z0-9_$#]*$"));
                r += upperName.match(inner).hasMatch() ? QLatin1Char('"') + inner.toLower() + QLatin1Char('"')
                                                       : s.mid(i, e - i);
                i = e;
            } else if (c == u'\'') {
                const int e = skipQuoted(s, i);
                r += s.mid(i, e - i);
                i = e;
            } else if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
                int e = s.indexOf(u'\n', i);
                if (e < 0) e = n;
                r += s.mid(i, e - i);
                i = e;
            } else if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
                int e = s.indexOf(QLatin1String("*/"), i + 2);
                e = e < 0 ? n : e + 2;
                r += s.mid(i, e - i);
                i = e;
            } else if (c == u':' && i + 1 < n && (s[i + 1].isLetterOrNumber() || s[i + 1] == u'_') &&
                       !(i > 0 && s[i - 1] == u':')) {
                // A PostgreSQL cast such as x::text does not get here: its first colon is followed
                // by another colon and its second is preceded by one, so both are copied. Bind
                // names are lowered, so :Id and :ID share one placeholder.
                int e = i + 1;
                while (e < n && (s[e].isLetterOrNumber() || s[e] == u'_' || s[e] == u'$' || s[e] == u'#')) ++e;
                r += bind(s.mid(i + 1, e - i - 1).toLower());
                i = e;
            } else if (c.isLetter() || c == u'_') {
                int e = i + 1;
                while (e < n && (s[e].isLetterOrNumber() || s[e] == u'_' || s[e] == u'$' || s[e] == u'#')) ++e;
                const QString word = s.mid(i, e - i);
                const QString low = word.toLower();
                lastWord = word.toUpper();
                int p = e;
                while (p < n && s[p].isSpace()) ++p;
                // A listed name is a function call only when a parenthesis follows, perhaps after
                // spaces, and no dot stands before it. A column called "length" and a qualified
                // "s.trunc(" are therefore copied as they are.
                const bool call = p < n && s[p] == u'(';
                const bool qualified = i > 0 && s[i - 1] == u'.';
                if (call && !qualified && low == QLatin1String("decode")) {
                    // The whole call is consumed here, up to its closing parenthesis. Its
                    // arguments are rewritten inside decodeAsCase(), so they must not be scanned a
                    // second time.
                    const int close = matching(s, p);
                    r += decodeAsCase(s.mid(p + 1, close - p - 1));
                    i = close + 1;
                } else if (call && !qualified && low == QLatin1String("ora_pkgvar")) {
                    const int close = matching(s, p);
                    // The argument is a quoted literal: the outer quotes are cut off and doubled
                    // ones undone. ora_pkgvar('A.B.C') becomes a placeholder whose bind is
                    // "pkgvar:a.b.c", and values() later fills it from packageVars instead of the
                    // caller's parameters.
                    QString name = s.mid(p + 1, close - p - 1).trimmed();
                    name = name.mid(1, name.size() - 2).replace(QLatin1String("''"), QLatin1String("'")).toLower();
                    r += bind(QStringLiteral("pkgvar:") + name);
                    i = close + 1;
                } else if (call && !qualified && runtimeFunctions().contains(low)) {
                    r += runtimeFunctions().value(low);
                    i = e;
                } else {
                    r += word;
                    i = e;
                }
            } else {
                r += c;
                ++i;
            }
        }
        return r;
    }

private:
    // The position in binds is the placeholder's number less one, and a known name gives its old
    // number again. With binds holding "x", asking for "y" gives $2 and asking for "x" gives $1,
    // so the list may only be appended to.
    QString bind(const QString& name) {
        int k = out_.binds.indexOf(name);
        if (k < 0) {
            out_.binds << name;
            k = out_.binds.size() - 1;
        }
        return QStringLiteral("$%1").arg(k + 1);
    }

    // Returns the index just after the closing quote; i must stand on the opening one. A doubled
    // quote belongs to the content, so 'it''s' read from 0 gives 7. With no closing quote the rest
    // of the text counts as quoted.
    static int skipQuoted(const QString& s, int i) {
        const QChar q = s[i];
        int j = i + 1;
        while (j < s.size()) {
            if (s[j] == q) {
                if (j + 1 < s.size() && s[j + 1] == q) {
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
        return s.size();
    }

    // Index of the parenthesis that closes the one at open.
    static int matching(const QString& s, int open) {
        // Parentheses inside quotes do not count. The search starts on the opening parenthesis
        // itself, so the depth is 1 after the first step and the match is where it falls back to
        // 0.
        int depth = 0;
        for (int i = open; i < s.size();) {
            const QChar c = s[i];
            if (c == u'\'' || c == u'"') {
                i = skipQuoted(s, i);
                continue;
            }
            if (c == u'(') ++depth;
            if (c == u')' && --depth == 0) return i;
            ++i;
        }
        fail(QStringLiteral("ORA-00907: missing right parenthesis"));
    }

    // Splits at commas outside parentheses and quotes: "a, f(b, c), 'x,y'" gives three parts.
    // Spaces around a part are kept, so callers trim, and empty text gives one empty part.
    static QStringList splitArgs(const QString& s) {
        QStringList args;
        int depth = 0, start = 0;
        for (int i = 0; i < s.size();) {
            const QChar c = s[i];
            if (c == u'\'' || c == u'"') {
                i = skipQuoted(s, i);
                continue;
            }
            if (c == u'(') ++depth;
            if (c == u')') --depth;
            if (c == u',' && depth == 0) {
                args << s.mid(start, i - start);
                start = i + 1;
            }
            ++i;
        }
        args << s.mid(start);
        return args;
    }

    // DECODE(e, s1, r1, ..., default): NULL matches NULL, as on Oracle.
    QString decodeAsCase(const QString& inner) {
        // DECODE(s, 1, 'A', NULL, 'B', 'C') has six arguments: the pairs at 1 and 3 become "WHEN
        // (s) IS NOT DISTINCT FROM (1) THEN 'A'" and the same with NULL and 'B', and the one left
        // over at 5 becomes ELSE 'C'. With no argument left over there is no ELSE and the CASE
        // yields NULL. A plain "=" would not match the NULL.
        const QStringList a = splitArgs(inner);
        if (a.size() < 3) fail(QStringLiteral("ORA-00938: not enough arguments for function DECODE"));
        const QString e = rewrite(a[0]).trimmed();
        QString r = QStringLiteral("(CASE");
        int k = 1;
        // The three texts go into one arg() call, which fills the markers in a single pass. With
        // chained calls a "%2" inside the expression's own text would be taken for a marker.
        for (; k + 1 < a.size(); k += 2)
            r += QStringLiteral(" WHEN (%1) IS NOT DISTINCT FROM (%2) THEN %3")
                     .arg(e, rewrite(a[k]).trimmed(), rewrite(a[k + 1]).trimmed());
        if (k < a.size()) r += QStringLiteral(" ELSE ") + rewrite(a[k]).trimmed();
        return r + QStringLiteral(" END)");
    }

    PgText& out_;
    int subqueries_ = 0;
};

// --- errors in the server's words --------------------------------------------------------------

QString field(const PGresult* r, int code) {
    // A null result or an absent field gives empty text, so the comparisons in oracleError()
    // simply do not match.
    const char* v = r ? PQresultErrorField(r, code) : nullptr;
    return v ? QString::fromUtf8(v) : QString();
}

// The two flags choose the exception in raise(): busy leads to the error that
// Connection::withLockWait() tries again, lostConnection to the one that says the session is gone.
struct PgError {
    QString text;
    bool busy = false;
    bool lostConnection = false;
};

// Maps the server's SQLSTATE to the ORA- or PLS- text that Oracle would give. It reads from both
// the result and the connection, so call it before the result is cleared and before another
// command overwrites the connection's message. The order of the tests matters: specific states
// come first, then the lost connection, then the catch-all.
PgError oracleError(PGconn* conn, const PGresult* r, const QString& verb) {
    const QString state = field(r, PG_DIAG_SQLSTATE);
    QString msg = field(r, PG_DIAG_MESSAGE_PRIMARY);
    // Without a result, as after a broken connection, only the connection object still holds a
    // message.
    if (msg.isEmpty()) msg = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    const QString schema = field(r, PG_DIAG_SCHEMA_NAME), table = field(r, PG_DIAG_TABLE_NAME),
                  column = field(r, PG_DIAG_COLUMN_NAME), constraint = field(r, PG_DIAG_CONSTRAINT_NAME);
    auto oraName = [](const QString& n) { return OracleTranslator::oracleName(n); };
    // Raised by server-side code already in Oracle's form, so the text goes through unchanged and
    // no flag is set.
    if (msg.startsWith(QLatin1String("ORA-")) || msg.startsWith(QLatin1String("PLS-"))) return {msg};
    if (state == QLatin1String("23505"))
        return {QStringLiteral("ORA-00001: unique constraint (%1) violated").arg(oraName(constraint))};
    // A dotted table name A.B and column c come out as ("A"."B"."C"), because the dot is replaced
    // by a quoted one.
    if (state == QLatin1String("23502"))
        return {QStringLiteral("ORA-01400: cannot insert NULL into (\"%1\".\"%2\")")
                    .arg(oraName(table).replace(QLatin1Char('.'), QLatin1String("\".\"")), column.toUpper())};
    // PostgreSQL has one state for both directions of a foreign key. A DELETE, or a key change
    // whose message says "still referenced", hit rows that depend on it; otherwise the row being
    // written names a parent that does not exist.
    if (state == QLatin1String("23503")) {
        if (verb == QLatin1String("DELETE") || msg.contains(QLatin1String("still referenced")))
            return {QStringLiteral("ORA-02292: integrity constraint violated - child record found (%1)")
                        .arg(oraName(constraint))};
        return {QStringLiteral("ORA-02291: integrity constraint violated - parent key not found (%1)")
                    .arg(oraName(constraint))};
    }
    if (state == QLatin1String("23514"))
        return {QStringLiteral("ORA-02290: check constraint (%1) violated").arg(oraName(constraint))};
    // The state given when lock_timeout runs out. It is the only case that sets busy, so a
    // deadlock or a serialization failure below goes straight to the caller instead of being tried
    // again.
    if (state == QLatin1String("55P03"))
        return {QStringLiteral("ORA-00054: resource busy and acquire with NOWAIT specified or timeout expired: ") + msg,
                true};
    if (state == QLatin1String("40P01"))
        return {QStringLiteral("ORA-00060: deadlock detected while waiting for resource: ") + msg};
    if (state == QLatin1String("40001"))
        return {QStringLiteral("ORA-08177: can't serialize access for this transaction: ") + msg};
    if (state == QLatin1String("22012")) return {QStringLiteral("ORA-01476: divisor is equal to zero")};
    if (state == QLatin1String("22P02") || state == QLatin1String("22018"))
        return {QStringLiteral("ORA-01722: invalid number: ") + msg};
    if (state == QLatin1String("22001")) return {QStringLiteral("ORA-12899: value too large for column: ") + msg};
    // The state covers many kinds of invalid value, so only a message with both lengths is turned
    // into ORA-12899. Any other falls through to the tests below.
    if (state == QLatin1String("22023")) {
        // the VARCHAR2 type of the server's Oracle extension says the lengths, not the column
        static const QRegularExpression re(
            QStringLiteral("input value length is (\\d+); too long for type n?varchar2\\((\\d+)\\)"));
        const auto m = re.match(msg);
        if (m.hasMatch())
            return {QStringLiteral("ORA-12899: value too large for column (actual: %1, maximum: %2)")
                        .arg(m.captured(1), m.captured(2))};
    }
    if (state == QLatin1String("22003"))
        return {QStringLiteral("ORA-01438: value larger than specified precision allowed for this column: ") + msg};
    if (state.startsWith(QLatin1String("22007")) || state == QLatin1String("22008"))
        return {QStringLiteral("ORA-01843: not a valid month: ") + msg};
    if (state == QLatin1String("42P01")) {
        static const QRegularExpression re(QStringLiteral("relation \"([^\"]+)\""));
        const auto m = re.match(msg);
        return {QStringLiteral("ORA-00942: table or view does not exist: %1")
                    .arg(oraName(m.hasMatch() ? m.captured(1) : msg))};
    }
    if (state == QLatin1String("42703")) {
        static const QRegularExpression re(QStringLiteral("column \"?([^\" ]+)\"? does not exist"));
        const auto m = re.match(msg);
        return {
            QStringLiteral("ORA-00904: \"%1\": invalid identifier")
                .arg((m.hasMatch() ? m.captured(1) : msg).toUpper().replace(QLatin1Char('.'), QLatin1String("\".\"")))};
    }
    // "function a__b__c(integer) does not exist" turns into a.b.c and, since the name holds "__",
    // is reported as PLS-00306 with the last part, 'C'. A plain "foo(" gives ORA-00904 with "FOO".
    if (state == QLatin1String("42883")) {
        static const QRegularExpression re(QStringLiteral("function ([A-Za-z0-9_.]+)\\("));
        const auto m = re.match(msg);
        QString f = m.hasMatch() ? m.captured(1) : msg;
        f.remove(QLatin1String("kv.")).replace(QLatin1String("__"), QLatin1String("."));
        // the translator knows the contract's names: a routine of it that reaches the server unmatched was
        // called with the wrong arguments
        if (m.hasMatch() && m.captured(1).contains(QLatin1String("__")))
            return {QStringLiteral("PLS-00306: wrong number or types of arguments in call to '%1'")
                        .arg(f.section(QLatin1Char('.'), -1).toUpper())};
        return {QStringLiteral("ORA-00904: \"%1\": invalid identifier").arg(f.toUpper())};
    }
    if (state == QLatin1String("42702")) return {QStringLiteral("ORA-00918: column ambiguously defined: ") + msg};
    if (state == QLatin1String("42601")) return {QStringLiteral("ORA-00900: invalid SQL statement: ") + msg};
    if (state == QLatin1String("42501")) return {QStringLiteral("ORA-01031: insufficient privileges: ") + msg};
    if (state == QLatin1String("53100")) return {QStringLiteral("ORA-01653: unable to extend: ") + msg};
    if (state == QLatin1String("25P02"))
        return {QStringLiteral(
            "ORA-01002: a transação da unidade de trabalho foi desfeita pelo banco de dados após um erro")};
    // Class 08 holds the connection errors, and 57P the shutdown and terminated-session states.
    // The status test also catches a socket that died without leaving a state at all.
    if (state.startsWith(QLatin1String("08")) || state.startsWith(QLatin1String("57P")) ||
        PQstatus(conn) != CONNECTION_OK)
        return {QStringLiteral("ORA-03113: end-of-file on communication channel: ") + msg, false, true};
    if (state == QLatin1String("P0001")) return {msg};  // raised by the server contract: its own text
    // The SQLSTATE is kept in the text, so an error with no mapping can still be identified.
    return {QStringLiteral("ORA-00600: internal error [%1]: %2").arg(state, msg)};
}

// Days since 30/12/1899 with the time as a fraction: 01/01/1900 12:00 gives 2.5. Milliseconds are
// dropped by the integer division, so the fraction stands for whole seconds.
double machineDays(const QDateTime& t) {
    static const QDate epoch(1899, 12, 30);
    return double(epoch.daysTo(t.date())) + (t.time().msecsSinceStartOfDay() / 1000) / 86400.0;
}

// Whole values come back as integers however they are written: "42" and "42.00" both give 42,
// while "1.50" gives 1.5. A run of digits too long for 64 bits is read as a double and stays one,
// and text that is no number at all is returned as text.
rt::Variant numberValue(const char* text) {
    const QByteArray b(text);
    bool ok = false;
    if (!b.contains('.') && !b.contains('e') && !b.contains('E')) {
        const qint64 i = b.toLongLong(&ok);
        if (ok) return rt::Variant(i);
    }
    const double d = b.toDouble(&ok);
    if (!ok) return rt::Variant(QString::fromLatin1(b));
    if (wholeNumber(d)) return rt::Variant(qint64(d));
    return rt::Variant(d);
}

}  // namespace

// The state of one libpq session, and the callbacks through which the shared block runner executes
// its steps. The connection can be replaced under it: role, sessionScripts, packageVars,
// lockSliceMs and sessionSnapshot are kept on this side so that ensureConnected() can rebuild a
// new session from them, whereas prepared describes objects that die with the old one.
struct PostgresEngine::Impl : BlockStatements {
    PostgresEngine* self;
    PGconn* conn = nullptr;
    std::unique_ptr<OracleTranslator> translator;

    // A statement's translation with its PostgreSQL text, not a server-side prepared statement.
    // For kinds other than Statement, pg stays empty; for native queries, tr is null.
    struct Prepared {
        std::shared_ptr<const Translation> tr;
        PgText pg;
    };
    // Keyed by the exact text that the caller passed. Entries depend on what the catalog held when
    // they were made, so loadCatalog() drops them.
    QHash<QString, std::shared_ptr<Prepared>> translations;
    struct PreparedStatement {
        QString name;
        std::vector<Oid> inferred;  // the parameters' types as the server took them
    };
    QHash<QString, PreparedStatement> prepared;  // statement text + parameter types -> server-side statement
    ImplicitConversion conversion;
    StatementObserver observer;
    // The client's copy of the session's settings, used by convertTexts(). The same two defaults
    // apply in readSessionAfterCall() when the server has no value, so change them together.
    QString nlsNumeric = QStringLiteral(".,"), nlsDateFormat = QStringLiteral("DD-MON-RR");
    int nextPrepared = 0;

    // the server contract as the translator needs it
    QHash<QString, int> functions;  // dotted name -> arguments without a default
    // Procedures, like the keys of functions, are held under the server's names with "__" between
    // the parts (a__b__c), whereas packages are held dotted (a.b).
    QSet<QString> procedures, packages;
    // Statements read package variables from here, and routines on the server from the settings
    // named kvpkg.<name>. The two must agree: a change made here is mirrored to the server, and
    // readSessionAfterCall() brings back what a procedure changed.
    QHash<QString, rt::Variant> packageVars;

    // Filled on first use, one table at a time, and emptied by loadCatalog(). The first is for the
    // translator, which knows names; the second is for results, which carry table numbers.
    QHash<QString, QHash<QString, FieldType>> tableColumns;  // table -> column -> type
    QHash<Oid, QHash<int, FieldType>> tableColumnsByOid;

    bool inTransaction = false;  // a unit of work is open
    QString sessionSnapshot;     // the session's settings when the last unit began (kv.session_snapshot)
    BlockRunner blocks{*this};
    QStringList sessionScripts;  // run at the start of every session (addSessionScript)
    QString role;                // the application role the session took (SET ROLE), taken again on a new connection
    // Negative until setLockWaitSlice() is called; until then setupSession() leaves the server's
    // own lock_timeout alone.
    int lockSliceMs = -1;

    explicit Impl(PostgresEngine* s) : self(s) {}

    // --- low level -------------------------------------------------------------------------------

    [[noreturn]] void raise(PGresult* r, const QString& verb) {
        const PgError e = oracleError(conn, r, verb);
        if (r) PQclear(r);
        raise(e);
    }

    // The exception's type matters more than its text: LockBusyError is what makes the connection
    // try again, and ConnectionLostError tells callers that the session has gone.
    [[noreturn]] static void raise(const PgError& e) {
        if (e.busy) throw LockBusyError(e.text);
        if (e.lostConnection) throw ConnectionLostError(e.text);
        fail(e.text);
    }

    // Sends the text through the simple protocol, so several statements separated by semicolons
    // may go in one call; the first that fails stops the rest. Parameters cannot be bound here, so
    // values put in the text must already be in their final form.
    void exec(const QString& sql) {
        PGresult* r = PQexec(conn, sql.toUtf8().constData());
        const ExecStatusType st = PQresultStatus(r);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) raise(r, QString());
        PQclear(r);
        // The savepoints that run() puts around a statement are bookkeeping and are not shown to
        // the observer.
        if (observer && !sql.contains(QLatin1String("kv_statement"))) observer(sql);
    }

    // Called before work is sent. Outside a unit a lost connection is replaced unnoticed, but
    // inside one it has to raise: the unit's earlier statements went with the old session, and
    // going on in a new one would commit half of the unit.
    void ensureConnected() {
        if (!inTransaction) dropIfClosedMeanwhile();
        if (PQstatus(conn) == CONNECTION_OK) return;
        if (inTransaction)
            throw ConnectionLostError(
                QStringLiteral("ORA-03113: end-of-file on communication channel: the server connection was lost"));
        PQreset(conn);
        if (PQstatus(conn) != CONNECTION_OK)
            throw ConnectionLostError(QStringLiteral("ORA-03114: not connected to ORACLE: %1")
                                          .arg(QString::fromUtf8(PQerrorMessage(conn)).trimmed()));
        // The server forgot its prepared statements with the session, so their names must go
        // before anything else runs. Then come the fixed set-up and last the snapshot, whose
        // values win over those that setupSession() has just set.
        prepared.clear();
        setupSession();
        // What the lost session had set (NLS, the current company ...), as read when its last unit began.
        for (const QString& line : sessionSnapshot.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // Each line is "name=value", cut at the first '=', so a value may itself contain one.
            // A line without a name is skipped.
            const int eq = line.indexOf(QLatin1Char('='));
            if (eq > 0) setSetting(line.left(eq), line.mid(eq + 1));
        }
    }

    // Between units of work the server has nothing to say on an idle connection; when its socket reads
    // anyway, the server has closed it meanwhile (a restart, a session terminated by the administrator)
    // and sent its last words or its end. The connection is found lost now, before the next statement is
    // sent, so that connecting again loses nothing: the statement then runs on the new connection
    // instead of failing on the old one.
    void dropIfClosedMeanwhile() {
        // A closing server's last message and the end of its stream may arrive in separate reads,
        // so it looks up to four times. The poll has a time-out of 0 and does not wait, which
        // makes the usual idle case cost one system call.
        for (int i = 0; i < 4 && PQstatus(conn) == CONNECTION_OK; ++i) {
            pollfd p{PQsocket(conn), POLLIN, 0};
            if (p.fd < 0 || ::poll(&p, 1, 0) <= 0) return;  // nothing waiting: as it was
            if (!PQconsumeInput(conn)) return;              // the end read: the connection is lost
            PQisBusy(conn);                                 // the server's last words go to its notices
            while (PGnotify* n = PQnotifies(conn)) PQfreemem(n);
        }
    }

    void setupSession() {
        // pg_catalog is listed last because PostgreSQL searches it first when it is not named, and
        // its own functions would then win over those of kv and oracle. ISO dates are what fetch()
        // parses, and the extra float digits let a double survive the trip as text.
        exec(
            QStringLiteral("SET search_path = public, kv, oracle, pg_catalog; SET client_min_messages = warning; "
                           "SET datestyle = 'ISO, DMY'; SET extra_float_digits = 3"));
        // The role comes before the scripts, so they run with its rights as they did when they
        // were added.
        if (!role.isEmpty()) setRole(role);
        if (lockSliceMs >= 0) exec(QStringLiteral("SET lock_timeout = %1").arg(lockSliceMs));
        for (const QString& script : sessionScripts) exec(script);
        // The old session held the server's copies of these values. Without this step, routines on
        // the server would see them unset while statements from here still used the client's
        // values.
        for (auto it = packageVars.cbegin(); it != packageVars.cend(); ++it)
            mirrorPackageVariable(it.key(), it.value());
    }

    // SET ROLE on the server: the login must have been granted the role. Its password, which the
    // server has no use for, is never sent.
    void setRole(const QString& name) {
        // Role names are lowered because PostgreSQL stores unquoted names that way. SET ROLE takes
        // no bind parameter, so the name is quoted by libpq, which allocates the text and needs
        // PQfreemem() to release it.
        const QByteArray n = name.toLower().toUtf8();
        char* id = PQescapeIdentifier(conn, n.constData(), size_t(n.size()));
        if (!id) fail(QStringLiteral("ORA-01924: role '%1' not granted or does not exist").arg(name.toUpper()));
        const QByteArray sql = QByteArray("SET ROLE ") + id;
        PQfreemem(id);
        PGresult* r = PQexec(conn, sql.constData());
        if (PQresultStatus(r) != PGRES_COMMAND_OK) {
            const QString state = field(r, PG_DIAG_SQLSTATE);
            // An unknown role and one that the login was not granted give different states here
            // but the same Oracle error.
            if (state == QLatin1String("22023") || state == QLatin1String("42501")) {
                PQclear(r);
                fail(QStringLiteral("ORA-01924: role '%1' not granted or does not exist").arg(name.toUpper()));
            }
            raise(r, QString());
        }
        PQclear(r);
        // Remembered only after the server has accepted it, so a refused role is not taken again
        // on a new connection.
        role = name;
    }

    void setSetting(const QString& name, const QString& value) {
        const QByteArray n = name.toUtf8(), v = value.toUtf8();
        const char* values[2] = {n.constData(), v.constData()};
        // The third argument, false, makes the value last for the session and not just the current
        // transaction. Name and value travel as parameters and need no quoting.
        PGresult* r = PQexecParams(conn, "SELECT set_config($1, $2, false)", 2, nullptr, values, nullptr, nullptr, 0);
        if (PQresultStatus(r) != PGRES_TUPLES_OK) raise(r, QString());
        PQclear(r);
    }

    // A setting holds only text, so a date goes as its day number and NULL as empty text; a date
    // of 01/01/1900 12:00 is stored as "2.5". readSessionAfterCall() reads empty text back as
    // NULL.
    void mirrorPackageVariable(const QString& name, const rt::Variant& v) {
        QString text;
        if (v.type() == rt::VarType::Float || v.type() == rt::VarType::Date)
            text = numberParam(v.type() == rt::VarType::Date ? v.toDateTime() : v.toFloat());
        else if (!v.isNull())
            text = v.toString();
        setSetting(QStringLiteral("kvpkg.") + name, text);
    }

    // --- parameters ------------------------------------------------------------------------------

    static const BoundParam* findParam(const QVector<BoundParam>& params, const QString& name) {
        // Returns a pointer into the caller's vector, or null when the name is missing. It is
        // valid only while that vector is neither changed nor destroyed.
        for (const BoundParam& p : params)
            if (p.name.compare(name, Qt::CaseInsensitive) == 0) return &p;
        return nullptr;
    }

    // Parallel lists with one entry per placeholder, $1 first. Type 0 leaves the choice to the
    // server; format 0 is text and 1 is binary.
    struct Values {
        std::vector<Oid> types;
        std::vector<QByteArray> data;
        std::vector<bool> null;
        std::vector<int> formats;
    };

    static void addValue(Values& vs, const BoundParam& p) {
        // Chooses the wire type and text of one value. Numbers and booleans go as numeric and
        // dates as a float8 day count, while texts go with type 0 so that the server infers what
        // it wants and convertTexts() can act on the answer. The type is set even for a NULL, so
        // the same statement keeps the same key in prepared.
        const rt::Variant& v = p.value;
        Oid type = 0;
        QByteArray data;
        int format = 0;
        auto asType = [&]() -> ParamType {
            // A type that the caller declared wins over the value's own: an integer value bound as
            // DateTime goes as a day count.
            if (p.type != ParamType::Unknown) return p.type;
            switch (v.type()) {
                case rt::VarType::Int:
                    return ParamType::Integer;
                case rt::VarType::Float:
                    return ParamType::Float;
                case rt::VarType::Date:
                    return ParamType::DateTime;
                case rt::VarType::Bool:
                    return ParamType::Boolean;
                case rt::VarType::Text:
                    return ParamType::String;
                default:
                    return ParamType::Unknown;
            }
        };
        const ParamType t = asType();
        try {
            switch (t) {
                case ParamType::Float:
                    type = kNumeric;
                    if (!v.isNull()) data = numberParam(v.toFloat()).toLatin1();
                    break;
                case ParamType::Integer:
                    type = kNumeric;
                    if (!v.isNull()) data = QByteArray::number(v.toInt());
                    break;
                case ParamType::Date:
                case ParamType::DateTime:
                    type = kFloat8;
                    if (!v.isNull()) data = numberParam(v.toDateTime()).toLatin1();
                    break;
                // Sent as 1 or 0. fetch() gives booleans from the server back in the same form.
                case ParamType::Boolean:
                    type = kNumeric;
                    if (!v.isNull()) data = v.toBool() ? "1" : "0";
                    break;
                case ParamType::String:
                    if (!v.isNull()) data = v.toString().toUtf8();
                    break;
                case ParamType::Unknown:
                    // Sent in binary, so the bytes need no escaping. The empty-text test below
                    // applies to format 0 alone, so an empty byte string does not become NULL
                    // there.
                    if (v.type() == rt::VarType::Bytes) {
                        type = kBytea;
                        data = v.toBytes();
                        format = 1;
                    }
                    break;
            }
        } catch (const rt::Error& e) {
            fail(QStringLiteral("ORA-06502: numeric or value error: parameter :%1: %2").arg(p.name, e.message()));
        }
        // Oracle's empty text is NULL
        const bool isNull = v.isNull() || (format == 0 && data.isEmpty());
        vs.types.push_back(type);
        vs.data.push_back(data);
        vs.null.push_back(isNull);
        vs.formats.push_back(format);
    }

    Values values(const PgText& pg, const QVector<BoundParam>& params) {
        // Follows the order of binds, not that of the caller's parameters, so a parameter that the
        // statement does not mention is ignored. A missing one raises here, before anything is
        // sent.
        Values vs;
        for (const QString& b : pg.binds) {
            if (b.startsWith(QLatin1String("pkgvar:"))) {
                const QString name = b.mid(7);
                if (!packageVars.contains(name))
                    fail(QStringLiteral("PLS-00201: identifier '%1' must be declared").arg(name.toUpper()));
                addValue(vs, BoundParam{name, ParamType::Unknown, packageVars.value(name)});
                // A type is settled here because nothing in the caller's parameters declares one.
                // It also keeps convertTexts() away, since that handles only values of type 0.
                if (vs.types.back() == 0 && !vs.null.back()) vs.types.back() = 25;  // text
                continue;
            }
            const BoundParam* p = findParam(params, b);
            if (!p) fail(QStringLiteral("ORA-01008: not all variables bound: :%1").arg(b.toUpper()));
            addValue(vs, *p);
        }
        return vs;
    }

    // --- running ---------------------------------------------------------------------------------

    static QString preparedKey(const QString& sql, const Values& vs) {
        // The server fixes parameter types when it prepares, so one text needs one statement per
        // set of types: "SELECT $1" with a number has the key "SELECT $1|1700" and with a text
        // "SELECT $1|0".
        QString key = sql;
        for (Oid t : vs.types) key += QLatin1Char('|') + QString::number(t);
        return key;
    }

    // The server-side statement for the text and parameter types, prepared (and described) when new.
    const PreparedStatement& statement(const QString& key, const QString& sql, Values& vs, const QString& verb) {
        // The returned reference points into the hash, so use it before another call can add to or
        // clear prepared.
        auto found = prepared.find(key);
        if (found != prepared.end()) return *found;
        // Past 500 entries everything is dropped on both sides at once, as the server and the hash
        // must agree. nextPrepared keeps counting, so a name is not used twice.
        if (prepared.size() > 500) {
            exec(QStringLiteral("DEALLOCATE ALL"));
            prepared.clear();
        }
        PreparedStatement ps;
        ps.name = QStringLiteral("kv_%1").arg(nextPrepared++);
        PGresult* r = PQprepare(conn, ps.name.toLatin1().constData(), sql.toUtf8().constData(), int(vs.types.size()),
                                vs.types.data());
        if (PQresultStatus(r) != PGRES_COMMAND_OK) raise(r, verb);
        PQclear(r);
        // Asks which types the server chose for the parameters it was left to infer. If this fails
        // the list stays empty and convertTexts() leaves the texts as they are.
        r = PQdescribePrepared(conn, ps.name.toLatin1().constData());
        if (PQresultStatus(r) == PGRES_COMMAND_OK)
            for (int i = 0; i < PQnparams(r); ++i) ps.inferred.push_back(baseType(PQparamtype(r, i)));
        PQclear(r);
        return *prepared.insert(key, ps);
    }

    struct Arguments {
        std::vector<const char*> ptrs;
        std::vector<int> lengths;
    };
    // The pointers lead into vs.data, so vs must outlive the call to the server and must not
    // change after this. That is why both callers convert the texts first.
    static Arguments arguments(const Values& vs) {
        const size_t n = vs.types.size();
        Arguments a{std::vector<const char*>(n), std::vector<int>(n)};
        for (size_t i = 0; i < n; ++i) {
            a.ptrs[i] = vs.null[i] ? nullptr : vs.data[i].constData();
            a.lengths[i] = int(vs.data[i].size());
        }
        return a;
    }

    // The order is fixed: preparing tells the inferred types, converting needs them, and the
    // pointers are taken last. The caller checks the result's status and frees it. The final 0
    // asks for text results, which fetch() relies on.
    PGresult* send(const QString& sql, Values& vs, const QString& verb) {
        const PreparedStatement& ps = statement(preparedKey(sql, vs), sql, vs, verb);
        convertTexts(vs, ps.inferred);
        const Arguments a = arguments(vs);
        return PQexecPrepared(conn, ps.name.toLatin1().constData(), int(vs.types.size()), a.ptrs.data(),
                              a.lengths.data(), vs.formats.data(), 0);
    }

    // A prepared statement inside its own savepoint in one round trip: the savepoint, the statement and the
    // release go to the server together, in a pipeline. The results come back in that order; after a failure
    // the server skips the rest of the pipeline (PGRES_PIPELINE_ABORTED) and the transaction waits for the
    // rollback to the savepoint. Returns false (nothing sent) when the connection cannot pipeline.
    struct Guarded {
        PGresult* savepoint = nullptr;
        PGresult* statement = nullptr;
        PGresult* release = nullptr;
        void clear() {
            for (PGresult* r : {savepoint, statement, release})
                if (r) PQclear(r);
            savepoint = statement = release = nullptr;
        }
    };
    bool sendGuarded(const PreparedStatement& ps, Values& vs, Guarded& out) {
        convertTexts(vs, ps.inferred);
        const Arguments a = arguments(vs);
        if (PQenterPipelineMode(conn) != 1) return false;
        // These calls only queue the three commands, and the sync marks the end of the group. The
        // savepoint commands use PQsendQueryParams() although they have no parameters, because a
        // pipeline works with the extended protocol.
        const bool sent =
            PQsendQueryParams(conn, "SAVEPOINT kv_statement", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1 &&
            PQsendQueryPrepared(conn, ps.name.toLatin1().constData(), int(vs.types.size()), a.ptrs.data(),
                                a.lengths.data(), vs.formats.data(), 0) == 1 &&
            PQsendQueryParams(conn, "RELEASE SAVEPOINT kv_statement", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1 &&
            PQpipelineSync(conn) == 1;
        // Each query's results end with a NULL; the sync point ends the pipeline. Two NULLs in a row, or
        // nothing at all, mean the connection went away.
        std::vector<PGresult*> results;
        int nulls = 0;
        // A normal run reads savepoint, NULL, statement, NULL, release, NULL, sync. Reading on to
        // the sync even after a failure is needed, as the connection cannot leave pipeline mode
        // with results still pending.
        while (sent) {
            PGresult* r = PQgetResult(conn);
            if (!r) {
                if (++nulls >= 2 || PQstatus(conn) != CONNECTION_OK) break;
                continue;
            }
            nulls = 0;
            if (PQresultStatus(r) == PGRES_PIPELINE_SYNC) {
                PQclear(r);
                break;
            }
            results.push_back(r);
        }
        PQexitPipelineMode(conn);
        // Results are matched by position, which holds after a failure too, because skipped
        // commands still answer with an aborted result. A place left null means that the
        // connection went away, and succeeded() counts that as a failure.
        PGresult** places[3] = {&out.savepoint, &out.statement, &out.release};
        for (size_t i = 0; i < results.size(); ++i) {
            if (i < 3)
                *places[i] = results[i];
            else
                PQclear(results[i]);
        }
        return true;
    }

    // A domain's base type (kv.date is a double precision); other types as they are.
    QHash<Oid, Oid> baseTypes;
    Oid baseType(Oid t) {
        // The common types are answered without asking the server; 25 is text and 1043 is varchar.
        // Others cost one query and are then remembered.
        if (t == 0 || t == kNumeric || t == kInt2 || t == kInt4 || t == kInt8 || t == kFloat8 || t == 25 || t == 1043)
            return t;
        auto it = baseTypes.find(t);
        if (it != baseTypes.end()) return *it;
        const QByteArray n = QByteArray::number(t);
        const char* values[1] = {n.constData()};
        PGresult* r = PQexecParams(
            conn, "SELECT CASE WHEN typtype = 'd' THEN typbasetype ELSE oid END FROM pg_type WHERE oid = $1::oid", 1,
            nullptr, values, nullptr, nullptr, 0);
        Oid base = t;
        if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1)
            base = Oid(QByteArray(PQgetvalue(r, 0, 0)).toUInt());
        PQclear(r);
        baseTypes.insert(t, base);
        return base;
    }

    // Texts bound where the server wants a number or a date (kv.date is a number of days) are read as the
    // plant's server reads them, with the session's NLS settings, before the statement runs.
    void convertTexts(Values& vs, const std::vector<Oid>& inferred) {
        // Acts only on texts sent without a type. With nlsNumeric ",." a text "12,5" bound to a
        // numeric, once the conversion has read it as 12.5, goes out as "12.5". A float8 target is
        // read as a date, because kv.date is a double precision underneath.
        if (!conversion) return;
        for (size_t i = 0; i < vs.types.size() && i < inferred.size(); ++i) {
            if (vs.types[i] != 0 || vs.null[i] || vs.formats[i] != 0) continue;
            const Oid t = inferred[i];
            const bool number = t == kNumeric || t == kInt2 || t == kInt4 || t == kInt8;
            if (!number && t != kFloat8) continue;
            const rt::Variant v = conversion(number ? Conversion::Number : Conversion::Date,
                                             QString::fromUtf8(vs.data[i]), nlsNumeric, nlsDateFormat);
            // The conversion found no value in the text, so NULL is sent in its place.
            if (v.isNull()) {
                vs.null[i] = true;
                continue;
            }
            vs.data[i] = numberParam(v.type() == rt::VarType::Date ? v.toDateTime() : v.toFloat()).toLatin1();
        }
    }

    // One statement; inside a unit of work its failure undoes only itself, as on Oracle.
    ResultSet run(const Prepared& p, const QVector<BoundParam>& params, const QString& verb, bool typedText = false) {
        // Parameters are resolved before any savepoint is set, so an unbound or unconvertible one
        // raises with the transaction untouched.
        Values vs = values(p.pg, params);
        if (typedText)
            for (Oid& t : vs.types)
                if (t == 0) t = 25;  // text: a procedure's arguments may be polymorphic
        // After an error a PostgreSQL transaction refuses everything until it is rolled back; the
        // savepoint gives it a point to return to. Outside a transaction SAVEPOINT is itself an
        // error, and a statement stands or falls alone anyway. depth() covers a block running in
        // its own transaction with no unit open.
        const bool guard = inTransaction || blocks.depth() > 0;
        if (guard) {
            // A statement met before runs with its savepoint in one round trip; a new one is prepared inside
            // the savepoint, so that a statement the server refuses leaves the transaction as it was.
            const QString key = preparedKey(p.pg.sql, vs);
            // Looked up after the types are final, since they are part of the key. A statement not
            // prepared yet, or a connection that refuses pipeline mode, takes the longer way
            // below.
            auto found = prepared.constFind(key);
            Guarded g;
            if (found != prepared.cend() && sendGuarded(*found, vs, g)) return guardedResult(p, params, verb, g);
        }
        if (guard) exec(QStringLiteral("SAVEPOINT kv_statement"));
        PGresult* r = nullptr;
        // Preparing can raise before there is a result to look at. The rollback goes through
        // PQexec() and not exec(), so its own failure cannot replace the error being passed on.
        try {
            r = send(p.pg.sql, vs, verb);
        } catch (...) {
            if (guard && PQstatus(conn) == CONNECTION_OK) {
                PGresult* rb = PQexec(conn, "ROLLBACK TO SAVEPOINT kv_statement");
                PQclear(rb);
            }
            throw;
        }
        const ExecStatusType st = PQresultStatus(r);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
            if (guard && PQstatus(conn) == CONNECTION_OK) {
                // The error is read first: the rollback is a new command and overwrites the
                // connection's message.
                const PgError e = oracleError(conn, r, verb);
                PQclear(r);
                exec(QStringLiteral("ROLLBACK TO SAVEPOINT kv_statement"));
                raise(e);
            }
            raise(r, verb);
        }
        // The rows are read before the release, while the savepoint still stands, because fetch()
        // may send catalog queries of its own for column types.
        ResultSet rs = result(r, p, params);
        if (guard) exec(QStringLiteral("RELEASE SAVEPOINT kv_statement"));
        if (observer) observer(p.pg.sql);
        return rs;
    }

    // A null result means that the connection gave no answer, which is treated like a fatal error.
    static bool succeeded(const PGresult* r) {
        const ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
        return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
    }

    // The outcome of a pipelined statement, as run() gives it without a pipeline.
    ResultSet guardedResult(const Prepared& p, const QVector<BoundParam>& params, const QString& verb, Guarded& g) {
        if (!succeeded(g.savepoint)) {
            // no savepoint (a transaction already undone, a lost server): the statement never ran
            PGresult* r = g.savepoint;
            // Taken out of g before clear(), because raise() frees the result itself and it must
            // be freed exactly once. The release and the statement below change hands in the same
            // way.
            g.savepoint = nullptr;
            g.clear();
            raise(r, QString());
        }
        if (!succeeded(g.statement)) {
            // The text is built while the result still exists and before the rollback replaces the
            // connection's message.
            const PgError e = oracleError(conn, g.statement, verb);
            g.clear();
            if (PQstatus(conn) == CONNECTION_OK) exec(QStringLiteral("ROLLBACK TO SAVEPOINT kv_statement"));
            raise(e);
        }
        if (!succeeded(g.release)) {
            PGresult* r = g.release;
            g.release = nullptr;
            g.clear();
            raise(r, QString());
        }
        PGresult* r = g.statement;
        g.statement = nullptr;
        g.clear();
        ResultSet rs = result(r, p, params);
        if (observer) observer(p.pg.sql);
        return rs;
    }

    // The rows or the count of a statement that succeeded; the result is freed.
    ResultSet result(PGresult* r, const Prepared& p, const QVector<BoundParam>& params) {
        // Owns r from here on and frees it on both paths, so callers must not touch it afterwards.
        ResultSet rs;
        try {
            rs = fetch(r, p.tr.get(), params);
        } catch (...) {
            PQclear(r);
            throw;
        }
        if (!rs.isSelect) {
            // PQcmdTuples() gives "3" for an UPDATE of three rows and empty text for commands that
            // have no count, such as CREATE, which then report 0.
            const char* n = PQcmdTuples(r);
            rs.rowsAffected = n && *n ? QByteArray(n).toLongLong() : 0;
        }
        PQclear(r);
        return rs;
    }

    ResultSet fetch(PGresult* r, const Translation* tr, const QVector<BoundParam>& params) {
        ResultSet rs;
        const int nc = PQnfields(r), nr = PQntuples(r);
        // The status decides, not the number of rows: a query that finds nothing is still a select
        // and returns its columns.
        rs.isSelect = PQresultStatus(r) == PGRES_TUPLES_OK;
        if (!rs.isSelect) return rs;
        rs.rowsAffected = nr;
        // Repeated column names get a suffix: ID, ID, ID become ID, ID_1, ID_2. The count ignores
        // case, so a name kept in its own case also counts as a repeat of the upper-case one.
        QHash<QString, int> seen;
        QVector<FieldType> types(nc);
        for (int c = 0; c < nc; ++c) {
            Column col;
            QString name = QString::fromUtf8(PQfname(r, c));
            // Unquoted names arrive in lower case and are reported in upper case as Oracle does,
            // except those that the translation lists in keepCase. Native queries have no
            // translation, so there all names are raised.
            if (!(tr && tr->keepCase.contains(name))) name = name.toUpper();
            const int k = seen.value(name.toUpper(), 0);
            seen[name.toUpper()] = k + 1;
            col.name = k == 0 ? name : QStringLiteral("%1_%2").arg(name).arg(k);
            // A column taken straight from a table has that table's number and keeps its declared
            // type. An expression has none and is judged below, first by the translation and then
            // by the wire type.
            const Oid table = PQftable(r, c);
            const Oid type = PQftype(r, c);
            if (table != InvalidOid) col.type = columnType(table, PQftablecol(r, c));
            if (col.type == FieldType::Unknown) {
                // Dates of the plant are numbers on the wire, so only the translation can tell
                // that an expression such as a date plus one is a date. This must come before the
                // numeric types, or it would be reported as Float.
                if (tr && c < tr->selectDates.size() && isDate(tr->selectDates[c], params, tr->sourceTables))
                    col.type = FieldType::DateTime;
                else if (type == kDate || type == kTimestamp || type == kTimestampTz)
                    col.type = FieldType::DateTime;
                else if (type == kBytea)
                    col.type = FieldType::Blob;
                else if (type == kInt2 || type == kInt4 || type == kInt8 || type == kNumeric || type == kFloat4 ||
                         type == kFloat8 || type == kOid || type == kBool)
                    col.type = FieldType::Float;
                else
                    col.type = FieldType::String;
            }
            types[c] = col.type;
            rs.columns.push_back(col);
        }
        rs.rows.reserve(nr);
        for (int i = 0; i < nr; ++i) {
            QVector<rt::Variant> row(nc);
            for (int c = 0; c < nc; ++c) {
                // The row starts with empty variants, so skipping a NULL leaves its place empty.
                if (PQgetisnull(r, i, c)) continue;
                const char* v = PQgetvalue(r, i, c);
                const Oid type = PQftype(r, c);
                rt::Variant value;
                switch (type) {
                    case kBool:
                        value = rt::Variant(qint64(v[0] == 't' ? 1 : 0));
                        break;
                    case kInt2:
                    case kInt4:
                    case kInt8:
                    case kOid:
                    case kNumeric:
                    case kFloat4:
                    case kFloat8:
                        value = numberValue(v);
                        break;
                    case kBytea: {
                        size_t len = 0;
                        // bytea arrives in its text form because results are requested as text.
                        // libpq allocates the decoded bytes, which are copied and then released.
                        unsigned char* b = PQunescapeBytea(reinterpret_cast<const unsigned char*>(v), &len);
                        value = rt::Variant(QByteArray(reinterpret_cast<const char*>(b), int(len)));
                        PQfreemem(b);
                        break;
                    }
                    case kDate:
                    case kTimestamp:
                    case kTimestampTz: {
                        // Nineteen characters hold "2024-05-01 13:45:10"; a fraction of a second
                        // or a time zone after them is cut off.
                        const QDateTime t = QDateTime::fromString(QString::fromLatin1(v).left(19), Qt::ISODate);
                        value = rt::Variant::fromDate(machineDays(t));
                        break;
                    }
                    default: {
                        // Empty text is left as NULL, the same rule that addValue() applies to
                        // parameters.
                        const int len = PQgetlength(r, i, c);
                        if (len > 0) value = rt::Variant(QString::fromUtf8(v, len));
                        break;
                    }
                }
                // Turns the number of a date column into a date value: 2.5 becomes 01/01/1900
                // 12:00. Values that are dates already pass by, as their type is neither Int nor
                // Float.
                if (types[c] == FieldType::DateTime &&
                    (value.type() == rt::VarType::Int || value.type() == rt::VarType::Float))
                    value = rt::Variant::fromDate(value.toFloat());
                row[c] = std::move(value);
            }
            rs.rows.push_back(std::move(row));
        }
        return rs;
    }

    // Works on the bare type name, without its schema, so "date" covers both PostgreSQL's own type
    // and the kv.date domain. A name not listed counts as String.
    static FieldType typeFromName(const QString& typname) {
        if (typname == QLatin1String("date") || typname.startsWith(QLatin1String("timestamp")))
            return FieldType::DateTime;
        if (typname == QLatin1String("clob")) return FieldType::Memo;
        if (typname == QLatin1String("blob") || typname == QLatin1String("bytea")) return FieldType::Blob;
        if (typname == QLatin1String("int2") || typname == QLatin1String("int4") || typname == QLatin1String("int8"))
            return FieldType::Integer;
        if (typname == QLatin1String("numeric") || typname.startsWith(QLatin1String("float"))) return FieldType::Float;
        return FieldType::String;
    }

    // whereClause becomes part of the query's text, so it has to be a fixed text of this class;
    // what varies goes in arg as $1. The map is keyed by column number, and a failed query gives
    // an empty one.
    QHash<int, FieldType> loadColumns(const QString& whereClause, const QByteArray& arg) {
        QHash<int, FieldType> cols;
        const char* values[1] = {arg.constData()};
        PGresult* r = PQexecParams(
            conn,
            ("SELECT a.attnum, t.typname, a.attname FROM pg_attribute a JOIN pg_type t ON t.oid = a.atttypid "
             "WHERE a.attnum > 0 AND NOT a.attisdropped AND " +
             whereClause.toUtf8())
                .constData(),
            1, nullptr, values, nullptr, nullptr, 0);
        if (PQresultStatus(r) == PGRES_TUPLES_OK)
            for (int i = 0; i < PQntuples(r); ++i)
                cols.insert(QByteArray(PQgetvalue(r, i, 0)).toInt(),
                            typeFromName(QString::fromUtf8(PQgetvalue(r, i, 1))));
        PQclear(r);
        return cols;
    }

    FieldType columnType(Oid table, int column) {
        // A column that is not in the map gives Unknown, and fetch() then falls back to the
        // translation and the wire type.
        auto it = tableColumnsByOid.find(table);
        if (it == tableColumnsByOid.end())
            it = tableColumnsByOid.insert(
                table, loadColumns(QStringLiteral("a.attrelid = $1::oid"), QByteArray::number(table)));
        return it->value(column, FieldType::Unknown);
    }

    // 1: the table's column is a date; 0: another type; -1: no such column (or table).
    int columnDateKind(const QString& table, const QString& column) {
        auto it = tableColumns.find(table);
        if (it == tableColumns.end()) {
            // Asked while a statement is translated: a connection that is down is not asked (the statement
            // will find it down and connect again), and an answer that did not come is not kept.
            if (PQstatus(conn) != CONNECTION_OK) return -1;
            QHash<QString, FieldType> cols;
            const char* values[1] = {nullptr};
            const QByteArray name = table.toUtf8();
            values[0] = name.constData();
            PGresult* r = PQexecParams(conn,
                                       "SELECT a.attname, t.typname FROM pg_attribute a JOIN pg_type t ON t.oid = "
                                       "a.atttypid WHERE a.attrelid = to_regclass($1) AND a.attnum > 0 AND NOT "
                                       "a.attisdropped",
                                       1, nullptr, values, nullptr, nullptr, 0);
            // A table that does not exist is still an answer: to_regclass() gives NULL, no row
            // comes back, and the empty map is kept, so its columns give -1 until loadCatalog()
            // clears the cache.
            const bool answered = PQresultStatus(r) == PGRES_TUPLES_OK;
            if (answered)
                for (int i = 0; i < PQntuples(r); ++i)
                    cols.insert(QString::fromUtf8(PQgetvalue(r, i, 0)),
                                typeFromName(QString::fromUtf8(PQgetvalue(r, i, 1))));
            PQclear(r);
            if (!answered) return -1;
            it = tableColumns.insert(table, cols);
        }
        const auto c = it->find(column);
        if (c == it->end()) return -1;
        return *c == FieldType::DateTime ? 1 : 0;
    }

    bool isDate(const DateExpr& e, const QVector<BoundParam>& params, const QVector<SourceTable>& tables) {
        // Decides from the translation's description of a select expression, asking the catalog
        // about columns and the caller's values about parameters. The answer for a parameter can
        // therefore change from one call to the next, which is why it is worked out on each fetch
        // and not kept with the translation.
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
                for (const SourceTable& t : tables) {
                    // A qualifier may be the table's alias or its name. Without one, the tables
                    // are tried in order and the first that has the column decides.
                    if (!e.qualifier.isEmpty() && t.alias != e.qualifier && t.table != e.qualifier) continue;
                    const int kind = columnDateKind(t.table, e.name);
                    if (kind >= 0) return kind == 1;
                }
                return false;
            case DateExpr::AnyOf:
                for (const DateExpr& k : e.kids)
                    if (isDate(k, params, tables)) return true;
                return false;
            case DateExpr::Minus:
                // A date less a number is a date, but a date less a date is a number of days, so
                // the right-hand side must not be a date.
                return e.kids.size() == 2 && isDate(e.kids[0], params, tables) && !isDate(e.kids[1], params, tables);
        }
        return false;
    }

    // --- translation -----------------------------------------------------------------------------

    std::shared_ptr<Prepared> translation(const QString& sql) {
        // Only a plain statement gets its PostgreSQL text here. A block's steps are written one at
        // a time by fragment() as the runner reaches them.
        auto it = translations.find(sql);
        if (it != translations.end()) return *it;
        auto p = std::make_shared<Prepared>();
        p->tr = translator->translate(sql);
        if (p->tr->kind == Translation::Statement) {
            PgWriter w(p->pg);
            p->pg.sql = w.rewrite(p->tr->sql);
        }
        // Emptied as a whole when it grows past 2000 texts. Callers hold their entry through a
        // shared_ptr, so one in use survives this.
        if (translations.size() > 2000) translations.clear();
        translations.insert(sql, p);
        return p;
    }

    std::shared_ptr<Prepared> fragment(const QString& sqliteText, const Translation* tr = nullptr) {
        // Built anew on each call and not cached. When tr is given, the pointer made from an empty
        // owner refers to it without owning it, so the caller must keep the translation alive for
        // as long as the result is used.
        auto p = std::make_shared<Prepared>();
        if (tr) p->tr = std::shared_ptr<const Translation>(std::shared_ptr<void>(), tr);
        PgWriter w(p->pg);
        p->pg.sql = w.rewrite(sqliteText);
        return p;
    }

    // The server's name of a contract routine: PostgreSQL keeps the first 63 characters of a name.
    static QString serverName(const QString& dotted) { return OracleTranslator::functionName(dotted).left(63); }

    // Rereads the routines and package variables that the translator asks about. Values already in
    // packageVars are kept, so a reload in mid-session does not undo what the session has set. Run
    // it after anything that creates or drops routines or changes tables, because the caches
    // cleared at its end depend on them.
    void loadCatalog() {
        functions.clear();
        procedures.clear();
        packages.clear();
        PGresult* r = PQexec(
            conn,
            "SELECT p.proname, p.pronargs - p.pronargdefaults, p.prokind FROM pg_proc p "
            "JOIN pg_namespace n ON n.oid = p.pronamespace WHERE n.nspname = 'public' AND p.proname LIKE '%\\_\\_%'");
        if (PQresultStatus(r) == PGRES_TUPLES_OK) {
            for (int i = 0; i < PQntuples(r); ++i) {
                const QString name = QString::fromUtf8(PQgetvalue(r, i, 0));
                // Arguments less those with a default. Overloads share one entry with the smallest
                // count, so with versions that need 2 and 0 the name counts as callable without
                // arguments.
                const int required = QByteArray(PQgetvalue(r, i, 1)).toInt();
                if (PQgetvalue(r, i, 2)[0] == 'p')
                    procedures.insert(name);
                else if (!functions.contains(name) || required < functions.value(name))
                    functions.insert(name, required);
                // a__b__c makes the package a.b known; a name of only two parts belongs to no
                // package.
                const QStringList parts = name.split(QLatin1String("__"));
                if (parts.size() >= 3) packages.insert(parts[0] + QLatin1Char('.') + parts[1]);
            }
        }
        PQclear(r);
        r = PQexec(conn, "SELECT name, initial FROM public.kv_package_variable");
        if (PQresultStatus(r) == PGRES_TUPLES_OK) {
            for (int i = 0; i < PQntuples(r); ++i) {
                const QString name = QString::fromUtf8(PQgetvalue(r, i, 0));
                // Only a variable that is new to this session takes its initial value, and the
                // server's setting is filled along with it.
                if (!packageVars.contains(name)) {
                    rt::Variant initial;
                    if (!PQgetisnull(r, i, 1)) initial = numberValue(PQgetvalue(r, i, 1));
                    packageVars.insert(name, initial);
                    mirrorPackageVariable(name, initial);
                }
                const QStringList parts = name.split(QLatin1Char('.'));
                if (parts.size() == 3) packages.insert(parts[0] + QLatin1Char('.') + parts[1]);
            }
        }
        PQclear(r);
        // Cached translations were made with the old catalog: a name that was unknown then may now
        // be a function, and a column may have become a date.
        translations.clear();
        tableColumns.clear();
        tableColumnsByOid.clear();
    }

    // The session's NLS settings and package variables as a procedure left them, in one query.
    void readSessionAfterCall() {
        // The left join from a one-row source returns a row even when no variable is declared, so
        // the two NLS settings always come back; the variable's name is then NULL and the loop
        // skips it. The argument true makes an unset setting NULL instead of an error.
        PGresult* r = PQexec(conn,
                             "SELECT current_setting('kv.nls_numeric', true), current_setting('kv.nls_date_format', "
                             "true), v.name, current_setting('kvpkg.' || v.name, true) FROM (SELECT 1) s "
                             "LEFT JOIN public.kv_package_variable v ON true");
        if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) >= 1) {
            const QString n = QString::fromUtf8(PQgetvalue(r, 0, 0)), f = QString::fromUtf8(PQgetvalue(r, 0, 1));
            nlsNumeric = n.isEmpty() ? QStringLiteral(".,") : n;
            nlsDateFormat = f.isEmpty() ? QStringLiteral("DD-MON-RR") : f;
            for (int i = 0; i < PQntuples(r); ++i) {
                if (PQgetisnull(r, i, 2)) continue;
                rt::Variant v;
                // Empty text stands for NULL, as mirrorPackageVariable() wrote it.
                if (!PQgetisnull(r, i, 3) && PQgetlength(r, i, 3) > 0) v = numberValue(PQgetvalue(r, i, 3));
                packageVars.insert(QString::fromUtf8(PQgetvalue(r, i, 2)), v);
            }
        }
        PQclear(r);
    }

    // --- blocks ----------------------------------------------------------------------------------

    rt::Variant evaluate(const QString& expr, const QVector<BoundParam>& params) {
        // The expression runs as a SELECT of one row. A result without rows gives an empty
        // variant, because value(0) falls back to a default.
        auto p = fragment(QStringLiteral("SELECT ") + expr);
        const ResultSet rs = run(*p, params, QStringLiteral("SELECT"));
        return rs.rows.value(0).value(0);
    }

    // The statements of the shared block runner.
    void savepoint(const QString& name) override { exec(QStringLiteral("SAVEPOINT ") + name); }
    void rollbackTo(const QString& name) override { exec(QStringLiteral("ROLLBACK TO SAVEPOINT ") + name); }
    void release(const QString& name) override { exec(QStringLiteral("RELEASE SAVEPOINT ") + name); }
    void commitInBlock(const QString& savepoint) override {
        if (inTransaction) {
            // inside a unit of work the unit decides: what the block did so far stays in it
            exec(QStringLiteral("RELEASE SAVEPOINT %1; SAVEPOINT %1").arg(savepoint));
        } else {
            // the block's own transaction is committed; a new one goes on with the enclosing blocks'
            // savepoints, so that a later error still undoes only what came after the COMMIT
            QString again = QStringLiteral("COMMIT; BEGIN");
            // At depth 2 the text is "COMMIT; BEGIN; SAVEPOINT kv_block_0; SAVEPOINT kv_block_1".
            // COMMIT ends the old savepoints, so without these a later rollback to an enclosing
            // block would name one that no longer exists.
            for (int k = 0; k < blocks.depth(); ++k) again += QStringLiteral("; SAVEPOINT kv_block_%1").arg(k);
            exec(again);
        }
    }
    qint64 dml(const BlockStep& st, const QVector<BoundParam>& params) override {
        return run(*fragment(st.sql), params, st.verb).rowsAffected;
    }
    void assign(const BlockStep& st, const QVector<BoundParam>& params) override {
        // Checked before the expression is evaluated, so an unknown name has no side effects.
        if (!packageVars.contains(st.name))
            fail(QStringLiteral("PLS-00201: identifier '%1' must be declared").arg(st.name.toUpper()));
        self->setPackageVariable(st.name, evaluate(st.args.value(0), params));
    }
    void call(const BlockStep& st, const QVector<BoundParam>& params) override {
        // This one has no routine on the server: it becomes an exception here, and the code -20001
        // with the text "x" gives "ORA-20001: x". A NULL code counts as 0 and so fails the range
        // test below.
        if (st.name == QLatin1String("raise_application_error")) {
            if (st.args.size() < 2)
                fail(QStringLiteral(
                    "PLS-00306: wrong number or types of arguments in call to 'RAISE_APPLICATION_ERROR'"));
            const rt::Variant code = evaluate(st.args[0], params);
            const rt::Variant text = evaluate(st.args[1], params);
            const qint64 c = code.isNull() ? 0 : code.toInt();
            if (c > -20000 || c < -20999)
                fail(QStringLiteral("ORA-21000: error number argument to raise_application_error of %1 is out of range")
                         .arg(c));
            fail(QStringLiteral("ORA-%1: %2").arg(-c).arg(text.toString()));
        }
        // The set holds procedures only, so a function called as a statement is refused as
        // undeclared.
        if (!procedures.contains(serverName(st.name)))
            fail(QStringLiteral("PLS-00201: identifier '%1' must be declared").arg(st.name.toUpper()));
        // arguments are evaluated first, then passed with their types, as the embedded server does
        QVector<BoundParam> args;
        QStringList placeholders;
        if (!st.args.isEmpty()) {
            // One SELECT evaluates the arguments together, so they see the same state of the data.
            const ResultSet vals = run(*fragment(QStringLiteral("SELECT ") + st.args.join(QStringLiteral(", "))),
                                       params, QStringLiteral("SELECT"));
            const auto row = vals.rows.value(0);
            for (int k = 0; k < row.size(); ++k) {
                // Two arguments give the names a0 and a1 and the text "(:a0, :a1)", which
                // fragment() turns into ($1, $2). These names live in args alone and cannot clash
                // with the caller's parameters.
                args.push_back(BoundParam{QStringLiteral("a%1").arg(k), ParamType::Unknown, row[k]});
                placeholders << QStringLiteral(":a%1").arg(k);
            }
        }
        const QString statement =
            QStringLiteral("CALL %1(%2)")
                .arg(OracleTranslator::functionName(st.name), placeholders.join(QStringLiteral(", ")));
        // The last argument marks untyped texts as text, without which the server could not choose
        // a type for a polymorphic parameter.
        run(*fragment(statement), args, QStringLiteral("CALL"), true);
        // a procedure may have set package variables or NLS settings of the session
        readSessionAfterCall();
    }
    [[noreturn]] void lockBusyInBlock(const QString& message) override { throw LockBusyError(message); }

    ResultSet runBlock(const Translation& tr, const QVector<BoundParam>& params) {
        // The names are checked before the block starts: a missing one found half-way would come
        // after some steps had already run.
        for (const QString& name : tr.params)
            if (!findParam(params, name))
                fail(QStringLiteral("ORA-01008: not all variables bound: :%1").arg(name.toUpper()));
        ResultSet rs;
        if (inTransaction) {
            rs.rowsAffected = blocks.run(tr, params);
            return rs;
        }
        // outside a unit of work the block is one transaction of its own
        const QHash<QString, rt::Variant> before = packageVars;
        exec(QStringLiteral("BEGIN"));
        try {
            rs.rowsAffected = blocks.run(tr, params);
            // Inside the try, so that a COMMIT the server refuses, for instance over a deferred
            // constraint, is also followed by the rollback.
            exec(QStringLiteral("COMMIT"));
        } catch (...) {
            if (PQstatus(conn) == CONNECTION_OK) {
                // Sent through PQexec() so that a failing rollback cannot hide the error that
                // ended the block. On a dead connection there is nothing to roll back.
                PGresult* r = PQexec(conn, "ROLLBACK");
                PQclear(r);
            }
            (void)before;
            throw;
        }
        return rs;
    }
};

bool PostgresEngine::isServerLocation(const QString& location) {
    // Tells a server setting from a database file. "host=a dbname=b" is a server, because the text
    // starts with one of these five keywords; a plain file name is not. The keyword has to be the
    // first in the text.
    static const QRegularExpression keyword(QStringLiteral("^\\s*(host|hostaddr|port|dbname|service)\\s*="));
    return location.startsWith(QLatin1String("postgresql://")) || location.startsWith(QLatin1String("postgres://")) ||
           keyword.match(location).hasMatch();
}

QString PostgresEngine::redacted(const QString& location) {
    // For messages and location(); connecting uses the original text. The quoted form is tried
    // first, so password='a b' is replaced as a whole and not just up to the space. In a URI, the
    // part between the user's colon and the @ goes, and so does a password parameter up to the
    // next '&'.
    QString r = location;
    static const QRegularExpression keyword(QStringLiteral("password\\s*=\\s*('(?:[^'\\\\]|\\\\.)*'|\\S+)"));
    static const QRegularExpression uriSecret(QStringLiteral("^(postgres(?:ql)?://[^:/@]*):[^@/]*@"));
    static const QRegularExpression uriParam(QStringLiteral("([?&])password=[^&]*"));
    r.replace(keyword, QStringLiteral("password=********"));
    r.replace(uriSecret, QStringLiteral("\\1:********@"));
    r.replace(uriParam, QStringLiteral("\\1password=********"));
    return r;
}

PostgresEngine::PostgresEngine(const QString& location, const QString& user)
    : d(std::make_unique<Impl>(this)), location_(redacted(location)), user_(user) {
    // The setting's own values win over these defaults: a time-out for the first contact, and the login
    // of the session user when the setting names none.
    const QByteArray dsn = location.toUtf8(), login = user.toLower().toUtf8();
    // The final 1 in the connect call makes libpq read dbname as a whole connection string. It
    // stands last, so its entries replace the time-out and user given before it.
    const char* keys[] = {"connect_timeout", login.isEmpty() ? nullptr : "user", "dbname", nullptr};
    const char* values[] = {"10", login.constData(), dsn.constData(), nullptr};
    // Without a login the user slot would be a null key, which ends the list early and loses
    // dbname, so dbname moves up into it.
    if (login.isEmpty()) keys[1] = "dbname", values[1] = dsn.constData(), keys[2] = nullptr;
    d->conn = PQconnectdbParams(keys, values, 1);
    if (PQstatus(d->conn) != CONNECTION_OK) {
        // Copied before PQfinish() frees the connection that owns the message.
        const QString msg = QString::fromUtf8(PQerrorMessage(d->conn)).trimmed();
        PQfinish(d->conn);
        d->conn = nullptr;
        fail(QStringLiteral("ORA-12541: TNS:no listener: o servidor do banco de dados não atende (%1): %2")
                 .arg(redacted(location), msg));
    }
    try {
        // Texts are encoded and decoded as UTF-8 throughout this engine, so the session has to
        // agree whatever the database's own encoding is.
        PQsetClientEncoding(d->conn, "UTF8");
        // On a server the session user is the login, whom the server authenticated: USER reports it and
        // the user's companies and lines follow it. A user named by the settings must be that login.
        const QString login = QString::fromUtf8(PQuser(d->conn));
        if (!user_.isEmpty() && user_.compare(login, Qt::CaseInsensitive) != 0)
            fail(QStringLiteral("ORA-01017: o usuário da sessão (%1) não é o login no servidor do banco de dados (%2)")
                     .arg(user_.toUpper(), login.toUpper()));
        user_ = login.toUpper();
        {
            QString script = QString::fromUtf8(kOracleRuntimeSql);
            // The version is a checksum of the script, taken before the marker is filled in, so a
            // change to the script's text gives a new version and leads to a new installation.
            const QString version = QString::number(qChecksum(script.toUtf8()));
            script.replace(QLatin1String("%VERSION%"), version);
            // On a database without the runtime this query fails, which simply counts as not
            // current. No transaction is open yet, so the failure leaves nothing to undo.
            PGresult* r = PQexec(d->conn, "SELECT kv.runtime_version()");
            const bool current = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 &&
                                 QString::fromLatin1(PQgetvalue(r, 0, 0)) == version;
            PQclear(r);
            try {
                if (!current) {
                    // Several workstations may open a new plant at once: one installs, the others wait.
                    d->exec(QStringLiteral("BEGIN; SELECT pg_advisory_xact_lock(7301955); SAVEPOINT kv_version"));
                    // Asked again now that the lock is held, since another workstation may have
                    // installed the runtime during the wait. The query may fail and spoil the
                    // transaction, and the rollback to kv_version that follows makes it usable
                    // again while keeping the lock.
                    PGresult* again = PQexec(d->conn, "SELECT kv.runtime_version()");
                    const bool nowCurrent = PQresultStatus(again) == PGRES_TUPLES_OK && PQntuples(again) == 1 &&
                                            QString::fromLatin1(PQgetvalue(again, 0, 0)) == version;
                    PQclear(again);
                    d->exec(QStringLiteral(
                        "ROLLBACK TO SAVEPOINT kv_version; SET LOCAL search_path = public, kv, oracle, pg_catalog; "
                        "CREATE EXTENSION IF NOT EXISTS orafce"));
                    try {
                        if (!nowCurrent) d->exec(script);
                        d->exec(QStringLiteral("COMMIT"));
                    } catch (...) {
                        // Undoes a half-installed script and releases the advisory lock, which
                        // lasts as long as the transaction.
                        PGresult* rb = PQexec(d->conn, "ROLLBACK");
                        PQclear(rb);
                        throw;
                    }
                }
            } catch (const rt::Error& e) {
                // A login without the plant's rights cannot even read the runtime, nor install it.
                if (!e.message().startsWith(QLatin1String("ORA-01031"))) throw;
                fail(
                    QStringLiteral("ORA-01031: insufficient privileges: o login %1 não tem os direitos da planta neste "
                                   "banco (o administrador os concede com: plantdb grant CONEXAO %2), ou o suporte "
                                   "do servidor deste programa ainda não foi instalado nele (plantdb create CONEXAO, "
                                   "pelo administrador)")
                        .arg(user_, login.toLower()));
            }
        }
        // Comes after the installation, because the schemas in the search path and the functions
        // used by session scripts are created there.
        d->setupSession();
        OracleTranslator::Catalog cat;
        Impl* impl = d.get();
        // These callbacks read the sets when they are called, so a later loadCatalog() takes
        // effect without a new translator. The raw pointer is valid because Impl owns the
        // translator and outlives it.
        cat.isFunction = [impl](const QString& n) { return impl->functions.contains(Impl::serverName(n)); };
        cat.functionTakesNoArgs = [impl](const QString& n) {
            // An unknown function gives -1, not 0, so it is not mistaken for one without
            // arguments.
            return impl->functions.value(Impl::serverName(n), -1) == 0;
        };
        cat.isPackageVariable = [impl](const QString& n) { return impl->packageVars.contains(n); };
        cat.isPackage = [impl](const QString& n) { return impl->packages.contains(n); };
        cat.columnIsDate = [impl](const QString& t, const QString& c) { return impl->columnDateKind(t, c); };
        d->translator = std::make_unique<OracleTranslator>(cat);
        d->loadCatalog();
    } catch (...) {
        // The destructor does not run for an object whose constructor raised, so the connection
        // has to be closed here.
        PQfinish(d->conn);
        d->conn = nullptr;
        throw;
    }
}

PostgresEngine::~PostgresEngine() {
    if (d->conn) PQfinish(d->conn);
}

ResultSet PostgresEngine::execute(const QString& sql, const QVector<BoundParam>& params) {
    // Comes before the translation, which may ask the server whether a column is a date.
    d->ensureConnected();
    try {
        const auto p = d->translation(sql);
        switch (p->tr->kind) {
            case Translation::NoOp:
                if (p->tr->verb == QLatin1String("SET")) {
                    // SET ROLE: the server takes the role when the login may (the translator names it).
                    if (p->tr->settingName != QLatin1String("ROLE"))
                        fail(QStringLiteral("ORA-01919: role does not exist or the statement is not valid"));
                    d->setRole(p->tr->settingValue);
                }
                return {};
            case Translation::SessionSetting: {
                const QString name = p->tr->settingName;
                // These two change how texts are read. Other NLS_ settings are accepted without
                // effect, and a name without that prefix is refused.
                if (name == QLatin1String("NLS_NUMERIC_CHARACTERS"))
                    setNlsNumericCharacters(p->tr->settingValue);
                else if (name == QLatin1String("NLS_DATE_FORMAT"))
                    setNlsDateFormat(p->tr->settingValue);
                else if (!name.startsWith(QLatin1String("NLS_")))
                    fail(QStringLiteral("ORA-00922: missing or invalid option: %1").arg(name));
                return {};
            }
            case Translation::Block:
                return d->runBlock(*p->tr, params);
            case Translation::Statement:
                break;
        }
        return d->run(*p, params, p->tr->verb);
    } catch (const DatabaseError&) {
        // Passes unchanged so that its exact type survives: the connection above tells a busy lock
        // from other errors by it. Other runtime errors are wrapped below.
        throw;
    } catch (const rt::Error& e) {
        throw DatabaseError(e.message());
    }
}

void PostgresEngine::begin() {
    d->ensureConnected();
    // A unit of work takes the plant's write lock at once, as the embedded engine's does: two
    // workstations' units run one after the other, so a unit that reads before it writes (is this
    // pre-label used?) sees what the other committed. Waiting longer than the lock wait slice gives
    // LockBusyError, which the connection tries again.
    try {
        // The session's settings come back with the lock (one round trip): a reconnection gives them to
        // the new session.
        const char* sql = "BEGIN; SELECT pg_advisory_xact_lock(7301958), kv.session_snapshot()";
        PGresult* r = PQexec(d->conn, sql);
        // raise() frees the result. The message has two results, BEGIN's and the SELECT's, and
        // PQexec() returns the last, so success here means that the lock is held.
        if (PQresultStatus(r) != PGRES_TUPLES_OK) d->raise(r, QString());
        if (PQntuples(r) == 1 && !PQgetisnull(r, 0, 1)) d->sessionSnapshot = QString::fromUtf8(PQgetvalue(r, 0, 1));
        PQclear(r);
        if (d->observer) d->observer(QString::fromLatin1(sql));
    } catch (...) {
        // BEGIN may have worked before the lock timed out. Without this rollback the connection
        // would stay in a failed transaction, and the next attempt would be refused for that
        // reason.
        PGresult* r = PQexec(d->conn, "ROLLBACK");
        PQclear(r);
        throw;
    }
    // Set only once the lock is held, so after a failed begin() a lost connection may still be
    // replaced.
    d->inTransaction = true;
}

void PostgresEngine::commit() {
    // Cleared before the command is sent: whether or not COMMIT works the unit is over, and the
    // next statement may then connect again.
    d->inTransaction = false;
    d->exec(QStringLiteral("COMMIT"));
}

void PostgresEngine::rollback() {
    d->inTransaction = false;
    // The server rolls back by itself when a session ends, so on a lost connection there is
    // nothing to send and no error to raise.
    if (PQstatus(d->conn) != CONNECTION_OK) return;
    d->exec(QStringLiteral("ROLLBACK"));
}

void PostgresEngine::endSessionOnServer() {
    // The server ends the backend of this very session: the connection is gone as after a restart.
    PGresult* r = PQexec(d->conn, "SELECT pg_terminate_backend(pg_backend_pid())");
    // The status is not looked at, since the session is expected to end before it can answer. The
    // next statement of an open unit finds the connection gone in ensureConnected().
    PQclear(r);
}

void PostgresEngine::setLockWaitSlice(int ms) {
    // PostgreSQL reads a lock_timeout of 0 as no limit, so a negative slice waits without end. The
    // value is kept for setupSession() to set again on a new connection.
    d->lockSliceMs = ms < 0 ? 0 : ms;
    if (PQstatus(d->conn) == CONNECTION_OK) d->exec(QStringLiteral("SET lock_timeout = %1").arg(d->lockSliceMs));
}

void PostgresEngine::executeNative(const QString& script) {
    // The script goes to the server untranslated. The catalog is reloaded afterwards because it
    // may have created routines or changed tables.
    d->ensureConnected();
    d->exec(script);
    d->loadCatalog();
}

ResultSet PostgresEngine::queryNative(const QString& sql, const QVector<BoundParam>& params) {
    d->ensureConnected();
    // tr stays null, so fetch() raises the case of the column names and judges types by table and
    // wire type alone.
    Impl::Prepared p;
    PgWriter w(p.pg);
    // native text: only the binds are rewritten
    QString out;
    p.pg.sql = sql;
    {
        // The look-behind skips the second colon of a cast and a colon right after a word: "a =
        // :Id AND b = :id::int" becomes "a = $1 AND b = $1::int", with the single name "id".
        static const QRegularExpression bindRe(QStringLiteral("(?<![:\\w]):([A-Za-z_][A-Za-z0-9_]*)"));
        QString s = sql;
        QStringList names;
        QString result;
        int last = 0;
        auto it = bindRe.globalMatch(s);
        while (it.hasNext()) {
            const auto m = it.next();
            const QString name = m.captured(1).toLower();
            int k = names.indexOf(name);
            if (k < 0) {
                names << name;
                k = names.size() - 1;
            }
            result += s.mid(last, m.capturedStart() - last) + QStringLiteral("$%1").arg(k + 1);
            last = m.capturedEnd();
        }
        result += s.mid(last);
        p.pg.sql = result;
        p.pg.binds = names;
    }
    (void)w;
    (void)out;
    // The first word tells oracleError() whether a foreign-key failure came from a DELETE.
    const QString verb = sql.trimmed().section(QLatin1Char(' '), 0, 0).toUpper();
    return d->run(p, params, verb);
}

void PostgresEngine::refreshCatalog() { d->loadCatalog(); }

void PostgresEngine::declarePackageVariable(const QString& qualifiedName, const rt::Variant& initial) {
    const QString name = qualifiedName.toLower();
    // The table makes the variable known to other sessions with this initial value; declaring it
    // again replaces that value. The current session is then set directly, because loadCatalog()
    // would leave a variable it already knows as it was. The reload also drops translations made
    // before the name existed.
    queryNative(QStringLiteral("INSERT INTO public.kv_package_variable(name, initial) VALUES (:n, :v) "
                               "ON CONFLICT (name) DO UPDATE SET initial = excluded.initial"),
                {BoundParam{QStringLiteral("n"), ParamType::String, rt::Variant(name)},
                 BoundParam{QStringLiteral("v"), ParamType::String,
                            initial.isNull() ? rt::Variant() : rt::Variant(initial.toString())}});
    setPackageVariable(name, initial);
    d->loadCatalog();
}

bool PostgresEngine::hasPackageVariable(const QString& qualifiedName) const {
    return d->packageVars.contains(qualifiedName.toLower());
}

rt::Variant PostgresEngine::packageVariable(const QString& qualifiedName) const {
    return d->packageVars.value(qualifiedName.toLower());
}

void PostgresEngine::setPackageVariable(const QString& qualifiedName, const rt::Variant& value) {
    const QString name = qualifiedName.toLower();
    // Both copies change together: statements sent from here bind the first, and routines on the
    // server read the second.
    d->packageVars.insert(name, value);
    d->mirrorPackageVariable(name, value);
}

void PostgresEngine::createSequence(const QString& qualifiedName, qint64 startWith, qint64 incrementBy) {
    // A.SEQ_X becomes public.a__seq_x. The name goes into the command without quotes, so the
    // pattern admits only what is a plain identifier after lowering. An existing sequence is left
    // with its own position and increment.
    const QString name = qualifiedName.toLower().replace(QLatin1Char('.'), QLatin1String("__"));
    static const QRegularExpression valid(QStringLiteral("^[a-z_][a-z0-9_$#]*$"));
    if (!valid.match(name).hasMatch()) fail(QStringLiteral("ORA-02289: invalid sequence name: %1").arg(qualifiedName));
    d->exec(QStringLiteral("CREATE SEQUENCE IF NOT EXISTS public.%1 START WITH %2 INCREMENT BY %3")
                .arg(name)
                .arg(startWith)
                .arg(incrementBy));
}

bool PostgresEngine::hasSequence(const QString& qualifiedName) {
    const ResultSet rs =
        queryNative(QStringLiteral("SELECT to_regclass('public.' || kv.sequence_name(:n)) IS NOT NULL"),
                    {BoundParam{QStringLiteral("n"), ParamType::String, rt::Variant(qualifiedName)}});
    // The server's boolean arrives as 1 or 0, and no row at all would count as 0.
    return rs.rows.value(0).value(0).toInt() != 0;
}

qint64 PostgresEngine::nextVal(const QString& qualifiedName) {
    const ResultSet rs = queryNative(QStringLiteral("SELECT kv.ora_nextval(:n)"),
                                     {BoundParam{QStringLiteral("n"), ParamType::String, rt::Variant(qualifiedName)}});
    return rs.rows.value(0).value(0).toInt();
}

rt::DateTime PostgresEngine::sysdate() {
    return queryNative(QStringLiteral("SELECT kv.ora_sysdate()")).rows.value(0).value(0).toFloat();
}

double PostgresEngine::clockOffsetDays() {
    const rt::Variant v =
        queryNative(
            QStringLiteral("SELECT value::double precision FROM public.kv_setting WHERE key = 'clock_offset_days'"))
            .rows.value(0)
            .value(0);
    // With no row stored the variant is empty, which means that the clock is not shifted.
    return v.isNull() ? 0.0 : v.toFloat();
}

void PostgresEngine::setClockOffsetDays(double days) {
    // sysdate() already contains the present offset, so it is taken off to get the server's real
    // clock. With sysdate 45010 and offset 10 the real day is 45000, and a new offset of -3 would
    // give 44997. The range test applies to that sum, not to the offset alone.
    const double now = sysdate() - clockOffsetDays();
    // days of 01/01/0001 and of 31/12/9999 (the last whole day: the clock runs on through it)
    if (!std::isfinite(days) || now + days < -693593.0 || now + days >= 2958466.0)
        fail(
            QStringLiteral("Ajuste do relógio do servidor recusado: com ele a data do servidor ficaria fora dos anos "
                           "1 a 9999. Nada foi alterado."));
    queryNative(QStringLiteral("INSERT INTO public.kv_setting(key, value) VALUES ('clock_offset_days', :v) "
                               "ON CONFLICT (key) DO UPDATE SET value = excluded.value"),
                {BoundParam{QStringLiteral("v"), ParamType::String, rt::Variant(QString::number(days, 'g', 17))}});
}

void PostgresEngine::setNlsNumericCharacters(const QString& decimalAndGroup) {
    // Takes exactly two different characters, neither of them a digit: ",." passes, while ".." and
    // "1." are refused, since a number written with them could be read in more than one way.
    if (decimalAndGroup.size() != 2 || decimalAndGroup[0] == decimalAndGroup[1] || decimalAndGroup[0].isDigit() ||
        decimalAndGroup[1].isDigit())
        fail(QStringLiteral("ORA-12705: Cannot access NLS data files or invalid environment specified: '%1'")
                 .arg(decimalAndGroup));
    // The server goes first; if it refuses, the local copy that convertTexts() uses stays in step
    // with it.
    d->setSetting(QStringLiteral("kv.nls_numeric"), decimalAndGroup);
    d->nlsNumeric = decimalAndGroup;
}

QString PostgresEngine::nlsNumericCharacters() {
    return queryNative(QStringLiteral("SELECT kv.decimal_char()")).rows.value(0).value(0).toString();
}

QString PostgresEngine::nlsDateFormat() {
    // Asks the server and not the local copy. An unset setting comes back as NULL, hence as empty
    // text, and gives the default.
    const QString f = queryNative(QStringLiteral("SELECT current_setting('kv.nls_date_format', true)"))
                          .rows.value(0)
                          .value(0)
                          .toString();
    return f.isEmpty() ? QStringLiteral("DD-MON-RR") : f;
}

void PostgresEngine::setNlsDateFormat(const QString& format) {
    d->setSetting(QStringLiteral("kv.nls_date_format"), format);
    d->nlsDateFormat = format;
}

void PostgresEngine::addSessionScript(const QString& script) {
    d->ensureConnected();
    // Run once now and stored only if it worked, so a script that fails is not repeated on later
    // connections. setupSession() runs the stored ones in the order in which they were added.
    d->exec(script);
    d->sessionScripts << script;
}

void PostgresEngine::setImplicitConversion(ImplicitConversion conversion) { d->conversion = std::move(conversion); }

void PostgresEngine::setStatementObserver(StatementObserver observer) { d->observer = std::move(observer); }

QString PostgresEngine::translate(const QString& oracleSql) {
    // Shares execute()'s cache and does not run the statement. A block or a setting has no single
    // PostgreSQL text, so the translator's own rendering is returned for those.
    const auto p = d->translation(oracleSql);
    return p->tr->kind == Translation::Statement ? p->pg.sql : p->tr->rendering;
}

}  // namespace db
