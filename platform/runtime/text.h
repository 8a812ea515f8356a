#pragma once
// Text helpers with the runtime's rules (1-based positions where the callers' arithmetic is 1-based).
#include <QString>

namespace rt {

QString trim(const QString& s);        // removes every leading and trailing character of code 32 or less
QString trimLeft(const QString& s);
QString trimRight(const QString& s);
QString upperCase(const QString& s);   // accented letters included
QString lowerCase(const QString& s);
QString copy(const QString& s, int index1, int count);  // 1-based; out of range gives what is there
int pos(const QString& sub, const QString& s);          // 1-based, 0 when absent
bool sameText(const QString& a, const QString& b);      // letter case ignored
QString digitsOf(const QString& s);    // the characters "0" to "9" of the text, in order

}  // namespace rt
