/*
 * Opens and tracks database connections and runs statements and units of work on them under one
 * recursive lock per connection. A process-wide registry maps engine names to factories and opaque
 * handles to weak references. Statements and the start of a unit go through withLockWait(), which
 * repeats an attempt that the engine refused with LockBusyError; the calling thread's innermost
 * LockWaitPolicy can end that wait. beginWork() keeps one extra hold on the lock until
 * commitWork(), rollbackWork() or close() gives it back, so a unit must begin and end on the same
 * thread.
 */
#include "connection.h"

#include "postgres/postgresengine.h"
#include "sqlite/sqliteengine.h"

#include <unistd.h>
#include <QElapsedTimer>
#include <QHash>
#include <QThread>
#include <csignal>
#include <map>

namespace db {

namespace {

// Live connections by handle. Entries are weak: the owner (the host) decides the connection's life.
struct Registry {
    // Guards both maps below. It is not recursive, so nothing that could destroy a Connection may
    // run while it is held.
    std::mutex mutex;
    std::map<void*, std::weak_ptr<Connection>> live;
    QHash<QString, Connection::EngineFactory> engines;
};

Registry& registry() {
    // Allocated once and never freed, so a connection destroyed during program exit still finds
    // its registry.
    static Registry* r = [] {
        auto* reg = new Registry;
        reg->engines.insert(QStringLiteral("sqlite"), [](const Connection::Params& p) {
            return std::unique_ptr<Engine>(new SqliteEngine(p.location, p.user));
        });
        reg->engines.insert(QStringLiteral("postgres"), [](const Connection::Params& p) {
            return std::unique_ptr<Engine>(new PostgresEngine(p.location, p.user));
        });
        return reg;
    }();
    return *r;
}

// One attempt of a statement waits this long inside the engine for another user's lock; between two
// attempts the connection is left to the other threads for a moment.
constexpr int kLockWaitSliceMs = 200;
constexpr unsigned long kPauseBetweenAttemptsMs = 20;

thread_local LockWaitPolicy* tlPolicy = nullptr;

}  // namespace

// Policies form a stack per thread, linked through previous_. They must be destroyed in reverse
// order on the thread that created them, or tlPolicy would be left pointing at a dead one.
LockWaitPolicy::LockWaitPolicy(const std::atomic<bool>* giveUp, LockWaitObserver observer)
    : giveUp_(giveUp), observer_(std::move(observer)), previous_(tlPolicy) {
    tlPolicy = this;
}
LockWaitPolicy::~LockWaitPolicy() { tlPolicy = previous_; }
// Looks at the innermost policy alone: the flag of an outer one is not consulted until the nested
// one has gone.
bool LockWaitPolicy::givingUp() { return tlPolicy && tlPolicy->giveUp_ && tlPolicy->giveUp_->load(); }
void LockWaitPolicy::notify(const LockWait& w) {
    if (tlPolicy && tlPolicy->observer_) tlPolicy->observer_(w);
}

rt::Variant Connection::RecordedStatement::param(const QString& name) const {
    for (const auto& p : params)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0) return p.value;
    return {};
}

void Connection::registerEngine(const QString& name, EngineFactory factory) {
    auto& r = registry();
    std::lock_guard<std::mutex> g(r.mutex);
    r.engines.insert(name.toLower(), std::move(factory));
}

std::shared_ptr<Connection> Connection::open(const Params& params) {
    EngineFactory factory;
    {
        auto& r = registry();
        std::lock_guard<std::mutex> g(r.mutex);
        // The factory is copied out and called after the lock is released, so a slow connect does
        // not hold up handle look-ups in other threads. An unknown name gives an empty function.
        factory = r.engines.value(params.engine.toLower());
    }
    if (!factory)
        throw DatabaseError(QStringLiteral("Motor de banco de dados desconhecido: \"%1\".").arg(params.engine));
    return adopt(factory(params), params);
}

std::shared_ptr<Connection> Connection::adopt(std::unique_ptr<Engine> engine, const Params& params) {
    std::shared_ptr<Connection> c(new Connection(std::move(engine), params));
    auto& r = registry();
    std::lock_guard<std::mutex> g(r.mutex);
    // The weak entry can be made only once a shared_ptr owns the object, hence here and not in the
    // constructor.
    r.live[c->handle()] = c;
    return c;
}

Connection::Connection(std::unique_ptr<Engine> engine, const Params& params)
    : open_(engine != nullptr), engine_(std::move(engine)), params_(params) {
    if (engine_) engine_->setLockWaitSlice(kLockWaitSliceMs);
    // "kill:3" splits into the kind "kill" and n = 3. A missing or non-numeric count reads as 0
    // and arms nothing.
    const QString fault = qEnvironmentVariable("KV_DB_FAULT").trimmed().toLower();
    if (!fault.isEmpty()) {
        const QString kind = fault.section(QLatin1Char(':'), 0, 0);
        const int n = fault.section(QLatin1Char(':'), 1, 1).toInt();
        if (n > 0 && kind == QLatin1String("fail")) injectFault(Fault::Fail, n);
        if (n > 0 && kind == QLatin1String("kill")) injectFault(Fault::Kill, n);
        if (n > 0 && kind == QLatin1String("lose")) injectFault(Fault::Lose, n);
    }
}

Connection::~Connection() {
    auto& r = registry();
    std::lock_guard<std::mutex> g(r.mutex);
    auto it = r.live.find(handle());
    // When this runs the last owner is gone, so the entry has expired. After close() there is no
    // entry left and nothing is erased.
    if (it != r.live.end() && it->second.expired()) r.live.erase(it);
}

std::shared_ptr<Connection> Connection::fromHandle(void* handle) {
    // Declared outside the locked block: should this become the last owner, ~Connection() locks
    // the registry's mutex itself and would deadlock inside the block. The handle serves only as a
    // map key and is never dereferenced, so a stale one is simply not found.
    std::shared_ptr<Connection> c;
    {
        auto& r = registry();
        std::lock_guard<std::mutex> g(r.mutex);
        auto it = r.live.find(handle);
        if (it != r.live.end()) c = it->second.lock();
    }
    if (!c || !c->isOpen())
        throw DatabaseError(QStringLiteral("Handle de conexão inválido: não pertence a nenhuma conexão ativa."));
    return c;
}

bool Connection::isLive(void* handle) {
    try {
        fromHandle(handle);
        return true;
    } catch (const DatabaseError&) {
        return false;
    }
}

// The clock starts at the first refusal, not at the first attempt. With lockTimeoutMs = 1000 and
// attempts that use their full 200 ms slice plus the 20 ms pause, the checks fall at about 0, 220,
// 440, 660, 880 and 1100 ms, and the last one rethrows the engine's error. A limit of 0 gives up
// at the first refusal.
template <class F>
auto Connection::withLockWait(F&& f) -> decltype(f()) {
    QElapsedTimer waiting;
    qint64 nextReport = LockWait::kFirstReportMs;
    bool reported = false;
    // A wait still going is reported when it is due; its end only when the wait was reported at all (a
    // short wait is nobody's business).
    auto report = [&](bool ended, bool gaveUp) {
        if (ended && !reported) return;
        reported = true;
        LockWait w;
        w.waitedMs = waiting.elapsed();
        w.ended = ended;
        w.gaveUp = gaveUp;
        LockWaitPolicy::notify(w);
        nextReport = waiting.elapsed() + LockWait::kReportEveryMs;
    };
    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> g(mutex_);
            if (!engine_) throw DatabaseError(QStringLiteral("A conexão com o banco de dados está fechada."));
            try {
                if constexpr (std::is_void_v<decltype(f())>) {
                    f();
                    if (waiting.isValid()) report(true, false);
                    return;
                } else {
                    auto r = f();
                    if (waiting.isValid()) report(true, false);
                    return r;
                }
            } catch (const LockBusyError&) {
                if (!waiting.isValid()) waiting.start();
                const int limit = params_.lockTimeoutMs;
                if (LockWaitPolicy::givingUp() || (limit >= 0 && waiting.elapsed() >= limit)) {
                    report(true, true);
                    throw;
                }
            }
        }
        // Outside the connection's lock (unless this thread's unit of work keeps it): the other threads
        // go on meanwhile.
        if (waiting.elapsed() >= nextReport) report(false, false);
        QThread::msleep(kPauseBetweenAttemptsMs);
    }
}

ResultSet Connection::execute(const QString& sql, const QVector<BoundParam>& params) {
    bool first = true;
    return withLockWait([&] {
        // Recorded before the first attempt and not again on a repeat, so a statement that is
        // refused or fails still appears once.
        if (recording_ && first) recorded_.push_back({sql, params});
        first = false;
        ResultSet rs = engine_->execute(sql, params);
        afterStatementInWork();
        return rs;
    });
}

// Counts only statements of the calling thread's own unit. beginWork() resets the count, so with
// faultAfter_ = 3 a unit of two statements passes and the fault stays armed for a later one.
void Connection::afterStatementInWork() {
    if (workOwner_.load() != std::this_thread::get_id()) return;
    ++statementsInWork_;
    if (fault_ == Fault::None || statementsInWork_ != faultAfter_) return;
    const Fault f = fault_;
    // Disarmed before it fires, so it strikes once and the rollback or the next unit runs
    // normally.
    fault_ = Fault::None;
    if (f == Fault::Kill) ::kill(::getpid(), SIGKILL);
    if (f == Fault::Lose) {
        engine_->endSessionOnServer();
        throw ConnectionLostError(
            QStringLiteral("ORA-03113: end-of-file on communication channel (sessão encerrada pelo servidor após a "
                           "instrução %1 da unidade de trabalho)")
                .arg(faultAfter_));
    }
    throw DatabaseError(QStringLiteral("ORA-03113: end-of-file on communication channel (falha simulada após a "
                                       "instrução %1 da unidade de trabalho)")
                            .arg(faultAfter_));
}

void Connection::injectFault(Fault fault, int afterStatement) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    fault_ = fault;
    faultAfter_ = afterStatement;
    statementsInWork_ = 0;
}

bool Connection::faultPending() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return fault_ != Fault::None;
}

void Connection::beginWork() {
    if (inWork()) throw DatabaseError(QStringLiteral("Já existe uma unidade de trabalho aberta nesta conexão."));
    // Another thread's unit is waited for in mutex_ itself, where neither the time limit nor the
    // policy applies. Those govern only the wait for another user's lock in the engine.
    withLockWait([&] {
        engine_->begin();
        // The transaction is open: the connection stays with this thread until the unit ends (taken
        // again before the attempt's own hold is released, so no other statement slips in between).
        mutex_.lock();
        workOwner_ = std::this_thread::get_id();
        statementsInWork_ = 0;
    });
}

void Connection::commitWork() { endWork(true); }
void Connection::rollbackWork() { endWork(false); }

bool Connection::inWork() const { return workOwner_.load() == std::this_thread::get_id(); }

void Connection::endWork(bool commit) {
    if (!inWork()) throw DatabaseError(QStringLiteral("Nenhuma unidade de trabalho aberta nesta conexão."));
    // Whatever happens, the unit ends here and the connection is given back.
    struct Release {
        Connection* c;
        ~Release() {
            // The owner is cleared before the unlock: afterwards another thread may already have
            // stored its own id here.
            c->workOwner_ = std::thread::id();
            c->mutex_.unlock();
        }
    } release{this};
    if (!engine_) throw DatabaseError(QStringLiteral("A conexão com o banco de dados está fechada."));
    if (!commit) {
        engine_->rollback();
        return;
    }
    try {
        // A failed commit is followed by a rollback attempt, whose own failure is swallowed so
        // that the caller sees the commit's error.
        engine_->commit();
    } catch (...) {
        try {
            engine_->rollback();
        } catch (...) {}
        throw;
    }
}

void Connection::close() {
    {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        if (engine_ && inWork()) {
            try {
                engine_->rollback();
            } catch (...) {}
            workOwner_ = std::thread::id();
            // Gives back the hold that beginWork() took; the guard above still keeps the lock. A
            // close from another thread waits for the unit to end first.
            mutex_.unlock();
        }
        // Set before the registry entry goes, so a look-up in between finds the entry but refuses
        // it.
        open_ = false;
        engine_.reset();
    }
    // Never both locks at once: a handle's look-up holds the registry's.
    auto& r = registry();
    std::lock_guard<std::mutex> g(r.mutex);
    r.live.erase(handle());
}

bool Connection::isOpen() const { return open_.load(); }

void Connection::setRecording(bool on) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    recording_ = on;
}

bool Connection::recording() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return recording_;
}

QVector<Connection::RecordedStatement> Connection::recorded() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return recorded_;
}

void Connection::clearRecorded() {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    recorded_.clear();
}

}  // namespace db
