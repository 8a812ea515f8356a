#pragma once
// Files that an operator may name by mistake: a database of another application, and the state of a file
// (its bytes and modification time) to show that it came out of a command as it went in.
#include <sqlite3.h>

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace kvtest {

// A small SQLite database of another application (a customer table) at `caminho`; false when it failed.
inline bool criarBancoDeOutraAplicacao(const QString& caminho) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(caminho.toUtf8().constData(), &db) == SQLITE_OK &&
              sqlite3_exec(db,
                           "CREATE TABLE clientes(id INTEGER PRIMARY KEY, nome TEXT);"
                           "INSERT INTO clientes VALUES (1, 'Ana');",
                           nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

struct Retrato {
    QByteArray bytes;
    QDateTime alterado;
    bool operator==(const Retrato&) const = default;
};

inline Retrato retrato(const QString& caminho) {
    QFile f(caminho);
    f.open(QIODevice::ReadOnly);
    return {f.readAll(), QFileInfo(caminho).lastModified()};
}

}  // namespace kvtest
