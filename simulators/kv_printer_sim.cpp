// Simulated network label printer: listens on a raw TCP port, as the plant's label printers do on 9100,
// and keeps every job it receives as a file, one file per label.
#include "console.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTcpServer>
#include <QTcpSocket>

using namespace sim;

namespace {

// One connection's data, cut into labels: a ZPL label runs from ^XA to ^XZ (letter case ignored, as
// the printers take it); whatever a connection sends outside labels, when it is not blank, is kept as
// one job of its own at the end of the connection (a text printer's job, or a broken label).
class JobSplitter {
public:
    // The labels completed by this piece of data.
    QList<QByteArray> feed(const QByteArray& data) {
        pending_ += data;
        QList<QByteArray> labels;
        for (;;) {
            const qsizetype start = indexOf(pending_, "^XA", 0);
            if (start < 0) break;
            const qsizetype end = indexOf(pending_, "^XZ", start + 3);
            if (end < 0) {
                outside_ += pending_.left(start);
                pending_.remove(0, start);
                return labels;
            }
            outside_ += pending_.left(start);
            labels.append(pending_.mid(start, end + 3 - start));
            pending_.remove(0, end + 3);
        }
        // Keep a possible "^X" cut at the end of this piece.
        const qsizetype keep = qMin<qsizetype>(pending_.size(), 2);
        outside_ += pending_.left(pending_.size() - keep);
        pending_.remove(0, pending_.size() - keep);
        return labels;
    }

    // At the end of the connection: what was not part of a label, unless blank.
    QByteArray rest() {
        QByteArray r = outside_ + pending_;
        outside_.clear();
        pending_.clear();
        return r.trimmed().isEmpty() ? QByteArray() : r;
    }

private:
    static qsizetype indexOf(const QByteArray& data, const char* command, qsizetype from) {
        for (qsizetype i = data.indexOf('^', from); i >= 0 && i + 2 < data.size(); i = data.indexOf('^', i + 1))
            if (QChar::toUpper(data[i + 1]) == QLatin1Char(command[1]) &&
                QChar::toUpper(data[i + 2]) == QLatin1Char(command[2]))
                return i;
        return -1;
    }

    QByteArray pending_;
    QByteArray outside_;
};

// The first field's data of a label, to recognise it in the log.
QString firstField(const QByteArray& job) {
    static const QRegularExpression fd(QStringLiteral("\\^FD([^\\^~]*)"), QRegularExpression::CaseInsensitiveOption);
    const auto m = fd.match(QString::fromUtf8(job));
    QString text = m.hasMatch() ? m.captured(1) : QString::fromUtf8(job.left(60));
    text = text.simplified();
    if (text.size() > 40) text = text.left(40) + QStringLiteral("...");
    return text;
}

class PrinterSimulator : public QObject {
public:
    explicit PrinterSimulator(const QString& folder) : folder_(folder) {
        // Numbering goes on after the jobs already in the folder.
        static const QRegularExpression name(QStringLiteral("^(\\d{6,})\\."));
        for (const QString& f : QDir(folder_).entryList(QDir::Files)) {
            const auto m = name.match(f);
            if (m.hasMatch()) next_ = qMax(next_, m.captured(1).toInt() + 1);
        }
    }

    bool listen(const QHostAddress& address, quint16 port, QString* error) {
        if (!server_.listen(address, port)) {
            *error = QStringLiteral("cannot listen on %1:%2: %3")
                         .arg(address.toString())
                         .arg(port)
                         .arg(server_.errorString());
            return false;
        }
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* c = server_.nextPendingConnection()) {
                auto* splitter = new JobSplitter;
                connect(c, &QTcpSocket::readyRead, this, [this, c, splitter] {
                    for (const QByteArray& label : splitter->feed(c->readAll())) store(label, QStringLiteral("zpl"));
                });
                connect(c, &QTcpSocket::disconnected, this, [this, c, splitter] {
                    for (const QByteArray& label : splitter->feed(c->readAll())) store(label, QStringLiteral("zpl"));
                    const QByteArray rest = splitter->rest();
                    if (!rest.isEmpty()) store(rest, QStringLiteral("txt"));
                    delete splitter;
                    c->deleteLater();
                });
            }
        });
        return true;
    }

    quint16 port() const { return server_.serverPort(); }

private:
    void store(const QByteArray& job, const QString& extension) {
        const QString file =
            QDir(folder_).filePath(QStringLiteral("%1.%2").arg(next_, 6, 10, QLatin1Char('0')).arg(extension));
        // Written whole or not at all, so that a reader of the folder never sees half a job.
        QSaveFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(job) != job.size() || !out.commit()) {
            warn(QStringLiteral("kv-printer-sim: cannot store job %1 in %2: %3")
                     .arg(next_)
                     .arg(file, out.errorString()));
            return;
        }
        say(QStringLiteral("job %1 %2 bytes %3 \"%4\"")
                .arg(next_, 6, 10, QLatin1Char('0'))
                .arg(job.size())
                .arg(file, firstField(job)));
        ++next_;
    }

    QTcpServer server_;
    QString folder_;
    int next_ = 1;
};

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("kv-printer-sim");
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Simulated network label printer for commissioning and tests.\n"
        "Listens on a raw TCP port and stores each job in a folder: one file per ZPL label (^XA ... ^XZ),\n"
        "named 000001.zpl, 000002.zpl, ...; a connection that carries no label is one job (.txt).\n"
        "Prints the port on the first line, then one line per job:\n"
        "  job NUMBER BYTES bytes FILE \"first field data\""));
    p.addHelpOption();
    p.addOptions({
        {"port", "TCP port to listen on (0 = any free port).", "port", "9100"},
        {"listen", "Address to listen on.", "address", "127.0.0.1"},
        {"dir", "Folder for the job files (created when missing).", "folder", "printer-jobs"},
    });
    p.process(app);

    bool ok = false;
    const int port = p.value("port").toInt(&ok);
    const QHostAddress address(p.value("listen"));
    if (!ok || port < 0 || port > 65535 || address.isNull()) {
        warn("kv-printer-sim: --port needs a port from 0 to 65535 and --listen an IP address");
        return 2;
    }
    const QString folder = QDir(p.value("dir")).absolutePath();
    if (!QDir().mkpath(folder)) {
        warn("kv-printer-sim: cannot create the folder " + folder);
        return 1;
    }
    PrinterSimulator printer(folder);
    QString error;
    if (!printer.listen(address, quint16(port), &error)) {
        warn("kv-printer-sim: " + error);
        return 1;
    }
    say(QString::number(printer.port()));
    quitOnSignals(app);
    return app.exec();
}
