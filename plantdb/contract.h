#pragma once
// Internals of the server contract shared by the schema, the demo data and the tests.
#include <database/sqlite/sqliteengine.h>

namespace plantdb {

// The server's implicit conversions of a text written into a NUMBER or DATE column, with the session's
// NLS settings; other values pass unchanged. Raise "ORA-01722: invalid number" and the ORA-018xx date
// errors.
rt::Variant textToNumber(db::SqliteEngine& e, const rt::Variant& v);
rt::Variant textToDate(db::SqliteEngine& e, const rt::Variant& v);

// Registers the contract on one engine (the server extension does this for every engine it opens).
void registerContractOn(db::SqliteEngine& engine);

}  // namespace plantdb
