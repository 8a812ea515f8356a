/*
 * Plays a scale and a barcode reader towards the program that listens to them. The scale pushes
 * its current string at every timer tick, to its pseudo-terminal or to the connected TCP clients,
 * whether or not anything changed. The reader instead keeps a queue that pump() empties once a
 * listener has held the port open long enough. Both run on the event loop, and what a listener
 * sends back comes out as received().
 */
#include "devices.h"

#include <QDateTime>
#include <QTcpServer>
#include <QTcpSocket>

namespace sim {

namespace {
// A program that has just opened the port is still setting it up (and may flush it): give it a moment
// before the first packet, as a reader's first scan never comes at the very instant the port opens.
constexpr qint64 kListenerGraceMs = 150;
// Bytes written to the terminal reach the listener's input queue a little later; until then they are
// counted nowhere.
constexpr qint64 kInFlightMs = 200;
}  // namespace

ScaleSimulator::ScaleSimulator(const ScaleFormat& format, int rateMs, QObject* parent)
    : QObject(parent), format_(format)
{
    // A floor of 10 ms, because an interval of 0 would fire on every pass of the event loop.
    timer_.setInterval(std::max(rateMs, 10));
    connect(&timer_, &QTimer::timeout, this, &ScaleSimulator::tick);
    timer_.start();
}

ScaleSimulator::~ScaleSimulator() { pty_.close(); }

bool ScaleSimulator::openSerial(const QString& link, QString* error)
{
    if (!pty_.open(error))
        return false;
    // An empty link means that none is wanted, and counts as success.
    return link.isEmpty() || pty_.createLink(link, error);
}

bool ScaleSimulator::listenTcp(const QHostAddress& address, quint16 port, QString* error)
{
    server_ = new QTcpServer(this);
    if (!server_->listen(address, port)) {
        if (error)
            *error = QStringLiteral("cannot listen on %1:%2: %3").arg(address.toString()).arg(port).arg(server_->errorString());
        return false;
    }
    connect(server_, &QTcpServer::newConnection, this, [this] {
        // Takes every connection that is waiting, not just one per signal.
        while (QTcpSocket* c = server_->nextPendingConnection()) {
            clients_.append(c);
            connect(c, &QTcpSocket::readyRead, this, [this, c] { emit received(c->readAll()); });
            connect(c, &QTcpSocket::disconnected, this, [this, c] {
                // Off the list first, so that tick() no longer writes to it; deletion is deferred
                // because the socket is still emitting this signal.
                clients_.removeAll(c);
                c->deleteLater();
            });
        }
    });
    return true;
}

quint16 ScaleSimulator::tcpPort() const { return server_ ? server_->serverPort() : 0; }

int ScaleSimulator::listeners() const
{
    return server_ ? int(clients_.size()) : (pty_.peerConnected() ? 1 : 0);
}

void ScaleSimulator::tick()
{
    // Input is drained before the silent check, so a silent scale still reports what it receives.
    if (pty_.isOpen()) {
        const QByteArray in = pty_.drain();
        if (!in.isEmpty())
            emit received(in);
    }
    if (silent_)
        return;
    const QByteArray s = currentString();
    if (pty_.isOpen())
        pty_.write(s);
    for (QTcpSocket* c : std::as_const(clients_)) {
        // A client that stops reading must not make the simulator hoard memory.
        if (c->bytesToWrite() < 64 * 1024)
            c->write(s);
    }
}

ReaderSimulator::ReaderSimulator(const QByteArray& start, const QByteArray& stop, QObject* parent)
    : QObject(parent), start_(start), stop_(stop)
{
    timer_.setInterval(50);
    connect(&timer_, &QTimer::timeout, this, &ReaderSimulator::pump);
}

bool ReaderSimulator::open(const QString& link, QString* error)
{
    if (!pty_.open(error))
        return false;
    if (!link.isEmpty() && !pty_.createLink(link, error))
        return false;
    timer_.start();
    return true;
}

// The text joins the end of the queue even when a listener is present, which keeps the order.
// Pumping at once saves waiting for the next 50 ms tick.
void ReaderSimulator::send(const QString& text)
{
    queue_.enqueue(text);
    if (!pty_.peerConnected())
        emit queued(text);
    pump();
}

bool ReaderSimulator::delivered() const
{
    // A packet written at 1000 ms cannot count as delivered before 1200 ms, even if nothing is
    // unread. With no write yet lastWriteMs_ is 0, so the time test passes.
    return queue_.isEmpty() && QDateTime::currentMSecsSinceEpoch() - lastWriteMs_ >= kInFlightMs
        && pty_.unreadBytes() == 0;
}

void ReaderSimulator::pump()
{
    const QByteArray in = pty_.drain();
    if (!in.isEmpty())
        emit received(in);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!pty_.peerConnected()) {
        // Forgetting the time makes each newly opened port wait its own grace: a listener first
        // seen at 1000 ms gets nothing before 1150 ms.
        peerSinceMs_ = -1;
        return;
    }
    if (peerSinceMs_ < 0)
        peerSinceMs_ = now;
    if (now - peerSinceMs_ < kListenerGraceMs)
        return;
    while (!queue_.isEmpty()) {
        const QString text = queue_.head();
        QByteArray body;
        QString why;
        if (!unescape(text, body, &why)) {
            // A text with a bad escape would fail on every try, so it is dropped and the next one
            // gets its turn.
            queue_.dequeue();
            emit failed(why);
            continue;
        }
        const QByteArray packet = start_ + body + stop_;
        const auto r = pty_.write(packet);
        lastWriteMs_ = QDateTime::currentMSecsSinceEpoch();
        // The packet stays at the head of the queue for the next listener.
        if (r == PseudoTerminal::WriteResult::NoPeer)
            return;
        // Removed before the signals, so a slot that asks pending() no longer counts it. A packet
        // that the listener did not take is dropped too, or it would hold up those behind it.
        queue_.dequeue();
        if (r == PseudoTerminal::WriteResult::Sent)
            emit sent(text, packet);
        else
            emit failed(QStringLiteral("packet \"%1\" could not be written: the listener does not read").arg(text));
    }
}

}  // namespace sim
