/*
 * Keeps database components that queries find by alias, and the connection that each one uses. The
 * connection is either attached by handle or opened from the component's own parameters, and
 * owned_ records which, because only an owned one is closed here. Callers take it through
 * connection(), which hands out shared ownership. close() first closes the registered datasets and
 * then lets the connection go. One mutex guards the connection and another the dataset set, and
 * neither is held while a query or the after-connect handler runs.
 */
#include "database.h"

#include "query.h"

#include <QHash>
#include <vector>

namespace db {

namespace {

struct Aliases {
    std::mutex mutex;
    QHash<QString, Database*> byName;  // key: alias in lower case
};

// Never freed, so a component destroyed at program exit can still remove its alias.
Aliases& aliases() {
    static Aliases* a = new Aliases;
    return *a;
}

}  // namespace

Database::Database(const QString& databaseName) : name_(databaseName) {
    auto& a = aliases();
    std::lock_guard<std::mutex> g(a.mutex);
    // A second component with the same alias takes the entry over from the first.
    a.byName.insert(name_.toLower(), this);
}

Database::~Database() {
    try {
        close();
    } catch (...) {
    }
    auto& a = aliases();
    std::lock_guard<std::mutex> g(a.mutex);
    auto it = a.byName.find(name_.toLower());
    // Removes the alias only if it still leads here; a newer component of the same name keeps its
    // entry.
    if (it != a.byName.end() && it.value() == this) a.byName.erase(it);
}

Database* Database::findByName(const QString& name) {
    auto& a = aliases();
    std::lock_guard<std::mutex> g(a.mutex);
    return a.byName.value(name.toLower(), nullptr);
}

Database* Database::byName(const QString& name) {
    Database* d = findByName(name);
    if (!d) throw DatabaseError(QStringLiteral("Banco de dados \"%1\" não encontrado.").arg(name));
    return d;
}

void Database::setParamsText(const QString& text) {
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    params_ = t.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The first matching line wins and keys are not trimmed, so "USER NAME = x" has the key "USER NAME
// " and does not match "USER NAME".
static int findParamLine(const QStringList& params, const QString& name) {
    for (int i = 0; i < params.size(); ++i) {
        const int eq = params[i].indexOf(QLatin1Char('='));
        const QString key = eq < 0 ? params[i] : params[i].left(eq);
        if (key.compare(name, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}

QString Database::paramValue(const QString& name) const {
    const int i = findParamLine(params_, name);
    if (i < 0) return {};
    const int eq = params_[i].indexOf(QLatin1Char('='));
    // Cut at the first '=' only: "SERVER NAME=host=a port=1" gives "host=a port=1".
    return eq < 0 ? QString() : params_[i].mid(eq + 1);
}

bool Database::hasParam(const QString& name) const { return findParamLine(params_, name) >= 0; }

void Database::setHandle(void* handle) {
    std::shared_ptr<Connection> c;
    // Checked before anything changes, so a refused handle leaves the present connection in place.
    if (handle) c = Connection::fromHandle(handle);  // refuses a handle that is not live
    std::lock_guard<std::mutex> g(connMutex_);
    if (!handle && owned_) return;  // detaching never closes a connection of our own
    if (owned_ && conn_) conn_->close();
    conn_ = std::move(c);
    owned_ = false;
}

void* Database::handle() const {
    std::lock_guard<std::mutex> g(connMutex_);
    return conn_ ? conn_->handle() : nullptr;
}

void Database::open() {
    // Already connected: nothing happens and the handler does not run again.
    if (connected()) return;
    Connection::Params p;
    const QString engine = paramValue(QStringLiteral("ENGINE"));
    if (!engine.isEmpty()) p.engine = engine;
    p.location = paramValue(QStringLiteral("SERVER NAME"));
    p.user = paramValue(QStringLiteral("USER NAME"));
    if (p.location.isEmpty())
        throw DatabaseError(QStringLiteral("Servidor de banco de dados não informado (parâmetro SERVER NAME)."));
    auto c = Connection::open(p);
    {
        std::lock_guard<std::mutex> g(connMutex_);
        conn_ = std::move(c);
        owned_ = true;
    }
    // Called after connMutex_ is released, since a handler that uses connection() or handle()
    // locks it again.
    if (afterConnect) afterConnect(*this);
}

void Database::closeDataSets() {
    std::vector<Query*> open;
    {
        std::lock_guard<std::mutex> g(dsMutex_);
        // Works on a copy, so a query that unregisters itself while closing can take dsMutex_.
        open.assign(dataSets_.begin(), dataSets_.end());
    }
    for (Query* q : open) q->close();
}

void Database::close() {
    closeDataSets();
    std::lock_guard<std::mutex> g(connMutex_);
    if (conn_ && owned_) conn_->close();
    conn_.reset();
    owned_ = false;
}

bool Database::connected() const {
    std::lock_guard<std::mutex> g(connMutex_);
    return conn_ && conn_->isOpen();
}

std::shared_ptr<Connection> Database::connection() const {
    std::shared_ptr<Connection> c;
    {
        std::lock_guard<std::mutex> g(connMutex_);
        c = conn_;
    }
    if (!c || !c->isOpen())
        throw DatabaseError(QStringLiteral("Banco de dados \"%1\" não está conectado.").arg(name_));
    return c;
}

void Database::registerDataSet(Query* q) {
    std::lock_guard<std::mutex> g(dsMutex_);
    dataSets_.insert(q);
}

void Database::unregisterDataSet(Query* q) {
    std::lock_guard<std::mutex> g(dsMutex_);
    dataSets_.erase(q);
}

}  // namespace db
