// Oracle's built-in functions on the embedded server. Every function gives NULL where Oracle would
// give an empty text, keeps whole numbers as integers and reports failures with Oracle's codes.
#include "oraclefunctions.h"

#include <sqlite3.h>

#include <QDate>
#include <QRegularExpression>
#include <QVector>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace db::ora {

namespace {

// Errors travel as rt::Error from any depth of a conversion. For calls from SQL, trampoline turns
// them into an SQLite error.
[[noreturn]] void fail(const QString& msg) { throw rt::Error(msg); }

[[noreturn]] void invalidNumber() { fail(QStringLiteral("ORA-01722: invalid number")); }

// Below 9.0e15 a double is under 2^53, where each whole number is exact, so the casts to qint64
// lose nothing. Infinity and NaN are not whole and so do not reach those casts.
bool isWhole(double v) { return std::isfinite(v) && std::floor(v) == v && std::fabs(v) < 9.0e15; }

// v (finite, non-zero) = 0.<digits> * 10^exp10 with `sig` significant digits, trailing zeros removed.
void decimalParts(double v, int sig, QString& digits, int& exp10) {
    char buf[64];
    // Rounding to sig significant digits hides the binary tail of the double. With sig 15, 123.45
    // prints as 1.23450000000000e+02, which gives the digits 12345 and exp10 3, that is 0.12345 *
    // 10^3.
    const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, sig - 1);
    const QString s = QString::fromLatin1(buf, int(r.ptr - buf));
    const int e = s.indexOf(QLatin1Char('e'));
    QString mant = s.left(e);
    mant.remove(QLatin1Char('.'));
    while (mant.size() > 1 && mant.endsWith(QLatin1Char('0'))) mant.chop(1);
    digits = mant;
    exp10 = s.mid(e + 1).toInt() + 1;
}

// The integer and fraction digits of |v| rounded to nFrac decimals; intStr is "" when the integer
// part is zero, fracStr has exactly nFrac digits.
void fixedDigits(double v, int nFrac, QString& intStr, QString& fracStr) {
    // Rounding comes first so that a carry reaches the integer part: 9.996 with two decimals
    // becomes 10, which gives "10" and "00".
    const double r = roundDecimal(std::fabs(v), nFrac, false);
    intStr.clear();
    fracStr.clear();
    if (r != 0) {
        QString digits;
        int e = 0;
        decimalParts(r, 15, digits, e);
        if (e > 0) {
            intStr = digits.left(e);
            if (intStr.size() < e) intStr += QString(e - intStr.size(), QLatin1Char('0'));
            fracStr = digits.mid(e);
        } else {
            // Here the value is below 1 and -e zeros stand between the point and the first digit:
            // 0.05 has digits 5 and e -1, which gives 05.
            fracStr = QString(-e, QLatin1Char('0')) + digits;
        }
    }
    if (fracStr.size() < nFrac) fracStr += QString(nFrac - fracStr.size(), QLatin1Char('0'));
    fracStr.truncate(nFrac);
}

const char* const kMonths[] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                               "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
const char* const kDays[] = {"SUNDAY", "MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY"};

// Days since 01/01/1970, counted in years that begin on 1 March so that the leap day comes last.
// For 01/01/1970 itself y becomes 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 +
// 135080 - 719468 is 0. Month and day are taken as valid.
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d) {
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + qint64(doe) - 719468;
}

// The inverse of daysFromCivil, through the same 400-year eras of 146097 days. Day 0 gives era 4,
// yoe 369, doy 306 and mp 10, which is 1 January; the year then goes up by one, because January
// and February close the year that began in March.
void civilFromDays(qint64 z, int& y, int& m, int& d) {
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 yy = qint64(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(yy + (m <= 2));
}

constexpr qint64 kEpochShift = 25569;       // days from 30/12/1899 to 01/01/1970
constexpr qint64 kJulianOfEpoch = 2415019;  // Oracle's J of 30/12/1899

// Text case of a name element follows the mask: "MON" -> JAN, "Mon" -> Jan, "mon" -> jan.
QString nameCase(const QString& name, const QString& raw) {
    if (raw.isEmpty() || raw[0].isLower()) return name.toLower();
    if (raw.size() > 1 && raw[1].isUpper()) return name.toUpper();
    return name.left(1).toUpper() + name.mid(1).toLower();
}

// --- date masks ---------------------------------------------------------------------------------

enum class E {
    Lit,
    SYYYY,
    YYYY,
    YYY,
    YY,
    Y,
    RRRR,
    RR,
    MONTH,
    MON,
    MM,
    RM,
    DDD,
    DD,
    DAY,
    DY,
    D,
    HH24,
    HH12,
    HH,
    MI,
    SSSSS,
    SS,
    AMD,
    PMD,
    AM,
    PM,
    J,
    Q,
    WW,
    IW,
    W,
    // FM and FX are switches, not parts of a date: FM toggles padding in formatDate, and parseDate
    // passes over both.
    FM,
    FX
};

struct Elem {
    E k;
    QString raw;  // as written (letter case matters for names); for literals, the text
};

std::vector<Elem> parseDateMask(const QString& mask) {
    // The first pattern that fits wins, so a longer element must stand before those it begins
    // with: DDD before DD before D, MONTH before MON, HH24 before HH. With D first, "DD" would be
    // read as two weekday numbers.
    static const struct {
        const char* pat;
        E k;
    } pats[] = {{"SYYYY", E::SYYYY}, {"YYYY", E::YYYY}, {"YYY", E::YYY},     {"YY", E::YY},    {"Y", E::Y},
                {"RRRR", E::RRRR},   {"RR", E::RR},     {"MONTH", E::MONTH}, {"MON", E::MON},  {"MM", E::MM},
                {"RM", E::RM},       {"DDD", E::DDD},   {"DD", E::DD},       {"DAY", E::DAY},  {"DY", E::DY},
                {"D", E::D},         {"HH24", E::HH24}, {"HH12", E::HH12},   {"HH", E::HH},    {"MI", E::MI},
                {"SSSSS", E::SSSSS}, {"SS", E::SS},     {"A.M.", E::AMD},    {"P.M.", E::PMD}, {"AM", E::AM},
                {"PM", E::PM},       {"J", E::J},       {"Q", E::Q},         {"WW", E::WW},    {"IW", E::IW},
                {"W", E::W},         {"FM", E::FM},     {"FX", E::FX}};
    std::vector<Elem> out;
    const QString up = mask.toUpper();
    int i = 0;
    while (i < mask.size()) {
        const QChar c = mask[i];
        if (c == QLatin1Char('"')) {
            const int end = mask.indexOf(QLatin1Char('"'), i + 1);
            if (end < 0) fail(QStringLiteral("ORA-01821: date format not recognized"));
            out.push_back({E::Lit, mask.mid(i + 1, end - i - 1)});
            i = end + 1;
            continue;
        }
        if (!c.isLetterOrNumber()) {
            out.push_back({E::Lit, QString(c)});
            ++i;
            continue;
        }
        bool found = false;
        for (const auto& p : pats) {
            const QString pat = QString::fromLatin1(p.pat);
            if (up.mid(i, pat.size()) == pat) {
                out.push_back({p.k, mask.mid(i, pat.size())});
                i += pat.size();
                found = true;
                break;
            }
        }
        // A letter or digit that starts no element is an error, so plain words in a mask have to
        // be quoted.
        if (!found) fail(QStringLiteral("ORA-01821: date format not recognized: %1").arg(mask));
    }
    return out;
}

int dayOfWeek(double v) {  // 1 = Sunday
    // Flooring keeps a time of day on its own date, also before day 0. Day 0 gives (0 + 7 + 6) % 7
    // + 1 = 7, Saturday, and day 1 gives 1, Sunday. The added 7 keeps a negative remainder from
    // going below zero.
    const qint64 day = qint64(std::floor(v));
    // 30/12/1899 was a Saturday
    return int(((day % 7) + 7 + 6) % 7) + 1;
}

const char* const kRoman[] = {"I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X", "XI", "XII"};

// --- argument access ----------------------------------------------------------------------------

struct Fx {
    sqlite3_context* ctx;
    int argc;
    sqlite3_value** argv;
    Session& s;

    // The type as Oracle sees it: an argument that was not passed and a text of zero length both
    // count as NULL. null(), num(), text() and retArg() go through here, so the rule holds for
    // them alike.
    int type(int i) const {
        if (i >= argc) return SQLITE_NULL;
        const int t = sqlite3_value_type(argv[i]);
        if (t == SQLITE_TEXT && sqlite3_value_bytes(argv[i]) == 0) return SQLITE_NULL;
        return t;
    }
    bool null(int i) const { return type(i) == SQLITE_NULL; }
    bool anyNull() const {
        for (int i = 0; i < argc; ++i)
            if (null(i)) return true;
        return false;
    }
    bool isNum(int i) const {
        const int t = type(i);
        return t == SQLITE_INTEGER || t == SQLITE_FLOAT;
    }
    bool isInt(int i) const { return type(i) == SQLITE_INTEGER; }
    QString text(int i) const {
        switch (type(i)) {
            case SQLITE_INTEGER:
                return numberText(qint64(sqlite3_value_int64(argv[i])));
            case SQLITE_FLOAT:
                return numberText(sqlite3_value_double(argv[i]), s.decimalChar);
            case SQLITE_TEXT:
                return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(argv[i])),
                                         sqlite3_value_bytes(argv[i]));
            case SQLITE_BLOB:
                return QString::fromLatin1(
                    QByteArray(static_cast<const char*>(sqlite3_value_blob(argv[i])), sqlite3_value_bytes(argv[i]))
                        .toHex()
                        .toUpper());
            default:
                return QString();
        }
    }
    // Text is read with the session's decimal sign and raises ORA-01722 when it is no number. NULL
    // and bytes raise too, so functions test for NULL before they ask for a number.
    double num(int i) const {
        switch (type(i)) {
            case SQLITE_INTEGER:
                return double(sqlite3_value_int64(argv[i]));
            case SQLITE_FLOAT:
                return sqlite3_value_double(argv[i]);
            case SQLITE_TEXT:
                return parseNumber(text(i), s.decimalChar);
            default:
                invalidNumber();
        }
    }
    qint64 i64(int i) const {
        if (type(i) == SQLITE_INTEGER) return sqlite3_value_int64(argv[i]);
        // Fractions are cut toward zero, so a position of 2.9 counts as 2. The bound stays just
        // inside the 64-bit range, beyond which the cast would be undefined.
        const double v = std::trunc(num(i));
        if (!std::isfinite(v) || std::fabs(v) > 9.2e18) invalidNumber();
        return qint64(v);
    }
    void retNull() { sqlite3_result_null(ctx); }
    void retText(const QString& t) {
        if (t.isEmpty()) {
            retNull();
            return;
        }
        const QByteArray u = t.toUtf8();
        // The bytes live only until the end of this method, so SQLite is told to make its own
        // copy.
        sqlite3_result_text(ctx, u.constData(), u.size(), SQLITE_TRANSIENT);
    }
    void retInt(qint64 v) { sqlite3_result_int64(ctx, v); }
    // Whole values go back as integers, and so does a date at midnight, which is a whole day
    // number. Later functions can then tell by isInt that there is no fraction to cut.
    void retNum(double v) {
        if (isWhole(v))
            sqlite3_result_int64(ctx, qint64(v));
        else
            sqlite3_result_double(ctx, v);
    }
    void retArg(int i) {
        if (null(i))
            retNull();
        else
            sqlite3_result_value(ctx, argv[i]);
    }
};

using FnPtr = void (*)(Fx&);

struct Entry {
    Session* session;
    FnPtr fn;
};

// The entry point SQLite calls for every function registered here. Exceptions must end in it,
// because they cannot pass through SQLite's C code; the message becomes the error of the running
// statement.
void trampoline(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    auto* e = static_cast<Entry*>(sqlite3_user_data(ctx));
    Fx fx{ctx, argc, argv, *e->session};
    try {
        e->fn(fx);
    } catch (const rt::Error& err) {
        const QByteArray m = err.message().toUtf8();
        sqlite3_result_error(ctx, m.constData(), m.size());
    } catch (const std::exception& err) {
        sqlite3_result_error(ctx, err.what(), -1);
    }
}

// --- text functions -----------------------------------------------------------------------------

void fnPad(Fx& f, bool left) {
    if (f.null(0) || f.null(1) || (f.argc > 2 && f.null(2))) return f.retNull();
    const QString s = f.text(0);
    const qint64 n = f.i64(1);
    const QString pad = f.argc > 2 ? f.text(2) : QStringLiteral(" ");
    if (n <= 0) return f.retNull();
    if (s.size() >= n) return f.retText(s.left(int(n)));
    const int fill = int(n) - s.size();
    // The pad text cannot be empty, since null() has caught that case, so the loop ends.
    // LPAD('abc', 6, 'xy') needs 3 characters: xyxy is cut to xyx and the result is xyxabc.
    QString p;
    while (p.size() < fill) p += pad;
    p.truncate(fill);
    f.retText(left ? p + s : s + p);
}

// The set is a list of single characters, not a word: LTRIM('xyxA', 'xy') gives A. A text made
// only of such characters becomes empty, which retText turns into NULL.
QString trimSet(const QString& s, const QString& set, bool leading, bool trailing) {
    int b = 0, e = s.size();
    if (leading)
        while (b < e && set.contains(s[b])) ++b;
    if (trailing)
        while (e > b && set.contains(s[e - 1])) --e;
    return s.mid(b, e - b);
}

void fnTrimGeneric(Fx& f, bool leading, bool trailing) {
    if (f.null(0) || (f.argc > 1 && f.null(1))) return f.retNull();
    const QString set = f.argc > 1 ? f.text(1) : QStringLiteral(" ");
    f.retText(trimSet(f.text(0), set, leading, trailing));
}

void fnSubstr(Fx& f) {
    if (f.null(0) || f.null(1) || (f.argc > 2 && f.null(2))) return f.retNull();
    const QString s = f.text(0);
    qint64 pos = f.i64(1);
    const qint64 n = s.size();
    qint64 start;
    // Position 0 means 1, and a negative one counts from the end: SUBSTR('ABCDE', -3, 2) has start
    // 5 - 3 = 2 and returns CD. A start outside the text gives NULL, even where the length would
    // reach into it.
    if (pos == 0) pos = 1;
    if (pos > 0)
        start = pos - 1;
    else
        start = n + pos;
    if (start < 0 || start >= n) return f.retNull();
    if (f.argc > 2) {
        const qint64 len = f.i64(2);
        if (len < 1) return f.retNull();
        return f.retText(s.mid(int(start), int(std::min<qint64>(len, n))));
    }
    f.retText(s.mid(int(start)));
}

void fnInstr(Fx& f) {
    if (f.anyNull()) return f.retNull();
    const QString s = f.text(0), sub = f.text(1);
    const qint64 pos = f.argc > 2 ? f.i64(2) : 1;
    const qint64 occ = f.argc > 3 ? f.i64(3) : 1;
    if (occ <= 0) fail(QStringLiteral("ORA-01428: argument '%1' is out of range").arg(occ));
    if (pos == 0 || std::llabs(pos) > s.size()) return f.retInt(0);
    int idx = -1;
    if (pos > 0) {
        int from = int(pos - 1);
        for (qint64 k = 0; k < occ; ++k) {
            idx = s.indexOf(sub, from);
            if (idx < 0) return f.retInt(0);
            from = idx + 1;
        }
    } else {
        int from = int(s.size() + pos);
        for (qint64 k = 0; k < occ; ++k) {
            // This test must come before the search: lastIndexOf takes a negative start as counted
            // from the end, so it would begin there anew and find earlier matches again.
            if (from < 0) return f.retInt(0);
            idx = s.lastIndexOf(sub, from);
            if (idx < 0) return f.retInt(0);
            from = idx - 1;
        }
    }
    f.retInt(idx + 1);
}

void fnInitcap(Fx& f) {
    if (f.null(0)) return f.retNull();
    QString s = f.text(0);
    bool inWord = false;
    for (QChar& c : s) {
        if (c.isLetterOrNumber()) {
            c = inWord ? c.toLower() : c.toUpper();
            inWord = true;
        } else {
            inWord = false;
        }
    }
    f.retText(s);
}

void fnReplace(Fx& f) {
    if (f.null(0)) return f.retNull();
    QString s = f.text(0);
    if (f.null(1)) return f.retText(s);
    const QString rep = f.argc > 2 && !f.null(2) ? f.text(2) : QString();
    f.retText(s.replace(f.text(1), rep));
}

// --- comparisons --------------------------------------------------------------------------------

// DECODE's match: NULL matches NULL; numbers compare as numbers; a text search value against a
// number is read as a number.
bool decodeMatch(const Fx& f, int a, int b) {
    const bool na = f.null(a), nb = f.null(b);
    if (na || nb) return na && nb;
    if (f.isNum(a) && f.isNum(b)) return f.num(a) == f.num(b);
    if (f.isNum(a) || f.isNum(b)) {
        try {
            return f.num(a) == f.num(b);
        } catch (const rt::Error&) {
            // A text that is no number just fails to match, so DECODE goes on to the next pair
            // instead of raising ORA-01722.
            return false;
        }
    }
    return f.text(a) == f.text(b);
}

void fnDecode(Fx& f) {
    if (f.argc < 3) fail(QStringLiteral("ORA-00938: not enough arguments for function"));
    // The arguments after the first are pairs of search and result, and one left over is the
    // default. With six arguments the pairs start at 1 and 3 and the default is at 5; with five
    // there is no default and the result is NULL.
    int i = 1;
    for (; i + 1 < f.argc; i += 2)
        if (decodeMatch(f, 0, i)) return f.retArg(i + 1);
    if (i < f.argc) return f.retArg(i);
    f.retNull();
}

// The first argument decides how all are compared. If it is a number, the others are read as
// numbers and a text that is none raises ORA-01722; if it is text, all compare as text, where '9'
// is greater than '10'.
void fnExtreme(Fx& f, bool greatest) {
    if (f.argc < 1) fail(QStringLiteral("ORA-00938: not enough arguments for function"));
    if (f.anyNull()) return f.retNull();
    int best = 0;
    if (f.isNum(0)) {
        double bv = f.num(0);
        for (int i = 1; i < f.argc; ++i) {
            const double v = f.num(i);
            if (greatest ? v > bv : v < bv) {
                bv = v;
                best = i;
            }
        }
        if (f.isNum(best)) return f.retArg(best);
        return f.retNum(bv);
    }
    QString bv = f.text(0);
    for (int i = 1; i < f.argc; ++i) {
        const QString v = f.text(i);
        if (greatest ? v > bv : v < bv) {
            bv = v;
            best = i;
        }
    }
    f.retText(bv);
}

// --- numbers ------------------------------------------------------------------------------------

// The second argument of TRUNC/ROUND is a date format when it is text that is not a number.
bool dateFormatArg(const Fx& f, int i) {
    if (f.argc <= i || f.type(i) != SQLITE_TEXT) return false;
    double d;
    bool ok = false;
    d = f.text(i).trimmed().toDouble(&ok);
    (void)d;
    return !ok;
}

// Cuts a date down to the start of the unit named by the format, or rounds it to the nearer start.
// The result is a day number again, and only the hour and minute formats can leave a time of day
// in it.
double truncDate(double v, const QString& fmtIn, bool round) {
    const QString fmt = fmtIn.trimmed().toUpper();
    int y, m, d, hh, mi, ss;
    decodeDateTime(v, y, m, d, hh, mi, ss);
    const double day = std::floor(v);
    if (fmt == QLatin1String("DD") || fmt == QLatin1String("DDD") || fmt == QLatin1String("J")) {
        return round ? std::floor(v + 0.5) : day;
    }
    if (fmt == QLatin1String("MM") || fmt == QLatin1String("MON") || fmt == QLatin1String("MONTH") ||
        fmt == QLatin1String("RM")) {
        // Months round up from the 16th, whatever their length: 16/12/2023 reaches month 13 and so
        // becomes 01/01/2024.
        if (round && d >= 16) {
            if (++m > 12) {
                m = 1;
                ++y;
            }
        }
        return encodeDate(y, m, 1);
    }
    if (fmt == QLatin1String("YYYY") || fmt == QLatin1String("YYY") || fmt == QLatin1String("YY") ||
        fmt == QLatin1String("Y") || fmt == QLatin1String("YEAR") || fmt == QLatin1String("SYYYY") ||
        fmt == QLatin1String("RRRR") || fmt == QLatin1String("RR")) {
        if (round && m >= 7) ++y;
        return encodeDate(y, 1, 1);
    }
    if (fmt == QLatin1String("Q")) {
        int qm = ((m - 1) / 3) * 3 + 1;
        // The middle of a quarter is the 16th of its second month: with qm 1, 15/02 goes back to
        // 01/01 and 16/02 on to 01/04.
        if (round && (m - qm > 1 || (m - qm == 1 && d >= 16))) {
            qm += 3;
            if (qm > 12) {
                qm = 1;
                ++y;
            }
        }
        return encodeDate(y, qm, 1);
    }
    // The sum may reach a full day: 23:30 rounds to 24 / 24, which is midnight of the next day.
    if (fmt == QLatin1String("HH") || fmt == QLatin1String("HH12") || fmt == QLatin1String("HH24"))
        return day + (hh + (round && mi >= 30 ? 1 : 0)) / 24.0;
    if (fmt == QLatin1String("MI")) return day + (hh * 60 + mi + (round && ss >= 30 ? 1 : 0)) / 1440.0;
    if (fmt == QLatin1String("D") || fmt == QLatin1String("DY") || fmt == QLatin1String("DAY")) {
        // This week starts on Sunday, where dayOfWeek is 1, and the IW week below on Monday. Both
        // round up from 3.5 days after their start.
        const double start = day - (dayOfWeek(v) - 1);
        return round && v - start >= 3.5 ? start + 7 : start;
    }
    if (fmt == QLatin1String("IW")) {
        const double start = day - ((dayOfWeek(v) + 5) % 7);
        return round && v - start >= 3.5 ? start + 7 : start;
    }
    fail(QStringLiteral("ORA-01898: too many precision specifiers: %1").arg(fmtIn));
}

void fnTruncRound(Fx& f, bool round) {
    if (f.null(0) || (f.argc > 1 && f.null(1))) return f.retNull();
    // A text format marks the first argument as a date. Without one a date is handled as the
    // number it is, and cutting it to 0 decimals drops the time of day.
    if (dateFormatArg(f, 1)) return f.retNum(truncDate(f.num(0), f.text(1), round));
    const qint64 digits = f.argc > 1 ? f.i64(1) : 0;
    // An integer has no decimals to cut; only negative digits, as in ROUND(1250, -2) = 1300, go on
    // to roundDecimal.
    if (f.isInt(0) && digits >= 0) return f.retArg(0);
    const double v = roundDecimal(f.num(0), int(std::clamp<qint64>(digits, -400, 400)), !round);
    if (digits <= 0) return f.retNum(v);
    if (isWhole(v)) return f.retInt(qint64(v));
    sqlite3_result_double(f.ctx, v);
}

void fnMod(Fx& f) {
    if (f.anyNull()) return f.retNull();
    if (f.isInt(0) && f.isInt(1)) {
        const qint64 m = f.i64(0), n = f.i64(1);
        // A divisor of zero returns the dividend, and the result takes the dividend's sign:
        // MOD(-11, 4) is -3.
        return f.retInt(n == 0 ? m : m % n);
    }
    const double m = f.num(0), n = f.num(1);
    f.retNum(n == 0 ? m : m - n * std::trunc(m / n));
}

void fnDiv(Fx& f) {
    if (f.anyNull()) return f.retNull();
    if (f.isInt(0) && f.isInt(1)) {
        const qint64 a = f.i64(0), b = f.i64(1);
        if (b == 0) fail(QStringLiteral("ORA-01476: divisor is equal to zero"));
        // Divisions that come out even stay in integers and keep every digit; 7 / 2 goes on to
        // 3.5. A divisor of -1 is left to the doubles, because the smallest 64-bit integer divided
        // by -1 overflows.
        if (b != -1 && a % b == 0) return f.retInt(a / b);
        return f.retNum(double(a) / double(b));
    }
    const double a = f.num(0), b = f.num(1);
    if (b == 0) fail(QStringLiteral("ORA-01476: divisor is equal to zero"));
    f.retNum(a / b);
}

// --- dates ---------------------------------------------------------------------------------------

void fnAddMonths(Fx& f) {
    if (f.anyNull()) return f.retNull();
    const double v = f.num(0);
    const qint64 n = f.i64(1);
    int y, m, d;
    decodeDate(v, y, m, d);
    const double frac = v - std::floor(v);
    // The last day of a month moves to the last day of the target month: 28/02/2023 plus one month
    // is 31/03/2023. Another day is kept, or cut to the month's length: 30/01/2023 plus one is
    // 28/02/2023.
    const bool lastDay = d == daysInMonth(y, m);
    // Months are counted from year 0, so the shift is one addition. 15/11/2023 plus 3 gives 2023 *
    // 12 + 10 + 3 = 24289, that is year 2024 with remainder 1, February. The corrections below
    // make a negative total round down.
    qint64 total = qint64(y) * 12 + (m - 1) + n;
    const int ny = int(total / 12 - (total % 12 < 0 ? 1 : 0));
    const int nm = int(((total % 12) + 12) % 12) + 1;
    const int nd = lastDay ? daysInMonth(ny, nm) : std::min(d, daysInMonth(ny, nm));
    f.retNum(encodeDate(ny, nm, nd) + frac);
}

void fnLastDay(Fx& f) {
    if (f.null(0)) return f.retNull();
    const double v = f.num(0);
    int y, m, d;
    decodeDate(v, y, m, d);
    f.retNum(encodeDate(y, m, daysInMonth(y, m)) + (v - std::floor(v)));
}

void fnMonthsBetween(Fx& f) {
    if (f.anyNull()) return f.retNull();
    const double a = f.num(0), b = f.num(1);
    int y1, m1, d1, y2, m2, d2;
    decodeDate(a, y1, m1, d1);
    decodeDate(b, y2, m2, d2);
    const double whole = (y1 - y2) * 12.0 + (m1 - m2);
    // Equal days, or the last days of both months, give a whole number and the times of day are
    // ignored: from 28/02/2023 to 31/03/2023 it is exactly 1.
    if (d1 == d2 || (d1 == daysInMonth(y1, m1) && d2 == daysInMonth(y2, m2))) return f.retNum(whole);
    const double fa = a - std::floor(a), fb = b - std::floor(b);
    // The rest counts as part of a month of 31 days, whatever the months are: from 01/02 to 17/03
    // of one year it is 1 + 16 / 31.
    f.retNum(whole + ((d1 - d2) + (fa - fb)) / 31.0);
}

// --- conversions ---------------------------------------------------------------------------------

void fnToChar(Fx& f) {
    if (f.null(0)) return f.retNull();
    if (f.argc == 1) {
        if (f.isNum(0)) return f.retText(f.text(0));
        return f.retArg(0);
    }
    if (f.null(1)) return f.retNull();
    const QString mask = f.text(1);
    QChar dec = f.s.decimalChar, grp = f.s.groupChar;
    if (f.argc > 2 && !f.null(2)) parseNlsNumericCharacters(f.text(2), dec, grp);
    // The mask alone decides between number and date, since both arrive as plain numbers; a text
    // value is converted to a number first in either case.
    if (isNumberMask(mask)) return f.retText(formatNumber(f.num(0), mask, dec, grp));
    f.retText(formatDate(f.num(0), mask));
}

void fnToNumber(Fx& f) {
    if (f.null(0)) return f.retNull();
    if (f.isNum(0)) return f.retArg(0);
    if (f.argc == 1 || f.null(1)) return f.retNum(parseNumber(f.text(0), f.s.decimalChar));
    QChar dec = f.s.decimalChar, grp = f.s.groupChar;
    if (f.argc > 2 && !f.null(2)) parseNlsNumericCharacters(f.text(2), dec, grp);
    f.retNum(parseNumber(f.text(0), f.text(1), dec, grp));
}

void fnToDate(Fx& f) {
    if (f.null(0)) return f.retNull();
    // A number here is a date already, since dates travel as day numbers, and goes back as it is.
    if (f.isNum(0)) return f.retArg(0);
    const QString mask = f.argc > 1 && !f.null(1) ? f.text(1) : f.s.dateFormat;
    Session& s = f.s;
    f.retNum(parseDate(f.text(0), mask, [&s] { return s.sysdate ? s.sysdate() : 0.0; }));
}

// A date where a text is wanted (|| or TO_CHAR without a mask): the session's date format.
void fnDateText(Fx& f) {
    if (f.null(0)) return f.retNull();
    if (!f.isNum(0)) return f.retArg(0);
    f.retText(formatDate(f.num(0), f.s.dateFormat));
}

void fnConcat(Fx& f) {
    if (f.null(0) && f.null(1)) return f.retNull();
    f.retText(f.text(0) + f.text(1));
}

void fnNvl(Fx& f) { f.retArg(f.null(0) ? 1 : 0); }
void fnNvl2(Fx& f) { f.retArg(f.null(0) ? 2 : 1); }
void fnLpad(Fx& f) { fnPad(f, true); }
void fnRpad(Fx& f) { fnPad(f, false); }
void fnTrim(Fx& f) { fnTrimGeneric(f, true, true); }
void fnLtrim(Fx& f) { fnTrimGeneric(f, true, false); }
void fnRtrim(Fx& f) { fnTrimGeneric(f, false, true); }
void fnUpper(Fx& f) { f.null(0) ? f.retNull() : f.retText(f.text(0).toUpper()); }
void fnLower(Fx& f) { f.null(0) ? f.retNull() : f.retText(f.text(0).toLower()); }
void fnLength(Fx& f) { f.null(0) ? f.retNull() : f.retInt(f.text(0).size()); }
void fnAbs(Fx& f) {
    if (f.null(0)) return f.retNull();
    if (f.isInt(0)) return f.retInt(std::llabs(f.i64(0)));
    f.retNum(std::fabs(f.num(0)));
}
void fnFloor(Fx& f) { f.null(0) ? f.retNull() : f.retNum(std::floor(f.num(0))); }
void fnCeil(Fx& f) { f.null(0) ? f.retNull() : f.retNum(std::ceil(f.num(0))); }
void fnSign(Fx& f) {
    if (f.null(0)) return f.retNull();
    const double v = f.num(0);
    f.retInt(v > 0 ? 1 : v < 0 ? -1 : 0);
}
void fnPower(Fx& f) { f.anyNull() ? f.retNull() : f.retNum(std::pow(f.num(0), f.num(1))); }
void fnSqrt(Fx& f) {
    if (f.null(0)) return f.retNull();
    const double v = f.num(0);
    if (v < 0) fail(QStringLiteral("ORA-01428: argument '%1' is out of range").arg(f.text(0)));
    f.retNum(std::sqrt(v));
}
void fnGreatest(Fx& f) { fnExtreme(f, true); }
void fnLeast(Fx& f) { fnExtreme(f, false); }
void fnTrunc(Fx& f) { fnTruncRound(f, false); }
void fnRound(Fx& f) { fnTruncRound(f, true); }
void fnChr(Fx& f) {
    if (f.null(0)) return f.retNull();
    const qint64 c = f.i64(0);
    if (c <= 0 || c > 0x10FFFF) return f.retNull();
    const char32_t u = char32_t(c);
    f.retText(QString::fromUcs4(&u, 1));
}
void fnAscii(Fx& f) {
    if (f.null(0)) return f.retNull();
    const QString s = f.text(0);
    f.retInt(s.isEmpty() ? 0 : s.toUcs4().value(0));
}

void fnSysdate(Fx& f) { f.retNum(f.s.sysdate()); }
void fnUser(Fx& f) { f.retText(f.s.user ? f.s.user() : QString()); }
// Names of sequences and package variables are folded to lower case here, so the session sees one
// spelling.
void fnNextval(Fx& f) { f.retInt(f.s.nextval(f.text(0).toLower())); }
void fnCurrval(Fx& f) { f.retInt(f.s.currval(f.text(0).toLower())); }
void fnPkgvar(Fx& f) { setResult(f.ctx, f.s.packageVariable(f.text(0).toLower())); }

}  // namespace

// --- public conversions --------------------------------------------------------------------------

QString numberText(qint64 v) { return QString::number(v); }

// Fractions show at most 15 significant digits and no zero before the decimal sign. With a comma,
// 0.5 gives ",5", and 1234.5 has the digits 12345 and e 4, which gives "1234,5". Large values with
// more places than digits are filled up with zeros.
QString numberText(double v, QChar decimalChar) {
    if (std::isnan(v)) return QStringLiteral("Nan");
    if (std::isinf(v)) return v > 0 ? QStringLiteral("~") : QStringLiteral("-~");
    if (v == 0) return QStringLiteral("0");
    if (isWhole(v)) return QString::number(qint64(v));
    QString digits;
    int e = 0;
    decimalParts(v, 15, digits, e);
    QString out;
    if (e <= 0)
        out = QString(decimalChar) + QString(-e, QLatin1Char('0')) + digits;
    else if (e >= digits.size())
        out = digits + QString(e - digits.size(), QLatin1Char('0'));
    else
        out = digits.left(e) + decimalChar + digits.mid(e);
    return v < 0 ? QLatin1Char('-') + out : out;
}

// Rounds on the decimal digits, because multiplying by a power of ten would expose the binary
// error. 1.005 is stored slightly below its value, but its 15 digits reduce to 1005 with e 1; for
// n 2 keep is 3, the next digit is 5 and the result is 1.01. A negative n rounds to the left of
// the point.
double roundDecimal(double v, int n, bool truncate) {
    if (!std::isfinite(v) || v == 0) return v;
    QString digits;
    int e = 0;
    decimalParts(v, 15, digits, e);
    // keep is the number of digits that survive, counted from the first significant one. If all
    // do, v returns untouched; below zero the value is too small to matter, as 0.001 is for one
    // decimal.
    const int keep = e + n;
    if (keep >= digits.size()) return v;
    if (keep < 0) return 0;
    QString kept = digits.left(keep);
    if (!truncate && digits[keep].unicode() >= '5') {
        int i = kept.size() - 1;
        // The carry runs through the nines: 9.99 to one decimal keeps 99, which turns to 00. With
        // no digit left to raise, a 1 goes in front and the exponent grows, giving 0.100e2 = 10.
        while (i >= 0 && kept[i] == QLatin1Char('9')) {
            kept[i] = QLatin1Char('0');
            --i;
        }
        if (i >= 0) {
            kept[i] = QChar(kept[i].unicode() + 1);
        } else {
            kept.prepend(QLatin1Char('1'));
            ++e;
        }
    }
    if (kept.isEmpty()) return 0;
    const double r = QStringLiteral("0.%1e%2").arg(kept).arg(e).toDouble();
    return v < 0 ? -r : r;
}

double encodeDate(int y, int m, int d) { return double(daysFromCivil(y, unsigned(m), unsigned(d)) + kEpochShift); }

void decodeDate(double v, int& y, int& m, int& d) {
    int hh, mi, ss;
    decodeDateTime(v, y, m, d, hh, mi, ss);
}

void decodeDateTime(double v, int& y, int& m, int& d, int& hh, int& mi, int& ss) {
    // floor, not truncation, keeps the time of day positive before day 0: -0.25 is 29/12/1899
    // 18:00.
    qint64 day = qint64(std::floor(v));
    // The time is rounded to whole seconds, since most fractions of a day are not exact in a
    // double. Rounding can yield 86400, which would print as 24:00:00, so it is carried into the
    // next day.
    qint64 secs = qint64(std::llround((v - double(day)) * 86400.0));
    if (secs >= 86400) {
        ++day;
        secs -= 86400;
    }
    civilFromDays(day - kEpochShift, y, m, d);
    hh = int(secs / 3600);
    mi = int(secs / 60 % 60);
    ss = int(secs % 60);
}

int daysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
    return days[(m - 1) % 12];
}

QString formatDate(double v, const QString& mask) {
    if (!std::isfinite(v)) invalidNumber();
    const auto elems = parseDateMask(mask);
    int y, m, d, hh, mi, ss;
    decodeDateTime(v, y, m, d, hh, mi, ss);
    const double day = std::floor(v);
    // FM switches at the place where it stands: padding is on before it, off after it and on again
    // after a second FM. The two lambdas hold fm by reference and so follow it.
    bool fm = false;
    auto num = [&fm](qint64 n, int width) {
        QString s = QString::number(std::llabs(n));
        if (!fm && s.size() < width) s = QString(width - s.size(), QLatin1Char('0')) + s;
        return n < 0 ? QLatin1Char('-') + s : s;
    };
    auto name = [&fm](const char* n, const QString& raw, int width) {
        QString s = nameCase(QString::fromLatin1(n), raw);
        if (!fm && s.size() < width) s += QString(width - s.size(), QLatin1Char(' '));
        return s;
    };
    const int doy = int(day - encodeDate(y, 1, 1)) + 1;
    QString out;
    for (const Elem& e : elems) {
        switch (e.k) {
            case E::Lit:
                out += e.raw;
                break;
            case E::FM:
                fm = !fm;
                break;
            case E::FX:
                break;
            case E::SYYYY:
            case E::YYYY:
            case E::RRRR:
                out += num(y, 4);
                break;
            case E::YYY:
                out += num(y % 1000, 3);
                break;
            case E::YY:
            case E::RR:
                out += num(y % 100, 2);
                break;
            case E::Y:
                out += num(y % 10, 1);
                break;
            case E::MM:
                out += num(m, 2);
                break;
            case E::MON:
                out += nameCase(QString::fromLatin1(kMonths[m - 1]).left(3), e.raw);
                break;
            case E::MONTH:
                out += name(kMonths[m - 1], e.raw, 9);
                break;
            case E::RM:
                out += name(kRoman[m - 1], e.raw, 4);
                break;
            case E::DD:
                out += num(d, 2);
                break;
            case E::DDD:
                out += num(doy, 3);
                break;
            case E::D:
                out += QString::number(dayOfWeek(v));
                break;
            case E::DAY:
                out += name(kDays[dayOfWeek(v) - 1], e.raw, 9);
                break;
            case E::DY:
                out += nameCase(QString::fromLatin1(kDays[dayOfWeek(v) - 1]).left(3), e.raw);
                break;
            case E::HH24:
                out += num(hh, 2);
                break;
            case E::HH:
            case E::HH12:
                // Hours 0 and 12 both show as 12, and 15 shows as 03.
                out += num(hh % 12 == 0 ? 12 : hh % 12, 2);
                break;
            case E::MI:
                out += num(mi, 2);
                break;
            case E::SS:
                out += num(ss, 2);
                break;
            case E::SSSSS:
                out += num(hh * 3600 + mi * 60 + ss, 5);
                break;
            case E::AM:
            case E::PM:
                out += nameCase(hh < 12 ? QStringLiteral("AM") : QStringLiteral("PM"), e.raw);
                break;
            case E::AMD:
            case E::PMD:
                out += nameCase(hh < 12 ? QStringLiteral("A.M.") : QStringLiteral("P.M."), e.raw);
                break;
            case E::J:
                out += QString::number(qint64(day) + kJulianOfEpoch);
                break;
            case E::Q:
                out += QString::number((m - 1) / 3 + 1);
                break;
            case E::WW:
                // WW counts sevens from 1 January whatever the weekday: day 8 of the year gives (8
                // - 1) / 7 + 1 = 2. W does the same from the first of the month, while IW takes
                // the ISO week from Qt.
                out += num((doy - 1) / 7 + 1, 2);
                break;
            case E::IW:
                out += num(QDate(y, m, d).weekNumber(), 2);
                break;
            case E::W:
                out += QString::number((d - 1) / 7 + 1);
                break;
        }
    }
    return out;
}

// Reads the text element by element into separate parts, then fills in what is missing, checks the
// ranges and builds the day number. A missing year or month comes from now(), a missing day is 1
// and a missing time is midnight: with the clock in March 2024, '10:30' under HH24:MI is
// 01/03/2024 10:30.
double parseDate(const QString& text, const QString& mask, const std::function<double()>& now) {
    const auto elems = parseDateMask(mask);
    // -1 marks a date part as not read; 0 cannot serve for that, since it may come from the text
    // and must then fail the checks below.
    int y = -1, m = -1, d = -1, hh = 0, mi = 0, ss = 0, ddd = -1, sssss = -1;
    qint64 julian = -1;
    int pm = -1;
    bool hour12 = false;
    int yearDigits = 0;
    E yearKind = E::YYYY;
    int p = 0;
    const int n = text.size();
    auto skipBlanks = [&] {
        while (p < n && text[p].isSpace()) ++p;
    };
    // Taking at most maxDigits digits lets a text without separators work: 01022024 under DDMMYYYY
    // splits into 01, 02 and 2024. Fewer digits are accepted, but at least one is needed.
    auto readNum = [&](int maxDigits, bool allowSign = false) -> qint64 {
        skipBlanks();
        bool neg = false;
        if (allowSign && p < n && (text[p] == QLatin1Char('-') || text[p] == QLatin1Char('+'))) {
            neg = text[p] == QLatin1Char('-');
            ++p;
        }
        const int start = p;
        while (p < n && p - start < maxDigits && text[p].isDigit()) ++p;
        if (p == start)
            fail(QStringLiteral("ORA-01858: a non-numeric character was found where a numeric was expected"));
        yearDigits = p - start;
        const qint64 v = text.mid(start, p - start).toLongLong();
        return neg ? -v : v;
    };
    // Full names are tried before abbreviations; otherwise MARCH would match as MAR and leave CH
    // in the text.
    auto matchName = [&](const char* const* names, int count, bool abbrevOk) -> int {
        skipBlanks();
        const QString rest = text.mid(p).toUpper();
        for (int i = 0; i < count; ++i) {
            const QString full = QString::fromLatin1(names[i]);
            if (rest.startsWith(full)) {
                p += full.size();
                return i;
            }
        }
        if (abbrevOk)
            for (int i = 0; i < count; ++i) {
                const QString ab = QString::fromLatin1(names[i]).left(3);
                if (rest.startsWith(ab)) {
                    p += 3;
                    return i;
                }
            }
        return -1;
    };
    for (const Elem& e : elems) {
        // A text that ends before its mask is accepted, and the elements not reached keep their
        // defaults.
        if (p >= n) break;
        switch (e.k) {
            case E::Lit: {
                const bool punct = e.raw.size() == 1 && !e.raw[0].isLetterOrNumber();
                // A single mark in the mask matches any run of marks and blanks, even none:
                // 1-2-2024 fits DD/MM/YYYY. A quoted word has to be present, in either letter
                // case.
                if (punct) {
                    while (p < n && !text[p].isLetterOrNumber()) ++p;
                } else {
                    skipBlanks();
                    if (text.mid(p, e.raw.size()).compare(e.raw, Qt::CaseInsensitive) != 0)
                        fail(QStringLiteral("ORA-01861: literal does not match format string"));
                    p += e.raw.size();
                }
                break;
            }
            case E::FM:
            case E::FX:
                break;
            case E::SYYYY:
            case E::YYYY:
                y = int(readNum(4, e.k == E::SYYYY));
                yearKind = E::YYYY;
                break;
            case E::RRRR:
                y = int(readNum(4));
                // RRRR treats a year of one or two digits like RR; yearDigits still holds the
                // count from the read just made.
                yearKind = yearDigits <= 2 ? E::RR : E::YYYY;
                break;
            case E::YYY:
                y = int(readNum(3));
                yearKind = E::YYY;
                break;
            case E::YY:
                y = int(readNum(2));
                yearKind = E::YY;
                break;
            case E::RR:
                y = int(readNum(2));
                yearKind = E::RR;
                break;
            case E::Y:
                y = int(readNum(1));
                yearKind = E::Y;
                break;
            case E::MM:
                m = int(readNum(2));
                break;
            case E::MON:
            case E::MONTH: {
                const int i = matchName(kMonths, 12, true);
                if (i < 0) fail(QStringLiteral("ORA-01843: not a valid month"));
                m = i + 1;
                break;
            }
            case E::RM: {
                skipBlanks();
                // The longest numeral wins, because VIII also begins with V, VI and VII.
                int best = -1, bestLen = 0;
                const QString rest = text.mid(p).toUpper();
                for (int i = 0; i < 12; ++i) {
                    const QString r = QString::fromLatin1(kRoman[i]);
                    if (rest.startsWith(r) && r.size() > bestLen) {
                        best = i;
                        bestLen = r.size();
                    }
                }
                if (best < 0) fail(QStringLiteral("ORA-01843: not a valid month"));
                p += bestLen;
                m = best + 1;
                break;
            }
            case E::DD:
                d = int(readNum(2));
                break;
            case E::DDD:
                ddd = int(readNum(3));
                break;
            case E::D:
                // The weekday number is read past and not used. For DAY and DY the name must be
                // valid but is not compared with the date.
                readNum(1);
                break;
            case E::DAY:
            case E::DY:
                if (matchName(kDays, 7, true) < 0) fail(QStringLiteral("ORA-01846: not a valid day of the week"));
                break;
            case E::HH24:
                hh = int(readNum(2));
                break;
            case E::HH:
            case E::HH12:
                hh = int(readNum(2));
                hour12 = true;
                break;
            case E::MI:
                mi = int(readNum(2));
                break;
            case E::SS:
                ss = int(readNum(2));
                break;
            case E::SSSSS:
                sssss = int(readNum(5));
                break;
            case E::AM:
            case E::PM:
            case E::AMD:
            case E::PMD: {
                skipBlanks();
                const QString rest = text.mid(p).toUpper();
                if (rest.startsWith(QLatin1String("A.M.")) || rest.startsWith(QLatin1String("P.M."))) {
                    pm = rest[0] == QLatin1Char('P');
                    p += 4;
                } else if (rest.startsWith(QLatin1String("AM")) || rest.startsWith(QLatin1String("PM"))) {
                    pm = rest[0] == QLatin1Char('P');
                    p += 2;
                } else {
                    fail(QStringLiteral("ORA-01855: AM/A.M. or PM/P.M. required"));
                }
                break;
            }
            case E::J:
                julian = readNum(7);
                break;
            case E::Q:
            case E::WW:
            case E::IW:
            case E::W:
                fail(QStringLiteral("ORA-01820: format code cannot appear in date input format"));
        }
    }
    while (p < n && text[p].isSpace()) ++p;
    if (p < n) fail(QStringLiteral("ORA-01830: date format picture ends before converting entire input string"));

    // A Julian day fixes the date by itself, so year, month and day elements are not looked at:
    // 2460311 - 2415019 = 45292, which is 01/01/2024.
    if (julian >= 0) {
        if (julian < 1) fail(QStringLiteral("ORA-01854: julian date must be between 1 and 5373484"));
        return double(julian - kJulianOfEpoch) + (hh * 3600 + mi * 60 + ss) / 86400.0;
    }
    int cy = 0, cm = 0, cd = 0;
    const bool needNow = y < 0 || m < 0 || yearKind != E::YYYY;
    if (needNow) decodeDate(now(), cy, cm, cd);
    if (y < 0) {
        y = cy;
    } else {
        switch (yearKind) {
            case E::YY:
                y += cy / 100 * 100;
                break;
            case E::YYY:
                y += cy / 1000 * 1000;
                break;
            case E::Y:
                y += cy / 10 * 10;
                break;
            case E::RR: {
                // RR picks the century by the halves of both years. With the clock in 2024, 30
                // becomes 2030 and 98 becomes 1998; with the clock in 2060, 30 becomes 2130 and 98
                // becomes 2098.
                const int c = cy / 100, last = cy % 100;
                if (y < 50)
                    y += (last < 50 ? c : c + 1) * 100;
                else
                    y += (last < 50 ? c - 1 : c) * 100;
                break;
            }
            default:
                break;
        }
    }
    if (y == 0 || y < -4713 || y > 9999)
        fail(QStringLiteral("ORA-01841: (full) year must be between -4713 and +9999, and not be 0"));
    // A day of the year replaces a month and day read elsewhere: 60 is 29/02 in 2024 and 01/03 in
    // 2023. It depends on leap years, so it waits until the century is settled.
    if (ddd >= 0) {
        const int len = daysInMonth(y, 2) == 29 ? 366 : 365;
        if (ddd < 1 || ddd > len)
            fail(QStringLiteral("ORA-01848: day of year must be between 1 and 365 (366 for leap year)"));
        double base = encodeDate(y, 1, 1) + ddd - 1;
        int yy, mm, dd;
        decodeDate(base, yy, mm, dd);
        m = mm;
        d = dd;
    }
    if (m < 0) m = cm;
    if (d < 0) d = 1;
    if (m < 1 || m > 12) fail(QStringLiteral("ORA-01843: not a valid month"));
    if (d < 1 || d > daysInMonth(y, m))
        fail(QStringLiteral("ORA-01847: day of month must be between 1 and last day of month"));
    // On the 12-hour clock 12 begins the half day, so 12 AM becomes 0 and 12 PM stays 12. Without
    // a marker the hour counts as morning. This waits until here because the marker may follow the
    // hour in the text.
    if (hour12) {
        if (hh < 1 || hh > 12) fail(QStringLiteral("ORA-01849: hour must be between 1 and 12"));
        if (pm == 1 && hh < 12)
            hh += 12;
        else if (pm != 1 && hh == 12)
            hh = 0;
    } else if (pm == 1 && hh < 12) {
        hh += 12;
    }
    if (hh < 0 || hh > 23) fail(QStringLiteral("ORA-01850: hour must be between 0 and 23"));
    if (mi < 0 || mi > 59) fail(QStringLiteral("ORA-01851: minutes must be between 0 and 59"));
    if (ss < 0 || ss > 59) fail(QStringLiteral("ORA-01852: seconds must be between 0 and 59"));
    int secs = hh * 3600 + mi * 60 + ss;
    // Seconds of the day take precedence over hours, minutes and seconds, which still have to be
    // valid.
    if (sssss >= 0) {
        if (sssss > 86399) fail(QStringLiteral("ORA-01853: seconds in day must be between 0 and 86399"));
        secs = sssss;
    }
    return encodeDate(y, m, d) + secs / 86400.0;
}

// Tells number masks from date masks for fnToChar: each character must fit a number mask and at
// least one digit place must occur. DD passes the character test, D being the decimal sign, but
// has no digit place and so stays a date mask. X, V or EEEE pass here and are then refused by
// parseNumMask with ORA-01481.
bool isNumberMask(const QString& maskIn) {
    QString u = maskIn.trimmed().toUpper();
    if (u.startsWith(QLatin1String("FM"))) u = u.mid(2);
    if (u.isEmpty()) return false;
    bool digit = false;
    for (int i = 0; i < u.size(); ++i) {
        const QChar c = u[i];
        if (c == QLatin1Char('9') || c == QLatin1Char('0') || c == QLatin1Char('X')) {
            digit = true;
        } else if (QStringLiteral(",.DGB$SVLCU").contains(c)) {
        } else if (u.mid(i, 2) == QLatin1String("MI") || u.mid(i, 2) == QLatin1String("PR")) {
            if (i + 2 != u.size()) return false;
            ++i;
        } else if (u.mid(i, 4) == QLatin1String("EEEE")) {
            i += 3;
        } else {
            return false;
        }
    }
    return digit;
}

namespace {

// The mask with its switches taken out. decIdx is the index of the decimal sign in body, or -1
// when there is none.
struct NumMask {
    bool fm = false, sLead = false, sTrail = false, mi = false, pr = false, dollar = false, blankZero = false;
    QString body;  // 9 0 , . D G only
    int decIdx = -1;
};

// The switches are peeled off from the outside in, so the order matters: FM before a leading S,
// then one sign mark at the end, then $ and B wherever they stand. In what remains, a second
// decimal sign, or a group sign after the decimal sign, raises ORA-01481.
NumMask parseNumMask(const QString& mask) {
    NumMask nm;
    QString u = mask.trimmed().toUpper();
    if (u.startsWith(QLatin1String("FM"))) {
        nm.fm = true;
        u = u.mid(2);
    }
    if (u.startsWith(QLatin1Char('S'))) {
        nm.sLead = true;
        u = u.mid(1);
    }
    if (u.endsWith(QLatin1String("MI"))) {
        nm.mi = true;
        u.chop(2);
    } else if (u.endsWith(QLatin1String("PR"))) {
        nm.pr = true;
        u.chop(2);
    } else if (u.endsWith(QLatin1Char('S')) && !nm.sLead) {
        nm.sTrail = true;
        u.chop(1);
    }
    if (u.contains(QLatin1Char('$'))) {
        nm.dollar = true;
        u.remove(QLatin1Char('$'));
    }
    if (u.contains(QLatin1Char('B'))) {
        nm.blankZero = true;
        u.remove(QLatin1Char('B'));
    }
    for (int i = 0; i < u.size(); ++i) {
        const QChar c = u[i];
        if (c == QLatin1Char('.') || c == QLatin1Char('D')) {
            if (nm.decIdx >= 0) fail(QStringLiteral("ORA-01481: invalid number format model"));
            nm.decIdx = i;
        } else if (c == QLatin1Char(',') || c == QLatin1Char('G')) {
            if (nm.decIdx >= 0) fail(QStringLiteral("ORA-01481: invalid number format model"));
        } else if (c != QLatin1Char('9') && c != QLatin1Char('0')) {
            fail(QStringLiteral("ORA-01481: invalid number format model: %1").arg(mask));
        }
    }
    nm.body = u;
    return nm;
}

}  // namespace

// Digits go from the right into the places of the mask, then come the group signs, the decimals
// and the sign. With comma and point as the signs, 1234.5 under 9G990D00 has intStr 1234 and
// fracStr 50; the places fill to 1.234, and with a blank for the sign the result is " 1.234,50".
QString formatNumber(double v, const QString& mask, QChar dec, QChar grp) {
    if (!std::isfinite(v)) invalidNumber();
    const NumMask nm = parseNumMask(mask);
    const QString intMask = nm.decIdx >= 0 ? nm.body.left(nm.decIdx) : nm.body;
    const QString fracMask = nm.decIdx >= 0 ? nm.body.mid(nm.decIdx + 1) : QString();
    QString intStr, fracStr;
    fixedDigits(v, fracMask.size(), intStr, fracStr);
    // The test is on the rounded digits, so -0.001 under 0D00 prints without a minus sign.
    const bool zero = intStr.isEmpty() && !fracStr.contains(QRegularExpression(QStringLiteral("[1-9]")));
    const bool neg = v < 0 && !zero;
    int intDigits = 0, firstZero = -1;
    for (int i = 0; i < intMask.size(); ++i) {
        if (intMask[i] == QLatin1Char('9') || intMask[i] == QLatin1Char('0')) {
            ++intDigits;
            if (intMask[i] == QLatin1Char('0') && firstZero < 0) firstZero = i;
        }
    }
    // One place more than the mask, for the sign. A number with too many integer digits is not cut
    // but shown as that many # characters: 12345 under 999 gives ####.
    const int width = nm.body.size() + (nm.dollar ? 1 : 0) + 1;
    if (intStr.size() > intDigits) return QString(width, QLatin1Char('#'));
    QVector<QChar> out(intMask.size(), QLatin1Char(' '));
    int di = intStr.size() - 1;
    int lastDigitPos = -1;
    for (int k = intMask.size() - 1; k >= 0; --k) {
        const QChar c = intMask[k];
        if (c != QLatin1Char('9') && c != QLatin1Char('0')) continue;
        if (lastDigitPos < 0) lastDigitPos = k;
        // Once the digits run out, the places from the first 0 of the mask onward get zeros and
        // those before it stay blank: 7 under 9099 fills the places with a blank and 007.
        if (di >= 0)
            out[k] = intStr[di--];
        else if (firstZero >= 0 && k >= firstZero)
            out[k] = QLatin1Char('0');
    }
    // Zero has no integer digits, so a mask of nines alone would print nothing; one 0 goes into
    // the last place. With decimals in the mask the integer part stays blank.
    if (intStr.isEmpty() && firstZero < 0 && fracMask.isEmpty() && lastDigitPos >= 0)
        out[lastDigitPos] = QLatin1Char('0');
    bool seenDigit = false;
    for (int k = 0; k < intMask.size(); ++k) {
        const QChar c = intMask[k];
        if (c == QLatin1Char(',') || c == QLatin1Char('G'))
            out[k] = seenDigit ? (c == QLatin1Char('G') ? grp : QLatin1Char(',')) : QLatin1Char(' ');
        else if (out[k] != QLatin1Char(' '))
            seenDigit = true;
    }
    QString body;
    for (QChar c : out) body += c;
    if (nm.decIdx >= 0) {
        body += nm.body[nm.decIdx] == QLatin1Char('D') ? dec : QLatin1Char('.');
        QString frac = fracStr;
        if (nm.fm) {
            // FM drops trailing zeros down to the last 0 of the mask: under FM9D099, 1.5 ends in 5
            // and 1 keeps one zero, while under FM9D99 the 1 ends in the bare decimal sign.
            const int lastZero = fracMask.lastIndexOf(QLatin1Char('0'));
            while (frac.size() > lastZero + 1 && frac.endsWith(QLatin1Char('0'))) frac.chop(1);
        }
        body += frac;
    }
    if (nm.dollar) {
        int i = 0;
        while (i < body.size() && body[i] == QLatin1Char(' ')) ++i;
        body.insert(i, QLatin1Char('$'));
    }
    // Puts the sign into the last blank before the number, next to its first character, without
    // making the text longer. Each use adds a blank in front first, so there is a place for it.
    auto placeBefore = [](QString& s, QChar sign) {
        int i = 0;
        while (i < s.size() && s[i] == QLatin1Char(' ')) ++i;
        if (i > 0)
            s[i - 1] = sign;
        else
            s.prepend(sign);
    };
    if (nm.sLead) {
        body.prepend(QLatin1Char(' '));
        placeBefore(body, neg ? QLatin1Char('-') : QLatin1Char('+'));
    } else if (nm.sTrail) {
        body += neg ? QLatin1Char('-') : QLatin1Char('+');
    } else if (nm.mi) {
        body += neg ? QLatin1Char('-') : QLatin1Char(' ');
    } else if (nm.pr) {
        if (neg) {
            body.prepend(QLatin1Char(' '));
            placeBefore(body, QLatin1Char('<'));
            body += QLatin1Char('>');
        } else {
            body = QLatin1Char(' ') + body + QLatin1Char(' ');
        }
    } else {
        body.prepend(QLatin1Char(' '));
        if (neg) placeBefore(body, QLatin1Char('-'));
    }
    // The blanks keep the width; with FM they are trimmed away, and the empty text then becomes
    // NULL in retText.
    if (nm.blankZero && zero) body = QString(body.size(), QLatin1Char(' '));
    if (nm.fm) body = body.trimmed();
    return body;
}

// Only the given decimal sign is accepted. It is exchanged for @ before the pattern is tested, so
// with a comma 12,5 becomes 12@5 and passes, while 12.5 still holds a point and raises ORA-01722.
// Group signs need the form with a mask.
double parseNumber(const QString& text, QChar dec) {
    const QString s = text.trimmed();
    static const QRegularExpression re(QStringLiteral("^[+-]?(\\d+(@\\d*)?|@\\d+)([eE][+-]?\\d+)?$"));
    QString probe = s;
    probe.replace(dec, QLatin1Char('@'));
    if (!re.match(probe).hasMatch()) invalidNumber();
    probe.replace(QLatin1Char('@'), QLatin1Char('.'));
    bool ok = false;
    const double v = probe.toDouble(&ok);
    if (!ok || !std::isfinite(v)) invalidNumber();
    return v;
}

double parseNumber(const QString& text, const QString& mask, QChar dec, QChar grp) {
    if (!isNumberMask(mask)) fail(QStringLiteral("ORA-01481: invalid number format model: %1").arg(mask));
    const NumMask nm = parseNumMask(mask);
    QString s = text.trimmed();
    bool neg = false;
    // The sign comes off first: in angle brackets or at the end where the mask provides for it,
    // else in front, which is accepted with any mask.
    if (nm.pr && s.startsWith(QLatin1Char('<')) && s.endsWith(QLatin1Char('>'))) {
        neg = true;
        s = s.mid(1, s.size() - 2).trimmed();
    } else if ((nm.mi || nm.sTrail) && (s.endsWith(QLatin1Char('-')) || s.endsWith(QLatin1Char('+')))) {
        neg = s.endsWith(QLatin1Char('-'));
        s.chop(1);
    } else if (s.startsWith(QLatin1Char('-')) || s.startsWith(QLatin1Char('+'))) {
        neg = s.startsWith(QLatin1Char('-'));
        s = s.mid(1);
    }
    if (nm.dollar && s.startsWith(QLatin1Char('$'))) s = s.mid(1);
    const bool hasG = nm.body.contains(QLatin1Char('G')), hasComma = nm.body.contains(QLatin1Char(','));
    const QChar decUsed = nm.decIdx >= 0 ? (nm.body[nm.decIdx] == QLatin1Char('D') ? dec : QLatin1Char('.')) : QChar();
    QString clean;
    int intCount = 0, fracCount = 0;
    bool inFrac = false;
    // Group signs are dropped wherever they stand before the decimal sign, and their place is not
    // compared with the mask: 1.234,5 under 9G999D99 gives 1234.5 when the group sign is a point.
    for (const QChar c : s) {
        if (c.isDigit()) {
            clean += c;
            (inFrac ? fracCount : intCount)++;
        } else if (!decUsed.isNull() && c == decUsed && !inFrac) {
            clean += QLatin1Char('.');
            inFrac = true;
        } else if (!inFrac && ((hasG && c == grp) || (hasComma && c == QLatin1Char(',')))) {
        } else {
            invalidNumber();
        }
    }
    const QString intMask = nm.decIdx >= 0 ? nm.body.left(nm.decIdx) : nm.body;
    // The text may have fewer digits than the mask but not more: 12345 under 9G999 has 5 digits
    // for 4 places and raises ORA-01722.
    const int maskInt = int(intMask.count(QLatin1Char('9')) + intMask.count(QLatin1Char('0')));
    const int maskFrac = nm.decIdx >= 0 ? nm.body.size() - nm.decIdx - 1 : 0;
    if (clean.isEmpty() || clean == QLatin1String(".") || intCount > maskInt || fracCount > maskFrac) invalidNumber();
    const double v = clean.toDouble();
    return neg ? -v : v;
}

// Reads the decimal sign and then the group sign from a text such as NLS_NUMERIC_CHARACTERS =
// ',.'. If the setting does not occur, dec and grp are left alone and the result is false. Equal
// signs, digits, or plus or minus as the decimal sign raise ORA-12705.
bool parseNlsNumericCharacters(const QString& nls, QChar& dec, QChar& grp) {
    static const QRegularExpression re(QStringLiteral("NLS_NUMERIC_CHARACTERS\\s*=\\s*['\"]?(.)(.)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(nls);
    if (!m.hasMatch()) return false;
    const QChar d = m.captured(1)[0], g = m.captured(2)[0];
    if (d == g || d.isDigit() || g.isDigit() || d == QLatin1Char('+') || d == QLatin1Char('-'))
        fail(QStringLiteral("ORA-12705: invalid or unknown NLS parameter value specified"));
    dec = d;
    grp = g;
    return true;
}

// Follows the rule of Fx::type that a text of zero length is Null. The variant gets its own copy
// of text and bytes, since the value's memory belongs to SQLite.
rt::Variant toVariant(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER:
            return rt::Variant(qint64(sqlite3_value_int64(v)));
        case SQLITE_FLOAT:
            return rt::Variant(sqlite3_value_double(v));
        case SQLITE_TEXT: {
            const int n = sqlite3_value_bytes(v);
            if (n == 0) return {};
            return rt::Variant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v)), n));
        }
        case SQLITE_BLOB: {
            const int n = sqlite3_value_bytes(v);
            return rt::Variant(QByteArray(static_cast<const char*>(sqlite3_value_blob(v)), n));
        }
        default:
            return {};
    }
}

// The counterpart of toVariant, but not a full round trip: a Date goes out as its day number and a
// Bool as 0 or 1, so both come back as numbers.
void setResult(sqlite3_context* ctx, const rt::Variant& v) {
    switch (v.type()) {
        case rt::VarType::Null:
            sqlite3_result_null(ctx);
            break;
        case rt::VarType::Int:
            sqlite3_result_int64(ctx, v.toInt());
            break;
        case rt::VarType::Float:
        case rt::VarType::Date: {
            const double d = v.type() == rt::VarType::Date ? v.toDateTime() : v.toFloat();
            if (isWhole(d))
                sqlite3_result_int64(ctx, qint64(d));
            else
                sqlite3_result_double(ctx, d);
            break;
        }
        case rt::VarType::Text: {
            const QByteArray u = v.toString().toUtf8();
            if (u.isEmpty())
                sqlite3_result_null(ctx);
            else
                sqlite3_result_text(ctx, u.constData(), u.size(), SQLITE_TRANSIENT);
            break;
        }
        case rt::VarType::Bool:
            sqlite3_result_int(ctx, v.toBool() ? 1 : 0);
            break;
        case rt::VarType::Bytes: {
            const QByteArray b = v.toBytes();
            sqlite3_result_blob(ctx, b.constData(), b.size(), SQLITE_TRANSIENT);
            break;
        }
    }
}

// The session pointer is stored with every registration and used at each call, so the session must
// outlive the functions on this connection. Names that SQLite has itself, such as round, substr or
// upper, are overridden for the registered argument counts.
void registerFunctions(sqlite3* db, Session* session) {
    struct Def {
        const char* name;
        int minArgs, maxArgs;  // maxArgs -1: any count from minArgs
        bool deterministic;
        FnPtr fn;
    };
    static const Def defs[] = {
        {"ora_sysdate", 0, 0, false, fnSysdate},
        {"ora_user", 0, 0, false, fnUser},
        {"ora_nextval", 1, 1, false, fnNextval},
        {"ora_currval", 1, 1, false, fnCurrval},
        {"ora_pkgvar", 1, 1, false, fnPkgvar},
        {"ora_concat", 2, 2, false, fnConcat},
        {"ora_dtext", 1, 1, false, fnDateText},
        {"concat", 2, 2, false, fnConcat},
        {"ora_div", 2, 2, true, fnDiv},
        {"nvl", 2, 2, true, fnNvl},
        {"nvl2", 3, 3, true, fnNvl2},
        {"decode", 3, -1, true, fnDecode},
        {"trunc", 1, 2, true, fnTrunc},
        {"round", 1, 2, true, fnRound},
        {"to_char", 1, 3, false, fnToChar},
        {"to_number", 1, 3, false, fnToNumber},
        {"to_date", 1, 3, true, fnToDate},
        {"lpad", 2, 3, true, fnLpad},
        {"rpad", 2, 3, true, fnRpad},
        {"trim", 1, 2, true, fnTrim},
        {"ltrim", 1, 2, true, fnLtrim},
        {"rtrim", 1, 2, true, fnRtrim},
        {"upper", 1, 1, true, fnUpper},
        {"lower", 1, 1, true, fnLower},
        {"initcap", 1, 1, true, fnInitcap},
        {"substr", 2, 3, true, fnSubstr},
        {"instr", 2, 4, true, fnInstr},
        {"length", 1, 1, true, fnLength},
        {"replace", 2, 3, true, fnReplace},
        {"abs", 1, 1, true, fnAbs},
        {"mod", 2, 2, true, fnMod},
        {"floor", 1, 1, true, fnFloor},
        {"ceil", 1, 1, true, fnCeil},
        {"sign", 1, 1, true, fnSign},
        {"power", 2, 2, true, fnPower},
        {"sqrt", 1, 1, true, fnSqrt},
        {"greatest", 1, -1, true, fnGreatest},
        {"least", 1, -1, true, fnLeast},
        {"add_months", 2, 2, true, fnAddMonths},
        {"last_day", 1, 1, true, fnLastDay},
        {"months_between", 2, 2, true, fnMonthsBetween},
        {"chr", 1, 1, true, fnChr},
        {"ascii", 1, 1, true, fnAscii},
    };
    for (const Def& d : defs) {
        // SQLite may evaluate a deterministic function with constant arguments once for a whole
        // statement. The clock and the sequences must not carry the flag, or each row could get
        // the same ora_nextval.
        const int flags = SQLITE_UTF8 | (d.deterministic ? SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS : 0);
        auto reg = [&](int nArg) {
            // SQLite runs the destructor callback once for each registration, so every argument
            // count needs an Entry of its own; a shared one would be freed twice.
            auto* e = new Entry{session, d.fn};
            sqlite3_create_function_v2(db, d.name, nArg, flags, e, trampoline, nullptr, nullptr,
                                       [](void* p) { delete static_cast<Entry*>(p); });
        };
        if (d.maxArgs < 0) {
            reg(-1);
            // Built-ins with a fixed count win over a variadic registration; cover the usual counts.
            for (int n = d.minArgs; n <= 8; ++n) reg(n);
        } else {
            // An optional argument becomes one registration for each count. Inside the function a
            // missing argument reads as NULL, so functions look at argc where they have to tell it
            // from a NULL that was passed.
            for (int n = d.minArgs; n <= d.maxArgs; ++n) reg(n);
        }
    }
}

}  // namespace db::ora
