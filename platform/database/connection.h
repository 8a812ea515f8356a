#pragma once
// A live connection to the plant database, opened by a host and handed to the module as an opaque
// handle. One lock per connection keeps every call indivisible; queries fetch all rows when opened.
#include "engine.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>

namespace db {

class Connection {
public:
    struct Params {
        QString engine = QStringLiteral("sqlite");
        QString location;   // database file, or ":memory:"
        QString user;       // session user
    };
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

    ResultSet execute(const QString& sql, const QVector<BoundParam>& params);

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
    mutable std::recursive_mutex mutex_;
    std::unique_ptr<Engine> engine_;
    Params params_;
    bool recording_ = false;
    QVector<RecordedStatement> recorded_;
};

}  // namespace db
