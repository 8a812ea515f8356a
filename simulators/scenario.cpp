/*
 * Turns scenario text into BoxEntry values and builds from an entry the string the reader
 * delivers. parseScenario cuts the text into lines, drops comments and hands each remaining line
 * to parseBoxLine, which checks four fields by position and then optional items in any order.
 * Faults travel back as message strings, so one bad line does not stop the lines after it.
 * readerText relies on the zero padding done during parsing and adds none to the product code or
 * pre-label itself.
 */
#include "scenario.h"

#include "framing.h"

#include <QRegularExpression>

namespace sim {

namespace {

bool digitsOnly(const QString& s)
{
    // Compares with ASCII 0 to 9 because QChar::isDigit also accepts digits of other scripts. A
    // sign is refused too, so toInt on the pieces cannot give a negative number.
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    // An empty string passes the loop untouched and has to be refused here.
    return !s.isEmpty();
}

}  // namespace

bool parseBoxLine(const QString& line, BoxEntry& box, QString* error)
{
    auto fail = [&](const QString& m) {
        if (error)
            *error = m;
        return false;
    };
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList t = line.split(blanks, Qt::SkipEmptyParts);
    if (t.size() < 4)
        return fail(QStringLiteral("expected: product pre-label pieces weight [stable|unstable] [pause] [temp=X] [line=X] [reader=TEXT]"));

    // The length limit matters because rightJustified pads but does not cut: a tenth digit would
    // shift every later field of the reader string.
    if (!digitsOnly(t[0]) || t[0].size() > 9)
        return fail(QStringLiteral("product code \"%1\" must be 1 to 9 digits").arg(t[0]));
    if (!digitsOnly(t[1]) || t[1].size() > 10)
        return fail(QStringLiteral("pre-label \"%1\" must be 1 to 10 digits").arg(t[1]));
    if (!digitsOnly(t[2]) || t[2].size() > 2)
        return fail(QStringLiteral("pieces \"%1\" must be 0 to 99").arg(t[2]));
    static const QRegularExpression hasUnit(QStringLiteral("(kg|g)\\s*$"), QRegularExpression::CaseInsensitiveOption);
    if (!hasUnit.match(t[3]).hasMatch())
        return fail(QStringLiteral("weight \"%1\" needs its unit: grams (12500g) or kilograms (12.5kg, 12,5kg)").arg(t[3]));
    // Filled as a local copy, so the caller's box stays unchanged when a later item fails.
    BoxEntry b;
    b.produto = t[0].rightJustified(9, QLatin1Char('0'));
    b.preEtiqueta = t[1].rightJustified(10, QLatin1Char('0'));
    b.pecas = t[2].toInt();
    QString why;
    if (!parseWeight(t[3], b.pesoKg, &why))
        return fail(why);

    bool stabilitySeen = false;
    bool pauseSeen = false;
    for (int i = 4; i < t.size(); ++i) {
        const QString& tok = t[i];
        const QString low = tok.toLower();
        if (low == QLatin1String("stable") || low == QLatin1String("unstable")) {
            if (stabilitySeen)
                return fail(QStringLiteral("stability given twice"));
            stabilitySeen = true;
            b.estavel = low == QLatin1String("stable");
        } else if (low.startsWith(QLatin1String("temp=")) || low.startsWith(QLatin1String("line="))) {
            // Both prefixes are five characters long. The value comes from tok, not low, so its
            // case is kept.
            const QString v = tok.mid(5);
            if (v.size() != 1)
                return fail(QStringLiteral("\"%1\": one character expected").arg(tok));
            (low.startsWith(QLatin1String("temp=")) ? b.temperatura : b.tipoLinha) = v.at(0);
        } else if (low.startsWith(QLatin1String("reader="))) {
            b.textoLeitor = tok.mid(7);
            if (b.textoLeitor.isEmpty())
                return fail(QStringLiteral("reader= needs a text"));
        } else if (tok.at(0).isDigit()) {
            if (pauseSeen)
                return fail(QStringLiteral("pause given twice"));
            pauseSeen = true;
            if (!parseDuration(tok, b.intervaloMs, &why))
                return fail(why);
        } else {
            return fail(QStringLiteral("unknown item \"%1\" (stable, unstable, a pause such as 2s, temp=X, line=X, reader=TEXT)").arg(tok));
        }
    }
    box = b;
    return true;
}

bool parseScenario(const QString& text, QVector<BoxEntry>& boxes, QStringList& errors)
{
    boxes.clear();
    errors.clear();
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        // The cut applies anywhere, even inside an item: "reader=A#B" leaves "reader=A".
        const qsizetype hash = line.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            line.truncate(hash);
        if (line.trimmed().isEmpty())
            continue;
        BoxEntry box;
        QString why;
        if (parseBoxLine(line, box, &why)) {
            // Skipped lines count too, so the number matches the text as an editor shows it.
            box.line = i + 1;
            boxes.append(box);
        } else {
            errors.append(QStringLiteral("line %1: %2").arg(i + 1).arg(why));
        }
    }
    if (errors.isEmpty() && boxes.isEmpty())
        errors.append(QStringLiteral("the scenario has no boxes"));
    return errors.isEmpty();
}

QString readerText(const BoxEntry& box)
{
    if (!box.textoLeitor.isEmpty())
        return box.textoLeitor;
    // Product 123, pre-label 45 and 7 pieces with default characters give "000000123" "0000000045"
    // "00" "%07%", 25 in all.
    return box.produto + box.preEtiqueta + box.temperatura + box.tipoLinha + QLatin1Char('%')
        + QStringLiteral("%1").arg(box.pecas, 2, 10, QLatin1Char('0')) + QLatin1Char('%');
}

}  // namespace sim
