// Text helpers and the Variant's conversions.
#include "runtime/errors.h"
#include "runtime/formatsettings.h"
#include "runtime/numbers.h"
#include "runtime/text.h"
#include "runtime/variant.h"

#include "qstring_printer.h"

#include <gtest/gtest.h>

using namespace rt;

namespace {

// Checks the runtime's text helpers and the Variant's conversions, mostly by running tables of
// inputs against literal results. The helper tests need no setup, while each VariantTest case runs
// between a SetUp and a TearDown that replace and restore the shared format settings, on which the
// expected numbers and dates depend. Refused conversions are observed through errorOf, which turns
// a ConvertError into its message, so an empty string stands for "no error". Some refusals are
// compared word for word, others only need a message that is not empty.
TEST(Trim, RemovesCodes32AndBelowOnly) {
    const struct {
        QString in, both, left, right;
    } cases[] = {
        {QStringLiteral("  12345 \r"), "12345", QStringLiteral("12345 \r"), "  12345"},
        {QStringLiteral("\x02 ERROR_0005\x03\r\n"), "ERROR_0005", QStringLiteral("ERROR_0005\x03\r\n"),
         QStringLiteral("\x02 ERROR_0005")},
        {QStringLiteral("\t\x1f" "abc"), "abc", "abc", QStringLiteral("\t\x1f" "abc")},
        // a no-break space is not a blank for the runtime
        {QString::fromUtf8("\u00a0x\u00a0"), QString::fromUtf8("\u00a0x\u00a0"), QString::fromUtf8("\u00a0x\u00a0"),
         QString::fromUtf8("\u00a0x\u00a0")},
        {"   ", "", "", ""},
        {"", "", "", ""},
        {"a b", "a b", "a b", "a b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(trim(c.in), c.both);
        EXPECT_EQ(trimLeft(c.in), c.left);
        EXPECT_EQ(trimRight(c.in), c.right);
    }
}

TEST(CaseConversion, AccentedLettersKeepPositions) {
    EXPECT_EQ(upperCase(QString::fromUtf8("pesagem é ação, maçã")), QString::fromUtf8("PESAGEM É AÇÃO, MAÇÃ"));
    EXPECT_EQ(lowerCase(QString::fromUtf8("ÉÇÃO Ü")), QString::fromUtf8("éção ü"));
    const QString s = QString::fromUtf8("straße");
    // The full uppercase of ß is "SS", which would turn 6 characters into 7. Equal sizes demand a
    // one-to-one mapping, so that a position found in one form holds in the other.
    EXPECT_EQ(upperCase(s).size(), s.size());
    EXPECT_TRUE(sameText(QString::fromUtf8("ação"), QString::fromUtf8("AÇÃO")));
    EXPECT_TRUE(sameText("Console", "CONSOLE"));
    EXPECT_FALSE(sameText("Console", "Consola"));
}

TEST(CopyAndPos, OneBasedWithOutOfRangeTolerated) {
    const QString msg = QStringLiteral("ERROR_0005: Etiqueta já utilizada");
    const struct {
        // An index below 1 starts at the first character without shortening the count: (-3, 2)
        // gives "ER". A count past the end is cut: the text has 33 characters, so (30, 100) gives
        // the last four, which is mid(29) counted from zero.
        int index, count;
        QString expected;
    } copies[] = {
        {7, 4, "0005"}, {1, 5, "ERROR"}, {0, 5, "ERROR"}, {-3, 2, "ER"}, {30, 100, msg.mid(29)},
        {100, 3, ""},   {3, 0, ""},      {3, -1, ""},
    };
    for (const auto& c : copies) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(copy(msg, c.index, c.count), c.expected);
    }
    EXPECT_EQ(pos("ERROR", msg), 1);
    EXPECT_EQ(pos("0005", msg), 7);
    EXPECT_EQ(pos("error", msg), 0);  // letter case counts
    // An empty search text counts as not found, rather than as found at position 1.
    EXPECT_EQ(pos("", msg), 0);
    EXPECT_EQ(pos("x", ""), 0);
}

// The Variant converts with the module-wide settings; the plant's are set for these tests.
class VariantTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The copy has to be taken before the assignments below, which change the shared settings
        // in place.
        saved_ = formatSettings();
        formatSettings().decimalSeparator = QLatin1Char(',');
        formatSettings().thousandSeparator = QLatin1Char('.');
        formatSettings().shortDateFormat = QStringLiteral("dd/mm/yyyy");
    }
    // GoogleTest calls this even after a failed assertion in the test body, so later tests in the
    // same process don't inherit the comma and the date format.
    void TearDown() override { formatSettings() = saved_; }

    // Returns the message of the ConvertError that f throws, or an empty string when f returns
    // normally. An exception of another type is not caught here and fails the test.
    static QString errorOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const ConvertError& e) {
            return e.message();
        }
        return QString();
    }

private:
    FormatSettings saved_;
};

TEST_F(VariantTest, ToString) {
    const struct {
        Variant v;
        // The thousand separator is set but not written: 12500.0 gives "12500". 0.1 + 0.2 is
        // 0.30000000000000004 as a double, so "0,3" needs rounding to fewer digits. A date at
        // midnight is written without its time.
        QString text;
    } cases[] = {
        {Variant(), ""},
        {Variant(5), "5"},
        {Variant(qint64(-9000000000LL)), "-9000000000"},
        {Variant(12500.0), "12500"},
        {Variant(12.5), "12,5"},
        {Variant(0.1 + 0.2), "0,3"},
        {Variant::fromDate(encodeDate(2026, 12, 14)), "14/12/2026"},
        {Variant::fromDate(encodeDateTime(2026, 12, 14, 1, 30, 5)), "14/12/2026 01:30:05"},
        {Variant("texto"), "texto"},
        {Variant(true), "True"},
        {Variant(false), "False"},
        {Variant(QByteArray("abc")), "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v.debugString().toStdString());
        EXPECT_EQ(c.v.toString(), c.text);
    }
}

TEST_F(VariantTest, ToFloatAndToExtended) {
    EXPECT_DOUBLE_EQ(Variant("1,5").toFloat(), 1.5);  // a setting read as text with the comma separator
    EXPECT_DOUBLE_EQ(Variant(" 12,5 ").toFloat(), 12.5);
    EXPECT_DOUBLE_EQ(Variant(5).toFloat(), 5.0);
    EXPECT_DOUBLE_EQ(Variant(true).toFloat(), 1.0);
    EXPECT_DOUBLE_EQ(Variant::fromDate(46005.5).toFloat(), 46005.5);
    // Compared exactly: where long double is wider than double, parsing through a double would
    // give a slightly different value.
    EXPECT_EQ(Variant("12,345").toExtended(), 12.345L);
    EXPECT_EQ(errorOf([] { Variant("abc").toFloat(); }), QString::fromUtf8("'abc' não é um número válido"));
    // The thousand separator is refused on input, even though it is the one configured.
    EXPECT_EQ(errorOf([] { Variant("1.234,5").toFloat(); }), QString::fromUtf8("'1.234,5' não é um número válido"));
    EXPECT_FALSE(errorOf([] { Variant().toFloat(); }).isEmpty());
    // Bytes are refused as a number even when they hold a digit, although toString accepts them.
    EXPECT_FALSE(errorOf([] { Variant(QByteArray("1")).toFloat(); }).isEmpty());
}

// Two ways of "nothing is 0": a text typed or read (a box's piece count) where blank means none, and a
// value that may be Null, which must still be a number when it is a text.
TEST_F(VariantTest, NumberOrZeroAndFloatOrZero) {
    const struct {
        const char* text;
        double number;            // numberOrZero(text), and floatOrZero(Variant(text)) where it has no error
        const char* numberError;  // "" when none
        // Differs from numberError in two ways: only Null counts as nothing for floatOrZero, so
        // blank text is an error, and its message quotes the text untrimmed, ' abc ' against
        // 'abc'.
        const char* variantError;
    } cases[] = {
        {" 12,5 ", 12.5, "", ""},
        {"", 0, "", "'' não é um número válido"},
        {" \t\r", 0, "", "' \t\r' não é um número válido"},
        {" abc ", 0, "'abc' não é um número válido", "' abc ' não é um número válido"},
        {"1.5", 0, "'1.5' não é um número válido", "'1.5' não é um número válido"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        // When the conversion throws, the inner comparison is never reached, so the 0 in a row
        // with an error is not checked for that call.
        EXPECT_EQ(errorOf([&] { EXPECT_DOUBLE_EQ(numberOrZero(text), c.number); }), QString::fromUtf8(c.numberError));
        EXPECT_EQ(errorOf([&] { EXPECT_DOUBLE_EQ(floatOrZero(Variant(text)), c.number); }),
                  QString::fromUtf8(c.variantError));
    }
    EXPECT_EQ(floatOrZero(Variant()), 0);
    EXPECT_EQ(floatOrZero(Variant(5)), 5);
    EXPECT_EQ(floatOrZero(Variant::fromDate(46005.5)), 46005.5);
}

TEST_F(VariantTest, ToIntRoundsHalfToEven) {
    const struct {
        Variant v;
        // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The text "2,5" is read as a
        // number and then rounded the same way; "$1F" is hexadecimal, 1 * 16 + 15 = 31.
        qint64 expected;
    } cases[] = {
        {Variant(2.5), 2},    {Variant(3.5), 4},     {Variant(-2.5), -2}, {Variant(2.6), 3},
        {Variant("42"), 42},  {Variant(" -7 "), -7}, {Variant("2,5"), 2}, {Variant("$1F"), 31},
        {Variant(true), 1},   {Variant(7), 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v.debugString().toStdString());
        EXPECT_EQ(c.v.toInt(), c.expected);
    }
    EXPECT_EQ(errorOf([] { Variant("A12").toInt(); }), QString::fromUtf8("'A12' não é um número inteiro válido"));
    EXPECT_FALSE(errorOf([] { Variant().toInt(); }).isEmpty());
    // 1e30 is far beyond the qint64 range (about 9.2e18) and must raise an error instead of
    // yielding a wrapped value.
    EXPECT_FALSE(errorOf([] { Variant(1e30).toInt(); }).isEmpty());
}

TEST_F(VariantTest, ToDateTimeToBoolToBytes) {
    EXPECT_DOUBLE_EQ(Variant("14/12/2026").toDateTime(), encodeDate(2026, 12, 14));
    EXPECT_DOUBLE_EQ(Variant("14/12/2026 01:30:05").toDateTime(), encodeDateTime(2026, 12, 14, 1, 30, 5));
    EXPECT_DOUBLE_EQ(Variant(2).toDateTime(), 2.0);
    EXPECT_DOUBLE_EQ(Variant(46005.5).toDateTime(), 46005.5);
    // A day the month doesn't have is refused, not carried over into March.
    EXPECT_EQ(errorOf([] { Variant("31/02/2026").toDateTime(); }),
              QString::fromUtf8("'31/02/2026' não é uma data e hora válida"));
    EXPECT_FALSE(errorOf([] { Variant().toDateTime(); }).isEmpty());

    EXPECT_TRUE(Variant("True").toBool());
    EXPECT_FALSE(Variant("false").toBool());
    EXPECT_FALSE(Variant("0").toBool());
    EXPECT_TRUE(Variant(2).toBool());
    EXPECT_FALSE(Variant(0.0).toBool());
    EXPECT_FALSE(errorOf([] { Variant("talvez").toBool(); }).isEmpty());
    EXPECT_FALSE(errorOf([] { Variant().toBool(); }).isEmpty());

    EXPECT_EQ(Variant(QString::fromUtf8("é")).toBytes(), QByteArray("\xc3\xa9"));
    // Null becomes empty bytes without an error, unlike in toFloat, toInt, toDateTime and toBool.
    EXPECT_EQ(Variant().toBytes(), QByteArray());
    // The explicit length is needed because the first byte is zero; without it the QByteArray
    // would end there and be empty.
    EXPECT_EQ(Variant(QByteArray("\x00\x01", 2)).toBytes(), QByteArray("\x00\x01", 2));
    EXPECT_EQ(Variant(12.5).toBytes(), QByteArray("12,5"));
}

TEST_F(VariantTest, Equality) {
    EXPECT_EQ(Variant(5), Variant(5.0));
    EXPECT_EQ(Variant(5.0), Variant(qint64(5)));
    EXPECT_NE(Variant(5), Variant(5.5));
    // The integer is 2^53 + 1, which a double can't hold: converted, it would round to
    // 9007199254740992 and compare equal.
    EXPECT_NE(Variant(qint64(9007199254740993LL)), Variant(9007199254740992.0));  // no loss through double
    EXPECT_NE(Variant(5), Variant("5"));
    EXPECT_EQ(Variant(), Variant::null());
    EXPECT_NE(Variant(), Variant(0));
    EXPECT_NE(Variant(), Variant(""));
    EXPECT_EQ(Variant::fromDate(46005.5), Variant::fromDate(46005.5));
    EXPECT_EQ(Variant("a"), Variant(QStringLiteral("a")));
    EXPECT_NE(Variant("a"), Variant("A"));
    EXPECT_EQ(Variant(true), Variant(true));
    // A boolean stays a kind of its own in comparisons, although true converts to 1.
    EXPECT_NE(Variant(true), Variant(1));
}

TEST_F(VariantTest, DebugStringShowsTheType) {
    EXPECT_EQ(Variant().debugString(), "Null");
    EXPECT_EQ(Variant(5).debugString(), "5");
    // Written with a point despite the comma set in SetUp: this text doesn't follow the format
    // settings. The quotes around text below keep '5' apart from the number 5.
    EXPECT_EQ(Variant(12.5).debugString(), "12.5");
    EXPECT_EQ(Variant("x").debugString(), "'x'");
    EXPECT_EQ(Variant(true).debugString(), "true");
    EXPECT_EQ(Variant::fromDate(encodeDateTime(2026, 12, 14, 1, 30, 5)).debugString(), "date(2026-12-14 01:30:05.000)");
}

}  // namespace
