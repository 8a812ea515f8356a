#pragma once
// A private PostgreSQL cluster for one test program: started by the project's own script
// (scripts/pg-local.sh) in a temporary folder on a free loopback port the first time a test asks for it,
// stopped when the program ends. Each caller gets a database of its own, made new.
#include "database/postgres/postgresengine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#ifndef KV_SOURCE_DIR
#error "KV_SOURCE_DIR must name the source tree (the cluster script lives there)"
#endif

namespace kvtest {

class ServidorPg {
public:
    static ServidorPg& instancia() {
        static ServidorPg* s = new ServidorPg;  // stopped by atexit, after every test ran
        return *s;
    }

    int porta() const { return porta_; }
    QString pasta() const { return dir_.path(); }
    QString conexao(const QString& banco) const {
        return QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=kavro").arg(porta_).arg(banco);
    }

    // A new, empty database (an existing one of that name is dropped first); its connection string.
    QString bancoNovo(const QString& banco) {
        db::PostgresEngine admin(conexao(QStringLiteral("postgres")), QStringLiteral("kavro"));
        admin.executeNative(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(banco));
        admin.executeNative(QStringLiteral("CREATE DATABASE %1").arg(banco));
        return conexao(banco);
    }

    // Runs the cluster script (start or stop); its output on failure.
    QString script(const QString& acao) const {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(KV_SOURCE_DIR "/scripts/pg-local.sh"), {acao, dir_.path(), QString::number(porta_)});
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return QStringLiteral("pg-local.sh %1 failed: %2").arg(acao, QString::fromLocal8Bit(p.readAll()));
        return {};
    }

    // Kills the server's main process, as a crash would (its sessions end without a word); false when
    // it was not running.
    bool matar() const {
        QFile pid(dir_.path() + QStringLiteral("/data/postmaster.pid"));
        if (!pid.open(QIODevice::ReadOnly)) return false;
        const int p = QString::fromLatin1(pid.readLine()).trimmed().toInt();
        return p > 0 && ::kill(p, SIGKILL) == 0;
    }

    static void parar() {
        if (!instanciaCriada()) return;
        instancia().script(QStringLiteral("stop"));
        instancia().dir_.remove();
    }

private:
    static bool& instanciaCriada() {
        static bool b = false;
        return b;
    }

    ServidorPg() {
        if (!dir_.isValid()) throw std::runtime_error("no temporary folder for the test cluster");
        {
            QTcpServer livre;
            livre.listen(QHostAddress::LocalHost, 0);
            porta_ = livre.serverPort();
        }
        const QString erro = script(QStringLiteral("start"));
        if (!erro.isEmpty()) throw std::runtime_error(erro.toStdString());
        instanciaCriada() = true;
        std::atexit(&ServidorPg::parar);
    }

    QTemporaryDir dir_{QDir::tempPath() + QStringLiteral("/kv-pg-XXXXXX")};
    int porta_ = 0;
};

}  // namespace kvtest
