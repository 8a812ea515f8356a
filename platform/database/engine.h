#pragma once
// One server session behind a connection. The access layer serialises calls; an engine may assume
// that it is never entered by two threads at once.
#include "types.h"

namespace db {

class Engine {
public:
    virtual ~Engine() = default;
    // Runs one statement of the module's dialect (query, DML, or an anonymous block) with its parameters
    // and returns every row at once. Raises DatabaseError with the server's text; LockBusyError when
    // another user's lock kept the statement from running (nothing of it is then applied).
    virtual ResultSet execute(const QString& sql, const QVector<BoundParam>& params) = 0;
    virtual QString engineName() const = 0;
    virtual QString location() const = 0;

    // A transaction of a unit of work. begin() takes the database's write lock at once (LockBusyError
    // while another user holds it); until commit() or rollback() every statement belongs to it.
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;

    // How long one attempt of a statement waits for another user's lock before it reports
    // LockBusyError; the connection repeats attempts for as long as its callers are willing to wait.
    virtual void setLockWaitSlice(int ms) = 0;

    // Tests of a lost server: the server ends this session now, as a restart would (an engine without a
    // server has no session to lose and does nothing).
    virtual void endSessionOnServer() {}
};

}  // namespace db
