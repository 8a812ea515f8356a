#pragma once
// The label-printer simulator (kv-printer-sim) as a test's network printer: started on a free loopback
// port with its jobs in a folder of its own, stopped with the test.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace kvtest {

// The label-printer simulator on a free loopback port, its jobs in a folder of its own.
class Simulador {
public:
    // `opcoes`: further options of the simulator (e.g. --status).
    explicit Simulador(const QStringList& opcoes = {}) {
        processo_.setProgram(QStringLiteral(KV_PRINTER_SIM));
        processo_.setArguments(
            QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--dir"), pasta_.path()} +
            opcoes);
        processo_.start();
        if (processo_.waitForStarted(5000) && lerLinha().toInt() > 0) porta_ = quint16(ultima_.toInt());
    }
    ~Simulador() {
        processo_.terminate();
        if (!processo_.waitForFinished(5000)) processo_.kill();
    }
    quint16 porta() const { return porta_; }
    QString pasta() const { return pasta_.path(); }

    // The next line of the simulator's output, waiting at most 5 s for it.
    QString lerLinha() {
        QDeadlineTimer prazo(5000);
        while (!processo_.canReadLine() && !prazo.hasExpired())
            processo_.waitForReadyRead(int(qMax<qint64>(1, prazo.remainingTime())));
        ultima_ = QString::fromUtf8(processo_.readLine()).trimmed();
        return ultima_;
    }
    // The jobs stored, in order, waiting for `quantos` of them to be reported.
    QList<QByteArray> trabalhos(int quantos) {
        for (int i = 0; i < quantos; ++i)
            if (!lerLinha().startsWith(QLatin1String("job "))) break;
        QList<QByteArray> lista;
        for (const QString& f : QDir(pasta_.path()).entryList(QDir::Files, QDir::Name)) {
            QFile arquivo(QDir(pasta_.path()).filePath(f));
            arquivo.open(QIODevice::ReadOnly);
            lista.append(arquivo.readAll());
        }
        return lista;
    }
    // A command on the simulator's standard input; its answer line.
    QString comando(const QString& texto) {
        processo_.write((texto + QLatin1Char('\n')).toUtf8());
        return lerLinha();
    }
    QStringList arquivos() const { return QDir(pasta_.path()).entryList(QDir::Files, QDir::Name); }

private:
    QTemporaryDir pasta_;
    QProcess processo_;
    quint16 porta_ = 0;
    QString ultima_;
};

}  // namespace kvtest
