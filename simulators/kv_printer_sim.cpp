// Simulated network label printer: listens on a raw TCP port, as the plant's label printers do on 9100,
// and keeps every job it receives as a file, one file per label.
#include "console.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>

#include <kv_version.h>
#include <unistd.h>

using namespace sim;

namespace {

// One connection's data, cut into labels: a ZPL label runs from ^XA to ^XZ (letter case ignored, as
// the printers take it); whatever a connection sends outside labels, when it is not blank, is kept as
// one job of its own at the end of the connection (a text printer's job, or a broken label).
class JobSplitter {
public:
    // The labels completed by this piece of data; `statusQueries` counts the host-status queries (~HS)
    // it carried. A printer answers those at once, wherever they come, even inside a label, and they
    // are no part of what it prints.
    QList<QByteArray> feed(const QByteArray& data, int* statusQueries = nullptr) {
        pending_ += data;
        for (qsizetype i = indexOf(pending_, "~HS", 0); i >= 0; i = indexOf(pending_, "~HS", i)) {
            pending_.remove(i, 3);
            if (statusQueries) ++*statusQueries;
        }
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
        const char prefix = command[0];
        for (qsizetype i = data.indexOf(prefix, from); i >= 0 && i + 2 < data.size(); i = data.indexOf(prefix, i + 1))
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

// The faults the printer can be told to report, and where each shows in its host-status answer.
struct Fault {
    const char* name;
    int string;  // 1 or 2
    int field;   // 0-based, in that string
};
const Fault kFaults[] = {
    {"sem-etiquetas", 1, 1},  // paper out
    {"pausada", 1, 2},        // paused
    {"buffer-cheio", 1, 5},   // receive buffer full
    {"cabeca-aberta", 2, 2},  // head up
    {"sem-ribbon", 2, 3},     // ribbon out
};

// "ok", or faults joined by commas; an unknown name leaves `faults` unchanged.
bool parseFaults(const QString& text, QStringList& faults, QString* error) {
    QStringList list;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        QString name = part.trimmed().toLower();
        if (name == QLatin1String("paper-out")) name = QStringLiteral("sem-etiquetas");
        if (name == QLatin1String("ok")) continue;
        bool known = false;
        for (const Fault& f : kFaults) known = known || name == QLatin1String(f.name);
        if (!known) {
            *error = QStringLiteral(
                         "unknown status \"%1\" (ok, sem-etiquetas, paper-out, sem-ribbon, "
                         "cabeca-aberta, pausada, buffer-cheio)")
                         .arg(part.trimmed());
            return false;
        }
        if (!list.contains(name)) list << name;
    }
    faults = list;
    return true;
}

// The answer to ~HS: three strings, each STX ... ETX CR LF, with the fields a label printer sends.
//   1: aaa,b,c,dddd,eee,f,g,h,iii,j,k,l  communication settings, paper out, paused, label length,
//      formats in the receive buffer, buffer full, diagnostics mode, partial format, unused,
//      corrupt RAM, under temperature, over temperature
//   2: mmm,n,o,p,q,r,s,t,uuuuuuuu,v,www  function settings, unused, head up, ribbon out, thermal
//      transfer, print mode, print width mode, label waiting, labels left in batch, format while
//      printing, graphics stored
//   3: xxxx,y                            password, static RAM installed
QByteArray hostStatus(const QStringList& faults) {
    QList<QByteArray> first = QByteArray("030,0,0,0812,000,0,0,0,000,0,0,0").split(',');
    QList<QByteArray> second = QByteArray("001,0,0,0,1,2,6,0,00000000,1,000").split(',');
    for (const Fault& f : kFaults)
        if (faults.contains(QLatin1String(f.name))) (f.string == 1 ? first : second)[f.field] = "1";
    auto frame = [](const QByteArray& body) { return '\x02' + body + "\x03\r\n"; };
    return frame(first.join(',')) + frame(second.join(',')) + frame("1234,0");
}

class PrinterSimulator : public QObject {
public:
    PrinterSimulator(const QString& folder, const QStringList& faults) : folder_(folder), faults_(faults) {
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
                    int queries = 0;
                    for (const QByteArray& label : splitter->feed(c->readAll(), &queries))
                        store(label, QStringLiteral("zpl"));
                    for (; queries > 0; --queries) c->write(hostStatus(faults_));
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
    void setFaults(const QStringList& faults) { faults_ = faults; }
    const QStringList& faults() const { return faults_; }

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
    QStringList faults_;
    int next_ = 1;
};

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("kv-printer-sim");
    QCoreApplication::setApplicationVersion(QStringLiteral(KV_VERSION));
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Simulated network label printer for commissioning and tests.\n"
        "Listens on a raw TCP port and stores each job in a folder: one file per ZPL label (^XA ... ^XZ),\n"
        "named 000001.zpl, 000002.zpl, ...; a connection that carries no label is one job (.txt).\n"
        "Prints the port on the first line, then one line per job:\n"
        "  job NUMBER BYTES bytes FILE \"first field data\"\n"
        "Answers the host-status query ~HS with the status --status sets; on standard input the command\n"
        "  status FAULT[,FAULT...]   (or: status ok)\n"
        "changes it while running and is answered with: ok status FAULTS"));
    p.addHelpOption();
    p.addVersionOption();
    p.addOptions({
        {"port", "TCP port to listen on (0 = any free port).", "port", "9100"},
        {"listen", "Address to listen on.", "address", "127.0.0.1"},
        {"dir", "Folder for the job files (created when missing).", "folder", "printer-jobs"},
        {"status",
         "Faults the host status reports, joined by commas: ok, sem-etiquetas (paper-out), sem-ribbon, "
         "cabeca-aberta, pausada, buffer-cheio.",
         "faults", "ok"},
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
    QStringList faults;
    QString statusError;
    if (!parseFaults(p.value("status"), faults, &statusError)) {
        warn("kv-printer-sim: --status: " + statusError);
        return 2;
    }
    PrinterSimulator printer(folder, faults);
    QString error;
    if (!printer.listen(address, quint16(port), &error)) {
        warn("kv-printer-sim: " + error);
        return 1;
    }
    say(QString::number(printer.port()));

    // Commands on standard input: "status FAULTS". At its end the printer goes on without them.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray typed;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        typed.append(buffer, n);
        for (qsizetype end = typed.indexOf('\n'); end >= 0; end = typed.indexOf('\n')) {
            const QString line = QString::fromUtf8(typed.left(end)).trimmed();
            typed.remove(0, end + 1);
            if (line.isEmpty()) continue;
            QString error;
            QStringList changed = printer.faults();
            if (!line.startsWith(QLatin1String("status ")))
                say(QStringLiteral("error: unknown command \"%1\" (status FAULTS)").arg(line));
            else if (!parseFaults(line.mid(7), changed, &error))
                say("error: " + error);
            else {
                printer.setFaults(changed);
                say("ok status " + (changed.isEmpty() ? QStringLiteral("ok") : changed.join(QLatin1Char(','))));
            }
        }
    });
    quitOnSignals(app);
    return app.exec();
}
