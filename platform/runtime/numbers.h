#pragma once
// Numbers to text and back, with the runtime's rules.
#include "formatsettings.h"

#include <QString>

namespace rt {

// Shortest general form: 15 significant digits, no trailing zeros, no thousands separators,
// exponent form only for very large or small values (12500 -> "12500", 12.5 -> "12,5").
QString floatToStr(double value, const FormatSettings& fs = formatSettings());
// The same for Extended values (18 significant digits).
QString floatToStr(long double value, const FormatSettings& fs = formatSettings());

// Number masks: "0" digit, "#" optional digit, "." decimal point, "," thousands separator (anywhere before
// the decimal point), "E+"/"E-" exponent, quoted literals; up to three sections separated by ";"
// (positive; negative; zero). Wider values print all their digits.
QString formatFloat(const QString& mask, double value, const FormatSettings& fs = formatSettings());

// Text to number: surrounding blanks allowed, the decimal separator of the settings, optional sign and
// exponent; anything else raises ConvertError with a message in the system's words.
double strToFloat(const QString& text, const FormatSettings& fs = formatSettings());
long double strToExtended(const QString& text, const FormatSettings& fs = formatSettings());
bool tryStrToFloat(const QString& text, double& value, const FormatSettings& fs = formatSettings());
qint64 strToInt(const QString& text);                  // throws ConvertError
bool tryStrToInt(const QString& text, qint64& value);
qint64 strToIntDef(const QString& text, qint64 fallback);
bool tryStrToExtended(const QString& text, long double& value, const FormatSettings& fs = formatSettings());
// A number typed or read where nothing means none: blank text (characters of code 32 or less only) is 0,
// any other text as strToFloat, so a text that is no number still raises ConvertError (quoting the text
// without its surrounding blanks).
double numberOrZero(const QString& text, const FormatSettings& fs = formatSettings());

// Rounding with the runtime's rules.
// Half away from zero at the given number of decimals, on the value's 15-significant-digit decimal
// form (so 2.675 -> 2.68 and -1.0005 -> -1.001, as the operator reads the numbers).
double roundTo(double value, int decimals);
// To the nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4); ConvertError when the
// value is not finite or does not fit in 64 bits.
qint64 roundHalfEven(double value);

}  // namespace rt
