#pragma once
// The weighing devices: a serial port that knows the port by the name the plant's configuration uses,
// a packet splitter that cuts start/stop-delimited texts out of what a port receives, and the network
// scale's client socket.
//
// Port names. The plant database keeps Windows names (COM3). On this system a stored name is resolved
// to a device, in this order:
//   1. an entry of the [Portas] section of PORTAS.INI, key = the stored name (letter case ignored),
//      value = the device, e.g. "COM3=/dev/ttyUSB1"; the file is looked for beside the host program and
//      then in the working folder (PastaTemporaria);
//   2. a name that is not "COM" or "LPT" + number is a device already (/dev/ttyUSB0, ttyUSB0, /dev/pts/7, a link);
//      as the configuration keeps names in upper case, a path that does not exist as written is matched
//      to the file system ignoring letter case (/DEV/TTYUSB0 is /dev/ttyUSB0);
//   3. COMn is the n-th serial port of the machine: /dev/ttyS<n-1> when the system lists it as a real
//      serial port, otherwise /dev/ttyUSB<n-1>, otherwise /dev/ttyACM<n-1>, whichever exists first;
//      when none exists, /dev/ttyS<n-1> (so the port is reported missing);
//   4. LPTn is the n-th printer port: /dev/usb/lp<n-1> when it exists, otherwise /dev/lp<n-1>.
#include <QElapsedTimer>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTcpSocket>

namespace kv {

// The device that a configured port name stands for (see above). Empty for an empty name.
QString NomeDispositivoPorta(const QString& nomePorta);

// Name of the file that maps port names to devices.
inline const QString kArquivoMapaPortas = QStringLiteral("PORTAS.INI");

// A serial port known by its configured name. Opening resolves the name to the device at that moment,
// so a mapping changed, an adapter plugged in later or a link that now leads to another terminal is
// taken into account at the next open.
//
// A port whose device goes away (an adapter unplugged, the other end of a terminal closed, a read
// error) is reported once per opening by `falhou`; its reading is stopped at once, so that a dead
// device cannot keep the window's thread busy. Closing and reopening it is the owner's business.
class TComPort : public QSerialPort {
    Q_OBJECT
public:
    explicit TComPort(QObject* parent = nullptr);

    void setNome(const QString& nome);
    const QString& nome() const { return nome_; }
    bool Connected() const { return isOpen(); }

    bool open(OpenMode mode) override;

    // True when the open port's device has hung up or failed, as the system reports it now.
    bool Desligada() const;

signals:
    // The open port's device went away or failed; queued, emitted at most once per opening.
    void falhou();

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void retomarLeitura();
    void vigiarLeitura();
    void sinalizarFalha();

    QString nome_;
    bool falhou_ = false;            // reported for the current opening
    int abertura_ = 0;               // counts the openings
    QElapsedTimer falhasLeitura_;    // since the first of the latest read failures
    int falhasSeguidas_ = 0;
};

// Delivers the texts found between a start text and a stop text on a serial port, without them.
// Only a start text: a packet runs to the next start text. Only a stop text: from the end of the
// previous packet to the stop text. Neither: every block received is a packet. When a start text
// appears again before the stop text, the packet starts over there (a damaged packet is dropped).
// The bytes are taken as 8-bit characters.
class TComDataPacket : public QObject {
    Q_OBJECT
public:
    explicit TComDataPacket(QObject* parent = nullptr);

    // Links the splitter to a port (nullptr unlinks); what was pending is dropped.
    void setComPort(QSerialPort* porta);
    QSerialPort* comPort() const { return porta_; }
    void setStartString(const QString& texto);
    void setStopString(const QString& texto);
    const QString& startString() const { return inicio_; }
    const QString& stopString() const { return fim_; }

    // Feeds received text (the linked port's data arrives here too).
    void receber(const QString& texto);
    // Text kept while a packet is incomplete.
    const QString& pendente() const { return buffer_; }

    // More than this many characters without a complete packet are noise: the oldest are dropped.
    static constexpr int kTamanhoMaximoPendente = 4096;

signals:
    void packet(const QString& texto);

private:
    void lerPorta();

    QSerialPort* porta_ = nullptr;
    QMetaObject::Connection conexao_;
    QString inicio_;
    QString fim_;
    QString buffer_;
};

// The network scale's connection: host and port are kept with the socket, and Active means connected.
class TClientSocket : public QTcpSocket {
    Q_OBJECT
public:
    explicit TClientSocket(QObject* parent = nullptr);

    QString Host;
    qint32 Port = 0;

    bool Active() const { return state() == QAbstractSocket::ConnectedState; }
    // Starts connecting to Host:Port; a host name is looked up first (and may raise rt::Error with the
    // resolver's message), the connection itself completes in the event loop.
    void Open();
    // Drops the connection at once, connected or still connecting.
    void Close();
};

}  // namespace kv
