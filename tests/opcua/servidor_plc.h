#pragma once
// The PLC simulator on its OPC UA server (node), started by a test: its endpoint, what it printed, and
// its control commands. Restarting keeps the port, as a PLC that reboots does.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QThread>

namespace kvtest {

class ServidorPlc {
public:
    QString url;
    QString namespaceUri;
    QString erro;

    // Extra options (scenario, --tipo-pronto, --ocioso …); --controle is always on.
    bool iniciar(const QStringList& opcoes = {}, int porta = 0) {
        opcoes_ = opcoes;
        saida_.clear();
        proc_ = std::make_unique<QProcess>();
        proc_->setProcessChannelMode(QProcess::SeparateChannels);
        QStringList args{QStringLiteral(KV_PLC_OPCUA_JS), QStringLiteral("--modules"), QStringLiteral(KV_NPM_OPCUA),
                         QStringLiteral("--port"),        QString::number(porta),      QStringLiteral("--controle")};
        args += opcoes;
        proc_->start(QStringLiteral("node"), args);
        if (!proc_->waitForStarted(10000)) return falhar(QStringLiteral("node did not start"));
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000) {
            for (const QString& l : linhas()) {
                if (l.startsWith(QStringLiteral("PRONTO "))) {
                    const QStringList p = l.split(u' ');
                    url = p.value(1);
                    namespaceUri = p.value(2);
                    porta_ = url.section(u':', -1).section(u'/', 0, 0).toInt();
                    return true;
                }
            }
            if (proc_->state() == QProcess::NotRunning) break;
            proc_->waitForReadyRead(200);
        }
        return falhar(QStringLiteral("the PLC simulator did not start: ") +
                      QString::fromUtf8(proc_->readAllStandardError()));
    }

    // Stops the server abruptly (a PLC switched off): no goodbye to the clients.
    void derrubarServidor() {
        if (!proc_) return;
        proc_->kill();
        proc_->waitForFinished(10000);
    }

    bool reiniciar() { return iniciar(opcoes_, porta_); }

    void comando(const QString& c) {
        proc_->write((c + u'\n').toUtf8());
        proc_->waitForBytesWritten(2000);
    }

    // Every stdout line so far.
    QStringList linhas() {
        if (proc_) {
            proc_->waitForReadyRead(0);
            saida_ += QString::fromUtf8(proc_->readAllStandardOutput());
        }
        return saida_.split(u'\n', Qt::SkipEmptyParts);
    }

    bool esperarLinha(const QString& inicio, int ms = 15000) {
        QElapsedTimer t;
        t.start();
        do {
            for (const QString& l : linhas())
                if (l.startsWith(inicio)) return true;
            if (proc_) proc_->waitForReadyRead(100);
        } while (t.elapsed() < ms);
        return false;
    }

    ~ServidorPlc() {
        if (proc_ && proc_->state() != QProcess::NotRunning) {
            proc_->closeWriteChannel();
            if (!proc_->waitForFinished(5000)) proc_->kill(), proc_->waitForFinished(5000);
        }
    }

private:
    bool falhar(const QString& e) {
        erro = e;
        return false;
    }

    std::unique_ptr<QProcess> proc_;
    QStringList opcoes_;
    QString saida_;
    int porta_ = 0;
};

}  // namespace kvtest
