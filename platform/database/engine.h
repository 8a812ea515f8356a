#pragma once
// One server session behind a connection. The access layer serialises calls; an engine may assume
// that it is never entered by two threads at once.
#include "types.h"

namespace db {

class Engine {
public:
    virtual ~Engine() = default;
    // Runs one statement of the module's dialect (query, DML, or an anonymous block) with its parameters
    // and returns every row at once. Raises DatabaseError with the server's text.
    virtual ResultSet execute(const QString& sql, const QVector<BoundParam>& params) = 0;
    virtual QString engineName() const = 0;
    virtual QString location() const = 0;
};

}  // namespace db
