#pragma once
// Another user of the plant database: the sqlite3 shell, a process of its own, takes the database's
// write lock and keeps it until told to let go.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>

namespace kvtest {

class OutroUsuario {
public:
    explicit OutroUsuario(const QString& arquivo) {
        p_.setProcessChannelMode(QProcess::MergedChannels);
        p_.start(QStringLiteral("sqlite3"), {arquivo});
        p_.waitForStarted(5000);
    }
    ~OutroUsuario() {
        if (p_.state() == QProcess::NotRunning) return;
        p_.write(".quit\n");
        if (!p_.waitForFinished(3000)) p_.kill();
    }
    OutroUsuario(const OutroUsuario&) = delete;
    OutroUsuario& operator=(const OutroUsuario&) = delete;

    // Takes the write lock; true once the shell holds it.
    bool bloquear() {
        p_.write("BEGIN IMMEDIATE;\nSELECT 'bloqueado';\n");
        return esperar(QByteArrayLiteral("bloqueado"));
    }
    bool liberar() {
        p_.write("COMMIT;\nSELECT 'liberado';\n");
        return esperar(QByteArrayLiteral("liberado"));
    }

private:
    bool esperar(const QByteArray& texto) {
        QDeadlineTimer prazo(10000);
        while (!saida_.contains(texto) && !prazo.hasExpired()) {
            p_.waitForReadyRead(50);
            saida_ += p_.readAll();
        }
        return saida_.contains(texto);
    }
    QProcess p_;
    QByteArray saida_;
};

}  // namespace kvtest
