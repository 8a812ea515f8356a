// Simulated scale: repeats its weight string on a pseudo-terminal (a serial scale) or to the clients of
// a local TCP port (a network scale). The weight changes while it runs through commands on stdin.
#include "console.h"
#include "devices.h"

#include <kv_version.h>
#include <QCommandLineParser>
#include <QCoreApplication>

using namespace sim;

namespace {

// Sets up one ScaleSimulator from the options, opens it either on TCP or on a pseudo-terminal, and
// then lets commands from standard input change it while the event loop runs. The handler in main
// answers accepted changes mostly with the string the scale now holds, so a driving program can
// check the effect. This text serves both --help and the reply to a command that is not accepted,
// so a new command needs a line here as well as a branch in the handler.
const char* const kCommands =
    "Commands on standard input:\n"
    "  weight W     show weight W (12.5, 12,5, 12.5kg or 12500g)\n"
    "  stable 0|1   moving (0) or stable (1) weight\n"
    "  raw TEXT     send TEXT instead of the weight string, between the start and stop texts\n"
    "               (escapes allowed; e.g. raw S 01A500 kg), until the next weight or stable\n"
    "  silent       stop sending (a scale switched off or unplugged)\n"
    "  resume       send again\n"
    "  status       print the current string\n"
    "  quit         end the simulator";

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("kv-scale-sim");
    QCoreApplication::setApplicationVersion(QStringLiteral(KV_VERSION));
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Simulated scale for commissioning and tests.\n"
        "Serial mode (default): opens a pseudo-terminal and prints its device path on the first line.\n"
        "Network mode (--tcp): listens on a TCP port and prints the port on the first line.\n\n") + kCommands);
    p.addHelpOption();
    p.addVersionOption();
    p.addOptions({
        {"link", "Also reach the serial scale through this symbolic link (replaced if it is a link).", "path"},
        {"tcp", "Network scale on this TCP port (0 = any free port).", "port"},
        {"bind", "Address the network scale listens on.", "address", "127.0.0.1"},
        {"rate", "Milliseconds between two strings.", "ms", "200"},
        {"weight", "Initial weight.", "weight", "0"},
        {"unstable", "Start with a moving weight."},
        {"silent", "Start without sending."},
        {"verbose", "Print what the listener sends to the scale."},
    });
    // Must come before process(), which ends the program on an option it does not know.
    addScaleFormatOptions(p);
    p.process(app);

    QString error;
    ScaleFormat format;
    if (!readScaleFormat(p, format, &error)) {
        warn("kv-scale-sim: " + error);
        return 2;
    }
    bool ok = false;
    const int rate = p.value("rate").toInt(&ok);
    if (!ok || rate < 10) {
        warn("kv-scale-sim: --rate needs a number of milliseconds from 10");
        return 2;
    }
    double kg = 0;
    if (!parseWeight(p.value("weight"), kg, &error)) {
        warn("kv-scale-sim: " + error);
        return 2;
    }

    ScaleSimulator scale(format, rate);
    // The starting state is set before the port opens, so that a listener does not meet a scale
    // without its chosen weight, stability or silence.
    scale.setWeight(kg);
    scale.setStable(!p.isSet("unstable"));
    scale.setSilent(p.isSet("silent"));
    if (p.isSet("tcp")) {
        const int port = p.value("tcp").toInt(&ok);
        const QHostAddress address(p.value("bind"));
        // The address is null when the text is not an IP address; a host name is not looked up.
        if (!ok || port < 0 || port > 65535 || address.isNull()) {
            warn("kv-scale-sim: --tcp needs a port from 0 to 65535 and --bind an IP address");
            return 2;
        }
        if (!scale.listenTcp(address, quint16(port), &error)) {
            warn("kv-scale-sim: " + error);
            return 1;
        }
        // Prints the port really bound, which differs from the option when that was 0.
        say(QString::number(scale.tcpPort()));
        warn(QStringLiteral("network scale on %1:%2, %3").arg(address.toString()).arg(scale.tcpPort()).arg(describeScaleFormat(format)));
    } else {
        if (!scale.openSerial(p.value("link"), &error)) {
            warn("kv-scale-sim: " + error);
            return 1;
        }
        say(scale.serialPath());
        // The three texts go in through one arg call, so a "%1" inside a path is not taken for a
        // placeholder.
        warn(QStringLiteral("serial scale on %1%2, %3")
                 .arg(scale.serialPath(), p.isSet("link") ? " (" + p.value("link") + ")" : QString(), describeScaleFormat(format)));
    }
    if (p.isSet("verbose"))
        QObject::connect(&scale, &ScaleSimulator::received, [](const QByteArray& d) { say("received: " + printable(d)); });

    quitOnSignals(app);
    LineInput input;
    QObject::connect(&input, &LineInput::line, [&](const QString& raw) {
        // Runs of blanks collapse, so "  weight   12,5 " gives the two words "weight" and "12,5".
        // The word counts tested below rely on this: "weight 12.5 kg" has three words and is
        // refused.
        const QStringList t = raw.simplified().split(' ', Qt::SkipEmptyParts);
        if (t.isEmpty())
            return;
        const QString cmd = t[0].toLower();
        QString why;
        double w = 0;
        // A weight that does not parse makes this condition false with the reason left in `why`;
        // no other branch matches, and the last one prints it.
        if (cmd == "weight" && t.size() == 2 && parseWeight(t[1], w, &why)) {
            scale.setWeight(w);
            say("ok " + printable(scale.currentString()));
        } else if (cmd == "stable" && t.size() == 2 && (t[1] == "0" || t[1] == "1")) {
            scale.setStable(t[1] == "1");
            say("ok " + printable(scale.currentString()));
        } else if (cmd == "raw" && t.size() >= 2) {
            // The text keeps its inner blanks: everything after the command word.
            const QString text = raw.trimmed().mid(t[0].size()).trimmed();
            // Cuts from the raw line because the word list has lost the spacing: "raw S  01" loses
            // its first 3 characters and is trimmed to "S  01", both inner blanks kept. Blanks at
            // either end are dropped, so one that matters has to be written as an escape.
            QByteArray body;
            if (unescape(text, body, &why)) {
                scale.setRawBody(body);
                say("ok " + printable(scale.currentString()));
            } else {
                // Answered here because the last branch, which also prints the command list, is
                // not reached once "raw" has matched.
                say("error: " + why);
            }
        } else if (cmd == "silent" && t.size() == 1) {
            scale.setSilent(true);
            say("ok silent");
        } else if (cmd == "resume" && t.size() == 1) {
            scale.setSilent(false);
            say("ok " + printable(scale.currentString()));
        } else if (cmd == "status" && t.size() == 1) {
            say(QStringLiteral("%1 %2 listeners=%3").arg(scale.silent() ? "silent" : "sending", printable(scale.currentString())).arg(scale.listeners()));
        } else if ((cmd == "quit" || cmd == "exit") && t.size() == 1) {
            app.exit(0);
        } else {
            // Also takes known commands with a wrong number of words, such as "silent now"; `why`
            // is then empty and the whole line is quoted as unknown.
            say("error: " + (why.isEmpty() ? QStringLiteral("unknown command \"%1\"").arg(raw.trimmed()) : why));
            warn(kCommands);
        }
    });
    // Without a console (started in the background) the simulator keeps running until it is signalled.
    return app.exec();
}
