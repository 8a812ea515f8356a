/*
 * Turns numbers into text and text into numbers, with the separators taken from FormatSettings.
 * For output, a floating-point value becomes a Decimal, is rounded on its decimal digits and is
 * printed in the general form or through a mask. A mask is split into sections; one is scanned
 * into a MaskLayout, layoutDigits fits the digits to it, and applySection walks the same section
 * again to print them. For input, normaliseNumber checks the text and rewrites it for
 * std::from_chars, which ignores the locale. Whole-number parsing and roundHalfEven do not go
 * through Decimal.
 */
#include "numbers.h"

#include "cformat.h"

#include "errors.h"
#include "text.h"

#include <QList>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace rt {

namespace {

// A finite number as decimal digits: value = 0.digits x 10^exp. No leading or trailing zeros in
// digits; zero has no digits. Everything below works on this form, never on the binary value, so
// that rounding follows the digits the operator sees.
struct Decimal {
    bool negative = false;
    std::string digits;
    // Position of the decimal point relative to the digits: 123.45 is "12345" with exp 3, 1200 is
    // "12" with exp 4, 0.001 is "1" with exp -2.
    int exp = 0;

    bool isZero() const { return digits.empty(); }
    // Indexes outside the stored digits read as '0', so callers can ask for the trimmed zeros of
    // 1200 or the zeros after the point in 0.001.
    char at(int i) const { return (i >= 0 && i < int(digits.size())) ? digits[size_t(i)] : '0'; }
};

// Restores the Decimal form after digits were added or changed. Dropping a leading zero moves the
// point, so exp falls with it; dropping trailing zeros leaves exp alone.
void normalise(Decimal& d) {
    size_t lead = d.digits.find_first_not_of('0');
    if (lead == std::string::npos) {
        d.digits.clear();
        d.exp = 0;
        return;
    }
    d.digits.erase(0, lead);
    d.exp -= int(lead);
    d.digits.erase(d.digits.find_last_not_of('0') + 1);
}

// Parses the scientific output of std::to_chars ("d.ddde+XX"); locale independent.
Decimal fromScientific(const char* first, const char* last, bool negative) {
    Decimal d;
    d.negative = negative;
    const char* p = first;
    for (; p != last && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') d.digits.push_back(*p);
    int e = 0;
    // std::from_chars accepts a minus sign but not a plus, so the plus is stepped over.
    if (p != last) std::from_chars(p + (p[1] == '+' ? 2 : 1), last, e);
    // The text has one digit before the point and Decimal has none: 1.5e+02 becomes 0.15 x 10^3.
    d.exp = e + 1;
    normalise(d);
    return d;
}

// Rounds to the given number of significant digits; to_chars counts only those after the point,
// hence precision - 1.
template <typename F>
Decimal toDecimal(F value, int precision) {
    char buf[64];
    const bool negative = std::signbit(value);
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, precision - 1);
    return fromScientific(buf, res.ptr, negative);
}

// Whole numbers of 64-bit range keep every digit: box numbers and codes must print exactly.
Decimal toDecimalForMask(double value) {
    const double a = std::fabs(value);
    // Below 1e18 the value fits a qint64, so 1234567890123456 keeps all 16 digits where the
    // 15-digit path would round the last one away.
    if (a < 1e18 && a == std::trunc(a)) {
        Decimal d;
        d.negative = std::signbit(value);
        d.digits = rt::integerText(qint64(a));
        d.exp = int(d.digits.size());
        normalise(d);
        return d;
    }
    return toDecimal(value, 15);
}

// Keeps the digits up to index n (exclusive), rounding half away from zero on the next one.
void roundAtDigit(Decimal& d, int n) {
    if (n >= int(d.digits.size())) return;
    // The cut lies at least one place above the first digit, so the value is under a tenth of the
    // last kept unit and rounds to zero: 0.0006 to two decimals has n = -1.
    if (n < 0) {
        d.digits.clear();
        d.exp = 0;
        return;
    }
    const bool up = d.digits[size_t(n)] >= '5';
    d.digits.resize(size_t(n));
    if (up) {
        // Carries through the nines. 9.996 to two decimals keeps "999", which turns to "000",
        // gains a leading 1 and one in exp, and normalises to "1" with exp 2, which is 10. With n
        // = 0 the same insert turns 0.006 into 0.01.
        int i = n - 1;
        while (i >= 0 && d.digits[size_t(i)] == '9') d.digits[size_t(i--)] = '0';
        if (i >= 0) {
            ++d.digits[size_t(i)];
        } else {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exp;
        }
    }
    normalise(d);
}

// exp counts the integer digits, so exp + decimals is the number of digits to keep. Negative
// decimals round left of the point: 1250 with -2 keeps two digits and gives 1300.
void roundToDecimals(Decimal& d, int decimals) { roundAtDigit(d, d.exp + decimals); }

QString digitsText(const std::string& s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

// The general form: fixed notation unless the number has more integer digits than the precision or
// starts beyond the fourth decimal place (0,0001 stays fixed, 0,00001 becomes 1E-5).
QString generalForm(const Decimal& d, int precision, const FormatSettings& fs) {
    // Tested before the sign, so negative zero prints as plain 0.
    if (d.isZero()) return QStringLiteral("0");
    QString r;
    if (d.negative) r += QLatin1Char('-');
    const int n = int(d.digits.size());
    if (d.exp > precision || d.exp < -3) {
        r += QLatin1Char(d.digits[0]);
        if (n > 1) {
            r += fs.decimalSeparator;
            r += digitsText(d.digits.substr(1));
        }
        r += QLatin1Char('E');
        // One digit now stands before the separator, so the printed exponent is one less than exp:
        // 0.1234 x 10^20 prints as 1,234E19.
        r += QString::number(d.exp - 1);
        return r;
    }
    if (d.exp <= 0) {
        r += QLatin1Char('0');
        r += fs.decimalSeparator;
        // A non-positive exp is the count of zeros after the separator: 0.0012 is "12" with exp -2
        // and prints 0, then 00, then 12.
        r += QString(-d.exp, QLatin1Char('0'));
        r += digitsText(d.digits);
        return r;
    }
    for (int i = 0; i < d.exp; ++i) r += QLatin1Char(d.at(i));
    if (n > d.exp) {
        r += fs.decimalSeparator;
        r += digitsText(d.digits.substr(size_t(d.exp)));
    }
    return r;
}

template <typename F>
QString nonFinite(F value) {
    if (std::isnan(value)) return QStringLiteral("NAN");
    return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

// ---- number masks ----

QList<QString> splitSections(const QString& mask) {
    QList<QString> sections;
    QString cur;
    QChar quote;
    for (QChar c : mask) {
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char(';')) {
            sections << cur;
            cur.clear();
            continue;
        }
        cur += c;
    }
    sections << cur;
    return sections;
}

// An E counts as an exponent only when a sign follows; otherwise it is printed as a literal. The
// index must be inside the string.
bool isExponentAt(const QString& s, qsizetype i) {
    return (s[i] == QLatin1Char('E') || s[i] == QLatin1Char('e')) && i + 1 < s.size() &&
           (s[i + 1] == QLatin1Char('+') || s[i + 1] == QLatin1Char('-'));
}

// What a scan learns about one section. For "#,##0.00" digitCount is 6, decimalIndex 4, firstZero
// 3 and lastZero 5, so at least one integer digit and two decimals are printed. The count helpers
// are meaningful only after scanSection has replaced the initial decimalIndex of -1.
struct MaskLayout {
    int digitCount = 0;     // digit placeholders of the mantissa
    int decimalIndex = -1;  // placeholders before the decimal point
    int firstZero = -1;
    int lastZero = -1;
    bool thousands = false;
    bool scientific = false;
    int exponentDigits = 0;

    int intPlaces() const { return decimalIndex; }
    int fracPlaces() const { return digitCount - decimalIndex; }
    // Each place from the first 0 to the point is forced, even a later '#': "0##" prints at least
    // three digits.
    int minInt() const { return (firstZero >= 0 && firstZero < decimalIndex) ? decimalIndex - firstZero : 0; }
    int minFrac() const { return lastZero >= decimalIndex ? lastZero - decimalIndex + 1 : 0; }
};

// Must recognise quotes, placeholders and exponents just as applySection does, since the digits
// laid out from this scan are printed by that second walk.
MaskLayout scanSection(const QString& s) {
    MaskLayout m;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const qsizetype end = s.indexOf(c, i + 1);
            // An unclosed quote runs to the end of the section.
            i = end < 0 ? s.size() : end;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            if (c == QLatin1Char('0')) {
                if (m.firstZero < 0) m.firstZero = m.digitCount;
                m.lastZero = m.digitCount;
            }
            ++m.digitCount;
        } else if (c == QLatin1Char('.')) {
            if (m.decimalIndex < 0) m.decimalIndex = m.digitCount;
        } else if (c == QLatin1Char(',')) {
            // A comma before the point turns on grouping for the whole integer part, wherever it
            // stands; after the point it has no effect.
            if (m.decimalIndex < 0) m.thousands = true;
        } else if (!m.scientific && isExponentAt(s, i)) {
            m.scientific = true;
            i += 2;
            while (i < s.size() && s[i] == QLatin1Char('0')) {
                ++m.exponentDigits;
                ++i;
            }
            // The loop's own increment would otherwise skip the character after the exponent
            // zeros.
            --i;
        }
    }
    // Without a point, all placeholders belong to the integer part.
    if (m.decimalIndex < 0) m.decimalIndex = m.digitCount;
    m.exponentDigits = qMin(m.exponentDigits, 4);
    return m;
}

// The digits a section prints for an absolute value, already rounded to the section.
struct MaskDigits {
    std::string intDigits;
    std::string fracDigits;
    int exponent = 0;
    bool zero = true;
};

// Takes the number by value because rounding alters it. After rounding, trailing decimal zeros are
// dropped down to the places the mask forces, and integer digits are padded with zeros up to
// theirs. A value below 1 has no integer digits unless a 0 asks for one, so 0.5 under "#.##"
// prints as ,5.
MaskDigits layoutDigits(Decimal d, const MaskLayout& m) {
    MaskDigits out;
    const int intPH = m.intPlaces();
    const int fracPH = m.fracPlaces();
    if (m.scientific) {
        // In scientific form the placeholders on both sides of the point together set the number
        // of significant digits.
        roundAtDigit(d, qMax(m.digitCount, 1));
        out.zero = d.isZero();
        if (out.zero) {
            out.fracDigits.assign(size_t(fracPH), '0');
        } else {
            // The exponent makes up for the integer places: 12345 under "0.00E+00" rounds to "123"
            // with exp 5, leaving exponent 4 and the text 1,23E+04.
            out.exponent = d.exp - intPH;
            for (int i = 0; i < intPH; ++i) out.intDigits.push_back(d.at(i));
            for (int j = 0; j < fracPH; ++j) out.fracDigits.push_back(d.at(intPH + j));
        }
    } else {
        roundToDecimals(d, fracPH);
        out.zero = d.isZero();
        for (int i = 0; i < d.exp; ++i) out.intDigits.push_back(d.at(i));
        // For small numbers the index starts negative and reads as zeros: 0.05 has exp -1, so two
        // decimals give '0' and '5'.
        for (int j = 0; j < fracPH; ++j) out.fracDigits.push_back(d.at(d.exp + j));
    }
    while (int(out.fracDigits.size()) > m.minFrac() && out.fracDigits.back() == '0') out.fracDigits.pop_back();
    if (int(out.intDigits.size()) < m.minInt())
        out.intDigits.insert(0, size_t(m.minInt() - int(out.intDigits.size())), '0');
    return out;
}

QString applySection(const QString& s, const MaskLayout& m, const MaskDigits& md, const FormatSettings& fs) {
    QString out;
    const std::string& I = md.intDigits;
    const int len = int(I.size());
    const int intPH = m.intPlaces();
    bool intDone = false;
    bool pointSeen = false;

    auto emitInt = [&](int k) {
        // A separator goes before a digit that has a multiple of three digits from itself to the
        // end, but not before the first: 1234567 gets them at k = 1 and 4. A null separator turns
        // grouping off.
        if (m.thousands && k > 0 && (len - k) % 3 == 0 && !fs.thousandSeparator.isNull()) out += fs.thousandSeparator;
        out += QLatin1Char(I[size_t(k)]);
    };
    auto emitAllInt = [&] {
        for (int k = 0; k < len; ++k) emitInt(k);
        intDone = true;
    };

    int ph = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const qsizetype end = s.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? s.size() : end;
            out += s.mid(i + 1, stop - i - 1);
            i = stop;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            if (ph < intPH) {
                // Digits beyond the placeholders come out at the first one, so nothing is lost:
                // 12345 under "00-00" prints 123-45.
                if (ph == 0)
                    for (int k = 0; k < len - intPH; ++k) emitInt(k);
                // Aligns placeholders with digits from the right; a negative k is an optional
                // place the number does not reach, and prints nothing.
                const int k = ph - intPH + len;
                if (k >= 0) emitInt(k);
                if (ph == intPH - 1) intDone = true;
            } else {
                const int j = ph - intPH;
                if (j < int(md.fracDigits.size())) out += QLatin1Char(md.fracDigits[size_t(j)]);
            }
            ++ph;
        } else if (c == QLatin1Char('.')) {
            if (pointSeen) continue;
            pointSeen = true;
            // A mask such as ".00" has no integer placeholder, so the whole integer part is
            // printed at the point: 12.5 gives 12,50.
            if (!intDone && intPH == 0) emitAllInt();
            // When the optional decimals were all trimmed the separator goes too: 5 under "0.##"
            // prints 5.
            if (!md.fracDigits.empty()) out += fs.decimalSeparator;
        } else if (c == QLatin1Char(',')) {
            continue;
        } else if (m.scientific && isExponentAt(s, i)) {
            out += c;
            const int e = md.exponent;
            // A negative exponent shows its sign under either form, a non-negative one shows a
            // plus only for "E+".
            if (e < 0)
                out += QLatin1Char('-');
            else if (s[i + 1] == QLatin1Char('+'))
                out += QLatin1Char('+');
            i += 2;
            while (i < s.size() && s[i] == QLatin1Char('0')) ++i;
            --i;
            out += QStringLiteral("%1").arg(std::abs(e), m.exponentDigits, 10, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

// ---- text to number ----

// Checks the runtime's number syntax and rewrites it in the C form: [-]digits[.digits][e[-]digits].
// Blanks around the number are allowed; thousands separators are not.
bool normaliseNumber(const QString& text, QChar decimalSeparator, std::string& out, long long& magnitude) {
    qsizetype b = 0, e = text.size();
    while (b < e && text[b] == QLatin1Char(' ')) ++b;
    while (e > b && text[e - 1] == QLatin1Char(' ')) --e;
    out.clear();
    qsizetype i = b;
    if (i < e && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        if (text[i] == QLatin1Char('-')) out.push_back('-');
        ++i;
    }
    int mantissaDigits = 0;
    int intSignificant = 0;  // integer digits after leading zeros
    int leadingFracZeros = 0;
    bool nonZeroSeen = false;
    // isDigit also accepts digits of other scripts; the limit of 128 keeps the cast to char to
    // ASCII.
    while (i < e && text[i].isDigit() && text[i].unicode() < 128) {
        const char ch = char(text[i].unicode());
        out.push_back(ch);
        if (ch != '0') nonZeroSeen = true;
        if (nonZeroSeen) ++intSignificant;
        ++mantissaDigits;
        ++i;
    }
    if (i < e && text[i] == decimalSeparator) {
        out.push_back('.');
        ++i;
        while (i < e && text[i].isDigit() && text[i].unicode() < 128) {
            const char ch = char(text[i].unicode());
            out.push_back(ch);
            if (!nonZeroSeen) {
                if (ch == '0')
                    ++leadingFracZeros;
                else
                    nonZeroSeen = true;
            }
            ++mantissaDigits;
            ++i;
        }
    }
    // Digits on one side of the separator are enough, so ",5" and "5," pass, but a lone separator
    // or sign does not.
    if (mantissaDigits == 0) return false;
    long long exponent = 0;
    if (i < e && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        out.push_back('e');
        ++i;
        if (i < e && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
            if (text[i] == QLatin1Char('-')) out.push_back('-');
            ++i;
        }
        // Read before any exponent digit is appended, while the last character is still either the
        // 'e' or its minus sign.
        const bool negExp = !out.empty() && out.back() == '-';
        int expDigits = 0;
        while (i < e && text[i].isDigit() && text[i].unicode() < 128) {
            out.push_back(char(text[i].unicode()));
            // Stops growing once it reaches 100000000, so a very long exponent cannot overflow;
            // its exact size no longer matters by then.
            if (exponent < 100000000) exponent = exponent * 10 + (text[i].unicode() - '0');
            ++expDigits;
            ++i;
        }
        if (expDigits == 0) return false;
        if (negExp) exponent = -exponent;
    }
    if (i != e) return false;
    // "123e5" gives 3 + 5 = 8, "0,001" gives -2 and "1e-400" gives -399.
    magnitude = (intSignificant > 0 ? intSignificant : -leadingFracZeros) + exponent;
    return true;
}

// The caller's value is written only on success. outOfRange separates a well-formed number that is
// too large from text that is not a number.
template <typename F>
bool parseFloat(const QString& text, F& value, const FormatSettings& fs, bool& outOfRange) {
    outOfRange = false;
    std::string s;
    long long magnitude = 0;
    if (!normaliseNumber(text, fs.decimalSeparator, s, magnitude)) return false;
    const char* first = s.data();
    const bool negative = !s.empty() && s[0] == '-';
    if (negative) ++first;
    F v = 0;
    auto res = std::from_chars(first, s.data() + s.size(), v, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        // from_chars reports the same error for both ends of the range; a positive magnitude means
        // too large.
        if (magnitude > 0) {
            outOfRange = true;
            return false;
        }
        v = 0;  // too small to represent: zero, as the runtime gives
    } else if (res.ec != std::errc() || res.ptr != s.data() + s.size()) {
        return false;
    }
    value = negative ? -v : v;
    return true;
}

[[noreturn]] void throwInvalidFloat(const QString& text, bool outOfRange) {
    if (outOfRange) throw ConvertError(QStringLiteral("'%1' está fora do intervalo de números permitido").arg(text));
    throw ConvertError(QStringLiteral("'%1' não é um número válido").arg(text));
}

}  // namespace

// Fifteen significant digits hide binary noise: 0.1 + 0.2 prints 0,3. The text therefore need not
// read back as the identical double.
QString floatToStr(double value, const FormatSettings& fs) {
    if (!std::isfinite(value)) return nonFinite(value);
    return generalForm(toDecimal(value, 15), 15, fs);
}

QString floatToStr(long double value, const FormatSettings& fs) {
    if (!std::isfinite(value)) return nonFinite(value);
    return generalForm(toDecimal(value, 18), 18, fs);
}

QString formatFloat(const QString& mask, double value, const FormatSettings& fs) {
    if (!std::isfinite(value)) return nonFinite(value);
    const QList<QString> sections = splitSections(mask);
    // An empty first section selects the general form, even when other sections have text.
    if (sections[0].isEmpty()) return floatToStr(value, fs);

    const bool negative = value < 0;
    int index = 0;
    // The negative section supplies its own marking, so no minus is added: -1234.5 under
    // "#,##0.00;(#,##0.00)" prints (1.234,50). If that section is empty or absent, the first one
    // is used with a minus in front.
    if (negative && sections.size() > 1 && !sections[1].isEmpty()) index = 1;

    Decimal d = toDecimalForMask(value);
    d.negative = false;
    MaskLayout layout = scanSection(sections[index]);
    if (!layout.scientific && d.exp > 18) return floatToStr(value, fs);  // no mask can hold it
    MaskDigits md = layoutDigits(d, layout);

    // Tested after rounding, so -0.004 under "0.00;(0.00)" leaves the negative section and prints
    // 0,00. The layout is scanned again because the section may have changed.
    if (md.zero) {
        // A value that rounds to zero prints as zero, without a sign, in the zero section if any.
        index = (sections.size() > 2 && !sections[2].isEmpty()) ? 2 : 0;
        layout = scanSection(sections[index]);
        md = layoutDigits(Decimal(), layout);
        return applySection(sections[index], layout, md, fs);
    }
    QString out = applySection(sections[index], layout, md, fs);
    if (negative && index == 0) out.prepend(QLatin1Char('-'));
    return out;
}

// False covers both malformed and too large input, and leaves value untouched.
bool tryStrToFloat(const QString& text, double& value, const FormatSettings& fs) {
    bool outOfRange = false;
    return parseFloat(text, value, fs, outOfRange);
}

bool tryStrToExtended(const QString& text, long double& value, const FormatSettings& fs) {
    bool outOfRange = false;
    return parseFloat(text, value, fs, outOfRange);
}

double strToFloat(const QString& text, const FormatSettings& fs) {
    double v = 0;
    bool outOfRange = false;
    if (!parseFloat(text, v, fs, outOfRange)) throwInvalidFloat(text, outOfRange);
    return v;
}

// Only text that is empty after trimming counts as zero; other invalid text still raises
// ConvertError.
double numberOrZero(const QString& text, const FormatSettings& fs) {
    const QString t = trim(text);
    return t.isEmpty() ? 0 : strToFloat(t, fs);
}

long double strToExtended(const QString& text, const FormatSettings& fs) {
    long double v = 0;
    bool outOfRange = false;
    if (!parseFloat(text, v, fs, outOfRange)) throwInvalidFloat(text, outOfRange);
    return v;
}

// Accepts blanks around the number, a sign, and hexadecimal after "$" or "0x". A prefix without
// digits fails, and value is written only on success.
bool tryStrToInt(const QString& text, qint64& value) {
    qsizetype b = 0, e = text.size();
    while (b < e && text[b] == QLatin1Char(' ')) ++b;
    while (e > b && text[e - 1] == QLatin1Char(' ')) --e;
    qsizetype i = b;
    bool negative = false;
    if (i < e && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < e && text[i] == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < e && text[i] == QLatin1Char('0') &&
               (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    if (i == e) return false;
    // The negative side reaches one further, to 2^63. Hexadecimal obeys the same limits, so
    // $FFFFFFFFFFFFFFFF is rejected rather than read as -1.
    const quint64 limit =
        negative ? quint64(std::numeric_limits<qint64>::max()) + 1 : quint64(std::numeric_limits<qint64>::max());
    quint64 acc = 0;
    for (; i < e; ++i) {
        const ushort c = text[i].unicode();
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        // Checks before multiplying, so acc never wraps: after 922337203685477580 a positive
        // number may still take a 7 but not an 8.
        if (acc > (limit - quint64(digit)) / quint64(base)) return false;
        acc = acc * quint64(base) + quint64(digit);
    }
    // Negates while unsigned, because the magnitude 2^63 has no positive qint64.
    value = negative ? qint64(0 - acc) : qint64(acc);
    return true;
}

qint64 strToInt(const QString& text) {
    qint64 v = 0;
    if (!tryStrToInt(text, v)) throw ConvertError(QStringLiteral("'%1' não é um número inteiro válido").arg(text));
    return v;
}

// The fallback also replaces whole numbers that do not fit in 64 bits.
qint64 strToIntDef(const QString& text, qint64 fallback) {
    qint64 v = 0;
    return tryStrToInt(text, v) ? v : fallback;
}

// Rounds half away from zero on the decimal digits, not the binary value: 1.005 to two decimals
// gives 1.01, although the stored double lies slightly below 1.005.
double roundTo(double value, int decimals) {
    if (!std::isfinite(value)) return value;
    Decimal d = toDecimalForMask(value);
    roundToDecimals(d, decimals);
    // Returns positive zero, so a small negative value loses its sign.
    if (d.isZero()) return 0.0;
    // Rebuilds the number as text, such as 0.101e1 for 1.01, so that from_chars yields the double
    // nearest to the rounded decimal.
    std::string s = "0." + d.digits + "e" + rt::integerText(d.exp);
    double r = 0;
    std::from_chars(s.data(), s.data() + s.size(), r);
    return d.negative ? -r : r;
}

qint64 roundHalfEven(double value) {
    // The bounds are 2^63 and -2^63, both exact as doubles; the lower one fits a qint64 and the
    // upper does not.
    if (!std::isfinite(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0)
        throw ConvertError(QStringLiteral("O valor %1 não cabe em um número inteiro").arg(floatToStr(value)));
    double r = std::floor(value);
    const double diff = value - r;
    // floor leaves a difference from 0 up to 1 for negative values too, and a tie moves up only
    // from an odd floor: 2.5 gives 2, 3.5 gives 4 and -2.5 goes from -3 to -2.
    if (diff > 0.5 || (diff == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
    if (r >= 9223372036854775808.0)
        throw ConvertError(QStringLiteral("O valor %1 não cabe em um número inteiro").arg(floatToStr(value)));
    return qint64(r);
}

}  // namespace rt
