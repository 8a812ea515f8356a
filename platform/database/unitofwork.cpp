#include "unitofwork.h"

namespace db {

UnitOfWork::UnitOfWork(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {
    connection_->beginWork();
    open_ = true;
}

UnitOfWork::~UnitOfWork() {
    if (!open_) return;
    try {
        connection_->rollbackWork();
    } catch (...) {
        // The unit is over either way; a connection that cannot roll back has lost the transaction.
    }
}

void UnitOfWork::commit() {
    if (!open_) return;
    open_ = false;
    connection_->commitWork();
}

void UnitOfWork::rollback() {
    if (!open_) return;
    open_ = false;
    connection_->rollbackWork();
}

}  // namespace db
