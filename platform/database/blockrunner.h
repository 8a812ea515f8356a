#pragma once
// The runner of anonymous blocks both engines share: a block's steps in order, each block (and each block
// nested in one) inside a savepoint of its own that an error leaving the block undoes, its exception
// handler run in that savepoint, RAISE giving the first error again. The engine supplies the statements.
#include "engine.h"
#include "sqlite/oracletranslator.h"

#include <QString>
#include <QVector>

namespace db {

class BlockStatements {
public:
    virtual ~BlockStatements() = default;
    virtual void savepoint(const QString& name) = 0;
    virtual void rollbackTo(const QString& name) = 0;
    virtual void release(const QString& name) = 0;
    // COMMIT inside a block: what the block did so far stays, whatever happens later in it.
    virtual void commitInBlock(const QString& savepoint) = 0;
    virtual qint64 dml(const BlockStep& step, const QVector<BoundParam>& params) = 0;
    virtual void assign(const BlockStep& step, const QVector<BoundParam>& params) = 0;
    virtual void call(const BlockStep& step, const QVector<BoundParam>& params) = 0;
    // Another user's lock made a step fail: the block is undone; the engine says how the caller learns it.
    [[noreturn]] virtual void lockBusyInBlock(const QString& message) = 0;
};

class BlockRunner {
public:
    explicit BlockRunner(BlockStatements& statements) : s_(statements) {}

    // Blocks open now (a block nested in another counts twice).
    int depth() const { return depth_; }

    // A block, or a block nested in one; returns the rows its statements touched.
    qint64 run(const Translation& tr, const QVector<BoundParam>& params) {
        const QString sp = QStringLiteral("kv_block_%1").arg(depth_);
        s_.savepoint(sp);
        ++depth_;
        auto finish = [&](bool rollback) {
            --depth_;
            try {
                if (rollback) s_.rollbackTo(sp);
                s_.release(sp);
            } catch (const rt::Error&) {
                // the savepoint is gone with a transaction the database undid itself
            }
        };
        qint64 rows = 0;
        try {
            for (const BlockStep& st : tr.steps) rows += step(st, params, sp);
        } catch (const rt::Error& first) {
            const QString message = first.message();
            if (dynamic_cast<const LockBusyError*>(&first)) {
                // no exception handler of the block sees another user's lock
                finish(true);
                s_.lockBusyInBlock(message);
            }
            if (!tr.hasHandler) {
                finish(true);
                throw DatabaseError(message);
            }
            bool reraise = false;
            try {
                for (const BlockStep& st : tr.handler) {
                    if (st.kind == BlockStep::Raise) {
                        reraise = true;
                        break;
                    }
                    step(st, params, sp);
                }
            } catch (const rt::Error& second) {
                finish(true);
                throw DatabaseError(second.message());
            }
            finish(reraise);
            if (reraise) throw DatabaseError(message);
            return rows;
        }
        finish(false);
        return rows;
    }

private:
    qint64 step(const BlockStep& st, const QVector<BoundParam>& params, const QString& savepoint) {
        switch (st.kind) {
            case BlockStep::Null:
            case BlockStep::Raise:
                return 0;
            case BlockStep::Commit:
                s_.commitInBlock(savepoint);
                return 0;
            case BlockStep::Rollback:
                s_.rollbackTo(savepoint);
                return 0;
            case BlockStep::Dml:
                return s_.dml(st, params);
            case BlockStep::Block:
                return run(*st.block, params);
            case BlockStep::Assign:
                s_.assign(st, params);
                return 0;
            case BlockStep::Call:
                s_.call(st, params);
                return 0;
        }
        return 0;
    }

    BlockStatements& s_;
    int depth_ = 0;
};

}  // namespace db
