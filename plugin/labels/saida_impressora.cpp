#include "labels/saida_impressora.h"

#include <devices/Dispositivos.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QTcpSocket>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace kv {

namespace {

constexpr quint16 kPortaImpressoraRede = 9100;  // the raw port of network label printers

QString textoErrno(int erro) { return QString::fromLocal8Bit(std::strerror(erro)); }

// "host", "host:port", "[ipv6]" or "[ipv6]:port"; the port is left 0 when not given.
bool separarHostPorta(const QString& texto, QString& host, quint16& porta) {
    static const QRegularExpression forma(
        QStringLiteral("^(?:\\[([0-9A-Fa-f:.]+)\\]|([A-Za-z0-9][A-Za-z0-9.\\-]*))(?::([0-9]{1,5}))?$"));
    const auto m = forma.match(texto);
    if (!m.hasMatch()) return false;
    host = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
    porta = 0;
    if (m.hasCaptured(3) && !m.captured(3).isEmpty()) {
        const int n = m.captured(3).toInt();
        if (n < 1 || n > 65535) return false;
        porta = quint16(n);
    }
    return true;
}

bool ehCaminho(const QString& nome) {
    return nome.startsWith(QLatin1Char('/')) || nome.startsWith(QLatin1String("./")) ||
           nome.startsWith(QLatin1String("../"));
}

}  // namespace

SaidaImpressora::SaidaImpressora(PrazosSaidaImpressora prazos) : prazos_(prazos) {}

SaidaImpressora::~SaidaImpressora() { fechar(); }

bool SaidaImpressora::falhar(const QString& motivo) {
    motivo_ = motivo;
    return false;
}

bool SaidaImpressora::preparar(const QString& porta, Prn prn) {
    fechar();
    tipo_ = Tipo::Nenhuma;
    destino_.clear();
    host_.clear();
    portaRede_ = 0;
    motivo_.clear();

    const QString nome = porta.trimmed();
    if (nome.isEmpty()) return falhar(QStringLiteral("no port name"));
    if (nome.compare(QLatin1String("TSPRN"), Qt::CaseInsensitive) == 0 ||
        (prn == Prn::ImpressoraAtual && nome.compare(QLatin1String("PRN"), Qt::CaseInsensitive) == 0)) {
        tipo_ = Tipo::ImpressoraAtual;
        return true;
    }
    if (ehCaminho(nome)) {
        tipo_ = Tipo::Arquivo;
        destino_ = NomeDispositivoPorta(nome);
        return true;
    }
    static const QRegularExpression esquemaTcp(QStringLiteral("^tcp://"), QRegularExpression::CaseInsensitiveOption);
    if (esquemaTcp.match(nome).hasMatch()) {
        QString resto = nome.mid(6);
        while (resto.endsWith(QLatin1Char('/'))) resto.chop(1);
        if (!separarHostPorta(resto, host_, portaRede_))
            return falhar(QStringLiteral("not a network printer address: %1").arg(nome));
        if (portaRede_ == 0) portaRede_ = kPortaImpressoraRede;
    } else {
        // Without the scheme a network printer needs its port ("host:port"): a bare word is a device
        // name (PRN, NULL, ttyUSB0).
        static const QRegularExpression comPorta(QStringLiteral(":[0-9]+$"));
        if (!comPorta.match(nome).hasMatch()) {
            tipo_ = Tipo::Arquivo;
            destino_ = NomeDispositivoPorta(nome);
            return true;
        }
        if (!separarHostPorta(nome, host_, portaRede_) || portaRede_ == 0)
            return falhar(QStringLiteral("not a network printer address: %1").arg(nome));
    }
    tipo_ = Tipo::Rede;
    destino_ = (host_.contains(QLatin1Char(':')) ? QLatin1Char('[') + host_ + QLatin1Char(']') : host_) +
               QLatin1Char(':') + QString::number(portaRede_);
    return true;
}

bool SaidaImpressora::abrir() {
    switch (tipo_) {
        case Tipo::Nenhuma:
            return falhar(QStringLiteral("no port prepared"));

        case Tipo::Arquivo: {
            // Never blocking: a device nobody reads (a pipe without reader, a printer port that does not
            // take data) must not hold the line at the open. Nothing is created under /dev: a printer that
            // is not there is reported missing, not replaced by a file.
            int modos = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
            if (!destino_.startsWith(QLatin1String("/dev/"))) modos |= O_CREAT;
            fd_ = ::open(QFile::encodeName(destino_).constData(), modos, 0666);
            if (fd_ < 0) return falhar(destino_ + QStringLiteral(": ") + textoErrno(errno));
            // A serial printer takes the bytes as they are: no line-end translation of the terminal.
            termios modo{};
            if (::isatty(fd_) && ::tcgetattr(fd_, &modo) == 0 && (modo.c_oflag & OPOST)) {
                modo.c_oflag &= ~tcflag_t(OPOST);
                ::tcsetattr(fd_, TCSANOW, &modo);
            }
            return true;
        }

        case Tipo::Rede: {
            QDeadlineTimer prazo(prazos_.conexao);
            // An address is used as given; a name is looked up by the system's resolver, within its own
            // time-outs (a printer is normally configured by its address).
            QHostAddress endereco;
            if (!endereco.setAddress(host_)) {
                const QHostInfo info = QHostInfo::fromName(host_);
                if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
                    return falhar(destino_ + QStringLiteral(": ") + info.errorString());
                endereco = info.addresses().constFirst();
            }
            socket_ = std::make_unique<QTcpSocket>();
            socket_->connectToHost(endereco, portaRede_, QIODevice::WriteOnly);
            const int restante = int(qMax<qint64>(1, prazo.remainingTime()));
            if (!socket_->waitForConnected(restante)) {
                const QString erro = socket_->error() == QAbstractSocket::SocketTimeoutError
                                         ? QStringLiteral("no answer within %1 ms").arg(prazos_.conexao)
                                         : socket_->errorString();
                socket_->abort();
                socket_.reset();
                return falhar(destino_ + QStringLiteral(": ") + erro);
            }
            return true;
        }

        case Tipo::ImpressoraAtual: {
            // The printers are known only to a GUI application (the host is one).
            if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
                return falhar(QStringLiteral("no printing without a GUI application"));
            const QPrinterInfo padrao = QPrinterInfo::defaultPrinter();
            if (padrao.isNull()) return falhar(QStringLiteral("no current printer"));
            destino_ = padrao.printerName();
            impressoraAberta_ = true;
            textoImpressao_.clear();
            return true;
        }
    }
    return false;
}

bool SaidaImpressora::escrever(const QByteArray& dados) {
    switch (tipo_) {
        case Tipo::Arquivo:
            return escreverArquivo(dados);
        case Tipo::Rede:
            return escreverRede(dados);
        case Tipo::ImpressoraAtual:
            if (!impressoraAberta_) return falhar(QStringLiteral("printer not open"));
            textoImpressao_ += dados;
            return true;
        case Tipo::Nenhuma:
            break;
    }
    return falhar(QStringLiteral("no port prepared"));
}

bool SaidaImpressora::escreverArquivo(const QByteArray& dados) {
    if (fd_ < 0) return falhar(QStringLiteral("port not open"));
    escritaFalhou_ = true;  // until every byte has gone
    QDeadlineTimer prazo(prazos_.escrita);
    qsizetype feito = 0;
    while (feito < dados.size()) {
        const ssize_t n = ::write(fd_, dados.constData() + feito, size_t(dados.size() - feito));
        if (n > 0) {
            feito += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return falhar(destino_ + QStringLiteral(": ") + textoErrno(errno));
        const qint64 restante = prazo.remainingTime();
        if (restante <= 0)
            return falhar(destino_ + QStringLiteral(": data not taken within %1 ms").arg(prazos_.escrita));
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, int(restante)) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return falhar(destino_ + QStringLiteral(": device gone"));
    }
    escritaFalhou_ = false;
    return true;
}

bool SaidaImpressora::escreverRede(const QByteArray& dados) {
    if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState)
        return falhar(QStringLiteral("printer not connected"));
    if (socket_->write(dados) != dados.size()) return falhar(destino_ + QStringLiteral(": ") + socket_->errorString());
    // The socket hands its buffer to the system in pieces; a printer that stops reading fills the
    // system's buffers and then nothing moves until the time-out.
    QDeadlineTimer prazo(prazos_.escrita);
    while (socket_->bytesToWrite() > 0) {
        const qint64 restante = prazo.remainingTime();
        if (restante <= 0)
            return falhar(destino_ + QStringLiteral(": data not taken within %1 ms").arg(prazos_.escrita));
        if (!socket_->waitForBytesWritten(int(restante)) && socket_->error() != QAbstractSocket::SocketTimeoutError)
            return falhar(destino_ + QStringLiteral(": ") + socket_->errorString());
    }
    return true;
}

bool SaidaImpressora::fechar() {
    bool ok = true;
    if (fd_ >= 0) {
        // Output a dead serial printer never took would hold the close for the driver's closing wait;
        // after a good write nothing is dropped (the line sends the rest on its own).
        if (escritaFalhou_ && ::isatty(fd_)) ::tcflush(fd_, TCOFLUSH);
        if (::close(fd_) != 0 && errno != EINTR) ok = falhar(destino_ + QStringLiteral(": ") + textoErrno(errno));
        fd_ = -1;
        escritaFalhou_ = false;
    }
    if (socket_) {
        // A clean end tells the printer the job is complete; what could not be sent is dropped.
        if (socket_->bytesToWrite() > 0 || socket_->state() != QAbstractSocket::ConnectedState) {
            ok = socket_->bytesToWrite() == 0 && socket_->state() == QAbstractSocket::UnconnectedState;
            socket_->abort();
        } else {
            socket_->disconnectFromHost();
            if (socket_->state() != QAbstractSocket::UnconnectedState &&
                !socket_->waitForDisconnected(prazos_.encerramento)) {
                socket_->abort();
                ok = falhar(destino_ + QStringLiteral(": the printer did not take the end of the job"));
            }
        }
        socket_.reset();
    }
    if (impressoraAberta_) {
        impressoraAberta_ = false;
        QString texto = QString::fromUtf8(textoImpressao_);
        textoImpressao_.clear();
        texto.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        if (texto.endsWith(QLatin1Char('\n'))) texto.chop(1);
        if (!texto.isEmpty()) {
            QPrinter impressora(QPrinterInfo::printerInfo(destino_), QPrinter::HighResolution);
            impressora.setDocName(QStringLiteral("Etiqueta"));
            if (!ImprimirLinhasComoTexto(impressora, texto.split(QLatin1Char('\n'))))
                ok = falhar(destino_ + QStringLiteral(": the printer did not take the job"));
        }
    }
    return ok;
}

bool ImprimirLinhasComoTexto(QPrinter& impressora, const QStringList& linhas) {
    QPainter pintor;
    if (!pintor.begin(&impressora)) return false;
    QFont fonte(QStringLiteral("Monospace"), 10);
    fonte.setStyleHint(QFont::TypeWriter);
    pintor.setFont(fonte);
    const QFontMetrics medidas(fonte, &impressora);
    const int altura = impressora.height();
    int y = medidas.ascent();
    bool paginaVazia = true;
    for (const QString& linha : linhas) {
        if (!paginaVazia && y + medidas.descent() > altura) {
            if (!impressora.newPage()) {
                pintor.end();
                return false;
            }
            y = medidas.ascent();
        }
        pintor.drawText(0, y, linha);
        y += medidas.lineSpacing();
        paginaVazia = false;
    }
    return pintor.end();
}

}  // namespace kv
