// Simulated packing line: replays a scenario file box by box on a simulated scale and barcode reader,
// the way a workstation in reader-and-scale mode sees them: the box lands on the scale, the weight
// settles, the reader reads the box's label, and the box stays on the scale for its pause.
#include "console.h"
#include "devices.h"
#include "scenario.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <kv_version.h>
#include <cmath>

using namespace sim;

namespace {

// Takes the boxes through a cycle of steps: wait for a listener, settle, read, pause. Timed steps
// end by a single-shot timer from after(); the other two end when check() finds their condition
// met, at a poll every 20 ms or by a direct call. The scale and the reader belong to the caller
// and must outlive the runner.
class LineRunner : public QObject {
public:
    LineRunner(QVector<BoxEntry> boxes, ScaleSimulator& scale, ReaderSimulator& reader)
        : boxes_(std::move(boxes)), scale_(scale), reader_(reader)
    {
        poll_.setInterval(20);
        connect(&poll_, &QTimer::timeout, this, [this] { check(); });
    }

    int settleMs = 800;
    int pauseMs = 3000;
    double speed = 1;
    bool loop = false;
    bool waitForListener = true;

    // The options above must be set before this call. The direct check() puts the first box on the
    // scale at once if nothing has to be waited for.
    void start()
    {
        if (waitForListener && !reader_.listening())
            say("waiting for a program to open the reader port");
        step_ = Step::WaitListener;
        poll_.start();
        check();
    }

private:
    enum class Step { WaitListener, Settling, Reading, Pausing };

    // Times are divided by the speed, with 1 ms as the least: 800 ms becomes 80 at speed 10, and 1
    // at speed 1000. The scale's rate and the reader's grace do not pass through here and keep
    // real time.
    int scaled(int ms) const { return std::max(1, int(std::lround(ms / speed))); }

    // The step changes before the timer starts, so the poll's check() finds nothing to do
    // meanwhile and cannot start a second timer for the same box. When the timer fires, step_
    // tells what comes next.
    void after(int ms, Step next)
    {
        step_ = next;
        QTimer::singleShot(scaled(ms), this, [this] {
            if (step_ == Step::Settling)
                read();
            else if (step_ == Step::Pausing)
                nextBox();
        });
    }

    void check()
    {
        // The port is asked for again before every box, so a listener that leaves stops the line
        // at the next box.
        if (step_ == Step::WaitListener && (!waitForListener || reader_.listening()))
            putOnScale();
        else if (step_ == Step::Reading && reader_.pending() == 0)
            after(box().intervaloMs >= 0 ? box().intervaloMs : pauseMs, Step::Pausing);
    }

    const BoxEntry& box() const { return boxes_[index_]; }

    void putOnScale()
    {
        const BoxEntry& b = box();
        scale_.setWeight(b.pesoKg);
        scale_.setStable(b.estavel);
        say(QStringLiteral("box %1/%2 (line %3): product %4 pre-label %5 pieces %6 weight %7 kg %8")
                .arg(index_ + 1).arg(boxes_.size()).arg(b.line)
                .arg(b.produto, b.preEtiqueta).arg(b.pecas)
                .arg(b.pesoKg, 0, 'f', 3).arg(b.estavel ? "stable" : "unstable"));
        after(settleMs, Step::Settling);
    }

    void read()
    {
        const QString text = readerText(box());
        // The length is shown only when it differs from the usual 25 characters, to make a
        // deliberately odd label stand out.
        say(QStringLiteral("  reader: %1%2").arg(text, text.size() == 25 ? QString() : QStringLiteral(" (%1 characters)").arg(text.size())));
        // Set before sending, so that check() right below can start the pause if the packet went
        // out at once.
        step_ = Step::Reading;
        reader_.send(text);
        check();
    }

    void nextBox()
    {
        scale_.setWeight(0);  // the box leaves the scale
        scale_.setStable(true);
        // At the end without loop, step_ stays at Pausing, for which check() does nothing, so no
        // further box starts while finish() waits.
        if (++index_ >= boxes_.size()) {
            if (!loop) {
                say(QStringLiteral("end of scenario: %1 boxes").arg(boxes_.size()));
                finish();
                return;
            }
            index_ = 0;
            ++round_;
            // round_ counts from 0, so the first repeat is announced as round 2.
            say(QStringLiteral("round %1").arg(round_ + 1));
        }
        step_ = Step::WaitListener;
        check();
    }

    // Leaves once the listener has read the last packet (closing the port would discard it).
    void finish(int tries = 0)
    {
        // Gives up after 61 waits of 50 ms, about three seconds, so a listener that never reads
        // cannot keep the program alive. These waits ignore the speed.
        if (reader_.delivered() || tries > 60)
            QCoreApplication::exit(0);
        else
            QTimer::singleShot(50, this, [this, tries] { finish(tries + 1); });
    }

    QVector<BoxEntry> boxes_;
    // References, not owned.
    ScaleSimulator& scale_;
    ReaderSimulator& reader_;
    QTimer poll_;
    Step step_ = Step::WaitListener;
    int index_ = 0;
    int round_ = 0;
};

// Writes value even when it refuses it, so the caller must look at the result first. With a
// minimum of 10, both "5" and "abc" are refused with the same message.
bool intOption(const QCommandLineParser& p, const char* name, int min, int& value)
{
    bool ok = false;
    value = p.value(name).toInt(&ok);
    if (ok && value >= min)
        return true;
    warn(QStringLiteral("kv-line-sim: --%1 needs a whole number from %2").arg(name).arg(min));
    return false;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("kv-line-sim");
    QCoreApplication::setApplicationVersion(QStringLiteral(KV_VERSION));
    QCommandLineParser p;
    p.setApplicationDescription(
        "Simulated packing line: replays a scenario (one box per line, see simulators/README.md) on a\n"
        "simulated scale and barcode reader. Prints the scale and reader ports first, then each box.\n"
        "Each box: the scale shows its weight, after the settle time the reader sends the box's\n"
        "25-character text, and the box stays on the scale for its pause; then the scale returns to zero.");
    p.addHelpOption();
    p.addVersionOption();
    p.addPositionalArgument("scenario", "Scenario file.");
    p.addOptions({
        {"scale-link", "Symbolic link to the scale's pseudo-terminal.", "path"},
        {"reader-link", "Symbolic link to the reader's pseudo-terminal.", "path"},
        {"tcp-scale", "Network scale on this TCP port instead of a serial one (0 = any free port).", "port"},
        {"bind", "Address the network scale listens on.", "address", "127.0.0.1"},
        {"loop", "Start the scenario again at its end, until signalled."},
        {"speed", "Run the scenario's times this many times faster (0.1 to 1000).", "factor", "1"},
        {"settle", "Milliseconds from the weight showing to the reader's packet.", "ms", "800"},
        {"pause", "Milliseconds a box stays after its packet, unless its line gives a pause.", "ms", "3000"},
        {"rate", "Milliseconds between two scale strings.", "ms", "200"},
        {"reader-start", "Text that opens each reader packet.", "text", ""},
        {"reader-stop", "Text that closes each reader packet.", "text", "\\r\\n"},
        {"no-wait", "Do not wait for a program to open the reader port before each box."},
    });
    addScaleFormatOptions(p);
    // Ends the program itself for --help, --version and unknown options.
    p.process(app);

    if (p.positionalArguments().size() != 1) {
        warn("kv-line-sim: give one scenario file (--help for the options)");
        // Exit code 2 stands for a wrong command line or scenario, 1 for a port that could not be
        // opened.
        return 2;
    }
    const QString path = p.positionalArguments().first();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        warn(QStringLiteral("kv-line-sim: cannot read %1: %2").arg(path, file.errorString()));
        return 2;
    }
    QVector<BoxEntry> boxes;
    QStringList errors;
    if (!parseScenario(QString::fromUtf8(file.readAll()), boxes, errors)) {
        // Reports the whole list, so that a scenario can be corrected in one go.
        for (const QString& e : errors)
            warn(QStringLiteral("kv-line-sim: %1: %2").arg(path, e));
        return 2;
    }

    QString error;
    ScaleFormat format;
    QByteArray readerStart, readerStop;
    // Stops at the first failure, so error holds the message that belongs to it.
    if (!readScaleFormat(p, format, &error) || !unescape(p.value("reader-start"), readerStart, &error)
        || !unescape(p.value("reader-stop"), readerStop, &error)) {
        warn("kv-line-sim: " + error);
        return 2;
    }
    int settle = 0, pause = 0, rate = 0;
    if (!intOption(p, "settle", 0, settle) || !intOption(p, "pause", 0, pause) || !intOption(p, "rate", 10, rate))
        return 2;
    bool ok = false;
    // A decimal comma is accepted as well: "2,5" is 2.5.
    const double speed = p.value("speed").replace(',', '.').toDouble(&ok);
    if (!ok || speed < 0.1 || speed > 1000) {
        warn("kv-line-sim: --speed needs a factor from 0.1 to 1000");
        return 2;
    }

    ScaleSimulator scale(format, rate);
    ReaderSimulator reader(readerStart, readerStop);
    if (p.isSet("tcp-scale")) {
        const int port = p.value("tcp-scale").toInt(&ok);
        const QHostAddress address(p.value("bind"));
        if (!ok || port < 0 || port > 65535 || address.isNull()) {
            warn("kv-line-sim: --tcp-scale needs a port from 0 to 65535 and --bind an IP address");
            return 2;
        }
        if (!scale.listenTcp(address, quint16(port), &error)) {
            warn("kv-line-sim: " + error);
            return 1;
        }
        // Asks the server for the port, because with 0 the system chooses it.
        say(QStringLiteral("scale: tcp %1").arg(scale.tcpPort()));
    } else {
        if (!scale.openSerial(p.value("scale-link"), &error)) {
            warn("kv-line-sim: scale: " + error);
            return 1;
        }
        say("scale: " + scale.serialPath());
    }
    if (!reader.open(p.value("reader-link"), &error)) {
        warn("kv-line-sim: reader: " + error);
        return 1;
    }
    say("reader: " + reader.path());
    // Goes to standard error, to leave only the ports and the boxes on standard output for a
    // script.
    warn("kv-line-sim: scale " + describeScaleFormat(format));
    QObject::connect(&reader, &ReaderSimulator::failed, [](const QString& m) { warn("kv-line-sim: " + m); });
    quitOnSignals(app);

    // Declared after the devices, so it is destroyed before them and its references stay valid.
    LineRunner runner(boxes, scale, reader);
    runner.settleMs = settle;
    runner.pauseMs = pause;
    runner.speed = speed;
    runner.loop = p.isSet("loop");
    runner.waitForListener = !p.isSet("no-wait");
    // Runs once the event loop has started; an exit() called before exec() would have no effect.
    QTimer::singleShot(0, &runner, [&runner] { runner.start(); });
    return app.exec();
}
