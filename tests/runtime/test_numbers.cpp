// Numbers to text and back: the general form, number masks, rounding and the text conversions.
#include "runtime/errors.h"
#include "runtime/numbers.h"

#include "qstring_printer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using namespace rt;

namespace {

// The plant workstations' separators, set explicitly so no test depends on the process defaults.
FormatSettings plantSettings() {
    FormatSettings fs;
    fs.decimalSeparator = QLatin1Char(',');
    fs.thousandSeparator = QLatin1Char('.');
    return fs;
}

// Declared outside the tests because the thread test at the end runs through the same rows. The
// text is what plantSettings() gives, with a decimal comma.
struct FloatCase {
    double value;
    const char* text;
};

// Values are cut to 15 significant digits and trailing zeros dropped. The choice between fixed and
// exponent form comes after that rounding: 999999999999999.9 turns into a 16-digit number and so
// prints as 1E15. On the small side 0.0001 is still fixed and 0.00001 is not. Negative zero loses
// its sign.
const FloatCase kGeneralForm[] = {
    {12500, "12500"},
    {12.5, "12,5"},
    {0.1, "0,1"},
    {-0.5, "-0,5"},
    {0, "0"},
    {-0.0, "0"},
    {0.1 + 0.2, "0,3"},                       // rounded to 15 significant digits first
    {12.345 * 1000, "12345"},                 // a weight in kg to grams
    {1.0 / 3, "0,333333333333333"},
    {2.0 / 3, "0,666666666666667"},
    {123456789012345.67, "123456789012346"},
    {999999999999999, "999999999999999"},     // 15 integer digits: still fixed
    {1e15, "1E15"},                           // 16 integer digits: exponent form
    {1e20, "1E20"},
    {-1.5e20, "-1,5E20"},
    {0.0001, "0,0001"},
    {0.00001, "1E-5"},
    {1.5e-7, "1,5E-7"},
    {999999999999999.9, "1E15"},               // rounding carries into a new digit
};

TEST(FloatToStr, ShortestGeneralForm) {
    const FormatSettings fs = plantSettings();
    for (const auto& c : kGeneralForm) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(floatToStr(c.value, fs), QString::fromUtf8(c.text));
    }
}

// The separator applies to the mantissa of the exponent form as well.
TEST(FloatToStr, UsesTheDecimalSeparatorOfTheSettings) {
    FormatSettings fs = plantSettings();
    fs.decimalSeparator = QLatin1Char('.');
    EXPECT_EQ(floatToStr(12.5, fs), "12.5");
    EXPECT_EQ(floatToStr(1.5e-7, fs), "1.5E-7");
}

// These words go one way: strToFloat refuses "INF" and "NAN".
TEST(FloatToStr, NonFiniteValues) {
    const FormatSettings fs = plantSettings();
    EXPECT_EQ(floatToStr(std::numeric_limits<double>::quiet_NaN(), fs), "NAN");
    EXPECT_EQ(floatToStr(std::numeric_limits<double>::infinity(), fs), "INF");
    EXPECT_EQ(floatToStr(-std::numeric_limits<double>::infinity(), fs), "-INF");
}

// A long double argument selects 18 digits instead of 15, and fixed form then reaches 18 integer
// digits. The L suffixes matter: a plain 0.1 widened to long double would show its binary error at
// this length, as 0,100000000000000006. The rows need a long double wider than double, since a
// double would hold 123456789012345678 as ...680.
TEST(FloatToStr, ExtendedKeepsEighteenDigits) {
    const FormatSettings fs = plantSettings();
    const struct {
        long double value;
        const char* text;
    } cases[] = {
        {12.5L, "12,5"},
        {0.1L, "0,1"},
        {12345 / 1000.0L, "12,345"},
        {1.0L / 3, "0,333333333333333333"},
        {123456789012345678.0L, "123456789012345678"},
        {1e17L, "100000000000000000"},
        {1e18L, "1E18"},                      // 19 integer digits: exponent form
        {-2.5e-9L, "-2,5E-9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(floatToStr(c.value, fs), QString::fromUtf8(c.text));
    }
}

// In a mask "." marks the decimals and "," asks for grouping, whatever the settings say; the text
// uses the separators of plantSettings(). So "#,##0.00" with 1234.5 gives "1.234,50".
struct MaskCase {
    const char* mask;
    double value;
    const char* text;
};

// Sections run positive;negative;zero, and the rounded value decides the sign: -0.04 under
// "0.0;(0.0)" becomes 0,0 without brackets. Rounding works on decimal digits, so 2.675, stored
// slightly below that, still gives 2,68. Digits fill the mask from the right and the surplus goes
// in front: 123456 under "00-00" is 1234-56. In exponent masks the integer zeros set the mantissa
// width, so "00.0E+0" turns 1234 into 12,3E+2, and "E-" leaves out a plus sign.
const MaskCase kMasks[] = {
    // box numbers and factory codes
    {"00000000", 1234, "00001234"},
    {"000000", 1234, "001234"},
    {"000", 7, "007"},
    {"000", 15, "015"},
    {"000", 123456, "123456"},                // wider than the mask: every digit
    {"0", 1234567890123456, "1234567890123456"},  // whole numbers print exactly
    {"00-00", 1234, "12-34"},
    {"00-00", 123456, "1234-56"},
    // weights of the event grid
    {",0.000;-,0.000", 1234.5, "1.234,500"},
    {",0.000;-,0.000", -2, "-2,000"},
    {",0.000;-,0.000", 0, "0,000"},
    {",0.000;-,0.000", -1234567.8915, "-1.234.567,892"},
    {",0.000;-,0.000", -0.0004, "0,000"},     // rounds to zero: no sign
    // quantities still to weigh
    {"#,##0.00", 0, "0,00"},
    {"#,##0.00", 1234.5, "1.234,50"},
    {"#,##0.00", 1234567.891, "1.234.567,89"},
    {"#,##0.00", -1234.5, "-1.234,50"},
    {"#,##0.00", 999.995, "1.000,00"},
    {"#,##0.00", 0.5, "0,50"},
    // rounding: half away from zero on the digits the operator sees
    {"0.00", 2.675, "2,68"},
    {"0.00", 1.005, "1,01"},
    {"0.00", -2.675, "-2,68"},
    {"0", 0.5, "1"},
    {"0", 2.5, "3"},
    {"0", -2.5, "-3"},
    {"0.000", 0.1 + 0.2, "0,300"},
    // optional digits
    {"#", 0, ""},
    {"#", 5, "5"},
    {"0", 0, "0"},
    {"0.##", 5, "5"},
    {"0.##", 5.1, "5,1"},
    {"0.0#", 5, "5,0"},
    {"#.##", 0.5, ",5"},
    // literals and sections
    {"'Peso: '0.000' kg'", 12.5, "Peso: 12,500 kg"},
    {"\"R$ \"#,##0.00", 1500, "R$ 1.500,00"},
    {"'a;b'0", 3, "a;b3"},
    {"0;(0);'zero'", -5, "(5)"},
    {"0;(0);'zero'", 0, "zero"},
    {"0;(0);'zero'", 5, "5"},
    {"0;;'zero'", -5, "-5"},                  // empty negative section: the first, with a sign
    {"0.0;(0.0)", -0.04, "0,0"},
    // exponents
    {"0.00E+00", 1234, "1,23E+03"},
    {"0.00E+00", 0.00012, "1,20E-04"},
    {"0.00E+00", 0, "0,00E+00"},
    {"0.0E-00", 1234, "1,2E03"},
    {"00.0E+0", 1234, "12,3E+2"},
    // no mask, or a value no mask can hold: the general form
    {"", 12.5, "12,5"},
    {"0.00", 1e20, "1E20"},
};

TEST(FormatFloat, Masks) {
    const FormatSettings fs = plantSettings();
    for (const auto& c : kMasks) {
        // Seventeen digits identify a double exactly, so the trace shows 2.675 as the
        // 2.6749999999999998 it really is.
        SCOPED_TRACE(QStringLiteral("mask %1 value %2").arg(QString::fromUtf8(c.mask)).arg(c.value, 0, 'g', 17).toStdString());
        EXPECT_EQ(formatFloat(QString::fromUtf8(c.mask), c.value, fs), QString::fromUtf8(c.text));
    }
}

// The mask text stays the same while the output swaps its separators, so masks need no change when
// the settings do.
TEST(FormatFloat, UsesTheSeparatorsOfTheSettings) {
    FormatSettings fs = plantSettings();
    fs.decimalSeparator = QLatin1Char('.');
    fs.thousandSeparator = QLatin1Char(',');
    EXPECT_EQ(formatFloat("#,##0.00", 1234567.5, fs), "1,234,567.50");
    EXPECT_EQ(formatFloat(",0.000;-,0.000", -2, fs), "-2.000");
}

// Rounds the decimal digits rather than the binary value: 1.2 - 0.1 is stored as
// 1.0999999999999999 and must give 1.1. 0.125 is an exact tie and goes up to 0.13, where half-even
// would give 0.12. Negative decimals round left of the point, so -1 takes 123.456 to 120.
TEST(RoundTo, HalfAwayFromZeroAtDecimals) {
    const struct {
        double value;
        int decimals;
        double expected;
    } cases[] = {
        {2.675, 2, 2.68},   {1.0005, 3, 1.001}, {-1.0005, 3, -1.001}, {1.2 - 0.1, 3, 1.1},
        {1234.5678, 0, 1235}, {-0.0004, 3, 0},  {0.125, 2, 0.13},     {123.456, -1, 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_DOUBLE_EQ(roundTo(c.value, c.decimals), c.expected);
    }
}

TEST(RoundTo, TareChainOfTheLabel) {
    // R(R(R(R(1.2) - R(0.1)) - R(0.05)) - R(0.02)) + R(0.3): the final sum is not rounded again.
    auto R = [](double v) { return roundTo(v, 3); };
    // Step by step: 1.2 - 0.1 = 1.1, then 1.05, then 1.03, and 1.03 + 0.3 = 1.33. The sum may
    // carry a tiny binary error, which EXPECT_DOUBLE_EQ tolerates and the mask below hides.
    const double tara = R(R(R(R(1.2) - R(0.1)) - R(0.05)) - R(0.02)) + R(0.3);
    EXPECT_DOUBLE_EQ(tara, 1.33);
    EXPECT_EQ(formatFloat("0.000", tara, plantSettings()), "1,330");
}

// Ties go to the even neighbour, so 2.5 gives 2 here while formatFloat with "0" prints 3. The two
// roundings are not interchangeable.
TEST(RoundHalfEven, BankersRounding) {
    const struct {
        double value;
        qint64 expected;
    } cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {2.4999, 2}, {2.5000001, 3}, {0.5, 0}, {1.5, 2}, {-0.4, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(roundHalfEven(c.value), c.expected);
    }
    // NaN and values beyond qint64 (about 9.22e18) must throw, because converting them to an
    // integer is undefined in C++.
    EXPECT_THROW(roundHalfEven(std::nan("")), ConvertError);
    EXPECT_THROW(roundHalfEven(1e19), ConvertError);
}

// Spaces around the number are dropped, and digits on one side of the comma are enough. A number
// too small for a double reads as 0, while one too large, such as 1E400, is an error.
TEST(StrToFloat, AcceptedTexts) {
    const FormatSettings fs = plantSettings();
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"12,5", 12.5}, {"  12,5  ", 12.5}, {"-0,5", -0.5}, {"+3", 3},       {"007", 7},
        {"1E3", 1000},  {"1,5e-3", 0.0015}, {"2e+2", 200},  {"5,", 5},        {",5", 0.5},
        {"0", 0},       {"1e-400", 0},      {"12500", 12500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(strToFloat(QString::fromUtf8(c.text), fs), c.value);
        // Starting from -1 shows that v is really written in the rows that expect 0.
        double v = -1;
        EXPECT_TRUE(tryStrToFloat(QString::fromUtf8(c.text), v, fs));
        EXPECT_DOUBLE_EQ(v, c.value);
    }
}

// Thousand separators are not read, so grouped output of formatFloat such as 1.234,50 does not
// parse back. A tab is refused although spaces are trimmed, and so are digits outside ASCII.
TEST(StrToFloat, RefusedTexts) {
    const FormatSettings fs = plantSettings();
    const char* cases[] = {"",     "   ",   "abc",  "1,2,3", "1.234,5", "12.5", "1E",  "-",   "1 2",
                           "12,5kg", "\t12", ",",    "INF",   "NAN",     "e5",   "--1", "1E+", "١٢"};
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_THROW(strToFloat(QString::fromUtf8(text), fs), ConvertError);
        double v = 0;
        // The same texts must fail here through the return value, without an exception.
        EXPECT_FALSE(tryStrToFloat(QString::fromUtf8(text), v, fs));
    }
}

TEST(StrToFloat, MessagesInTheSystemsWords) {
    const FormatSettings fs = plantSettings();
    try {
        strToFloat("abc", fs);
        FAIL() << "no error";
    } catch (const ConvertError& e) {
        EXPECT_EQ(e.message(), QString::fromUtf8("'abc' não é um número válido"));
    }
    try {
        strToFloat("1E400", fs);
        FAIL() << "no error";
    } catch (const ConvertError& e) {
        // Checks just the quoted input at the start, which leaves the rest of the wording for
        // overflow free.
        EXPECT_TRUE(e.message().startsWith("'1E400'")) << e.what();
    }
}

TEST(StrToFloat, DecimalSeparatorComesFromTheSettings) {
    FormatSettings fs = plantSettings();
    fs.decimalSeparator = QLatin1Char('.');
    fs.thousandSeparator = QLatin1Char(',');
    EXPECT_DOUBLE_EQ(strToFloat("12.5", fs), 12.5);
    // The comma is the thousand separator here and is refused, not skipped; skipping it would turn
    // 12,5 into 125.
    EXPECT_THROW(strToFloat("12,5", fs), ConvertError);
}

TEST(StrToExtended, KeepsExtendedPrecision) {
    const FormatSettings fs = plantSettings();
    // Exact comparison on purpose: a conversion that went through double would miss 12.345L
    // wherever long double is wider.
    EXPECT_EQ(strToExtended("12,345", fs), 12.345L);
    EXPECT_EQ(strToExtended("0,1", fs), 0.1L);
    EXPECT_THROW(strToExtended("1,2,3", fs), ConvertError);
}

// "$" and "0x" introduce hex, so $1F is 16 + 15 = 31, and leading zeros do not mean octal. The
// lowest qint64 needs its sign taken into account in the range check, because 9223372036854775808
// without it is one too large and is refused below.
TEST(StrToInt, AcceptedAndRefusedTexts) {
    const struct {
        const char* text;
        qint64 value;
    } good[] = {
        {"123", 123},
        {" -45 ", -45},
        {"+7", 7},
        {"0000000012", 12},
        {"$1F", 31},
        {"0x1f", 31},
        {"-$10", -16},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
    };
    for (const auto& c : good) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(strToInt(QString::fromUtf8(c.text)), c.value);
    }
    const char* bad[] = {"", "12,5", "1.000", "abc", "9223372036854775808", "$", "0x", "1 2", "$G", "-"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(strToInt(QString::fromUtf8(text)), ConvertError);
        // Texts that make strToInt throw yield the given default here.
        EXPECT_EQ(strToIntDef(QString::fromUtf8(text), -1), -1);
    }
    try {
        // Hex digits without a prefix are no number.
        strToInt("A12");
        FAIL() << "no error";
    } catch (const ConvertError& e) {
        EXPECT_EQ(e.message(), QString::fromUtf8("'A12' não é um número inteiro válido"));
    }
}

// Several threads (the acquisition loop, label generators, the window) convert at once.
TEST(NumberConversions, GiveTheSameResultsFromManyThreads) {
    const FormatSettings fs = plantSettings();
    std::vector<std::thread> threads;
    // One counter per thread, allocated before the threads start, so the increments need no lock.
    // The settings and tables are shared but only read.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                for (const auto& c : kMasks)
                    if (formatFloat(QString::fromUtf8(c.mask), c.value, fs) != QString::fromUtf8(c.text)) ++failures[t];
                for (const auto& c : kGeneralForm) {
                    const QString s = floatToStr(c.value, fs);
                    if (s != QString::fromUtf8(c.text)) ++failures[t];
                    double back = 0;
                    // Checks that the text parses, not that the value matches: 0.1 + 0.2 prints as
                    // 0,3 and reads back as a slightly different double.
                    if (!tryStrToFloat(s, back, fs)) ++failures[t];
                }
            }
        });
    }
    // Joining comes before reading the counters, and before the locals captured by reference go
    // out of scope.
    for (auto& th : threads) th.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
