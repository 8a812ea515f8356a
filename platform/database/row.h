#pragma once
// A copy of one row of a statement's result: its values by column name (letter case ignored), kept
// after the statement is closed, reopened or moved. A run of the line takes the rows it reads when it
// starts, so that nothing the window does to its own statements afterwards reaches the running worker.
#include "query.h"

#include <runtime/variant.h>
#include <QHash>
#include <QString>

namespace db {

class Row {
public:
    Row() = default;
    // The current row of a statement; an empty row when it is closed or has no rows.
    static Row current(Query& q);

    bool isEmpty() const { return values_.isEmpty(); }
    bool contains(const QString& name) const;
    // Null when the row has no such column (or the value is Null).
    rt::Variant value(const QString& name) const;
    // The value as a number; 0 when it is Null or absent.
    double floatOrZero(const QString& name) const;
    // The value as a whole number; 0 when it is Null or absent.
    qint64 integerOrZero(const QString& name) const;
    // The value as text; empty when it is Null or absent.
    QString text(const QString& name) const;

private:
    QHash<QString, rt::Variant> values_;  // by upper-case column name
};

}  // namespace db
