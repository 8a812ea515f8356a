#pragma once
// Oracle's built-in functions for the embedded server, registered as SQLite functions, and the
// conversions they share with the engine (Oracle's text of a number, date masks, number masks).
#include "../../runtime/variant.h"

#include <QChar>
#include <QString>
#include <functional>

struct sqlite3;
struct sqlite3_context;
struct sqlite3_value;

namespace db::ora {

// What the functions need to know about the session they run in.
struct Session {
    QChar decimalChar = QLatin1Char('.');   // NLS_NUMERIC_CHARACTERS, first character
    QChar groupChar = QLatin1Char(',');     // NLS_NUMERIC_CHARACTERS, second character
    QString dateFormat = QStringLiteral("DD-MON-RR");  // NLS_DATE_FORMAT
    std::function<double()> sysdate;                     // server clock, days since 30/12/1899
    std::function<QString()> user;                       // session user, upper case
    std::function<qint64(const QString&)> nextval;       // "schema.seq"; throws rt::Error
    std::function<qint64(const QString&)> currval;
    std::function<rt::Variant(const QString&)> packageVariable;  // throws rt::Error when undeclared
};

// Registers every function on the connection (Oracle names in lower case plus the ora_* helpers).
void registerFunctions(sqlite3* db, Session* session);

// Values between SQLite and the runtime (empty text is Null, as in Oracle).
rt::Variant toVariant(sqlite3_value* v);
void setResult(sqlite3_context* ctx, const rt::Variant& v);

// --- shared conversions (throw rt::Error with an ORA- text) --------------------------------------
// Oracle's text of a number: whole numbers without decimals, ".5" for 0.5, the given decimal char.
QString numberText(double v, QChar decimalChar);
QString numberText(qint64 v);
// Rounds (or truncates) to `digits` decimal places as a decimal number would, half away from zero.
double roundDecimal(double v, int digits, bool truncate);

// Days since 30/12/1899 <-> calendar.
double encodeDate(int y, int m, int d);
void decodeDate(double v, int& y, int& m, int& d);
void decodeDateTime(double v, int& y, int& m, int& d, int& hh, int& mi, int& ss);
int daysInMonth(int y, int m);

QString formatDate(double v, const QString& mask);
// TO_DATE: a text read by an Oracle date mask; `now` gives the server date that supplies a missing year or
// month. The plant's implicit conversion of texts written into DATE columns reads the session's mask with
// rules of its own and does not call this; the workstation's short date format (rt::strToDate) is another
// mask language with other errors.
double parseDate(const QString& text, const QString& mask, const std::function<double()>& now);
bool isNumberMask(const QString& mask);
QString formatNumber(double v, const QString& mask, QChar decimalChar, QChar groupChar);
double parseNumber(const QString& text, QChar decimalChar);  // TO_NUMBER without a mask
double parseNumber(const QString& text, const QString& mask, QChar decimalChar, QChar groupChar);
// "NLS_NUMERIC_CHARACTERS=',.'" -> decimal and group characters; false when the text names none.
bool parseNlsNumericCharacters(const QString& nls, QChar& decimalChar, QChar& groupChar);

}  // namespace db::ora
