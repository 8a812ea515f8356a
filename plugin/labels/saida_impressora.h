#pragma once
// The output behind a printer port name, opened, written and closed in separate stages, so that each
// caller can tell the operator which stage failed.
//
// What a port name stands for on this system (the configuration keeps the names a Windows workstation
// used, and may keep them upper-cased):
//   - "TSPRN" (and "PRN" when the caller says so): the text printed line by line on the current
//     (default) printer, as a printed document, not as a raw transfer;
//   - "tcp://host[:port]" or "host:port": a network label printer, on a raw TCP connection (port 9100
//     when the tcp:// form leaves it out);
//   - anything else: a device or a file, found as the scale's port names are (PORTAS.INI, COMn, LPTn,
//     /dev/...). A file is created when missing and written at its end; nothing is ever created under
//     /dev, so a printer that is not plugged in is reported missing.
//
// Every stage is bounded in time (see PrazosSaidaImpressora): a printer that is switched off, a network
// printer that does not answer or one that stops taking data gives a failure within seconds and never
// holds the line.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

class QPrinter;
class QTcpSocket;

namespace kv {

// How long each stage may take, in milliseconds.
struct PrazosSaidaImpressora {
    int conexao = 3000;       // connecting to a network printer (its name looked up included)
    int escrita = 5000;       // handing the whole text over (device or network)
    int encerramento = 2000;  // the network printer's acknowledgement of the end of the job
};

class SaidaImpressora {
public:
    enum class Tipo { Nenhuma, Arquivo, Rede, ImpressoraAtual };
    // What "PRN" stands for: a device name, or the current printer.
    enum class Prn { Dispositivo, ImpressoraAtual };

    explicit SaidaImpressora(PrazosSaidaImpressora prazos = {});
    ~SaidaImpressora();
    SaidaImpressora(const SaidaImpressora&) = delete;
    SaidaImpressora& operator=(const SaidaImpressora&) = delete;

    // Stage 1: works out what the port name stands for. False for a name that stands for nothing (an
    // empty name, a network form without a host or with a port that is no port number).
    bool preparar(const QString& porta, Prn prn);
    // Stage 2: opens the device or file, connects to the network printer, or finds the current printer.
    bool abrir();
    // Stage 3: hands the bytes over (for the current printer: the text to print, as UTF-8).
    bool escrever(const QByteArray& dados);
    // Stage 4: closes whatever is open (also after a failed stage); the current printer prints here.
    // True when the output was closed with everything delivered.
    bool fechar();

    Tipo tipo() const { return tipo_; }
    // Where the output goes: the device or file path, "host:port", or the printer's name.
    const QString& destino() const { return destino_; }
    // A network printer's host and port.
    const QString& host() const { return host_; }
    quint16 portaRede() const { return portaRede_; }
    // The system's reason for the latest failure, for the logs.
    const QString& motivo() const { return motivo_; }

private:
    bool falhar(const QString& motivo);
    bool escreverArquivo(const QByteArray& dados);
    bool escreverRede(const QByteArray& dados);
    bool imprimirTexto();

    PrazosSaidaImpressora prazos_;
    Tipo tipo_ = Tipo::Nenhuma;
    QString destino_;
    QString host_;
    quint16 portaRede_ = 0;
    QString motivo_;
    int fd_ = -1;
    bool escritaFalhou_ = false;
    std::unique_ptr<QTcpSocket> socket_;
    bool impressoraAberta_ = false;
    QByteArray textoImpressao_;
};

// Draws the lines as text on a printer, one printed line per line, in order, on as many pages as they
// need. False when the printer cannot be started or the job fails.
bool ImprimirLinhasComoTexto(QPrinter& impressora, const QStringList& linhas);

}  // namespace kv
