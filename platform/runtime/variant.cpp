/*
 * Converts a tagged value to the other types, writes it as text and compares two values. Each
 * conversion switches on type_ and reads just the field that type fills; Date shares f_ with
 * Float, as a number of days. Texts go through the parsers of numbers.h and strToDateTime, and
 * fractions become integers through roundHalfEven. Null gives empty text or bytes, while the
 * number, date and Boolean conversions end in cannotConvert for it. No method here changes the
 * value.
 */
#include "variant.h"

#include "numbers.h"

#include <cmath>

namespace rt {

namespace {

QString typeName(VarType t) {
    switch (t) {
        case VarType::Null: return QStringLiteral("nulo");
        case VarType::Int: return QStringLiteral("inteiro");
        case VarType::Float: return QStringLiteral("número");
        case VarType::Date: return QStringLiteral("data");
        case VarType::Text: return QStringLiteral("texto");
        case VarType::Bool: return QStringLiteral("lógico");
        case VarType::Bytes: return QStringLiteral("binário");
    }
    return QString();
}

// Being noreturn, it lets a conversion end in its default branch without a return value. Null
// asked for an integer gives "... do tipo nulo em inteiro".
[[noreturn]] void cannotConvert(VarType from, const char* to) {
    throw ConvertError(QStringLiteral("Não é possível converter um valor do tipo %1 em %2")
                           .arg(typeName(from), QString::fromUtf8(to)));
}

}  // namespace

qint64 Variant::toInt() const {
    switch (type_) {
        case VarType::Int: return i_;
        case VarType::Float:
        case VarType::Date: return roundHalfEven(f_);
        case VarType::Bool: return b_ ? 1 : 0;
        case VarType::Text: {
            qint64 v = 0;
            // The integer parser goes first so that a long whole number keeps digits a double
            // would lose. Only a text it refuses is read as a fraction and rounded: with a comma
            // as separator, "2,5" gives 2 and "3,5" gives 4.
            if (tryStrToInt(s_, v)) return v;
            double f = 0;
            if (tryStrToFloat(s_, f)) return roundHalfEven(f);
            throw ConvertError(QStringLiteral("'%1' não é um número inteiro válido").arg(s_));
        }
        default: cannotConvert(type_, "inteiro");
    }
}

double Variant::toFloat() const {
    switch (type_) {
        case VarType::Int: return double(i_);
        case VarType::Float:
        case VarType::Date: return f_;
        case VarType::Bool: return b_ ? 1.0 : 0.0;
        case VarType::Text: return strToFloat(s_);
        default: cannotConvert(type_, "número");
    }
}

long double Variant::toExtended() const {
    switch (type_) {
        case VarType::Text: return strToExtended(s_);
        case VarType::Int: return static_cast<long double>(i_);
        // The remaining types hold no more precision than a double, so toFloat serves them and
        // also raises the error for Null and Bytes.
        default: return static_cast<long double>(toFloat());
    }
}

DateTime Variant::toDateTime() const {
    switch (type_) {
        case VarType::Int: return double(i_);
        case VarType::Float:
        case VarType::Date: return f_;
        case VarType::Text: return strToDateTime(s_);
        default: cannotConvert(type_, "data");
    }
}

bool Variant::toBool() const {
    switch (type_) {
        case VarType::Bool: return b_;
        case VarType::Int: return i_ != 0;
        case VarType::Float:
        case VarType::Date: return f_ != 0;
        case VarType::Text: {
            const QString t = s_.trimmed();
            if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
            if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
            double f = 0;
            // A text that is neither word counts by its number: "0" is false, "2" is true.
            if (tryStrToFloat(s_, f)) return f != 0;
            throw ConvertError(QStringLiteral("'%1' não é um valor lógico válido").arg(s_));
        }
        default: cannotConvert(type_, "lógico");
    }
}

QByteArray Variant::toBytes() const {
    switch (type_) {
        case VarType::Bytes: return bytes_;
        case VarType::Null: return QByteArray();
        // Numbers, dates and Booleans become the bytes of their text form, so Int 5 gives the
        // single byte "5".
        default: return toString().toUtf8();
    }
}

QString Variant::toString() const {
    switch (type_) {
        case VarType::Null: return QString();
        case VarType::Int: return QString::number(i_);
        case VarType::Float: return floatToStr(f_);
        case VarType::Date: return dateTimeToStr(f_);
        case VarType::Text: return s_;
        case VarType::Bool: return b_ ? QStringLiteral("True") : QStringLiteral("False");
        case VarType::Bytes: return QString::fromUtf8(bytes_);
    }
    return QString();
}

QString Variant::debugString() const {
    switch (type_) {
        case VarType::Null: return QStringLiteral("Null");
        case VarType::Int: return QString::number(i_);
        case VarType::Float: return QString::number(f_, 'g', QLocale::FloatingPointShortest);
        case VarType::Date: {
            if (!std::isfinite(f_)) return QStringLiteral("date(%1)").arg(f_);
            try {
                // Default-constructed settings, not the current formatSettings(), keep this output
                // independent of the settings in force.
                return QStringLiteral("date(%1)").arg(
                    formatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz"), f_, FormatSettings()));
            } catch (const ConvertError&) {
                // A finite date that cannot be formatted is shown as its raw number; 17
                // significant digits are enough to identify the double exactly.
                return QStringLiteral("date(%1)").arg(f_, 0, 'g', 17);
            }
        }
        case VarType::Text: return QLatin1Char('\'') + s_ + QLatin1Char('\'');
        case VarType::Bool: return b_ ? QStringLiteral("true") : QStringLiteral("false");
        case VarType::Bytes: return QStringLiteral("bytes(%1)").arg(bytes_.size());
    }
    return QString();
}

bool Variant::operator==(const Variant& o) const {
    if (isNumeric() && o.isNumeric()) {
        if (type_ == VarType::Int && o.type_ == VarType::Int) return i_ == o.i_;
        if (type_ == VarType::Float && o.type_ == VarType::Float) return f_ == o.f_;
        // Int against Float: exact, also beyond the 53 bits a double holds without loss.
        const qint64 i = type_ == VarType::Int ? i_ : o.i_;
        const double f = type_ == VarType::Float ? f_ : o.f_;
        // The cast below is defined only inside the 64-bit range: -2^63 fits, 2^63 does not, hence
        // < on one side and >= on the other. NaN fails the trunc test and the infinities fail the
        // range test. Comparing as integers keeps 9007199254740993 different from
        // 9007199254740992.0, which a conversion to double would make equal.
        if (f != std::trunc(f) || f < -9223372036854775808.0 || f >= 9223372036854775808.0) return false;
        return qint64(f) == i;
    }
    // Outside the Int and Float pair the types must match: a Date never equals a Float with the
    // same days, nor Bool true the Int 1.
    if (type_ != o.type_) return false;
    switch (type_) {
        case VarType::Null: return true;
        case VarType::Date: return f_ == o.f_;
        case VarType::Text: return s_ == o.s_;
        case VarType::Bool: return b_ == o.b_;
        case VarType::Bytes: return bytes_ == o.bytes_;
        default: return false;
    }
}

// Null has to be tested first, because toFloat raises ConvertError for it.
double floatOrZero(const Variant& v) { return v.isNull() ? 0 : v.toFloat(); }

}  // namespace rt
