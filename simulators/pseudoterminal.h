#pragma once
// A pseudo-terminal that stands in for a serial device: the simulator keeps the master side, the program
// under test opens the slave path (or a symbolic link to it) as if it were a serial port.
#include <QByteArray>
#include <QString>

namespace sim {

class PseudoTerminal {
public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Opens a raw pseudo-terminal (no echo, no line editing, 8 data bits).
    bool open(QString* error);
    // Points `path` at the slave device. An existing symbolic link is replaced; any other file is left
    // alone and refused. The link is removed again when the terminal is closed.
    bool createLink(const QString& path, QString* error);
    void close();

    bool isOpen() const { return master_ >= 0; }
    QString slavePath() const { return slave_; }
    QString linkPath() const { return link_; }

    // True while some program holds the slave side open (a serial line with a listener).
    bool peerConnected() const;

    enum class WriteResult { Sent, NoPeer, Overrun, Error };
    // Sends the bytes when a peer listens; like a serial line, nothing is stored for a later listener.
    WriteResult write(const QByteArray& data);
    // Bytes sent but not yet read by the listener (closing the terminal would discard them).
    int unreadBytes() const;
    // Reads and returns whatever the peer sent (the simulators only log it).
    QByteArray drain();

private:
    int master_ = -1;
    QString slave_;
    QString link_;
};

}  // namespace sim
