/*
 * Copies the current row of an open query into a hash keyed by upper-case column name; every
 * lookup folds its name the same way, so a key stored in other letters would not be found.
 */
#include "row.h"

namespace db {

Row Row::current(Query& q) {
    Row r;
    if (!q.active() || q.isEmpty()) return r;
    for (int i = 0; i < q.fieldCount(); ++i) {
        Field& f = q.field(i);
        // Query::open() has already made repeated column names distinct, so no value overwrites
        // another.
        r.values_.insert(f.fieldName().toUpper(), f.asVariant());
    }
    return r;
}

bool Row::contains(const QString& name) const { return values_.contains(name.toUpper()); }

rt::Variant Row::value(const QString& name) const { return values_.value(name.toUpper()); }

double Row::floatOrZero(const QString& name) const { return rt::floatOrZero(value(name)); }

qint64 Row::integerOrZero(const QString& name) const {
    const rt::Variant v = value(name);
    return v.isNull() ? 0 : v.toInt();
}

QString Row::text(const QString& name) const {
    const rt::Variant v = value(name);
    return v.isNull() ? QString() : v.toString();
}

}  // namespace db
