/*
 * Trims, cuts, searches and compares QString values without changing the arguments, turning the
 * 1-based positions of its callers into Qt's 0-based ones and taking every character of code 32 or
 * less as blank.
 */
#include "text.h"

namespace rt {

namespace {
inline bool isBlank(QChar c) { return c.unicode() <= 32; }
}  // namespace

QString trim(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    // An all-blank text leaves b equal to e and gives an empty text; one with nothing to trim is
    // returned as it is.
    return (b == 0 && e == s.size()) ? s : s.mid(b, e - b);
}

QString trimLeft(const QString& s) {
    qsizetype b = 0;
    while (b < s.size() && isBlank(s[b])) ++b;
    return b == 0 ? s : s.mid(b);
}

QString trimRight(const QString& s) {
    qsizetype e = s.size();
    while (e > 0 && isBlank(s[e - 1])) --e;
    return e == s.size() ? s : s.left(e);
}

// Character by character, so that positions computed on the original text stay valid
// (no "ß" -> "SS" expansion as a full Unicode case mapping would do).
QString upperCase(const QString& s) {
    QString r(s);
    for (QChar& c : r) c = c.toUpper();
    return r;
}

QString lowerCase(const QString& s) {
    QString r(s);
    for (QChar& c : r) c = c.toLower();
    return r;
}

QString copy(const QString& s, int index1, int count) {
    // An index below 1 moves to 1 without shortening count: copy("abc", -1, 2) gives "ab".
    if (index1 < 1) index1 = 1;
    if (count <= 0 || index1 > s.size()) return QString();
    return s.mid(index1 - 1, count);
}

int pos(const QString& sub, const QString& s) {
    // indexOf would find an empty text at 0, reported as 1; here it counts as absent.
    if (sub.isEmpty()) return 0;
    return int(s.indexOf(sub)) + 1;
}

bool sameText(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString digitsOf(const QString& s) {
    QString r;
    for (QChar c : s)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) r += c;
    return r;
}

}  // namespace rt
