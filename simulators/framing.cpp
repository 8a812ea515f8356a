/*
 * Converts between what people type and what the simulated devices send. Start and stop texts pass
 * through unescape(), and printable() turns bytes back into readable text for messages. A
 * ScaleFormat must pass validateFormat() before scaleBody() uses it, because the positions become
 * string indexes there without another check; scaleString() then adds the start and stop bytes.
 * The functions share no changing state, and those that can fail return false and fill the error
 * text if the caller gave a place for it.
 */
#include "framing.h"

#include <QRegularExpression>

#include <cmath>

namespace sim {

bool unescape(const QString& text, QByteArray& out, QString* error)
{
    // Cleared even when the text turns out bad; after a failure it holds the bytes decoded up to
    // the fault.
    out.clear();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() > 0xFF) {
            if (error)
                *error = QStringLiteral("character '%1' cannot be sent on a serial line; use \\xHH").arg(c);
            return false;
        }
        if (c != QLatin1Char('\\')) {
            out.append(char(c.unicode()));
            continue;
        }
        if (i + 1 >= text.size()) {
            if (error)
                *error = QStringLiteral("'\\' at the end of \"%1\"").arg(text);
            return false;
        }
        const QChar e = text.at(++i);
        switch (e.unicode()) {
        case 'r': out.append('\r'); break;
        case 'n': out.append('\n'); break;
        case 't': out.append('\t'); break;
        case '0': out.append('\0'); break;
        case '\\': out.append('\\'); break;
        case 'x': {
            QString hex;
            // Stops after two digits or at the first character that is not one: "\x024" gives the
            // byte 0x02 and then "4", "\x7z" gives 0x07 and then "z".
            while (hex.size() < 2 && i + 1 < text.size() && QStringLiteral("0123456789abcdefABCDEF").contains(text.at(i + 1)))
                hex += text.at(++i);
            if (hex.isEmpty()) {
                if (error)
                    *error = QStringLiteral("\\x without hex digits in \"%1\"").arg(text);
                return false;
            }
            out.append(char(hex.toInt(nullptr, 16)));
            break;
        }
        default:
            if (error)
                *error = QStringLiteral("unknown escape \\%1 in \"%2\" (known: \\r \\n \\t \\0 \\\\ \\xHH)").arg(e).arg(text);
            return false;
        }
    }
    return true;
}

// The result fed to unescape() gives the same bytes again. For that the backslash is doubled and
// hex always has two digits, so that a digit following it is not swallowed.
QString printable(const QByteArray& bytes)
{
    QString s;
    for (char ch : bytes) {
        // Where char is signed, a byte such as 0xE9 would be negative and print as a wrong number.
        const auto b = static_cast<unsigned char>(ch);
        if (b == '\r')
            s += QStringLiteral("\\r");
        else if (b == '\n')
            s += QStringLiteral("\\n");
        else if (b == '\\')
            s += QStringLiteral("\\\\");
        else if (b >= 32 && b < 127)
            s += QLatin1Char(char(b));
        else
            s += QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0'));
    }
    return s;
}

bool validateFormat(const ScaleFormat& f, QString* error)
{
    auto fail = [&](const QString& m) {
        if (error)
            *error = m;
        return false;
    };
    if (f.weightPos < 1)
        return fail(QStringLiteral("the weight position starts at 1"));
    if (f.weightLen < 1 || f.weightLen > 30)
        return fail(QStringLiteral("the weight field must have 1 to 30 characters"));
    if (f.decimals < 0 || f.decimals > 9)
        return fail(QStringLiteral("decimals must be 0 to 9"));
    // The decimal point takes one place of the field, and at least one digit must stand before it:
    // with 3 decimals, length 5 passes (4 digits) and length 4 is refused (3 digits).
    const int digits = f.weightLen - (f.decimalPoint.isNull() ? 0 : 1);
    if (digits < 1 || (!f.decimalPoint.isNull() && digits <= f.decimals))
        return fail(QStringLiteral("a weight field of %1 characters cannot hold %2 decimals and the decimal point")
                        .arg(f.weightLen).arg(f.decimals));
    if (f.stabPos < 0)
        return fail(QStringLiteral("the stability position is 0 (none) or a position from 1"));
    // With the weight at 3 and length 6 the field covers 3 to 8, so 8 is refused and 9 is allowed.
    // 0 passes, since the weight position is at least 1.
    if (f.stabPos >= f.weightPos && f.stabPos < f.weightPos + f.weightLen)
        return fail(QStringLiteral("the stability character falls inside the weight field"));
    // Each character must become exactly one byte when scaleString() converts the body.
    for (QChar c : f.body)
        if (c.unicode() > 0xFF)
            return fail(QStringLiteral("the string template holds a character that is not Latin-1"));
    return true;
}

// With the default format 12.345 kg gives "S 012345 kg", and -1.5 kg gives "S -01500 kg" because
// the sign takes a digit's place.
QString scaleBody(const ScaleFormat& f, double kg, bool stable)
{
    QString body = f.body;
    // A template shorter than the fields is padded with spaces, so that both can be written by
    // position.
    const int needed = std::max(f.weightPos + f.weightLen - 1, f.stabPos);
    if (body.size() < needed)
        body = body.leftJustified(needed, QLatin1Char(' '));

    const bool negative = kg < 0;
    const int digits = f.weightLen - (f.decimalPoint.isNull() ? 0 : 1) - (negative ? 1 : 0);
    const double scaled = std::fabs(kg) * std::pow(10.0, f.decimals);
    QString number;
    // The 0.5 allows for rounding: with 6 digits and 3 decimals, 999.9996 kg scales to 999999.6,
    // which would round to seven digits, so it shows nines.
    if (digits > 0 && scaled < std::pow(10.0, digits) - 0.5)
        number = QStringLiteral("%1").arg(qint64(std::llround(scaled)), digits, 10, QLatin1Char('0'));
    else
        number = QString(std::max(digits, 0), QLatin1Char('9'));  // does not fit: full scale
    // Counted from the right: "012345" with 3 decimals becomes "012.345". A negative weight may
    // leave no digit before the point, as in "-.012" for a field of 5.
    if (!f.decimalPoint.isNull())
        number.insert(number.size() - f.decimals, f.decimalPoint);
    if (negative)
        number.prepend(QLatin1Char('-'));
    body.replace(f.weightPos - 1, f.weightLen, number.right(f.weightLen));
    if (f.stabPos > 0)
        body[f.stabPos - 1] = stable ? f.stableChar : f.unstableChar;
    return body;
}

QByteArray scaleString(const ScaleFormat& f, double kg, bool stable)
{
    return f.start + scaleBody(f, kg, stable).toLatin1() + f.stop;
}

bool parseWeight(const QString& text, double& kg, QString* error, bool bareIsGrams)
{
    static const QRegularExpression re(QStringLiteral("^\\s*([-+]?\\d+(?:[.,]\\d+)?)\\s*(kg|g)?\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(text);
    if (!m.hasMatch()) {
        if (error)
            *error = QStringLiteral("\"%1\" is not a weight (examples: 12.5kg, 12,5kg, 12500g)").arg(text);
        return false;
    }
    QString number = m.captured(1);
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    const double value = number.toDouble();
    const QString unit = m.captured(2).toLower();
    // The unit decides when there is one; bareIsGrams matters only for a bare number. "12500g"
    // gives 12.5, and so does "12500" with bareIsGrams.
    const bool grams = unit == QLatin1String("g") || (unit.isEmpty() && bareIsGrams);
    kg = grams ? value / 1000.0 : value;
    return true;
}

bool parseDuration(const QString& text, int& ms, QString* error)
{
    // No sign is accepted, so a duration is never negative.
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d+(?:[.,]\\d+)?)\\s*(ms|s)?\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(text);
    if (!m.hasMatch()) {
        if (error)
            *error = QStringLiteral("\"%1\" is not a duration (examples: 1500ms, 2s, 2.5s)").arg(text);
        return false;
    }
    QString number = m.captured(1);
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    const double value = number.toDouble();
    const bool seconds = m.captured(2).compare(QLatin1String("s"), Qt::CaseInsensitive) == 0;
    const double total = seconds ? value * 1000.0 : value;
    // Checked while still a double, so that a huge number cannot overflow the int. A day is
    // 86400000 ms and is itself allowed.
    if (total > 24.0 * 3600 * 1000) {
        if (error)
            *error = QStringLiteral("\"%1\" is longer than a day").arg(text);
        return false;
    }
    ms = int(std::lround(total));
    return true;
}

}  // namespace sim
