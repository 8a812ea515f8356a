#include "Dispositivos.h"

#include "Rotinas.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QSettings>
#include <QSocketNotifier>
#include <QTimer>
#include <QVector>
#include <poll.h>
#include <runtime/errors.h>

namespace kv {

namespace {

// The mapping files in the order they are consulted.
QStringList arquivosMapaPortas()
{
    QStringList arquivos;
    if (QCoreApplication::instance())
        arquivos << QDir(QCoreApplication::applicationDirPath()).filePath(kArquivoMapaPortas);
    arquivos << PastaTemporaria() + kArquivoMapaPortas;
    return arquivos;
}

QString dispositivoMapeado(const QString& nome)
{
    for (const QString& arquivo : arquivosMapaPortas()) {
        if (!QFileInfo::exists(arquivo))
            continue;
        QSettings ini(arquivo, QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("Portas"));
        for (const QString& chave : ini.childKeys()) {
            if (chave.compare(nome, Qt::CaseInsensitive) != 0)
                continue;
            const QString dispositivo = ini.value(chave).toString().trimmed();
            if (!dispositivo.isEmpty())
                return dispositivo;
        }
    }
    return {};
}

bool uartReal(const QString& dispositivo)
{
    const auto portas = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& p : portas)
        if (p.systemLocation() == dispositivo)
            return true;
    return false;
}

// The configuration keeps port names in upper case, a device path included (/DEV/TTYUSB0): a path that
// does not exist as written is looked up again, folder by folder, ignoring letter case.
QString caminhoIgnorandoCaixa(const QString& caminho)
{
    if (QFileInfo::exists(caminho) || !caminho.startsWith(QLatin1Char('/')))
        return caminho;
    QString atual = QStringLiteral("/");
    const QStringList partes = caminho.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& parte : partes) {
        const QDir pasta(atual);
        QString achada;
        if (QFileInfo::exists(pasta.filePath(parte))) {
            achada = parte;
        } else {
            const QStringList nomes = pasta.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
            for (const QString& n : nomes)
                if (n.compare(parte, Qt::CaseInsensitive) == 0) {
                    achada = n;
                    break;
                }
        }
        if (achada.isEmpty())
            return caminho;
        atual = pasta.filePath(achada);
    }
    return atual;
}

}  // namespace

QString NomeDispositivoPorta(const QString& nomePorta)
{
    const QString nome = nomePorta.trimmed();
    if (nome.isEmpty())
        return {};
    const QString mapeado = dispositivoMapeado(nome);
    if (!mapeado.isEmpty())
        return mapeado;

    static const QRegularExpression com(QStringLiteral("^COM([1-9][0-9]{0,2})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    // LPTn is the n-th printer port: a USB printer's node first (the usual one today), then the parallel
    // port's, which is named even when missing so that the port is reported missing.
    static const QRegularExpression lpt(QStringLiteral("^LPT([1-9][0-9]{0,2})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const auto mLpt = lpt.match(nome);
    if (mLpt.hasMatch()) {
        const int indice = mLpt.captured(1).toInt() - 1;
        const QString usb = QStringLiteral("/dev/usb/lp%1").arg(indice);
        return QFileInfo::exists(usb) ? usb : QStringLiteral("/dev/lp%1").arg(indice);
    }
    const auto m = com.match(nome);
    if (!m.hasMatch()) {
        // A short name is a device of /dev, as the serial port library takes it.
        const bool caminho = nome.startsWith(QLatin1Char('/')) || nome.startsWith(QLatin1String("./")) ||
                             nome.startsWith(QLatin1String("../"));
        return caminhoIgnorandoCaixa(caminho ? nome : QStringLiteral("/dev/") + nome);
    }
    const int indice = m.captured(1).toInt() - 1;
    const QString uart = QStringLiteral("/dev/ttyS%1").arg(indice);
    if (uartReal(uart))
        return uart;
    for (const char* prefixo : {"/dev/ttyUSB", "/dev/ttyACM"}) {
        const QString dispositivo = QString::fromLatin1(prefixo) + QString::number(indice);
        if (QFileInfo::exists(dispositivo))
            return dispositivo;
    }
    return uart;
}

// --- TComPort ---------------------------------------------------------------------------------------

namespace {
constexpr int kPausaRetomadaMs = 10;
// Read failures of a port that has not hung up: this many within the interval mean the device fails for
// good (a healthy port fails a read now and then, see below, never in a row).
constexpr int kFalhasSeguidasLeitura = 20;
constexpr qint64 kIntervaloFalhasLeituraMs = 1000;
}  // namespace

TComPort::TComPort(QObject* parent) : QSerialPort(parent)
{
    // A read failure says little by itself: a read that finds nothing, because the port's input was
    // emptied after the system had announced data (as the line does after each box), is reported as a
    // failure too, with whatever system error was left over from an earlier call, and a "lost device"
    // among them ends the port's reading. The port's own state decides: a device that has hung up has
    // failed; otherwise reading is taken up again, after a short pause (the system keeps what arrives
    // meanwhile), so that a read that keeps failing cannot keep the window's thread busy; only a port
    // whose reads keep failing is given up.
    connect(this, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError erro) {
        if (!isOpen() || falhou_)
            return;
        if (erro != QSerialPort::ResourceError && erro != QSerialPort::ReadError && erro != QSerialPort::WriteError)
            return;
        if (!falhasLeitura_.isValid() || falhasLeitura_.elapsed() > kIntervaloFalhasLeituraMs) {
            falhasLeitura_.start();
            falhasSeguidas_ = 0;
        }
        if (Desligada() || ++falhasSeguidas_ >= kFalhasSeguidasLeitura) {
            sinalizarFalha();
            return;
        }
        if (erro == QSerialPort::ResourceError)
            QTimer::singleShot(kPausaRetomadaMs, this, &TComPort::retomarLeitura);
    });
}

void TComPort::retomarLeitura()
{
    if (!isOpen() || falhou_)
        return;
    clearError();
    // Reading an empty buffer asks the port for more, which turns its read notification back on.
    if (bytesAvailable() == 0)
        (void)QSerialPort::readAll();
}

void TComPort::setNome(const QString& nome)
{
    nome_ = nome;
    setPortName(NomeDispositivoPorta(nome));
}

bool TComPort::open(OpenMode mode)
{
    const QString dispositivo = NomeDispositivoPorta(nome_);
    if (dispositivo.isEmpty()) {
        // QSerialPort would try to open "/dev/" itself.
        setErrorString(QStringLiteral("Porta de comunicação não informada."));
        return false;
    }
    setPortName(dispositivo);
    if (!QSerialPort::open(mode))
        return false;
    falhou_ = false;
    ++abertura_;
    vigiarLeitura();
    return true;
}

bool TComPort::Desligada() const
{
    if (!isOpen())
        return false;
    pollfd estado{int(handle()), POLLIN, 0};
    return ::poll(&estado, 1, 0) > 0 && (estado.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// A device that hangs up (the other end of a terminal closed, a USB adapter pulled out) leaves its
// descriptor readable for ever while a read returns nothing and no error: QSerialPort would read it
// again at every turn of the event loop. The port's read notification is looked at before QSerialPort
// gets it; a hung-up device stops the reading and is reported instead.
void TComPort::vigiarLeitura()
{
    const auto notificadores = findChildren<QSocketNotifier*>(Qt::FindDirectChildrenOnly);
    for (QSocketNotifier* n : notificadores)
        if (n->type() == QSocketNotifier::Read && n->socket() == handle())
            n->installEventFilter(this);
}

bool TComPort::eventFilter(QObject* objeto, QEvent* evento)
{
    if (evento->type() == QEvent::SockAct && isOpen()) {
        auto* notificador = qobject_cast<QSocketNotifier*>(objeto);
        if (notificador && notificador->socket() == handle() && Desligada()) {
            notificador->setEnabled(false);
            sinalizarFalha();
            return true;
        }
    }
    return QSerialPort::eventFilter(objeto, evento);
}

void TComPort::sinalizarFalha()
{
    if (falhou_)
        return;
    falhou_ = true;
    // Queued: the owner closes the port, which must not happen inside QSerialPort's own handling.
    QMetaObject::invokeMethod(
        this,
        [this, abertura = abertura_] {
            if (isOpen() && abertura == abertura_)
                emit falhou();
        },
        Qt::QueuedConnection);
}

// --- TComDataPacket ---------------------------------------------------------------------------------

TComDataPacket::TComDataPacket(QObject* parent) : QObject(parent) {}

void TComDataPacket::setComPort(QSerialPort* porta)
{
    if (conexao_)
        disconnect(conexao_);
    porta_ = porta;
    buffer_.clear();
    if (porta_)
        conexao_ = connect(porta_, &QIODevice::readyRead, this, &TComDataPacket::lerPorta);
}

void TComDataPacket::setStartString(const QString& texto)
{
    inicio_ = texto;
    buffer_.clear();
}

void TComDataPacket::setStopString(const QString& texto)
{
    fim_ = texto;
    buffer_.clear();
}

void TComDataPacket::lerPorta()
{
    if (!porta_)
        return;
    const QByteArray dados = porta_->readAll();
    if (!dados.isEmpty())
        receber(QString::fromLatin1(dados));
}

void TComDataPacket::receber(const QString& texto)
{
    buffer_ += texto;
    QVector<QString> pacotes;
    for (;;) {
        if (inicio_.isEmpty() && fim_.isEmpty()) {
            if (!buffer_.isEmpty())
                pacotes << buffer_;
            buffer_.clear();
            break;
        }
        if (inicio_.isEmpty()) {
            const qsizetype j = buffer_.indexOf(fim_);
            if (j < 0)
                break;
            pacotes << buffer_.left(j);
            buffer_.remove(0, j + fim_.size());
            continue;
        }
        const qsizetype i = buffer_.indexOf(inicio_);
        if (i < 0) {
            // Keep what may be the beginning of a start text split across two blocks.
            buffer_ = buffer_.right(inicio_.size() - 1);
            break;
        }
        buffer_.remove(0, i);
        // Without a stop text a packet runs to the next start text.
        const QString& fecho = fim_.isEmpty() ? inicio_ : fim_;
        const qsizetype j = buffer_.indexOf(fecho, inicio_.size());
        if (j < 0)
            break;
        if (!fim_.isEmpty()) {
            const qsizetype k = buffer_.lastIndexOf(inicio_, j - inicio_.size());
            if (k > 0) {
                buffer_.remove(0, k);
                continue;
            }
        }
        pacotes << buffer_.mid(inicio_.size(), j - inicio_.size());
        buffer_.remove(0, fim_.isEmpty() ? j : j + fim_.size());
    }
    if (buffer_.size() > kTamanhoMaximoPendente)
        buffer_ = buffer_.right(kTamanhoMaximoPendente);
    // Emitted after the buffer is settled: a handler may relink or reconfigure the splitter.
    for (const QString& p : pacotes)
        emit packet(p);
}

// --- TClientSocket ----------------------------------------------------------------------------------

TClientSocket::TClientSocket(QObject* parent) : QTcpSocket(parent) {}

void TClientSocket::Open()
{
    const QString host = Host.trimmed();
    if (host.isEmpty())
        throw rt::Error(QStringLiteral("Endereço da balança não informado."));
    if (Port <= 0 || Port > 65535)
        throw rt::Error(QStringLiteral("Porta TCP %1 inválida.").arg(Port));
    QHostAddress endereco;
    if (!endereco.setAddress(host)) {
        const QHostInfo info = QHostInfo::fromName(host);
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
            throw rt::Error(info.errorString());
        endereco = info.addresses().constFirst();
    }
    connectToHost(endereco, static_cast<quint16>(Port));
}

void TClientSocket::Close()
{
    if (state() != QAbstractSocket::UnconnectedState)
        abort();
    close();
}

}  // namespace kv
