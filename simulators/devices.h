#pragma once
// The simulated devices: a scale that repeats its string on a pseudo-terminal or to TCP clients, and a
// barcode reader that sends framed packets on a pseudo-terminal.
#include "framing.h"
#include "pseudoterminal.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QQueue>
#include <QTimer>

#include <optional>

class QTcpServer;
class QTcpSocket;

namespace sim {

class ScaleSimulator : public QObject {
    Q_OBJECT
public:
    explicit ScaleSimulator(const ScaleFormat& format, int rateMs, QObject* parent = nullptr);
    ~ScaleSimulator() override;

    bool openSerial(const QString& link, QString* error);
    bool listenTcp(const QHostAddress& address, quint16 port, QString* error);
    QString serialPath() const { return pty_.slavePath(); }
    quint16 tcpPort() const;

    // A new weight or stability goes back to the weight string after a raw body.
    void setWeight(double kg)
    {
        kg_ = kg;
        raw_.reset();
    }
    void setStable(bool stable)
    {
        stable_ = stable;
        raw_.reset();
    }
    // Repeats this body (between the start and stop texts) instead of the weight string: a damaged or
    // foreign string, as a scale with a fault or a wrong setting sends.
    void setRawBody(const QByteArray& body) { raw_ = body; }
    void setSilent(bool silent) { silent_ = silent; }
    double weight() const { return kg_; }
    bool stable() const { return stable_; }
    bool silent() const { return silent_; }
    QByteArray currentString() const
    {
        return raw_ ? format_.start + *raw_ + format_.stop : scaleString(format_, kg_, stable_);
    }
    int listeners() const;

signals:
    void received(const QByteArray& data);  // what a listener sent to the scale (logged only)

private:
    void tick();

    ScaleFormat format_;
    double kg_ = 0;
    bool stable_ = true;
    bool silent_ = false;
    std::optional<QByteArray> raw_;
    QTimer timer_;
    PseudoTerminal pty_;
    QTcpServer* server_ = nullptr;
    QList<QTcpSocket*> clients_;
};

class ReaderSimulator : public QObject {
    Q_OBJECT
public:
    ReaderSimulator(const QByteArray& start, const QByteArray& stop, QObject* parent = nullptr);

    bool open(const QString& link, QString* error);
    QString path() const { return pty_.slavePath(); }
    bool listening() const { return pty_.peerConnected(); }

    // Queues one packet; packets go out in order as soon as a program holds the port open.
    void send(const QString& text);
    int pending() const { return int(queue_.size()); }
    // Every packet sent has also been read by the listener (or the listener has gone).
    bool delivered() const;

signals:
    void sent(const QString& text, const QByteArray& packet);
    void queued(const QString& text);       // the port has no listener yet
    void received(const QByteArray& data);
    void failed(const QString& message);

private:
    void pump();

    QByteArray start_;
    QByteArray stop_;
    PseudoTerminal pty_;
    QQueue<QString> queue_;
    QTimer timer_;
    qint64 peerSinceMs_ = -1;
    qint64 lastWriteMs_ = 0;
};

}  // namespace sim
