#pragma once
// A live connection to the plant database, opened by a host and handed to the module as an opaque
// handle. One lock per connection keeps every call indivisible; queries fetch all rows when opened.
#include "engine.h"

#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace db {

class Connection {
public:
    struct Params {
        QString engine = QStringLiteral("sqlite");
        QString location;  // database file, or ":memory:"
        QString user;      // session user
        // How long a statement waits for a lock that another user of the database holds, in ms; -1 (the
        // default): as long as the lock is held, as a database server makes a writer wait.
        int lockTimeoutMs = -1;
    };
    // Fault injection for tests of crash safety: right after the N-th statement of a unit of work (its
    // first unit with that many statements once armed), the statement's effect stays and then Fail
    // raises a DatabaseError, Kill ends the process at once as a power cut would. A connection arms
    // itself from the environment variable KV_DB_FAULT ("fail:N", "kill:N" or "lose:N") when it opens.
    // Lose has the server end the session (Engine::endSessionOnServer) and raises ConnectionLostError, as
    // a server restarted in the middle of the unit.
    enum class Fault { None, Fail, Kill, Lose };
    struct RecordedStatement {
        QString sql;
        QVector<BoundParam> params;
        rt::Variant param(const QString& name) const;  // value by name, letter case ignored
    };
    using EngineFactory = std::function<std::unique_ptr<Engine>(const Params&)>;

    // Opens a connection; the engine named in params must have been registered (the SQLite engine is).
    static std::shared_ptr<Connection> open(const Params& params);
    // Wraps an engine that a caller built itself (tests, server set-up).
    static std::shared_ptr<Connection> adopt(std::unique_ptr<Engine> engine, const Params& params);
    static void registerEngine(const QString& name, EngineFactory factory);

    // The live connection behind a handle; raises DatabaseError for a handle that is not one.
    static std::shared_ptr<Connection> fromHandle(void* handle);
    static bool isLive(void* handle);

    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void* handle() const { return const_cast<Connection*>(this); }
    const Params& params() const { return params_; }

    // Runs one statement. A statement that finds the database locked by another user is tried again
    // until the lock is gone, params().lockTimeoutMs passes, or the waiting thread's LockWaitPolicy gives
    // up (then LockBusyError). Between tries the connection is free for the other threads.
    ResultSet execute(const QString& sql, const QVector<BoundParam>& params);

    // Units of work (see UnitOfWork, which is how callers use them): the statements a thread runs
    // between beginWork() and commitWork() are committed together or, with rollbackWork(), not at all.
    // beginWork() waits for the database's write lock as a statement waits; from then on the connection
    // belongs to that thread: the other threads' statements wait for the unit's end. Units do not nest.
    void beginWork();
    void commitWork();
    void rollbackWork();
    bool inWork() const;  // the calling thread has a unit of work open

    void injectFault(Fault fault, int afterStatement);
    bool faultPending() const;  // armed and not fired yet

    // Runs f with the connection locked, for callers that need several statements in a row.
    template <class F>
    auto locked(F&& f) -> decltype(f(std::declval<Engine&>())) {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        return f(*engine_);
    }
    Engine& engine() { return *engine_; }

    // Closes the engine; the handle stops being live. Further calls raise DatabaseError.
    void close();
    bool isOpen() const;

    // Statement record: when on, the text and bound values of every statement sent are kept.
    void setRecording(bool on);
    bool recording() const;
    QVector<RecordedStatement> recorded() const;
    void clearRecorded();

private:
    Connection(std::unique_ptr<Engine> engine, const Params& params);
    // Runs f with the connection locked, trying again while another user's lock keeps it from running.
    template <class F>
    auto withLockWait(F&& f) -> decltype(f());
    void endWork(bool commit);
    void afterStatementInWork();

    // Every call holds it; a unit of work holds it from beginWork() to its end.
    mutable std::recursive_mutex mutex_;
    std::atomic<std::thread::id> workOwner_{};  // thread with a unit of work open; default id: none
    // Read without the lock: a look-up of the handle must not wait for another thread's unit of work
    // (the registry's lock would be held all that time), and the registry's lock is never taken while
    // mutex_ is held.
    std::atomic<bool> open_{false};
    Fault fault_ = Fault::None;  // guarded by mutex_, as the two below
    int faultAfter_ = 0;
    int statementsInWork_ = 0;
    std::unique_ptr<Engine> engine_;
    Params params_;
    bool recording_ = false;
    QVector<RecordedStatement> recorded_;
};

// A wait for another user's lock, as its observer sees it: reported once it has lasted
// kFirstReportMs, then every kReportEveryMs, and once more when it ends (when it was reported).
struct LockWait {
    qint64 waitedMs = 0;
    bool ended = false;   // the statement ran, or gave up, after waitedMs
    bool gaveUp = false;  // ended without running: time-out or abandoned
    static constexpr qint64 kFirstReportMs = 3000;
    static constexpr qint64 kReportEveryMs = 10000;
};
using LockWaitObserver = std::function<void(const LockWait&)>;

// How the waits for another user's lock of the thread that creates it go, for as long as it lives: who
// hears of them, and a flag that makes them give up (LockBusyError) once it is true, so that a thread
// that must end does not wait for ever. Each thread has its own; nested ones take over until they go.
class LockWaitPolicy {
public:
    LockWaitPolicy(const std::atomic<bool>* giveUp, LockWaitObserver observer);
    ~LockWaitPolicy();
    LockWaitPolicy(const LockWaitPolicy&) = delete;
    LockWaitPolicy& operator=(const LockWaitPolicy&) = delete;

    static bool givingUp();                 // for the calling thread
    static void notify(const LockWait& w);  // to the calling thread's observer, if any

private:
    const std::atomic<bool>* giveUp_;
    LockWaitObserver observer_;
    LockWaitPolicy* previous_;
};

}  // namespace db
