// Simulated barcode reader: sends each text (from --send or from the lines of standard input) as one
// packet framed by the start and stop texts, on a pseudo-terminal.
#include "console.h"
#include "devices.h"

#include <kv_version.h>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

using namespace sim;

// Reads the options, opens the port and hands texts to the reader from one of two sources: a timer
// for each --send value, or the lines of LineInput. Either source finishes by setting inputDone,
// which the finish timer polls together with the reader's own state to decide when to leave the
// event loop. The lambdas hold main's locals by reference, so those locals must outlive
// app.exec(). A bad option value returns 2, and a port that cannot be opened returns 1.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("kv-reader-sim");
    QCoreApplication::setApplicationVersion(QStringLiteral(KV_VERSION));
    QCommandLineParser p;
    p.setApplicationDescription(
        "Simulated barcode reader for commissioning and tests.\n"
        "Opens a pseudo-terminal and prints its device path on the first line. Each --send text, or each\n"
        "line of standard input, goes out as one packet: start text + text + stop text. Packets wait until\n"
        "a program opens the port. Escapes \\r \\n \\t \\0 \\\\ \\xHH are allowed in all texts.\n"
        "Ends when standard input ends (or after the --send texts) and every packet has gone out.");
    p.addHelpOption();
    p.addVersionOption();
    p.addOptions({
        {"link", "Also reach the reader through this symbolic link (replaced if it is a link).", "path"},
        {"start", "Text that opens each packet (empty = none).", "text", ""},
        {"stop", "Text that closes each packet (empty = none).", "text", "\\r\\n"},
        {"send", "Text to send (may be repeated); standard input is then not read.", "text"},
        {"interval", "Milliseconds between two --send texts.", "ms", "0"},
        {"stay", "Keep the port open after the last packet until signalled."},
    });
    p.process(app);

    QByteArray start, stop;
    QString error;
    // The default stop text arrives here as the four characters \r\n, not as CR LF, so it needs
    // unescape just as a typed text does.
    if (!unescape(p.value("start"), start, &error) || !unescape(p.value("stop"), stop, &error)) {
        warn("kv-reader-sim: " + error);
        return 2;
    }
    bool ok = false;
    const int interval = p.value("interval").toInt(&ok);
    if (!ok || interval < 0) {
        warn("kv-reader-sim: --interval needs a number of milliseconds");
        return 2;
    }

    ReaderSimulator reader(start, stop);
    if (!reader.open(p.value("link"), &error)) {
        warn("kv-reader-sim: " + error);
        return 1;
    }
    // Printed before any text is sent, because a calling program takes the first line as the
    // device path.
    say(reader.path());
    QObject::connect(&reader, &ReaderSimulator::sent, [](const QString&, const QByteArray& packet) { say("sent " + printable(packet)); });
    QObject::connect(&reader, &ReaderSimulator::queued, [](const QString& t) { warn("waiting for a program to open the port: \"" + t + "\" queued"); });
    QObject::connect(&reader, &ReaderSimulator::received, [](const QByteArray& d) { say("received " + printable(d)); });
    QObject::connect(&reader, &ReaderSimulator::failed, [](const QString& m) { warn("kv-reader-sim: " + m); });
    quitOnSignals(app);

    const bool stay = p.isSet("stay");
    bool inputDone = false;
    // Closing the port too early would throw away packets the listener has not read yet; a listener
    // that holds the port without reading is given a few seconds.
    QTimer finish;
    finish.setInterval(50);
    int lingering = 0;
    QObject::connect(&finish, &QTimer::timeout, [&] {
        // With --stay every tick ends here, so only a signal stops the program.
        if (!inputDone || stay || reader.pending() > 0)
            return;
        // Only ticks with the input done and nothing pending count: the 61st without delivery
        // exits, after about 3 s (61 x 50 ms).
        if (reader.delivered() || ++lingering > 60)
            app.exit(0);
    });
    finish.start();

    const QStringList texts = p.values("send");
    LineInput* input = nullptr;
    if (!texts.isEmpty()) {
        // Delays count from the start, not from the previous text: three texts at --interval 200
        // are due at 0, 200 and 400 ms.
        for (int i = 0; i < texts.size(); ++i)
            QTimer::singleShot(i * interval, [&reader, t = texts[i], &inputDone, last = i == texts.size() - 1] {
                reader.send(t);
                if (last)
                    inputDone = true;
            });
    } else {
        input = new LineInput(&app);
        QObject::connect(input, &LineInput::line, &reader, &ReaderSimulator::send);
        // The end of input only sets the flag; exiting here would lose packets still queued.
        QObject::connect(input, &LineInput::finished, [&] { inputDone = true; });
    }
    return app.exec();
}
