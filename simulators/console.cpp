/*
 * Gives the simulators their terminal side, driven by the Qt event loop. LineInput turns bytes on
 * standard input into line() signals and closes with finished(), while quitOnSignals() carries a
 * signal into the same loop over a socket pair. The scale options need an order of calls:
 * addScaleFormatOptions() before the command line is parsed, readScaleFormat() after it, and
 * describeScaleFormat() on a format that was accepted.
 */
#include "console.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {

void say(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    // Output to a pipe or a file is fully buffered; without the flush a following script would see
    // lines late.
    std::fflush(stdout);
}

void warn(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stderr);
    std::fflush(stderr);
}

LineInput::LineInput(QObject* parent) : QObject(parent)
{
    notifier_ = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &LineInput::readAvailable);
}

// Reads once per activation, since a second read could block the event loop; the notifier fires
// again while input remains. Only whole lines are decoded, so a multi-byte character split between
// two reads stays intact.
void LineInput::readAvailable()
{
    char buf[4096];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    // End of input and a read error end alike. The notifier goes off first because a descriptor at
    // its end stays readable and would fire without pause; an unfinished last line is still
    // delivered.
    if (n <= 0) {
        notifier_->setEnabled(false);
        if (!pending_.isEmpty())
            emit line(QString::fromLocal8Bit(pending_));
        pending_.clear();
        emit finished();
        return;
    }
    pending_.append(buf, n);
    qsizetype nl;
    // One read may complete several lines or none: "a\r\nb" emits "a" and leaves "b" pending.
    while ((nl = pending_.indexOf('\n')) >= 0) {
        QByteArray l = pending_.left(nl);
        pending_.remove(0, nl + 1);
        if (l.endsWith('\r'))
            l.chop(1);
        emit line(QString::fromLocal8Bit(l));
    }
}

namespace {
int signalPipe[2] = {-1, -1};
void onSignal(int)
{
    // A signal handler may call only async-signal-safe functions such as write(), so it just sends
    // a byte that wakes the notifier.
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}
}  // namespace

void quitOnSignals(QCoreApplication& app)
{
    // Without the pair no handler is installed, and the signals keep the effect they had.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto* n = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(n, &QSocketNotifier::activated, &app, [&app] { app.exit(0); });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // An interrupted read() restarts instead of failing, which readAvailable() would take for the
    // end of input.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

void addScaleFormatOptions(QCommandLineParser& p)
{
    // Most defaults come from a fresh ScaleFormat; those of start and stop are written out as
    // escapes and must be kept equal to it by hand.
    const ScaleFormat d;
    p.addOptions({
        {"start", "Text that opens each scale string (escapes \\r \\n \\t \\0 \\\\ \\xHH; empty = none).", "text", "\\x02"},
        {"stop", "Text that closes each scale string (same escapes; empty = none).", "text", "\\x03"},
        {"template", "Fixed characters of the string body; the weight and stability character are written over it.", "text", d.body},
        {"weight-pos", "1-based position of the weight field in the body.", "n", QString::number(d.weightPos)},
        {"weight-len", "Length of the weight field.", "n", QString::number(d.weightLen)},
        {"decimals", "Implied decimals of the weight field.", "n", QString::number(d.decimals)},
        {"decimal-point", "Write this decimal point into the weight field (\",\" or \".\"); default none.", "char"},
        {"stab-pos", "1-based position of the stability character; 0 = none.", "n", QString::number(d.stabPos)},
        {"stable-char", "Stability character of a stable weight.", "char", QString(d.stableChar)},
        {"unstable-char", "Stability character of a moving weight.", "char", QString(d.unstableChar)},
    });
}

// On failure f may already hold some of the new values, so the caller must not use it.
bool readScaleFormat(const QCommandLineParser& p, ScaleFormat& f, QString* error)
{
    if (!unescape(p.value("start"), f.start, error) || !unescape(p.value("stop"), f.stop, error))
        return false;
    f.body = p.value("template");
    const struct {
        const char* name;
        int* target;
    } ints[] = {{"weight-pos", &f.weightPos}, {"weight-len", &f.weightLen}, {"decimals", &f.decimals}, {"stab-pos", &f.stabPos}};
    for (const auto& i : ints) {
        bool ok = false;
        *i.target = p.value(i.name).toInt(&ok);
        if (!ok) {
            if (error)
                *error = QStringLiteral("--%1 needs a whole number, not \"%2\"").arg(i.name, p.value(i.name));
            return false;
        }
    }
    const struct {
        const char* name;
        QChar* target;
        bool optional;
    } chars[] = {{"decimal-point", &f.decimalPoint, true}, {"stable-char", &f.stableChar, false}, {"unstable-char", &f.unstableChar, false}};
    for (const auto& c : chars) {
        const QString v = p.value(c.name);
        if (v.isEmpty() && c.optional)
            continue;
        if (v.size() != 1) {
            if (error)
                *error = QStringLiteral("--%1 needs exactly one character").arg(c.name);
            return false;
        }
        *c.target = v.at(0);
    }
    return validateFormat(f, error);
}

QString describeScaleFormat(const ScaleFormat& f)
{
    return QStringLiteral("string %1 (body %2 characters, weight at %3 length %4 with %5 decimals, stability at %6)")
        .arg(printable(scaleString(f, 12.345, true)))
        .arg(scaleBody(f, 0, true).size())
        .arg(f.weightPos).arg(f.weightLen).arg(f.decimals).arg(f.stabPos);
}

}  // namespace sim
