// Raw printing to a printer port: every port form a workstation may name, on real files, pseudo-
// terminals, pipes and local TCP sockets (the label-printer simulator among them), and the faults of a
// printer that is missing, off, unplugged or no longer taking data.
#include <devices/Dispositivos.h>
#include <labels/impressao_porta.h>
#include <labels/saida_impressora.h>
#include <runtime/errors.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include "aplicacao_gui.h"
#include "impressora_simulada.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

using namespace kv;
using kvtest::Simulador;

namespace {

// The message names the port exactly as the caller wrote it, not the destination it resolves to,
// so a failing "LPT9" is reported as LPT9 and not as a device path.
QString mensagemErro(const QString& porta) {
    return QStringLiteral("Problemas ao abrir conexão com a porta ") + porta + QStringLiteral(" da impressora !");
}

// The module's working folder (and its PORTAS.INI) in a folder of the test's own.
class PastaDeTrabalho {
public:
    // dir_ is declared before anterior_, so the folder is created under the old TMPDIR before the
    // variable is pointed at it. The environment belongs to the whole process, so an object of
    // this class must be alive before the code under test looks for its working folder.
    PastaDeTrabalho() : anterior_(qgetenv("TMPDIR")) { qputenv("TMPDIR", dir_.path().toLocal8Bit()); }
    ~PastaDeTrabalho() {
        // qgetenv gives a null array for an unset variable and an empty one for a variable set to
        // nothing. Testing for null puts back whichever of the two states was there.
        if (anterior_.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", anterior_);
    }
    QString caminho(const QString& nome) const { return dir_.filePath(nome); }
    // Adds one entry to the [Portas] section of the map file; repeated calls add to the same file.
    // The local QSettings writes to disk when it is destroyed at the end of the call, so the
    // mapping can be read by the time this returns.
    void mapear(const QString& porta, const QString& dispositivo) {
        const QString pasta = dir_.path() + QStringLiteral("/VALQENOR/");
        QDir().mkpath(pasta);
        QSettings ini(pasta + kArquivoMapaPortas, QSettings::IniFormat);
        ini.setValue(QStringLiteral("Portas/") + porta, dispositivo);
    }

private:
    QTemporaryDir dir_;
    QByteArray anterior_;
};

// The master side of a real pseudo-terminal; the port is the slave's path.
class Pty {
public:
    // If openpty fails the path stays empty and both descriptors stay -1; a test that needs the
    // terminal checks for the empty path.
    Pty() {
        char nome[256] = {};
        // The test keeps the slave side open too, as a serial line stays up between two jobs: the last
        // close of a terminal's slave would hang it up and drop what the master has not read yet.
        if (::openpty(&mestre_, &escravo_, nome, nullptr, nullptr) == 0) caminho_ = QString::fromLocal8Bit(nome);
    }
    ~Pty() { fecharMestre(); }
    const QString& caminho() const { return caminho_; }
    // Closes both ends, not just the master, since the slave kept open here would otherwise hold
    // the terminal up. Resetting each descriptor to -1 lets the destructor call this again without
    // closing a number the system may have given to something else.
    void fecharMestre() {
        for (int* fd : {&mestre_, &escravo_}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
    }
    // Collects output until 200 ms pass with nothing new. The master is a blocking descriptor, so
    // each read waits for poll to report data; a hang-up with no data left also ends the loop.
    QByteArray ler() {
        QByteArray lido;
        pollfd p{mestre_, POLLIN, 0};
        char buf[4096];
        while (::poll(&p, 1, 200) > 0 && (p.revents & POLLIN)) {
            const ssize_t n = ::read(mestre_, buf, sizeof buf);
            if (n <= 0) break;
            lido.append(buf, n);
        }
        return lido;
    }

private:
    int mestre_ = -1;
    int escravo_ = -1;
    QString caminho_;
};

// A file that cannot be opened reads as empty, so a missing output shows up as a failed comparison
// in the calling test.
QByteArray lerArquivo(const QString& caminho) {
    QFile f(caminho);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// The text mixes accents, a dash outside Latin-1 and an inner line feed, so a wrong encoding or a
// translated line end changes the bytes.
const QString kTexto = QStringLiteral("LOTE 123 – Açém resfriado\nPESO LÍQ. 12,345 kg");
// Only the end of the text gains CR LF; the inner line feed is expected to arrive as a bare LF.
// This constant is built from kTexto and must stay below it, as initialization follows the order
// of definition.
const QByteArray kBytes = kTexto.toUtf8() + "\r\n";

}  // namespace

// ---------------------------------------------------------------------------------------------------
// What a port name stands for

TEST(PortaImpressora, FormasDoNome) {
    PastaDeTrabalho trabalho;
    trabalho.mapear(QStringLiteral("COM3"), QStringLiteral("/tmp/com3.prn"));
    trabalho.mapear(QStringLiteral("LPT2"), QStringLiteral("/tmp/lpt2.prn"));
    // LPT numbers start at 1 and device numbers at 0, so LPT1 means lp0. The expected path depends
    // on the machine: the USB device if it exists, otherwise the parallel one.
    const QString lpt1 =
        QFileInfo::exists(QStringLiteral("/dev/usb/lp0")) ? QStringLiteral("/dev/usb/lp0") : QStringLiteral("/dev/lp0");
    using T = SaidaImpressora::Tipo;
    using P = SaidaImpressora::Prn;
    const struct {
        const char* porta;
        P prn;
        T tipo;
        QString destino;
    } casos[] = {
        {"TSPRN", P::Dispositivo, T::ImpressoraAtual, {}},
        {"tsprn", P::Dispositivo, T::ImpressoraAtual, {}},
        {"PRN", P::ImpressoraAtual, T::ImpressoraAtual, {}},
        {"PRN", P::Dispositivo, T::Arquivo, QStringLiteral("/dev/PRN")},  // a device name, missing here
        {"/tmp/etiquetas.prn", P::Dispositivo, T::Arquivo, QStringLiteral("/tmp/etiquetas.prn")},
        {"COM3", P::Dispositivo, T::Arquivo, QStringLiteral("/tmp/com3.prn")},
        {"lpt2", P::Dispositivo, T::Arquivo, QStringLiteral("/tmp/lpt2.prn")},
        {"LPT1", P::Dispositivo, T::Arquivo, lpt1},
        {"10.0.0.5:9100", P::Dispositivo, T::Rede, QStringLiteral("10.0.0.5:9100")},
        {"IMPRESSORA-02.PLANTA:6101", P::Dispositivo, T::Rede, QStringLiteral("IMPRESSORA-02.PLANTA:6101")},
        {"tcp://etiq01", P::Dispositivo, T::Rede, QStringLiteral("etiq01:9100")},
        {"TCP://10.0.0.5:9200/", P::Dispositivo, T::Rede, QStringLiteral("10.0.0.5:9200")},
        {"tcp://[::1]", P::Dispositivo, T::Rede, QStringLiteral("[::1]:9100")},
        {"[fe80::1]:9100", P::Dispositivo, T::Rede, QStringLiteral("[fe80::1]:9100")},
    };
    for (const auto& c : casos) {
        SaidaImpressora saida;
        ASSERT_TRUE(saida.preparar(QString::fromUtf8(c.porta), c.prn)) << c.porta;
        EXPECT_EQ(saida.tipo(), c.tipo) << c.porta;
        // No destination is compared for the current printer; the empty value in those rows is
        // only a filler.
        if (c.tipo != T::ImpressoraAtual) {
            EXPECT_EQ(saida.destino(), c.destino) << c.porta;
        }
    }
    // Blank names, a missing host, a space in the host and port numbers outside 1 to 65535 must be
    // refused while the name is being parsed, before any connection is tried.
    for (const char* invalida : {"", "   ", "tcp://", "tcp://:9100", "impressora:0", "impressora:70000", "a b:9100"}) {
        SaidaImpressora saida;
        EXPECT_FALSE(saida.preparar(QString::fromUtf8(invalida), P::Dispositivo)) << invalida;
    }
}

// ---------------------------------------------------------------------------------------------------
// Bytes at the port

TEST(EnviarTextoImpressora, CadaFormaRecebeOTextoEmUtf8ComCrLf) {
    PastaDeTrabalho trabalho;
    Simulador simulador;
    ASSERT_GT(simulador.porta(), 0);
    Pty pty;
    ASSERT_FALSE(pty.caminho().isEmpty());
    const QString fifo = trabalho.caminho(QStringLiteral("impressora.fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The read end has to be open before the text is sent, as a pipe without a reader is an error
    // case. O_NONBLOCK lets this open return at once instead of waiting for a writer.
    const int leitorFifo = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(leitorFifo, 0);
    // One read of up to 65536 bytes is plenty for the short text. An empty pipe gives 0 or -1, and
    // both become an empty array instead of a negative size.
    auto lerFifo = [&] {
        QByteArray lido(1 << 16, '\0');
        const ssize_t n = ::read(leitorFifo, lido.data(), size_t(lido.size()));
        lido.resize(n > 0 ? n : 0);
        return lido;
    };
    // Starts with content of its own, so that a port opened with truncation would lose the first
    // line and fail the comparison.
    const QString existente = trabalho.caminho(QStringLiteral("existente.prn"));
    {
        QFile f(existente);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("anterior\r\n");
    }
    trabalho.mapear(QStringLiteral("COM7"), trabalho.caminho(QStringLiteral("com7.prn")));
    trabalho.mapear(QStringLiteral("LPT3"), trabalho.caminho(QStringLiteral("lpt3.prn")));
    // Two rows print to the same simulator, so the newest job is the one to compare; no job at all
    // reads as empty.
    auto rede = [&] {
        const auto jobs = simulador.trabalhos(1);
        return jobs.isEmpty() ? QByteArray() : jobs.constLast();
    };

    // The received bytes are held as a function because they exist only after the send; each row
    // reads back in the way its kind of port needs.
    const struct {
        QString porta;
        std::function<QByteArray()> recebido;
        QByteArray esperado;
    } casos[] = {
        {trabalho.caminho(QStringLiteral("nova.prn")),
         [&] { return lerArquivo(trabalho.caminho(QStringLiteral("nova.prn"))); }, kBytes},
        {existente, [&] { return lerArquivo(existente); }, "anterior\r\n" + kBytes},  // appended, never truncated
        {pty.caminho(), [&] { return pty.ler(); }, kBytes},  // no line-end translation by the terminal
        {fifo, lerFifo, kBytes},
        {QStringLiteral("COM7"), [&] { return lerArquivo(trabalho.caminho(QStringLiteral("com7.prn"))); }, kBytes},
        {QStringLiteral("lpt3"), [&] { return lerArquivo(trabalho.caminho(QStringLiteral("lpt3.prn"))); }, kBytes},
        {QStringLiteral("127.0.0.1:%1").arg(simulador.porta()), rede, kBytes},
        {QStringLiteral("tcp://127.0.0.1:%1").arg(simulador.porta()), rede, kBytes},
    };
    for (const auto& c : casos) {
        EXPECT_NO_THROW(EnviarTextoImpressora(kTexto, c.porta, true)) << qPrintable(c.porta);
        EXPECT_EQ(c.recebido(), c.esperado) << qPrintable(c.porta);
    }
    ::close(leitorFifo);
}

TEST(EnviarTextoImpressora, TextoEmBrancoNaoAbreAPorta) {
    PastaDeTrabalho trabalho;
    const QString arquivo = trabalho.caminho(QStringLiteral("nada.prn"));
    QTcpServer servidor;
    ASSERT_TRUE(servidor.listen(QHostAddress::LocalHost));
    // Both a null text and one made only of spaces, tabs and line ends count as blank.
    for (const QString& branco : {QString(), QStringLiteral(" \t\r\n ")}) {
        EnviarTextoImpressora(branco, arquivo, false);
        EnviarTextoImpressora(branco, QStringLiteral("127.0.0.1:%1").arg(servidor.serverPort()), false);
        // This device does not exist, so an attempt to open it would raise an error and fail the
        // test; returning quietly shows that the port was not touched.
        EnviarTextoImpressora(branco, QStringLiteral("/dev/nao-existe"), false);
    }
    EXPECT_FALSE(QFile::exists(arquivo));
    // The wait gives a late connection 300 ms to show up before its absence is accepted.
    EXPECT_FALSE(servidor.waitForNewConnection(300));
}

// ---------------------------------------------------------------------------------------------------
// A printer that is missing, off, unplugged or stuck: the error, within seconds

namespace {

// A listener whose accept queue is full: the system drops further connection requests, as from a
// printer that is switched off, and a connect gets no answer at all.
class OuvinteLotado {
public:
    // Any early return before the queue is proven full leaves lotado_ false, so the test can tell
    // a usable listener from a failed setup.
    OuvinteLotado() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in end{};
        end.sin_family = AF_INET;
        end.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t tam = sizeof end;
        // sin_port is still zero at the bind, so the system picks a free port and getsockname then
        // reports which one. The smallest backlog is asked for so that few connections fill the
        // queue.
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&end), tam) != 0 || ::listen(fd_, 0) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&end), &tam) != 0)
            return;
        porta_ = ntohs(end.sin_port);
        // Fill the queue, then check that one more connection is indeed left unanswered.
        for (int i = 0; i < 4; ++i) {
            // Non-blocking, so connect returns at once and the outcome is left to the poll below.
            const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(c, reinterpret_cast<sockaddr*>(&end), sizeof end);
            // The sockets stay open until the destructor, because closing them could free the
            // places they hold in the queue.
            clientes_.push_back(c);
            pollfd p{c, POLLOUT, 0};
            // Zero means that 300 ms passed with neither an acceptance nor a refusal, which is the
            // silence wanted. An answered connection goes on to the next try, up to four.
            if (::poll(&p, 1, 300) == 0) {
                lotado_ = true;
                return;
            }
        }
    }
    ~OuvinteLotado() {
        for (int c : clientes_) ::close(c);
        ::close(fd_);
    }
    bool lotado() const { return lotado_; }
    quint16 porta() const { return porta_; }

private:
    int fd_ = -1;
    quint16 porta_ = 0;
    bool lotado_ = false;
    std::vector<int> clientes_;
};

}  // namespace

TEST(EnviarTextoImpressora, ImpressoraAusenteDesligadaOuParadaDaOErroEmPoucosSegundos) {
    PastaDeTrabalho trabalho;
    // A port that nobody listens on: the connection is refused.
    QTcpServer fechado;
    // Listening and closing again yields a port number that was free a moment ago, which is a
    // better choice than a fixed number that some service may use.
    ASSERT_TRUE(fechado.listen(QHostAddress::LocalHost));
    const quint16 portaFechada = fechado.serverPort();
    fechado.close();
    // A printer that accepts the connection and then never reads: the system's buffers fill up.
    QTcpServer parado;
    ASSERT_TRUE(parado.listen(QHostAddress::LocalHost));
    // 64 << 20 is 67,108,864 characters of one byte each in UTF-8, 64 MiB in all. A short text
    // would fit in the socket buffers and seem to be sent even though nobody reads it.
    const QString textoGrande(64 << 20, QLatin1Char('A'));
    OuvinteLotado desligada;
    // A pipe without reader, and a terminal whose other end is gone (an adapter unplugged).
    const QString fifo = trabalho.caminho(QStringLiteral("sem-leitor.fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    Pty desligado;
    // Closing both ends takes the terminal away, but its path is kept and is used as the port
    // below.
    desligado.fecharMestre();

    struct Caso {
        QString porta;
        QString texto;
    };
    // These rows hold on any machine; the ones that depend on its devices, printers or network
    // behaviour are added below only where their condition is met.
    std::vector<Caso> casos = {
        {QStringLiteral("/dev/usb/lp97"), kTexto},
        {QStringLiteral("/nao/existe/etiquetas.prn"), kTexto},
        {trabalho.caminho(QString()), kTexto},  // a folder
        {fifo, kTexto},
        {desligado.caminho(), kTexto},
        {QStringLiteral("127.0.0.1:%1").arg(portaFechada), kTexto},
        {QStringLiteral("tcp://127.0.0.1:%1").arg(parado.serverPort()), textoGrande},
        {QStringLiteral("impressora:0"), kTexto},
    };
    // LPT9 stands for lp8, so the row is valid only if neither form of that device exists here.
    if (!QFileInfo::exists(QStringLiteral("/dev/usb/lp8")) && !QFileInfo::exists(QStringLiteral("/dev/lp8")))
        casos.push_back({QStringLiteral("LPT9"), kTexto});
    if (desligada.lotado())
        casos.push_back({QStringLiteral("127.0.0.1:%1").arg(desligada.porta()), kTexto});
    else
        ADD_FAILURE() << "the loopback listener answered every connection; the unanswered connect is not tested";
    // With a printer installed, TSPRN could succeed and put the text on real paper, so it is tried
    // only where there is none.
    if (QPrinterInfo::availablePrinterNames().isEmpty()) casos.push_back({QStringLiteral("TSPRN"), kTexto});

    for (const auto& c : casos) {
        QElapsedTimer relogio;
        relogio.start();
        try {
            EnviarTextoImpressora(c.texto, c.porta, false);
            ADD_FAILURE() << "no error for " << qPrintable(c.porta);
        } catch (const rt::Error& e) {
            // Every kind of fault must give the same message, whether the port failed to parse, to
            // open, to connect or to take the data.
            EXPECT_EQ(e.message(), mensagemErro(c.porta));
        }
        // Without a time limit of its own, the silent listener or the printer that stops reading
        // could hold the caller far longer. The limit covers the whole call, including the failed
        // write of the large text.
        EXPECT_LT(relogio.elapsed(), 15000) << qPrintable(c.porta);
    }
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/dev/usb/lp97")));  // nothing created in place of a device
}

// ---------------------------------------------------------------------------------------------------
// Printing as text on a printer

TEST(ImprimirLinhasComoTexto, LinhasAlemDaPaginaVaoParaAsPaginasSeguintes) {
    QTemporaryDir pasta;
    // Prints the given number of lines to a PDF, so no printer is needed, and returns how many
    // pages came out. The file is named after the line count, which keeps the two runs apart.
    auto paginas = [&](int linhas) {
        QPrinter impressora(QPrinter::HighResolution);
        impressora.setOutputFormat(QPrinter::PdfFormat);
        impressora.setOutputFileName(pasta.filePath(QStringLiteral("%1.pdf").arg(linhas)));
        QStringList texto;
        for (int i = 1; i <= linhas; ++i) texto << QStringLiteral("linha %1").arg(i);
        EXPECT_TRUE(ImprimirLinhasComoTexto(impressora, texto));
        const QByteArray pdf = lerArquivo(impressora.outputFileName());
        // Counts page objects in the raw PDF. The character after "Page" is part of each pattern
        // so that the page tree's "/Type /Pages" is not counted as well.
        return int(pdf.count("/Type /Page\n") + pdf.count("/Type /Page ") + pdf.count("/Type /Page/"));
    };
    EXPECT_EQ(paginas(3), 1);
    const int muitas = paginas(400);
    // From 4 to 12 pages means an average of about 34 to 100 lines on each. The range leaves room
    // for other fonts and paper sizes, but fails if lines are cut off after the first page or each
    // takes a page of its own.
    EXPECT_GE(muitas, 4);  // a page holds far fewer than 400 lines of 10 points
    EXPECT_LE(muitas, 12);
}

// ---------------------------------------------------------------------------------------------------
// The label-printer simulator

TEST(SimuladorImpressora, UmArquivoPorEtiquetaEAjuda) {
    Simulador simulador;
    ASSERT_GT(simulador.porta(), 0);
    // Two labels go out in a single send, the second in lower case, so the split has to follow the
    // label marks and not the connection, and ignore case.
    const QString duas = QStringLiteral("^XA^FO50,50^FDPICANHA^FS^XZ\r\n^xa^FDFRALDINHA^FS^xz");
    EnviarTextoImpressora(duas, QStringLiteral("127.0.0.1:%1").arg(simulador.porta()), false);
    const auto jobs = simulador.trabalhos(2);
    EXPECT_EQ(simulador.arquivos(), QStringList({QStringLiteral("000001.zpl"), QStringLiteral("000002.zpl")}));
    ASSERT_EQ(jobs.size(), 2);
    // The jobs hold just the label from its opening to its closing mark: the CR LF between the two
    // and the one added at the end of the text belong to neither.
    EXPECT_EQ(jobs[0], QByteArray("^XA^FO50,50^FDPICANHA^FS^XZ"));
    EXPECT_EQ(jobs[1], QByteArray("^xa^FDFRALDINHA^FS^xz"));

    QProcess ajuda;
    // KV_PRINTER_SIM is set by the build and must be a string literal, as QStringLiteral accepts
    // nothing else.
    ajuda.start(QStringLiteral(KV_PRINTER_SIM), {QStringLiteral("--help")});
    // The help option must print and exit; a simulator that started listening instead would run
    // into the 5 second limit.
    ASSERT_TRUE(ajuda.waitForFinished(5000));
    EXPECT_EQ(ajuda.exitCode(), 0);
    EXPECT_TRUE(ajuda.readAllStandardOutput().contains("--port"));
}
