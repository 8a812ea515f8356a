#pragma once
// Internals of the server contract shared by the schema, the demo data and the tests.
#include <database/sqlite/sqliteengine.h>

namespace plantdb {

// The server's implicit conversions of a text written into a NUMBER or DATE column, with the session's
// NLS settings; other values pass unchanged. Raise "ORA-01722: invalid number" and the ORA-018xx date
// errors.
rt::Variant textToNumber(db::SqliteEngine& e, const rt::Variant& v);
rt::Variant textToNumber(const QString& nlsNumericCharacters, const rt::Variant& v);
// The same idea as the dialect's TO_DATE with the session's mask (db::ora::parseDate), read by rules of its
// own; the two stay apart because merging them would change which texts a DATE column takes. This one takes
// a time of day after a date-only mask (the module's short date-time texts), wants one punctuation mark
// where the mask has one, and takes a year the mask lacks from this machine, RR years in 1950-2049; TO_DATE
// skips a run of punctuation and blanks and takes the year and the RR window from the server clock. The
// workstation's own dates (rt::strToDate) are another mask language.
rt::Variant textToDate(db::SqliteEngine& e, const rt::Variant& v);
rt::Variant textToDate(const QString& nlsDateFormat, const rt::Variant& v);

// Registers the contract on one engine (the server extension does this for every engine it opens).
void registerContractOn(db::SqliteEngine& engine);

}  // namespace plantdb
