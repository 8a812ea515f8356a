/*
 * Lays out a result set as text in two passes. The first turns each value into a single-line
 * string, cuts it and records the widest string of each column; the second pads the stored strings
 * to those widths and writes them. Nothing is written until all rows are converted, so the whole
 * table is held in memory.
 */
#include "tableprinter.h"

#include <QStringList>
#include <algorithm>

namespace plantdb::tool {

QString displayValue(const rt::Variant& v)
{
    if (v.type() == rt::VarType::Bytes)
        return QStringLiteral("<%1 bytes>").arg(v.toBytes().size());
    QString s = v.toString();
    // "\r\n" goes first; otherwise it would show as two arrows.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("↵")).replace(QLatin1Char('\n'), QStringLiteral("↵"))
        .replace(QLatin1Char('\r'), QStringLiteral("↵"));
    return s;
}

void printTable(QTextStream& out, const db::ResultSet& rs, int maxWidth)
{
    const int n = rs.columns.size();
    auto cut = [&](QString s) {
        // The mark counts towards the limit: with maxWidth 5, "abcdefg" becomes "abcd…".
        if (maxWidth > 0 && s.size() > maxWidth)
            s = s.left(maxWidth - 1) + QStringLiteral("…");
        return s;
    };
    QVector<int> width(n);
    QVector<bool> right(n);
    QVector<QStringList> cells;
    for (int c = 0; c < n; ++c) {
        width[c] = cut(rs.columns[c].name).size();
        right[c] = rs.columns[c].type == db::FieldType::Float || rs.columns[c].type == db::FieldType::Integer;
    }
    for (const auto& row : rs.rows) {
        QStringList line;
        for (int c = 0; c < n; ++c) {
            // A row shorter than the column list is filled with empty cells, since printLine
            // indexes all n.
            const QString s = cut(c < row.size() ? displayValue(row[c]) : QString());
            width[c] = std::max<int>(width[c], s.size());
            line << s;
        }
        cells << line;
    }
    auto printLine = [&](const QStringList& line) {
        QStringList parts;
        for (int c = 0; c < n; ++c)
            parts << (right[c] ? line[c].rightJustified(width[c]) : line[c].leftJustified(width[c]));
        QString text = parts.join(QStringLiteral(" | "));
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        out << text << '\n';
    };
    QStringList header;
    QStringList rule;
    for (int c = 0; c < n; ++c) {
        header << cut(rs.columns[c].name);
        rule << QString(width[c], QLatin1Char('-'));
    }
    printLine(header);
    // "-+-" is as wide as " | ", which puts each "+" under a bar.
    out << rule.join(QStringLiteral("-+-")) << '\n';
    for (const auto& line : cells)
        printLine(line);
    out << "(" << rs.rows.size() << (rs.rows.size() == 1 ? " linha)" : " linhas)") << '\n';
}

}  // namespace plantdb::tool
