/*
 * Cuts a script into statements in one pass over its lines. Lines gather in a buffer until one of
 * them ends the statement. The first line kept decides whether what follows is read as a block or
 * as plain SQL, and in a block a running BEGIN/END count finds the end. Joining, trimming and
 * resetting happen in one place, which each way of ending a statement goes through.
 */
#include "script.h"

#include <QRegularExpression>

namespace plantdb {

namespace {

// BEGIN minus END (not END IF / END LOOP / END CASE) in a line, literals and comments left out.
int blockDepthChange(const QString& line)
{
    // Removed before the keywords are counted: in x := 'BEGIN'; the word is data and must not move
    // the depth.
    static const QRegularExpression literals(QStringLiteral("'(?:[^']|'')*'|\"[^\"]*\"|--.*$|/\\*.*?\\*/"));
    static const QRegularExpression begin(QStringLiteral("\\bBEGIN\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression end(QStringLiteral("\\bEND\\b(?!\\s+(IF|LOOP|CASE)\\b)"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QString code = QString(line).remove(literals);
    int d = 0;
    for (auto it = begin.globalMatch(code); it.hasNext(); it.next())
        ++d;
    for (auto it = end.globalMatch(code); it.hasNext(); it.next())
        --d;
    return d;
}

}  // namespace

QStringList splitScript(const QString& script)
{
    QStringList statements;
    QStringList current;
    bool block = false;
    // Stays false through a DECLARE section: depth is 0 there too, and the ";" of a declaration
    // must not end the block.
    bool blockOpened = false;
    int depth = 0;
    static const QRegularExpression blockStart(QStringLiteral("^\\s*(BEGIN|DECLARE)\\b"),
                                               QRegularExpression::CaseInsensitiveOption);
    auto finish = [&] {
        const QString s = current.join(QLatin1Char('\n')).trimmed();
        if (!s.isEmpty())
            statements << s;
        current.clear();
        block = blockOpened = false;
        depth = 0;
    };
    const QStringList lines = QString(script).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QString t = line.trimmed();
        if (t == QLatin1String("/") || (t == QLatin1String(";") && !block)) {
            finish();
            continue;
        }
        // The buffer is empty only between statements, so comments and blank lines inside one are
        // kept.
        if (current.isEmpty()) {
            if (t.isEmpty() || t.startsWith(QLatin1String("--")))
                continue;
            block = blockStart.match(t).hasMatch();
        }
        if (block) {
            const int change = blockDepthChange(line);
            if (change > 0)
                blockOpened = true;
            depth += change;
            current << line;
            // The block's own END; closes it.
            if (blockOpened && depth <= 0 && t.endsWith(QLatin1Char(';')))
                finish();
            continue;
        }
        if (t.endsWith(QLatin1Char(';'))) {
            QString l = line;
            // Cuts at the last ";" only: "a; b;" becomes "a; b".
            l.truncate(l.lastIndexOf(QLatin1Char(';')));
            current << l;
            finish();
            continue;
        }
        current << line;
    }
    finish();
    return statements;
}

}  // namespace plantdb
