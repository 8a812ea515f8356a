/*
 * Turns the rows of an event table into plain text: an aligned listing and a short summary.
 * snapshotOf() copies the model's displayed cells into a GridSnapshot, and the later steps work
 * from that copy without the model. summarize() classifies each row by its message and box number
 * into a RunSummary, which formatSummary() prints, while formatEvents() prints the snapshot
 * itself. Classification rests on the message and column constants, so they must match the model's
 * texts.
 */
#include "runreport.h"

#include <QAbstractItemModel>
#include <QRegularExpression>

#include <algorithm>

namespace host {

namespace {

const QString kLoteGerado = QStringLiteral("Gerado Lote Entrada");
const QString kColunaMensagem = QStringLiteral("Mensagem");
const QString kColunaNumero = QStringLiteral("Número");
const QString kEtiquetaNaoImpressa = QStringLiteral("ERROR_9992");
const QString kReimpressao = QStringLiteral("Etiqueta reimpressa");

// Keeps a cell on one output line; a CR LF pair leaves two spaces. The trimming also matters to
// summarize(), which compares one message for exact equality.
QString oneLine(QString s) {
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s.trimmed();
}

}  // namespace

GridSnapshot snapshotOf(const QAbstractItemModel& model) {
    GridSnapshot g;
    const int cols = model.columnCount();
    for (int c = 0; c < cols; ++c) {
        g.headers << model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        const int align = model.headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).toInt();
        g.rightAligned << bool(align & Qt::AlignRight);
    }
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < cols; ++c) row << oneLine(model.data(model.index(r, c), Qt::DisplayRole).toString());
        g.rows << row;
    }
    return g;
}

int RunSummary::refused() const {
    int n = 0;
    for (const Refusal& r : refusals) n += r.count;
    return n;
}

// Returns the first code found anywhere in the text, or an empty string. Nothing is required after
// the four digits, so "ERROR_12345" gives "ERROR_1234".
QString errorCode(const QString& message) {
    static const QRegularExpression code(QStringLiteral("ERROR_[0-9]{4}"));
    const auto m = code.match(message);
    return m.hasMatch() ? m.captured(0) : QString();
}

// Rows sharing a box number count as one box; a row without a number counts as a box of its own.
// For example, "Gerado Lote Entrada" and "ERROR_9992: x" for box 7, then "ERROR_1234: y" without a
// number, give 3 events, 2 boxes, 1 lot, 1 unlabelled and 1 refusal.
RunSummary summarize(const GridSnapshot& grid) {
    RunSummary s;
    const int msg = grid.column(kColunaMensagem);
    const int number = grid.column(kColunaNumero);
    // Per box number: the box's rows seen so far (registered, label not printed).
    struct Box {
        bool registered = false;
        bool unlabelled = false;
    };
    QMap<QString, Box> numbered;
    for (const QStringList& row : grid.rows) {
        ++s.events;
        const QString text = msg >= 0 && msg < row.size() ? row[msg] : QString();
        const QString boxNumber = number >= 0 && number < row.size() ? row[number] : QString();
        // Tested before the number, so a reprint adds to events and reprints but not to boxes,
        // even when the row names one.
        if (text.startsWith(kReimpressao)) {
            ++s.reprints;
            continue;
        }
        if (!boxNumber.isEmpty()) {
            // Must be asked first, because operator[] on the next line inserts a missing key.
            const bool seen = numbered.contains(boxNumber);
            Box& b = numbered[boxNumber];
            if (!seen) ++s.boxes;
            if (text == kLoteGerado && !b.registered) {
                b.registered = true;
                ++s.lots;
            } else if (errorCode(text) == kEtiquetaNaoImpressa && !b.unlabelled) {
                b.unlabelled = true;
                ++s.unlabelled;
            }
            continue;
        }
        ++s.boxes;
        if (text == kLoteGerado) {
            ++s.lots;
            continue;
        }
        const QString code = errorCode(text);
        if (code.isEmpty()) {
            ++s.others;
            continue;
        }
        Refusal& r = s.refusals[code];
        // The first message seen for a code stands for the later ones, which only raise the count.
        if (r.count++ == 0) r.text = text;
    }
    return s;
}

// A column is as wide as its longest cell or header, with two spaces between columns. At width 5,
// a right-aligned "12" gets three spaces before it. Short rows are filled with empty cells.
QString formatEvents(const GridSnapshot& grid) {
    const int cols = int(grid.headers.size());
    const int msg = grid.column(kColunaMensagem);
    QVector<int> width(cols, 0);
    for (int c = 0; c < cols; ++c) {
        width[c] = int(grid.headers[c].size());
        for (const QStringList& row : grid.rows)
            if (c < row.size()) width[c] = std::max(width[c], int(row[c].size()));
    }
    auto line = [&](const QStringList& cells) {
        QStringList parts;
        for (int c = 0; c < cols; ++c) {
            const QString cell = c < cells.size() ? cells[c] : QString();
            if (c == msg || c == cols - 1)
                parts << cell;  // the message stretches: never padded
            else if (grid.rightAligned.value(c))
                parts << cell.rightJustified(width[c]);
            else
                parts << cell.leftJustified(width[c]);
        }
        QString l = parts.join(QStringLiteral("  "));
        while (l.endsWith(QLatin1Char(' '))) l.chop(1);
        return l;
    };
    QStringList out;
    out << line(grid.headers);
    for (const QStringList& row : grid.rows) out << line(row);
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString formatSummary(const RunSummary& s) {
    QStringList out;
    out << QStringLiteral("Resumo: %1 caixa(s); %2 registrada(s) em lote de entrada; %3 recusada(s)")
               .arg(s.boxes)
               .arg(s.lots)
               .arg(s.refused());
    if (!s.refusals.isEmpty()) {
        out << QStringLiteral("Recusas por código:");
        for (auto it = s.refusals.cbegin(); it != s.refusals.cend(); ++it) {
            // The message begins with its code: show the reason once.
            QString reason = it->text;
            const QString prefix = it.key() + QStringLiteral(": ");
            if (reason.startsWith(prefix)) reason = reason.mid(prefix.size());
            // The reason is substituted last, so a `%1` inside it stays as text. The count is
            // padded to three characters to keep the reasons aligned.
            out << QStringLiteral("  %1  %2  %3").arg(it.key()).arg(it->count, 3).arg(reason);
        }
    }
    if (s.unlabelled > 0)
        out << QStringLiteral(
                   "Caixas registradas sem etiqueta impressa: %1 (ERROR_9992; reimprima pelo número da caixa)")
                   .arg(s.unlabelled);
    if (s.reprints > 0) out << QStringLiteral("Etiquetas reimpressas: %1").arg(s.reprints);
    if (s.others > 0) out << QStringLiteral("Outros eventos (sem código): %1").arg(s.others);
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace host
