#pragma once
// A unit of work on a connection: everything the opening thread runs on the connection until commit()
// is committed together, or not at all. Leaving the scope without commit() (an exception, a refusal)
// rolls it back. While it is open the connection belongs to that thread; statements of the other threads
// wait for its end, so a unit should hold only statements, never a wait for a device or a person.
#include "connection.h"

namespace db {

class UnitOfWork {
public:
    // Opens the unit; waits for the database's write lock as any statement waits (see Connection).
    explicit UnitOfWork(std::shared_ptr<Connection> connection);
    ~UnitOfWork();
    UnitOfWork(const UnitOfWork&) = delete;
    UnitOfWork& operator=(const UnitOfWork&) = delete;

    void commit();
    // Undoes what the unit did; a later commit() or rollback() does nothing.
    void rollback();
    bool open() const { return open_; }

private:
    std::shared_ptr<Connection> connection_;
    bool open_ = false;
};

}  // namespace db
