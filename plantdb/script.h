#pragma once
// Splitting of SQL scripts for the command-line tool and for set-up scripts.
#include <QStringList>

namespace plantdb {

// Splits a script into statements. A line holding only "/" (or ";" outside a block) ends the
// statement before it; outside PL/SQL blocks a line ending in ";" ends its statement too (the ";" is
// dropped). A block (a statement starting with BEGIN or DECLARE) ends at the line whose ";" closes its
// outermost BEGIN ... END, at a "/" line, or at the end of the text, and keeps its own ";".
// Lines starting with "--" between statements are skipped.
QStringList splitScript(const QString& script);

}  // namespace plantdb
