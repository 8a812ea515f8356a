/*
 * Converts between calendar dates, text and a DateTime, a double that counts days from 30 December
 * 1899 with the time of day as its fraction. Code that takes a value apart goes through split,
 * which rounds to whole milliseconds and checks the range, so date and time agree near midnight;
 * code that joins the two goes through compose. Formatting walks a pattern in appendFormat, which
 * calls itself for patterns held in FormatSettings. Parsing moves a Scanner over the text with
 * scanDate and scanTime. Failures raise ConvertError, except in the tryStr functions, which return
 * false.
 */
#include "datetime.h"

#include "errors.h"

#include <cmath>

namespace rt {

namespace {

// Subtracting this from Qt's Julian day gives the day number: 1 January 1900 is Julian day
// 2415021, so its value is 2.
constexpr qint64 kJulianDayOfEpoch = 2415019;  // 30 December 1899
constexpr qint64 kMsPerDay = 86400000;
constexpr double kMinDays = -693593.0;          // 1 January 0001
constexpr double kMaxDays = 2958466.0;          // 1 January 10000 (exclusive)

// Both day tables start on Sunday because they are indexed with Qt's dayOfWeek() % 7, where Sunday
// is 7 and becomes 0. Names are fixed here and do not come from FormatSettings.
const char16_t* const kShortDayNames[7] = {u"dom", u"seg", u"ter", u"qua", u"qui", u"sex", u"sáb"};
const char16_t* const kLongDayNames[7] = {u"domingo",      u"segunda-feira", u"terça-feira", u"quarta-feira",
                                          u"quinta-feira", u"sexta-feira",   u"sábado"};
const char16_t* const kShortMonthNames[12] = {u"jan", u"fev", u"mar", u"abr", u"mai", u"jun",
                                              u"jul", u"ago", u"set", u"out", u"nov", u"dez"};
const char16_t* const kLongMonthNames[12] = {u"janeiro", u"fevereiro", u"março",    u"abril",
                                             u"maio",    u"junho",     u"julho",    u"agosto",
                                             u"setembro", u"outubro",  u"novembro", u"dezembro"};

[[noreturn]] void invalidValue(DateTime value) {
    throw ConvertError(QStringLiteral("Valor de data e hora inválido: %1").arg(value, 0, 'g', 17));
}

// The value as a day number (toward zero) and the milliseconds of its time of day.
struct Parts {
    // Days from the epoch, negative before it; ms stays within 0 to 86399999 whatever the sign of
    // the value.
    qint64 days = 0;
    qint64 ms = 0;
};

Parts split(DateTime value) {
    // The lower test allows for the fraction growing away from zero: -693593.5 is still 1 January
    // 0001, at noon. Testing before the cast also keeps NaN and huge values out of qint64.
    if (!std::isfinite(value) || value <= kMinDays - 1 || value >= kMaxDays) invalidValue(value);
    Parts p;
    const double whole = std::trunc(value);
    p.days = qint64(whole);
    // The fraction counts forward in the day even for negative values, hence fabs: -1.25 is day -1
    // (29 December 1899) at 06:00, not 18:00 of the day before.
    p.ms = std::llround(std::fabs(value - whole) * double(kMsPerDay));
    // Rounding can reach a full day: 1.999999999 gives 86400000 ms, which must become day 2 at
    // 00:00 because no hour 24 exists.
    if (p.ms >= kMsPerDay) {
        p.ms = 0;
        p.days += value < 0 ? -1 : 1;
    }
    // Checked again because the carry above may have stepped past either end of the range.
    if (p.days < qint64(kMinDays) || p.days >= qint64(kMaxDays)) invalidValue(value);
    return p;
}

// Inverse of split: the time is added away from zero, so day -1 with 0.25 gives -1.25. A plain sum
// would give -0.75, which split reads as day 0 at 18:00.
DateTime compose(double date, double time) { return date < 0 ? date - time : date + time; }

QDate dateOfDays(qint64 days) { return QDate::fromJulianDay(kJulianDayOfEpoch + days); }

// The width is a minimum; longer numbers are not cut.
QString pad(qint64 v, int width) { return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0')); }

// Length of the run of one letter starting at i, ignoring case, so "yYyy" counts as 4. The caller
// guarantees that i is inside the text.
int runLength(const QString& f, qsizetype i) {
    const QChar c = f[i].toUpper();
    int n = 1;
    while (i + n < f.size() && f[i + n].toUpper() == c) ++n;
    return n;
}

// Looks through the whole pattern for a marker outside quotes. It has to run ahead of formatting,
// since the hour usually comes before the marker that puts it on the 12-hour clock.
bool hasAmPm(const QString& f) {
    QChar quote;
    for (qsizetype i = 0; i < f.size(); ++i) {
        const QChar c = f[i];
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char('a') || c == QLatin1Char('A')) {
            const QStringView rest = QStringView(f).mid(i);
            if (rest.startsWith(u"am/pm", Qt::CaseInsensitive) || rest.startsWith(u"a/p", Qt::CaseInsensitive) ||
                rest.startsWith(u"ampm", Qt::CaseInsensitive))
                return true;
        }
    }
    return false;
}

void appendFormat(QString& out, const QString& f, DateTime value, const FormatSettings& fs, int depth) {
    // Levels 0 to 2 write and deeper ones add nothing, so a shortDateFormat of "ddddd" ends
    // instead of recursing forever.
    if (depth > 2) return;  // a format that names itself through the settings
    const Parts p = split(value);
    const QDate date = dateOfDays(p.days);
    const int hour = int(p.ms / 3600000), minute = int(p.ms / 60000 % 60), second = int(p.ms / 1000 % 60),
              msec = int(p.ms % 1000);
    // Decided for this pattern alone; a nested pattern reached through 'c', 't' or "ddddd" makes
    // its own choice.
    const bool twelve = hasAmPm(f);
    QChar lastToken;

    for (qsizetype i = 0; i < f.size();) {
        const QChar c = f[i];
        QChar token = c.toUpper();
        if (token >= QLatin1Char('A') && token <= QLatin1Char('Z')) {
            // An 'm' run means minutes when the last letter token was an hour, whatever separators
            // lie between: in "dd/mm hh:mm" the first is the month and the second the minutes. A
            // pattern "mm:ss" without an hour writes the month; 'n' always means minutes.
            if (token == QLatin1Char('M') && lastToken == QLatin1Char('H')) token = QLatin1Char('N');
            lastToken = token;
        }
        const int n = (c.isLetter() && c.unicode() < 128) ? runLength(f, i) : 1;
        switch (token.unicode()) {
            case 'Y':
                // Three letters already give the four-digit year; only "y" and "yy" shorten it.
                out += n <= 2 ? pad(date.year() % 100, 2) : pad(date.year(), 4);
                i += n;
                break;
            case 'M':
                if (n == 1) out += QString::number(date.month());
                else if (n == 2) out += pad(date.month(), 2);
                else if (n == 3) out += QString::fromUtf16(kShortMonthNames[date.month() - 1]);
                else out += QString::fromUtf16(kLongMonthNames[date.month() - 1]);
                i += n;
                break;
            case 'D':
                if (n == 1) out += QString::number(date.day());
                else if (n == 2) out += pad(date.day(), 2);
                else if (n == 3) out += QString::fromUtf16(kShortDayNames[date.dayOfWeek() % 7]);
                else if (n == 4) out += QString::fromUtf16(kLongDayNames[date.dayOfWeek() % 7]);
                else if (n == 5) appendFormat(out, fs.shortDateFormat, value, fs, depth + 1);
                else appendFormat(out, fs.longDateFormat, value, fs, depth + 1);
                i += n;
                break;
            case 'H': {
                int h = hour;
                if (twelve) {
                    // Maps 0 and 12 to 12, and 13 to 1.
                    h %= 12;
                    if (h == 0) h = 12;
                }
                out += n == 1 ? QString::number(h) : pad(h, 2);
                i += n;
                break;
            }
            case 'N':
                out += n == 1 ? QString::number(minute) : pad(minute, 2);
                i += n;
                break;
            case 'S':
                out += n == 1 ? QString::number(second) : pad(second, 2);
                i += n;
                break;
            case 'Z':
                // The number is milliseconds, not a decimal fraction: 7 ms is "7" with 'z' and
                // "007" with "zzz".
                out += n < 3 ? QString::number(msec) : pad(msec, 3);
                i += n;
                break;
            case 'T':
                appendFormat(out, n == 1 ? fs.shortTimeFormat : fs.longTimeFormat, value, fs, depth + 1);
                i += n;
                break;
            case 'C':
                appendFormat(out, fs.shortDateFormat, value, fs, depth + 1);
                // At midnight only the date is written. Milliseconds are not looked at, so
                // 00:00:00.500 also counts as midnight here.
                if (hour != 0 || minute != 0 || second != 0) {
                    out += QLatin1Char(' ');
                    appendFormat(out, fs.longTimeFormat, value, fs, depth + 1);
                }
                // Takes a single letter, so "cc" writes the date and time twice.
                i += 1;
                break;
            case 'A': {
                const QStringView rest = QStringView(f).mid(i);
                // The case of the marker's first letter sets the case of the whole output for
                // "am/pm" and "a/p"; "ampm" writes the settings' own texts unchanged.
                const bool upper = c == QLatin1Char('A');
                if (rest.startsWith(u"am/pm", Qt::CaseInsensitive)) {
                    const QString s = hour < 12 ? QStringLiteral("am") : QStringLiteral("pm");
                    out += upper ? s.toUpper() : s;
                    i += 5;
                } else if (rest.startsWith(u"a/p", Qt::CaseInsensitive)) {
                    const QString s = hour < 12 ? QStringLiteral("a") : QStringLiteral("p");
                    out += upper ? s.toUpper() : s;
                    i += 3;
                } else if (rest.startsWith(u"ampm", Qt::CaseInsensitive)) {
                    out += hour < 12 ? fs.timeAMString : fs.timePMString;
                    i += 4;
                } else {
                    // Not a marker, so the letter is copied as plain text.
                    out += c;
                    i += 1;
                }
                break;
            }
            case '/':
                // '/' and ':' stand for the configured separators; to get the literal character,
                // the pattern must quote it.
                out += fs.dateSeparator;
                i += 1;
                break;
            case ':':
                out += fs.timeSeparator;
                i += 1;
                break;
            case '\'':
            case '"': {
                const qsizetype end = f.indexOf(c, i + 1);
                // A quote left open takes the rest of the pattern as literal text.
                const qsizetype stop = end < 0 ? f.size() : end;
                out += f.mid(i + 1, stop - i - 1);
                i = stop + 1;
                break;
            }
            default:
                out += c;
                i += 1;
                break;
        }
    }
}

// ---- text to date ----

struct Scanner {
    // Held by reference, so the text must outlive the scanner.
    const QString& s;
    qsizetype i = 0;

    void skipBlanks() {
        while (i < s.size() && s[i] == QLatin1Char(' ')) ++i;
    }
    bool atEnd() const { return i >= s.size(); }
    // Moves on only when the character matches, so a failed take can be followed by another
    // attempt at the same place.
    bool take(QChar c) {
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    // A run of ASCII digits (at most 9); len receives the number of digits.
    bool number(int& value, int& len) {
        value = 0;
        len = 0;
        while (i < s.size() && s[i].unicode() >= '0' && s[i].unicode() <= '9') {
            // Nine digits always fit an int (999999999); a tenth makes the number fail instead of
            // overflowing.
            if (len == 9) return false;
            value = value * 10 + (s[i].unicode() - '0');
            ++len;
            ++i;
        }
        return len > 0;
    }
};

// Order of day, month and year in a date format ("DMY" for "dd/mm/yyyy").
QString dateOrder(const QString& format) {
    QString order;
    QChar quote;
    for (QChar c : format) {
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            continue;
        }
        // Only the first appearance of each letter counts, so "yyyy-mm-dd" gives "YMD". A pattern
        // lacking one of the three falls back to "DMY", which guarantees callers exactly three
        // letters.
        const QChar u = c.toUpper();
        if ((u == QLatin1Char('D') || u == QLatin1Char('M') || u == QLatin1Char('Y')) && !order.contains(u))
            order += u;
    }
    return order.size() == 3 ? order : QStringLiteral("DMY");
}

// `digits` is the length as typed: "0024" stays year 24, while "24" is given a century.
int expandYear(int year, int digits, const FormatSettings& fs) {
    if (digits > 2) return year;
    const int current = QDate::currentDate().year();
    if (fs.twoDigitYearCenturyWindow <= 0) return current / 100 * 100 + year;
    // Places the year within the 100 years starting at base. With current year 2020 and window 50,
    // base is 1970: 80 becomes 1980, while 30 first becomes 1930, falls below base and moves to
    // 2030.
    const int base = current - fs.twoDigitYearCenturyWindow;
    year += base / 100 * 100;
    if (year < base) year += 100;
    return year;
}

// Reads two or three numbers joined by the date separator. On failure the scanner may already have
// moved, so the caller must restore the position before trying something else.
bool scanDate(Scanner& sc, const FormatSettings& fs, double& result) {
    int n[3] = {0, 0, 0}, len[3] = {0, 0, 0};
    int count = 0;
    if (!sc.number(n[0], len[0])) return false;
    count = 1;
    while (count < 3) {
        const qsizetype save = sc.i;
        if (!sc.take(fs.dateSeparator)) break;
        if (!sc.number(n[count], len[count])) {
            // Gives the separator back, so "10/05/" reads as day and month and the leftover '/'
            // makes parseDateTime refuse the text.
            sc.i = save;
            break;
        }
        ++count;
    }
    // A lone number is not a date; this is also how "01:30" gets to be tried as a time.
    if (count < 2) return false;
    int y = 0, m = 0, d = 0, yLen = 4;
    const QString order = dateOrder(fs.shortDateFormat);
    if (count == 3) {
        QString o = order;
        if (len[0] > 2) o = QStringLiteral("YMD");  // a four-digit year first reads as year, month, day
        for (int k = 0; k < 3; ++k) {
            if (o[k] == QLatin1Char('Y')) { y = n[k]; yLen = len[k]; }
            else if (o[k] == QLatin1Char('M')) m = n[k];
            else d = n[k];
        }
        y = expandYear(y, yLen, fs);
    } else {
        // Without a year, the two numbers keep their configured order and the current year is
        // used.
        const QString o = QString(order).remove(QLatin1Char('Y'));
        for (int k = 0; k < 2; ++k) {
            if (o[k] == QLatin1Char('M')) m = n[k];
            else d = n[k];
        }
        y = QDate::currentDate().year();
    }
    const QDate date(y, m, d);
    // QDate refuses days such as 31 February but accepts years beyond 9999, hence the extra
    // limits.
    if (!date.isValid() || y < 1 || y > 9999) return false;
    result = double(date.toJulianDay() - kJulianDayOfEpoch);
    return true;
}

// Hours and minutes are required; seconds, their fraction and a half-day marker are optional. Each
// number has at most two digits, apart from the fraction.
bool scanTime(Scanner& sc, const FormatSettings& fs, double& result) {
    int h = 0, m = 0, s = 0, ms = 0, len = 0;
    if (!sc.number(h, len) || len > 2) return false;
    if (!sc.take(fs.timeSeparator)) return false;
    if (!sc.number(m, len) || len > 2) return false;
    if (sc.take(fs.timeSeparator)) {
        if (!sc.number(s, len) || len > 2) return false;
        if (sc.take(QLatin1Char('.')) || sc.take(fs.decimalSeparator)) {
            int frac = 0;
            if (!sc.number(frac, len)) return false;
            // Scales the digits to milliseconds: "5" becomes 500, and "1239" is cut to 123, not
            // rounded.
            while (len > 3) { frac /= 10; --len; }
            while (len < 3) { frac *= 10; ++len; }
            ms = frac;
        }
    }
    sc.skipBlanks();
    const QStringView rest = QStringView(sc.s).mid(sc.i);
    int half = -1;  // 0 = before noon, 1 = after
    // An empty marker from the settings must not match, or it would settle the half of the day for
    // every text.
    auto takeMarker = [&](QStringView text, int which) {
        if (!text.isEmpty() && rest.startsWith(text, Qt::CaseInsensitive)) {
            half = which;
            sc.i += text.size();
            return true;
        }
        return false;
    };
    // The chain stops at the first match. The settings' texts come first, and "am" is tried before
    // "a", which would otherwise match and leave an unread 'm'.
    takeMarker(fs.timeAMString, 0) || takeMarker(fs.timePMString, 1) || takeMarker(u"am", 0) ||
        takeMarker(u"pm", 1) || takeMarker(u"a", 0) || takeMarker(u"p", 1);
    if (half >= 0) {
        if (h < 1 || h > 12) return false;
        // 12 am becomes 0, 12 pm stays 12 and 3 pm becomes 15.
        h = h % 12 + (half == 1 ? 12 : 0);
    }
    // encodeTime raises on values out of range, so they are refused here to keep the tryStr
    // functions returning false.
    if (h > 23 || m > 59 || s > 59) return false;
    result = encodeTime(h, m, s, ms);
    return true;
}

// The whole text must be used up, apart from blanks around the parts. `value` is written only on
// success.
bool parseDateTime(const QString& text, const FormatSettings& fs, bool withTime, DateTime& value) {
    Scanner sc{text};
    sc.skipBlanks();
    double date = 0, time = 0;
    const qsizetype start = sc.i;
    if (scanDate(sc, fs, date)) {
        sc.skipBlanks();
        // A date alone is accepted and means midnight. Without withTime, whatever follows the date
        // fails the atEnd check below.
        if (withTime && !sc.atEnd()) {
            if (!scanTime(sc, fs, time)) return false;
        }
    } else {
        // No date in front: a time alone ("01:30") is a time of day 30/12/1899.
        if (!withTime) return false;
        // scanDate may have consumed the hour digits before giving up, so the scan starts over.
        sc.i = start;
        if (!scanTime(sc, fs, time)) return false;
    }
    sc.skipBlanks();
    if (!sc.atEnd()) return false;
    value = compose(date, time);
    return true;
}

}  // namespace

// Raises ConvertError for a day that does not exist or a year outside 1 to 9999.
DateTime encodeDate(int year, int month, int day) {
    const QDate date(year, month, day);
    if (!date.isValid() || year < 1 || year > 9999)
        throw ConvertError(QStringLiteral("Data inválida: dia %1, mês %2, ano %3").arg(day).arg(month).arg(year));
    return double(date.toJulianDay() - kJulianDayOfEpoch);
}

DateTime encodeTime(int hour, int minute, int second, int msec) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        throw ConvertError(QStringLiteral("Hora inválida: %1:%2:%3.%4")
                               .arg(pad(hour, 2), pad(minute, 2), pad(second, 2), pad(msec, 3)));
    // Adds up whole milliseconds and divides once, so rounding happens a single time: 06:00 is
    // 21600000 / 86400000 = 0.25. The result stays below 1, as 24:00 is refused above.
    return double(((qint64(hour) * 60 + minute) * 60 + second) * 1000 + msec) / double(kMsPerDay);
}

// Joined with compose, not added, so 29 December 1899 at 06:00 gives -1.25.
DateTime encodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
    return compose(encodeDate(year, month, day), encodeTime(hour, minute, second, msec));
}

void decodeDate(DateTime value, int& year, int& month, int& day) {
    dateOfDays(split(value).days).getDate(&year, &month, &day);
}

void decodeTime(DateTime value, int& hour, int& minute, int& second, int& msec) {
    const qint64 ms = split(value).ms;
    hour = int(ms / 3600000);
    minute = int(ms / 60000 % 60);
    second = int(ms / 1000 % 60);
    msec = int(ms % 1000);
}

// Not a plain truncation: a value within half a millisecond of the next midnight, such as
// 1.999999999, gives 2.
DateTime dateOf(DateTime value) { return double(split(value).days); }

// Never negative: -1.25 gives 0.25.
DateTime timeOf(DateTime value) { return double(split(value).ms) / double(kMsPerDay); }

// 1 is Sunday and 7 Saturday; day 0, 30 December 1899, gives 7.
int dayOfWeek(DateTime value) { return dateOfDays(split(value).days).dayOfWeek() % 7 + 1; }

DateTime now() { return fromQDateTime(QDateTime::currentDateTime()); }

// Takes the date and time as `value` shows them in its own time zone, without converting. now()
// therefore gives local time.
DateTime fromQDateTime(const QDateTime& value) {
    if (!value.isValid()) throw ConvertError(QStringLiteral("Data e hora inválida"));
    const double date = fromQDate(value.date());
    return compose(date, double(value.time().msecsSinceStartOfDay()) / double(kMsPerDay));
}

// The result is in local time, and anything finer than a millisecond is lost in split.
QDateTime toQDateTime(DateTime value) {
    const Parts p = split(value);
    return QDateTime(dateOfDays(p.days), QTime::fromMSecsSinceStartOfDay(int(p.ms)));
}

DateTime fromQDate(const QDate& value) {
    if (!value.isValid() || value.year() < 1 || value.year() > 9999)
        throw ConvertError(QStringLiteral("Data inválida"));
    return double(value.toJulianDay() - kJulianDayOfEpoch);
}

QDate toQDate(DateTime value) { return dateOfDays(split(value).days); }

// An empty pattern acts as "c". A value outside the supported years raises ConvertError through
// split.
QString formatDateTime(const QString& format, DateTime value, const FormatSettings& fs) {
    QString out;
    appendFormat(out, format.isEmpty() ? QStringLiteral("c") : format, value, fs, 0);
    return out;
}

QString dateToStr(DateTime value, const FormatSettings& fs) { return formatDateTime(fs.shortDateFormat, value, fs); }

// Because of the "c" rule, a value at midnight comes out as the date alone.
QString dateTimeToStr(DateTime value, const FormatSettings& fs) { return formatDateTime(QStringLiteral("c"), value, fs); }

QString timeToStr(DateTime value, const FormatSettings& fs) { return formatDateTime(fs.longTimeFormat, value, fs); }

// Refuses a text that carries a time after the date, and a time alone.
bool tryStrToDate(const QString& text, DateTime& value, const FormatSettings& fs) {
    return parseDateTime(text, fs, false, value);
}

// Accepts a date, a date with a time, or a time alone, which falls on day 0.
bool tryStrToDateTime(const QString& text, DateTime& value, const FormatSettings& fs) {
    return parseDateTime(text, fs, true, value);
}

// Same rules as tryStrToDate, but a refused text raises ConvertError quoting it.
DateTime strToDate(const QString& text, const FormatSettings& fs) {
    DateTime v = 0;
    if (!tryStrToDate(text, v, fs)) throw ConvertError(QStringLiteral("'%1' não é uma data válida").arg(text));
    return v;
}

DateTime strToDateTime(const QString& text, const FormatSettings& fs) {
    DateTime v = 0;
    if (!tryStrToDateTime(text, v, fs))
        throw ConvertError(QStringLiteral("'%1' não é uma data e hora válida").arg(text));
    return v;
}

}  // namespace rt
