#pragma once
// Plain-text tables of result sets for the command-line tool.
#include <database/types.h>

#include <QString>
#include <QTextStream>

namespace plantdb::tool {

// Prints the columns and rows as an aligned table; values wider than maxWidth are cut with "…" (0 = no
// limit). Line breaks inside values are shown as "↵".
void printTable(QTextStream& out, const db::ResultSet& rs, int maxWidth = 0);

// A value as the tool shows it (numbers with the plant's decimal comma, dates dd/mm/yyyy [hh:nn:ss]).
QString displayValue(const rt::Variant& v);

}  // namespace plantdb::tool
