// Date-times as days since 30/12/1899: encoding, formatting with the runtime's specifiers, parsing.
#include "runtime/datetime.h"
#include "runtime/errors.h"

#include "qstring_printer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace rt;

namespace {

// Month names, day names and the time without seconds are not set here, so rows that expect
// dezembro, seg or 13:07 rest on what the runtime supplies itself.
FormatSettings plantSettings() {
    FormatSettings fs;
    fs.decimalSeparator = QLatin1Char(',');
    fs.thousandSeparator = QLatin1Char('.');
    fs.shortDateFormat = QStringLiteral("dd/mm/yyyy");
    fs.longTimeFormat = QStringLiteral("hh:nn:ss");
    fs.dateSeparator = QLatin1Char('/');
    fs.timeSeparator = QLatin1Char(':');
    return fs;
}

// A day has 24 * 60 * 60 * 1000 = 86400000 ms. Near day 46370 neighbouring doubles lie under a
// microsecond apart, so an offset of 0.4 ms survives the addition.
constexpr double kOneMs = 1.0 / 86400000.0;

// The fraction gives the time: 0.0625 * 24 h = 01:30. Below zero, whole part and fraction are read
// apart, so -1.25 is 06:00 on the 29th, not 18:00 on the 28th, and -0.5 means the same noon as
// 0.5.
TEST(DateTime, DaysSinceTheEpoch) {
    const FormatSettings fs = plantSettings();
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0, "30/12/1899 00:00:00"},
        {1, "31/12/1899 00:00:00"},
        {2, "01/01/1900 00:00:00"},
        {46005.5, "14/12/2025 12:00:00"},
        {46370.0625, "14/12/2026 01:30:00"},
        // before the epoch the days count toward zero and the fraction is still the time of day
        {-1, "29/12/1899 00:00:00"},
        {-1.25, "29/12/1899 06:00:00"},
        {-0.5, "30/12/1899 12:00:00"},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, since EXPECT_EQ lets the loop go on.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatDateTime("dd/mm/yyyy hh:nn:ss", c.value, fs), QString::fromUtf8(c.text));
    }
}

// The rows take in a leap day, the last millisecond of a day, a date before the epoch, and years 1
// and 9999. Date and time are decoded separately, so both decoders must split the value at the
// same point.
TEST(DateTime, EncodeDecodeRoundTrip) {
    const struct {
        int y, mo, d, h, mi, s, ms;
    } cases[] = {
        {1899, 12, 30, 0, 0, 0, 0}, {1900, 1, 1, 23, 59, 59, 999}, {2024, 2, 29, 12, 0, 0, 1},
        {2026, 12, 14, 1, 30, 5, 123}, {1899, 12, 29, 6, 0, 0, 0},   {1, 1, 1, 0, 0, 0, 0},
        {9999, 12, 31, 23, 59, 59, 999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1-%2-%3").arg(c.y).arg(c.mo).arg(c.d).toStdString());
        const DateTime v = encodeDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms);
        int y, mo, d, h, mi, s, ms;
        decodeDate(v, y, mo, d);
        decodeTime(v, h, mi, s, ms);
        EXPECT_EQ(QList<int>({y, mo, d, h, mi, s, ms}), QList<int>({c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms}));
    }
    // Pins the sign rule, which a round trip cannot see: if encoding and decoding both used -0.75
    // for this moment, the loop above would still pass.
    EXPECT_DOUBLE_EQ(encodeDateTime(1899, 12, 29, 6, 0, 0), -1.25);
    EXPECT_DOUBLE_EQ(encodeDate(2025, 12, 14), 46005);
}

// Parts out of range must throw, not carry over: 29/02/2025 may not turn into 01/03/2025, nor 1000
// ms into one more second.
TEST(DateTime, InvalidPartsAreRefused) {
    EXPECT_THROW(encodeDate(2025, 2, 29), ConvertError);
    EXPECT_THROW(encodeDate(2026, 13, 1), ConvertError);
    EXPECT_THROW(encodeDate(0, 1, 1), ConvertError);
    EXPECT_THROW(encodeTime(24, 0, 0), ConvertError);
    EXPECT_THROW(encodeTime(12, 60, 0), ConvertError);
    EXPECT_THROW(encodeTime(12, 0, 0, 1000), ConvertError);
    int y, m, d;
    EXPECT_THROW(decodeDate(std::numeric_limits<double>::quiet_NaN(), y, m, d), ConvertError);
    // A finite value is refused too when it lies past 31/12/9999, which is day 2958465.
    EXPECT_THROW(decodeDate(1e12, y, m, d), ConvertError);
    EXPECT_THROW(formatDateTime("dd/mm/yyyy", std::numeric_limits<double>::infinity(), plantSettings()), ConvertError);
}

// The value is rounded to the nearest millisecond before it is split into fields, so a carry can
// run through seconds, minutes and hours into the date.
TEST(DateTime, MillisecondsRoundWithCarry) {
    const FormatSettings fs = plantSettings();
    const DateTime day = encodeDate(2026, 12, 14);
    // a hair below the next second, minute and day never prints 60 seconds
    EXPECT_EQ(formatDateTime("dd/mm/yyyy hh:nn:ss", day + encodeTime(1, 30, 59, 999) + 0.999999 * kOneMs, fs),
              "14/12/2026 01:31:00");
    EXPECT_EQ(formatDateTime("hh:nn:ss.zzz", day + encodeTime(23, 59, 59, 999) + 0.4 * kOneMs, fs), "23:59:59.999");
    // 0.4 ms before midnight rounds up to midnight, so the date has to move to the 15th along with
    // the time.
    EXPECT_EQ(formatDateTime("dd/mm/yyyy hh:nn:ss.zzz", day + 1 - 0.4 * kOneMs, fs), "15/12/2026 00:00:00.000");
    EXPECT_EQ(formatDateTime("hh:nn:ss.zzz", day + encodeTime(1, 30, 5, 122) + 0.6 * kOneMs, fs), "01:30:05.123");
    // the seconds shown are those of the rounded millisecond, not rounded again
    EXPECT_EQ(formatDateTime("hh:nn:ss", day + encodeTime(1, 30, 5, 999), fs), "01:30:05");
    // decoding and the date part agree with what is printed
    int y, m, d;
    // Cutting off the fraction would give day 46370, the 14th, and contradict the text printed for
    // the same value.
    decodeDate(day + 1 - 0.4 * kOneMs, y, m, d);
    EXPECT_EQ(d, 15);
    EXPECT_DOUBLE_EQ(dateOf(day + 1 - 0.4 * kOneMs), day + 1);
}

// timeOf drops the sign, so for -1.25 the parts are -1 and 0.25. Adding them gives -0.75, not the
// original value; before the epoch the time must be subtracted from the date.
TEST(DateTime, DateAndTimeParts) {
    EXPECT_DOUBLE_EQ(dateOf(46005.75), 46005);
    EXPECT_DOUBLE_EQ(timeOf(46005.75), 0.75);
    EXPECT_DOUBLE_EQ(dateOf(-1.25), -1);
    EXPECT_DOUBLE_EQ(timeOf(-1.25), 0.25);
    EXPECT_EQ(dayOfWeek(encodeDate(2026, 12, 13)), 1);  // Sunday
    EXPECT_EQ(dayOfWeek(encodeDate(2026, 12, 14)), 2);
}

// The case of the marker follows the mask (am/pm gives am, AM/PM gives PM), and the hour after
// midnight shows as 12 on the 12-hour clock. "c" leaves out the time at midnight. Quoted text is
// copied, so the h in 'h' is no hour.
TEST(FormatDateTime, Specifiers) {
    FormatSettings fs = plantSettings();
    const DateTime v = encodeDateTime(2026, 12, 14, 1, 30, 5, 123);
    const DateTime pm = encodeDateTime(2026, 12, 14, 13, 7, 9);
    const struct {
        const char* format;
        DateTime value;
        const char* text;
    } cases[] = {
        {"dd/mm/yyyy hh:mm:ss", v, "14/12/2026 01:30:05"},  // "mm" after "hh" is minutes
        {"DDMMYY_HH_NN_SS", v, "141226_01_30_05"},
        {"hh:nn:ss", v, "01:30:05"},
        {"d/m/yy h:n:s", v, "14/12/26 1:30:5"},
        {"yyyy-mm-dd", v, "2026-12-14"},
        {"hh'h'mm", v, "01h30"},
        {"hh:nn:ss.zzz", v, "01:30:05.123"},
        {"z", encodeTime(0, 0, 0, 7), "7"},
        {"'dia' dd \"de\" mmmm", v, "dia 14 de dezembro"},
        {"ddd, dddd", v, "seg, segunda-feira"},
        {"mmm/yyyy", v, "dez/2026"},
        {"h:nn am/pm", v, "1:30 am"},
        {"h:nn AM/PM", pm, "1:07 PM"},
        {"hh:nn a/p", pm, "01:07 p"},
        {"hh:nn ampm", encodeTime(0, 15, 0), "12:15 AM"},
        {"c", v, "14/12/2026 01:30:05"},
        {"c", encodeDate(2026, 12, 14), "14/12/2026"},
        {"ddddd", v, "14/12/2026"},
        {"t", pm, "13:07"},
        {"tt", pm, "13:07:09"},
        {"dd/mm/yyyy", encodeDate(2026, 1, 5), "05/01/2026"},
        {"yy", encodeDate(2005, 1, 1), "05"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(formatDateTime(QString::fromUtf8(c.format), c.value, fs), QString::fromUtf8(c.text));
    }
    // "/" and ":" in a mask stand for the separators of the settings, while the "-" in yyyy-mm-dd
    // above is a plain literal.
    fs.dateSeparator = QLatin1Char('-');
    fs.timeSeparator = QLatin1Char('.');
    EXPECT_EQ(formatDateTime("dd/mm/yyyy hh:nn", v, fs), "14-12-2026 01.30");
}

TEST(DateTimeToStr, DateAndTimeWhenNotMidnight) {
    const FormatSettings fs = plantSettings();
    EXPECT_EQ(dateTimeToStr(encodeDate(2026, 12, 14), fs), "14/12/2026");
    EXPECT_EQ(dateTimeToStr(encodeDateTime(2026, 12, 14, 1, 30, 5), fs), "14/12/2026 01:30:05");
    // Day number zero is a real date and must still be written.
    EXPECT_EQ(dateTimeToStr(0.5, fs), "30/12/1899 12:00:00");
    EXPECT_EQ(dateToStr(encodeDateTime(2026, 12, 14, 1, 30, 5), fs), "14/12/2026");
    EXPECT_EQ(timeToStr(encodeDateTime(2026, 12, 14, 1, 30, 5), fs), "01:30:05");
}

// Fields are read day first, so 1/2/2026 is 1 February, but a leading four-digit group is taken as
// the year. The .5 after the seconds is a fraction, 500 ms, and a time alone lands on day zero.
TEST(StrToDateTime, AcceptedTexts) {
    const FormatSettings fs = plantSettings();
    // A text without a year takes the current one, so that expectation has to come from the clock.
    const int year = QDate::currentDate().year();
    const struct {
        const char* text;
        DateTime value;
    } cases[] = {
        {"14/12/2026", encodeDate(2026, 12, 14)},
        {" 1/2/2026 ", encodeDate(2026, 2, 1)},
        {"14/12/26", encodeDate(2026, 12, 14)},
        {"2026/12/14", encodeDate(2026, 12, 14)},
        {"14/12", encodeDate(year, 12, 14)},
        {"14/12/2026 01:30", encodeDateTime(2026, 12, 14, 1, 30, 0)},
        {"14/12/2026 01:30:05", encodeDateTime(2026, 12, 14, 1, 30, 5)},
        {"14/12/2026 1:30:05.5", encodeDateTime(2026, 12, 14, 1, 30, 5, 500)},
        {"14/12/2026 1:30 pm", encodeDateTime(2026, 12, 14, 13, 30, 0)},
        {"01:30", encodeTime(1, 30, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(strToDateTime(QString::fromUtf8(c.text), fs), c.value);
    }
    EXPECT_DOUBLE_EQ(strToDate("14/12/2026", fs), encodeDate(2026, 12, 14));
    // what dateTimeToStr writes reads back
    const DateTime v = encodeDateTime(2026, 12, 14, 1, 30, 5);
    // Holds because v has no milliseconds; the long time pattern stops at seconds and would lose
    // them.
    EXPECT_DOUBLE_EQ(strToDateTime(dateTimeToStr(v, fs), fs), v);
}

// Two digits resolve within a hundred-year window around today. With 2026 as the current year, 26
// stays 2026, while 66 (from 1966) becomes 2066.
TEST(StrToDateTime, TwoDigitYearsFallNearTheCurrentYear) {
    FormatSettings fs = plantSettings();
    const int year = QDate::currentDate().year();
    int y, m, d;
    // Padding to two digits keeps a year such as 2005 as "05".
    decodeDate(strToDate(QStringLiteral("01/01/%1").arg(year % 100, 2, 10, QLatin1Char('0')), fs), y, m, d);
    EXPECT_EQ(y, year);
    decodeDate(strToDate(QStringLiteral("01/01/%1").arg((year - 60) % 100, 2, 10, QLatin1Char('0')), fs), y, m, d);
    EXPECT_EQ(y, year + 40);
}

// strToDate wants the separator of the settings and at least day and month. It refuses "01:30",
// which strToDateTime accepts.
TEST(StrToDateTime, RefusedTexts) {
    const FormatSettings fs = plantSettings();
    const char* dates[] = {"", "abc", "31/02/2026", "14-12-2026", "14/13/2026", "14", "14/12/2026x", "01:30"};
    for (const char* text : dates) {
        SCOPED_TRACE(text);
        EXPECT_THROW(strToDate(QString::fromUtf8(text), fs), ConvertError);
    }
    const char* dateTimes[] = {"", "abc", "14/12/2026 25:00", "14/12/2026 12:60", "14/12/2026 x", "14/12/2026 13:00 pm",
                               "12"};
    for (const char* text : dateTimes) {
        SCOPED_TRACE(text);
        EXPECT_THROW(strToDateTime(QString::fromUtf8(text), fs), ConvertError);
    }
    // EXPECT_THROW cannot look at the message, hence the explicit try; FAIL leaves the test if
    // nothing was thrown.
    try {
        strToDate("abc", fs);
        FAIL() << "no error";
    } catch (const ConvertError& e) {
        EXPECT_EQ(e.message(), QString::fromUtf8("'abc' não é uma data válida"));
    }
}

// The clock fields are carried over as they stand, and the rule for negative days holds here too:
// 06:00 on 29/12/1899 is -1.25.
TEST(QtConversions, LocalTimeWithoutZoneArithmetic) {
    const DateTime v = encodeDateTime(2026, 12, 14, 1, 30, 5, 123);
    const QDateTime q = toQDateTime(v);
    EXPECT_EQ(q, QDateTime(QDate(2026, 12, 14), QTime(1, 30, 5, 123)));
    EXPECT_DOUBLE_EQ(fromQDateTime(q), v);
    EXPECT_EQ(toQDate(v), QDate(2026, 12, 14));
    EXPECT_DOUBLE_EQ(fromQDate(QDate(1899, 12, 30)), 0);
    EXPECT_DOUBLE_EQ(fromQDateTime(QDateTime(QDate(1899, 12, 29), QTime(6, 0))), -1.25);
    // An invalid QDateTime must not become 0, which is a valid date.
    EXPECT_THROW(fromQDateTime(QDateTime()), ConvertError);

    // Brackets now() between two clock reads; equality is allowed because the reads may fall in
    // the same millisecond.
    const DateTime before = fromQDateTime(QDateTime::currentDateTime());
    const DateTime n = now();
    const DateTime after = fromQDateTime(QDateTime::currentDateTime());
    EXPECT_LE(before, n);
    EXPECT_LE(n, after);
}

}  // namespace
