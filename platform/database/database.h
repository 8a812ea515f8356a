#pragma once
// The database component: a named alias ("Data_Base") that queries name, attached to a host's
// connection handle or connected by itself from its parameter list.
#include "connection.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

namespace db {

class Query;

class Database {
public:
    explicit Database(const QString& databaseName);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The component registered under an alias, letter case ignored; raises DatabaseError when none is.
    static Database* byName(const QString& name);
    static Database* findByName(const QString& name);

    const QString& databaseName() const { return name_; }

    // Parameter list, one "NAME=value" line each.
    QStringList& params() { return params_; }
    const QStringList& params() const { return params_; }
    void setParamsText(const QString& text);            // lines separated by CR LF or LF
    QString paramValue(const QString& name) const;      // name lookup ignores case; "" when missing
    bool hasParam(const QString& name) const;

    // Attach to (or, with nullptr, detach from) a host's connection. Raises DatabaseError for a handle
    // that is not a live connection. Attaching runs no after-connect handler.
    void setHandle(void* handle);
    void* handle() const;

    // Connect by itself from the parameter list (ENGINE, SERVER NAME = location, USER NAME), then run
    // the after-connect handler. A failing handler leaves the connection open and propagates.
    void open();
    // Closes every dataset on this component, then detaches or closes its own connection.
    void close();
    void closeDataSets();
    bool connected() const;

    std::function<void(Database&)> afterConnect;

    // The connection in use; raises DatabaseError when not connected.
    std::shared_ptr<Connection> connection() const;

    void registerDataSet(Query* q);
    void unregisterDataSet(Query* q);

private:
    QString name_;
    QStringList params_;
    std::shared_ptr<Connection> conn_;
    bool owned_ = false;
    std::set<Query*> dataSets_;
    mutable std::mutex dsMutex_;
    mutable std::mutex connMutex_;  // guards conn_/owned_: the worker threads read them
};

}  // namespace db
