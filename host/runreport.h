#pragma once
// What an automated run prints at its end: the production window's event grid as the operator sees it
// (same columns, same texts, same order) and a summary of the boxes: registered box lots and refusals
// grouped by error code.
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

class QAbstractItemModel;

namespace host {

// The texts of a grid, copied cell by cell.
struct GridSnapshot {
    QStringList headers;
    QVector<bool> rightAligned;  // per column, from the header's alignment
    QVector<QStringList> rows;

    int column(const QString& header) const { return int(headers.indexOf(header)); }
};

GridSnapshot snapshotOf(const QAbstractItemModel& model);

struct Refusal {
    int count = 0;
    QString text;  // the message of the first row with this code
};

// Rows that name the same box number are one physical box: its "Gerado Lote Entrada", the row of a label
// that did not come out, the rows of its reprints. Every other row is a box (or a logged set-up failure).
struct RunSummary {
    int events = 0;                   // rows of the grid
    int boxes = 0;                    // physical boxes (and logged set-up failures)
    int lots = 0;                     // "Gerado Lote Entrada": boxes registered as box lots
    QMap<QString, Refusal> refusals;  // boxes refused, by code, "ERROR_0005"
    int unlabelled = 0;               // registered boxes with a row of a label that did not come out
    int reprints = 0;                 // label reprints
    int others = 0;                   // rows that are neither (an exception row without a code)

    int refused() const;
};

// The code of an event message ("ERROR_0004: ..." → "ERROR_0004"), empty when it has none.
QString errorCode(const QString& message);

RunSummary summarize(const GridSnapshot& grid);

// The grid as a text table: one line per row, columns padded, numbers right-aligned, the message last.
QString formatEvents(const GridSnapshot& grid);
QString formatSummary(const RunSummary& summary);

}  // namespace host
