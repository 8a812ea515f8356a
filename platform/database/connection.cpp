#include "connection.h"

#include "sqlite/sqliteengine.h"

#include <QHash>
#include <map>

namespace db {

namespace {

// Live connections by handle. Entries are weak: the owner (the host) decides the connection's life.
struct Registry {
    std::mutex mutex;
    std::map<void*, std::weak_ptr<Connection>> live;
    QHash<QString, Connection::EngineFactory> engines;
};

Registry& registry() {
    static Registry* r = [] {
        auto* reg = new Registry;
        reg->engines.insert(QStringLiteral("sqlite"), [](const Connection::Params& p) {
            return std::unique_ptr<Engine>(new SqliteEngine(p.location, p.user));
        });
        return reg;
    }();
    return *r;
}

}  // namespace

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
    r.live[c->handle()] = c;
    return c;
}

Connection::Connection(std::unique_ptr<Engine> engine, const Params& params)
    : engine_(std::move(engine)), params_(params) {}

Connection::~Connection() {
    auto& r = registry();
    std::lock_guard<std::mutex> g(r.mutex);
    auto it = r.live.find(handle());
    if (it != r.live.end() && it->second.expired()) r.live.erase(it);
}

std::shared_ptr<Connection> Connection::fromHandle(void* handle) {
    auto& r = registry();
    std::lock_guard<std::mutex> g(r.mutex);
    auto it = r.live.find(handle);
    std::shared_ptr<Connection> c = it == r.live.end() ? nullptr : it->second.lock();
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

ResultSet Connection::execute(const QString& sql, const QVector<BoundParam>& params) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    if (!engine_) throw DatabaseError(QStringLiteral("A conexão com o banco de dados está fechada."));
    if (recording_) recorded_.push_back({sql, params});
    return engine_->execute(sql, params);
}

void Connection::close() {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    engine_.reset();
    auto& r = registry();
    std::lock_guard<std::mutex> g2(r.mutex);
    r.live.erase(handle());
}

bool Connection::isOpen() const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    return engine_ != nullptr;
}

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
