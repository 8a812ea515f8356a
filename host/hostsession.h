#pragma once
// The host's database session: opens the plant database, prepares the session (language parameters,
// application role, current company) and leaves the connection parameters for the module in the session
// table before the hand-over.
#include <QString>
#include <QStringList>
#include <database/connection.h>
#include <memory>

namespace host {

struct SessionOptions {
    QString database;      // file of the plant database; empty: the demo database
    QString settingsFile;  // installation settings (INI); used when no database file is given
    QString user;          // session user; empty: the settings' login, else KAVRO
    int language = 1;      // 1 Portuguese, 2 Spanish, 3 English
    int company = 1;       // the session's current company
    int lockTimeoutMs = -1;  // wait for another user's lock at most this long; -1: as long as it is held
};

class HostSession {
public:
    // Opens the database named by the options; raises rt::Error with a message for the operator.
    void open(const SessionOptions& options);

    std::shared_ptr<db::Connection> connection() const { return conn_; }
    void* handle() const { return conn_ ? conn_->handle() : nullptr; }
    const QString& location() const { return location_; }
    const QString& user() const { return user_; }
    bool createdDemo() const { return createdDemo_; }

    // The parameter lines handed over to the module, in order (never a password).
    QStringList handOverParameters() const;
    // Writes the '*BDE*' rows (old ones of this table are replaced).
    void writeHandOver();

    void close();

    static QString defaultDemoDatabase();  // per-user data folder
    static QString workstationName();      // the name the module will key the workstation by

private:
    void prepareSession(const QString& roleName, const QString& rolePassword);
    std::shared_ptr<db::Connection> conn_;
    QString location_;
    QString user_;
    int language_ = 1;
    int company_ = 1;
    bool createdDemo_ = false;
};

}  // namespace host
