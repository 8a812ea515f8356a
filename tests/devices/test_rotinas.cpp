// The workstation's peripheral configuration and its devices: loading the record from the plant
// database, opening scale and reader ports on real pseudo-terminals, the network scale on a real local
// TCP server, the settings kept in PORT.INI, the port names and the search for the scale's port.
#include "tests/module/autocloser.h"
#include "tests/module/esperar.h"
#include "tests/module/module_fixture.h"

#include <devices/Dispositivos.h>
#include <devices/Rotinas.h>
#include <module/application.h>
#include <runtime/formatsettings.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace kv;

namespace {

const QString kAdvertencia = QStringLiteral(".:: Advertência ::.");

// The working folder of the module in a folder of the test's own (PastaTemporaria follows TMPDIR).
class PastaDeTrabalho {
public:
    // TMPDIR is read and dir_ is created while the old value still holds; only then does the body
    // redirect the variable. The module must therefore be asked for its folder after this object
    // exists, not before.
    PastaDeTrabalho() : anterior_(qgetenv("TMPDIR")) { qputenv("TMPDIR", dir_.path().toLocal8Bit()); }
    ~PastaDeTrabalho()
    {
        // qgetenv gives a null array when the variable was not set and an empty one when it was
        // set to nothing. Testing isNull keeps the two apart, so an unset TMPDIR is unset again
        // instead of becoming an empty string.
        if (anterior_.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", anterior_);
    }
    // Only builds the name, with the trailing slash that lets callers append a file name directly.
    // It does not create the folder, which PastaTemporariaCriadaNaPastaDoSistema depends on.
    QString pasta() const { return dir_.path() + QStringLiteral("/VALQENOR/"); }

    // Maps port names to devices in the working folder's PORTAS.INI. Every COM port that is not given
    // goes to a device that does not exist, so the search never touches the machine's real ports.
    void mapear(const QMap<QString, QString>& mapa)
    {
        // The folder may not exist yet at this point, since tests call mapear before anything in
        // the module has asked for its working folder.
        QDir().mkpath(pasta());
        QSettings ini(pasta() + kArquivoMapaPortas, QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("Portas"));
        for (int n = 1; n <= 20; ++n) {
            const QString com = QStringLiteral("COM%1").arg(n);
            // The map's lookup is case-sensitive, so both spellings are tried. With "com3" given,
            // COM3 gets no filler entry that would compete with it; a mixed spelling such as
            // "Com3" would not be recognised here.
            if (!mapa.contains(com) && !mapa.contains(com.toLower()))
                ini.setValue(com, QStringLiteral("/nao/existe/com%1").arg(n));
        }
        // Written with the keys exactly as given, so a test can store a lower-case key on purpose.
        // The file is complete once ini goes out of scope, because the QSettings destructor writes
        // out what is still pending; callers can use the map as soon as this returns.
        for (auto it = mapa.begin(); it != mapa.end(); ++it)
            ini.setValue(it.key(), it.value());
    }

private:
    // Declared before anterior_ and therefore created first. Its own removal comes after the
    // destructor body, when TMPDIR is already back to its former value.
    QTemporaryDir dir_;
    // The TMPDIR found at construction, null if there was none.
    QByteArray anterior_;
};

// A real pseudo-terminal: the test holds the master side, the module opens the slave as its port.
class Pty {
public:
    Pty()
    {
        // openpty hands over both ends already open. The slave is closed again at once so that the
        // code under test opens it by path, like any other port. If openpty fails, mestre_ stays
        // -1 and caminho_ stays empty.
        int escravo = -1;
        char nome[256] = {};
        if (::openpty(&mestre_, &escravo, nome, nullptr, nullptr) == 0) {
            ::close(escravo);
            caminho_ = QString::fromLocal8Bit(nome);
        }
    }
    ~Pty()
    {
        if (mestre_ >= 0)
            ::close(mestre_);
    }
    const QString& caminho() const { return caminho_; }
    // Expects the whole block to be taken in one write. ASSERT_EQ returns from this method only:
    // the calling test is marked as failed but goes on running.
    void escrever(const QByteArray& dados) { ASSERT_EQ(::write(mestre_, dados.constData(), dados.size()), dados.size()); }
    termios atributos() const
    {
        // On Linux a query on the master answers with the settings of the slave side, so this
        // shows what the module applied to its port without opening the slave a second time.
        termios t{};
        ::tcgetattr(mestre_, &t);
        return t;
    }

private:
    // The master end, owned by this object. While it is open the slave path stays valid, so a Pty
    // must outlive the use of its port.
    int mestre_ = -1;
    QString caminho_;
};

void processarAte(const std::function<bool()>& pronto, int ms = 3000)
{
    // Returns nothing about whether the condition was met or the time ran out, so callers check
    // the result themselves afterwards.
    kvtest::esperar(pronto, ms);
}

// A serial scale configured as the loader fills it for the demo workstation.
TParametrizacaoPeriferico balancaSerial(const QString& porta)
{
    TParametrizacaoPeriferico p;
    // Marks the record as coming from a configuration. Without it the opening functions take the
    // settings from PORT.INI instead, as PortIniGravadoAoFecharERelidoSemParametrizacao shows.
    p.Parametrizado = true;
    p.PortaComunicacao = porta;
    p.BitsSegundos = 9600;
    p.BitsDados = 8;
    p.BitsParada = 1;
    p.Paridade = ppNenhum;
    p.ControleFluxo = cfNenhum;
    // "S" selects the serial connection; the network tests use "I" together with an address and a
    // port number.
    p.balancaComunicacao = QStringLiteral("S");
    return p;
}

// A barcode reader whose packets end with CR LF.
TParametrizacaoPeriferico leitorSerial(const QString& porta, qint32 taxa)
{
    TParametrizacaoPeriferico p;
    p.Parametrizado = true;
    // The reader has its own set of fields, separate from the scale's. PortaComunicacao stays
    // empty here, so this record would not open a scale.
    p.PortaComunicacaoLeitor = porta;
    p.BitsSegundosLeitor = taxa;
    p.BitsDadosLeitor = 8;
    p.BitsParadaLeitor = 1;
    // No start text is set, so a packet is whatever comes before CR LF. Tests that need a start
    // text add it to the returned record.
    p.StringFimLeitor = QStringLiteral("\r\n");
    return p;
}

// ---------------------------------------------------------------------------------------------------
// Texts, numbers, folders and port names

TEST(Textos, SomenteNumerosETextoParaNumero)
{
    // Sign, separators, letters, blanks and the line end are all dropped, and the leading zero
    // stays because the result is text: "S-01.234,5" becomes "012345".
    EXPECT_EQ(SomenteNumeros(QStringLiteral(" S-01.234,5 kg\r\n")), QStringLiteral("012345"));
    EXPECT_EQ(SomenteNumeros(QStringLiteral("abc")), QString());

    // The format settings are shared by the whole process, so a copy is kept and put back at the
    // end. The checks in between are EXPECT, not ASSERT, so a failed one does not skip the
    // restoring.
    rt::FormatSettings salvo = rt::formatSettings();
    rt::formatSettings().decimalSeparator = QLatin1Char(',');
    rt::formatSettings().thousandSeparator = QLatin1Char('.');
    // With "," as decimal and "." as thousands separator, "1.234,5" loses its point and reads as
    // 1234.5. Text that is not a number gives back the default passed in: 7 for "abc", 9 for the
    // empty text, and -1 for "1,2,3", which has two decimal separators.
    const struct {
        const char* texto;
        double padrao;
        double esperado;
    } casos[] = {
        {"1.234,5", 0, 1234.5}, {"12,5", 0, 12.5}, {"1.000.000", 0, 1000000}, {"-3,25", 0, -3.25},
        {"abc", 7, 7},          {"", 9, 9},        {"1,2,3", -1, -1},
    };
    for (const auto& c : casos)
        EXPECT_DOUBLE_EQ(TextoParaNumero(QString::fromUtf8(c.texto), c.padrao), c.esperado) << c.texto;

    // Workstations with "." as decimal separator drop their own thousands separator instead.
    rt::formatSettings().decimalSeparator = QLatin1Char('.');
    // The roles are now swapped: in "1,234.5" the comma is dropped and the point is kept, which
    // again gives 1234.5.
    rt::formatSettings().thousandSeparator = QLatin1Char(',');
    EXPECT_DOUBLE_EQ(TextoParaNumero(QStringLiteral("1,234.5"), 0), 1234.5);
    rt::formatSettings() = salvo;
}

TEST(Textos, PastaTemporariaCriadaNaPastaDoSistema)
{
    PastaDeTrabalho trabalho;
    // Has to be checked before the next call, because PastaTemporaria creates the folder as well
    // as naming it.
    EXPECT_FALSE(QDir(trabalho.pasta()).exists());
    EXPECT_EQ(PastaTemporaria(), trabalho.pasta());
    EXPECT_TRUE(QDir(trabalho.pasta()).exists());
}

TEST(NomesDePorta, MapaCaminhosENomesCOM)
{
    PastaDeTrabalho trabalho;
    // The key is stored in lower case and looked up below as "COM3", while BALANCA is looked up as
    // "Balanca"; together they show that case is ignored on both sides.
    trabalho.mapear({{QStringLiteral("com3"), QStringLiteral("/dev/pts/77")},
                     {QStringLiteral("BALANCA"), QStringLiteral("/dev/ttyUSB4")}});
    const struct {
        const char* nome;
        const char* dispositivo;
    } casos[] = {
        {"COM3", "/dev/pts/77"},    // the map's key ignores letter case
        {"Balanca", "/dev/ttyUSB4"},  // any stored name may be mapped
        {"/dev/null", "/dev/null"},   // a device path is taken as stored
        {"/DEV/NULL", "/dev/null"},   // even after the loader upper-cased it
        {"NULL", "/dev/null"},        // a short name is a device of /dev
        {"  ", ""},
    };
    for (const auto& c : casos)
        EXPECT_EQ(NomeDispositivoPorta(QString::fromUtf8(c.nome)), QString::fromUtf8(c.dispositivo)) << c.nome;

    // Without an entry, COMn is the machine's n-th port; with no such device the serial node is named.
    QFile::remove(trabalho.pasta() + kArquivoMapaPortas);
    // The number is counted from one and the serial nodes from zero, hence 99 - 1 = 98. So high a
    // number is used because a machine is not expected to have that many ports, which leaves the
    // fallback name as the answer.
    EXPECT_EQ(NomeDispositivoPorta(QStringLiteral("COM99")), QStringLiteral("/dev/ttyS98"));
}

// ---------------------------------------------------------------------------------------------------
// The packet splitter

struct CasoPacote {
    const char* nome;
    // An empty start or stop text means that the delimiter is not used, which changes how the
    // packets are cut.
    QString inicio;
    QString fim;
    // The pieces in order of arrival. Their borders are part of the case, since a serial port may
    // deliver a packet, or even a delimiter, in several parts.
    QStringList blocos;
    QStringList pacotes;
    // What the splitter must still be holding after the last block.
    QString pendente;
};

TEST(PacoteDeDados, TextosEntreInicioEFim)
{
    // Some literals are written in two parts, such as "\x02" "ab", because a hexadecimal escape
    // takes in every hex digit that follows and would swallow the a and the b. In the start-only
    // case each "#" closes the packet before it: "#a#b" delivers "a", the next "#" delivers "b",
    // and that last "#" stays pending.
    const CasoPacote casos[] = {
        {"start and stop", "\x02", "\x03", {"xx\x02S 012345 kg\x03yy"}, {"S 012345 kg"}, ""},
        {"split across blocks", "\x02", "\x03", {"\x02" "ab", "c\x03\x02" "de", "f\x03"}, {"abc", "def"}, ""},
        {"damaged packet restarts", "\x02", "\x03", {"\x02" "bad\x02good\x03"}, {"good"}, ""},
        {"texts of several characters", "<<", ">>", {"x<", "<ab>", ">"}, {"ab"}, ""},
        {"stop only", "", "\r\n", {"123\r", "\n456\r\n7"}, {"123", "456"}, "7"},
        {"start only", "#", "", {"#a#b", "#"}, {"a", "b"}, "#"},
        {"neither", "", "", {"abc", "def"}, {"abc", "def"}, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // A new splitter for each case, so that text left pending by one, such as the "7" of the
        // stop-only case, cannot run into the next.
        TComDataPacket pacote;
        pacote.setStartString(c.inicio);
        pacote.setStopString(c.fim);
        QStringList recebidos;
        // The signal is handled directly in the same thread, so recebidos is complete as soon as
        // receber returns and no event loop is needed.
        QObject::connect(&pacote, &TComDataPacket::packet, [&](const QString& p) { recebidos << p; });
        for (const QString& b : c.blocos)
            pacote.receber(b);
        EXPECT_EQ(recebidos, c.pacotes);
        EXPECT_EQ(pacote.pendente(), c.pendente);
    }
}

TEST(PacoteDeDados, RuidoSemPacoteNaoAcumula)
{
    TComDataPacket pacote;
    pacote.setStartString(QStringLiteral("\x02"));
    pacote.setStopString(QStringLiteral("\x03"));
    // With a start text set, anything ahead of it can never belong to a packet. The ten thousand
    // characters are thrown away instead of being kept.
    pacote.receber(QString(10000, QLatin1Char('x')));
    EXPECT_TRUE(pacote.pendente().isEmpty());
    // Here a packet has begun but its stop text does not come. The text might still be completed,
    // so it may be held, but only up to kTamanhoMaximoPendente.
    pacote.receber(QStringLiteral("\x02") + QString(10000, QLatin1Char('y')));
    EXPECT_LE(pacote.pendente().size(), TComDataPacket::kTamanhoMaximoPendente);
    QStringList recebidos;
    QObject::connect(&pacote, &TComDataPacket::packet, [&](const QString& p) { recebidos << p; });
    // A new start text drops the unfinished packet, so only "ok" arrives and none of the earlier
    // "y" characters are put in front of it.
    pacote.receber(QStringLiteral("\x02ok\x03"));
    EXPECT_EQ(recebidos, QStringList{QStringLiteral("ok")});
}

// ---------------------------------------------------------------------------------------------------
// Opening and closing the devices (no database)

class Portas : public ::testing::Test {
protected:
    void SetUp() override { Application().ensureHandle(); }
    // As a member it is constructed before SetUp and renewed for each test, so neither PORTAS.INI
    // nor PORT.INI passes from one test to the next.
    PastaDeTrabalho trabalho;
};

TEST_F(Portas, BalancaSerialAplicaSoAsTaxasEConfiguracoesValidas)
{
    // Each row pairs a value of the record with the setting expected on the port. The first rows
    // cover accepted values, the last two the fallbacks: 12345 baud with 9 data bits must end as
    // 9600 and 8.
    const struct {
        qint32 taxa;
        qint32 taxaAplicada;
        qint32 bits;
        QSerialPort::DataBits bitsAplicados;
        double parada;
        QSerialPort::StopBits paradaAplicada;
        TParidadePeriferico paridade;
        QSerialPort::Parity paridadeAplicada;
        TControleFluxo fluxo;
        QSerialPort::FlowControl fluxoAplicado;
    } casos[] = {
        {110, 110, 7, QSerialPort::Data7, 1, QSerialPort::OneStop, ppPar, QSerialPort::EvenParity, cfNenhum,
         QSerialPort::NoFlowControl},
        {57600, 57600, 8, QSerialPort::Data8, 1.5, QSerialPort::OneAndHalfStop, ppImpar, QSerialPort::OddParity,
         cfHardware, QSerialPort::HardwareControl},
        {256000, 256000, 5, QSerialPort::Data5, 2, QSerialPort::TwoStop, ppMarca, QSerialPort::MarkParity,
         cfSoftware, QSerialPort::SoftwareControl},
        // Rates and data bits outside the lists leave the port's own (9600, 8); stop bits other than
        // 1 and 1.5 are two.
        {12345, 9600, 9, QSerialPort::Data8, 0, QSerialPort::TwoStop, ppEspaco, QSerialPort::SpaceParity, cfNenhum,
         QSerialPort::NoFlowControl},
        {0, 9600, 4, QSerialPort::Data8, 3, QSerialPort::TwoStop, ppNenhum, QSerialPort::NoParity, cfNenhum,
         QSerialPort::NoFlowControl},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.taxa);
        Pty pty;
        TParametrizacaoPeriferico p = balancaSerial(pty.caminho());
        p.BitsSegundos = c.taxa;
        p.BitsDados = c.bits;
        p.BitsParada = c.parada;
        p.Paridade = c.paridade;
        p.ControleFluxo = c.fluxo;
        // A new port for each case. A rejected value leaves the port's own setting alone, so on a
        // reused port 12345 would be measured against the 256000 of the row before, not against
        // the default 9600.
        TComPort porta;
        ASSERT_TRUE(AbrirPortaBalanca(&porta, p));
        EXPECT_TRUE(porta.isOpen());
        // These read the settings held by the port object. A pseudo-terminal forces eight data
        // bits without parity, so the terminal itself could not confirm the rows with 5 or 7 bits
        // or with parity.
        EXPECT_EQ(porta.baudRate(), c.taxaAplicada);
        EXPECT_EQ(porta.dataBits(), c.bitsAplicados);
        EXPECT_EQ(porta.stopBits(), c.paradaAplicada);
        EXPECT_EQ(porta.parity(), c.paridadeAplicada);
        EXPECT_EQ(porta.flowControl(), c.fluxoAplicado);
        FecharDispositivo(&porta);
        EXPECT_FALSE(porta.isOpen());
    }
}

// The settings reach the device itself (a pseudo-terminal keeps the rate, stop bits and flow control;
// it forces eight data bits without parity whatever is asked).
TEST_F(Portas, ConfiguracaoChegaAoTerminal)
{
    Pty pty;
    TParametrizacaoPeriferico p = balancaSerial(pty.caminho());
    // Rate, stop bits and flow control all differ from those of balancaSerial, so none of the
    // checks below can pass on a value that was merely left as it was.
    p.BitsSegundos = 19200;
    p.BitsParada = 2;
    p.ControleFluxo = cfHardware;
    TComPort porta;
    ASSERT_TRUE(AbrirPortaBalanca(&porta, p));
    // Read while the port is still open, when the settings applied by the opening are in force.
    const termios t = pty.atributos();
    // cfgetospeed returns the system's constant for the rate, not the rate as a number, so it has
    // to be compared with B19200 and not with 19200.
    EXPECT_EQ(cfgetospeed(&t), speed_t(B19200));
    // CSTOPB set means two stop bits, and CRTSCTS below means hardware flow control.
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_TRUE(t.c_cflag & CRTSCTS);
}

TEST_F(Portas, LeitorSoAceitaAsTaxasDoLeitorEEntregaPacotes)
{
    // The reader accepts fewer rates than the scale: 110 and 57600 are applied by
    // AbrirPortaBalanca but fall back to 9600 here. The two lists must not be merged.
    const struct {
        qint32 taxa;
        qint32 aplicada;
    } casos[] = {{2400, 2400}, {38400, 38400}, {110, 9600}, {57600, 9600}, {115200, 9600}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.taxa);
        Pty pty;
        TParametrizacaoPeriferico p = leitorSerial(pty.caminho(), c.taxa);
        p.StringInicioLeitor = QStringLiteral("\x02");
        TComPort porta;
        TComDataPacket pacote;
        QStringList recebidos;
        QObject::connect(&pacote, &TComDataPacket::packet, [&](const QString& t) { recebidos << t; });
        ASSERT_TRUE(AbrirPortaLeitor(&porta, &pacote, p));
        EXPECT_EQ(porta.baudRate(), c.aplicada);
        // The opening itself ties the splitter to the port; the test only connects to its signal.
        EXPECT_EQ(pacote.comPort(), &porta);

        // One write holds noise, a whole packet and the beginning of another. "lixo" comes before
        // the start text and is dropped, and the second packet has no CR LF yet, so exactly one
        // text is expected. The literals are split after \x02 because the digits that follow would
        // be read as part of the escape.
        pty.escrever("lixo\x02" "000012345000000100100%12%\r\n\x02" "0000");
        processarAte([&] { return !recebidos.isEmpty(); });
        EXPECT_EQ(recebidos, QStringList{QStringLiteral("000012345000000100100%12%")});
        FecharDispositivo(&porta);
    }
}

// The port's input emptied between the system's "data ready" and the read (as the line does after each
// box): the read finds nothing, and the port must go on receiving the next packets.
TEST_F(Portas, EntradaEsvaziadaAntesDaLeituraNaoParaAPorta)
{
    Pty pty;
    const TParametrizacaoPeriferico p = leitorSerial(pty.caminho(), 9600);
    TComPort porta;
    TComDataPacket pacote;
    QStringList recebidos;
    QObject::connect(&pacote, &TComDataPacket::packet, [&](const QString& t) { recebidos << t; });
    ASSERT_TRUE(AbrirPortaLeitor(&porta, &pacote, p));
    // A read that finds nothing then fails with "try again" (as a real port's read can), not with an
    // empty read.
    termios t{};
    ASSERT_EQ(::tcgetattr(int(porta.handle()), &t), 0);
    // With VMIN at 0 a terminal may answer a read on an empty input with zero bytes. Asking for at
    // least one makes the same read on a non-blocking descriptor fail with EAGAIN, which is the
    // case to be reproduced.
    t.c_cc[VMIN] = 1;
    ASSERT_EQ(::tcsetattr(int(porta.handle()), TCSANOW, &t), 0);

    // Repeated so that the port has to recover each time and not merely survive the first failed
    // read.
    for (int vez = 0; vez < 3; ++vez) {
        SCOPED_TRACE(vez);
        // Data waits on the port; the emptying is queued before the event loop looks at the port, so
        // it runs after the loop has seen the data and before the port reads it.
        pty.escrever("perdido\r\n");
        // Waits until the system itself reports the bytes as readable. Without this the queued
        // clear could run on an input that is still empty, and "perdido" would arrive afterwards
        // and be delivered.
        pollfd pf{int(porta.handle()), POLLIN, 0};
        ASSERT_EQ(::poll(&pf, 1, 2000), 1);
        QMetaObject::invokeMethod(&porta, [&] { porta.clear(); }, Qt::QueuedConnection);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

        // The number makes each text unique, so a packet received in an earlier turn cannot
        // satisfy the wait of this one.
        const QString texto = QStringLiteral("pacote %1").arg(vez);
        pty.escrever(texto.toLatin1() + "\r\n");
        processarAte([&] { return recebidos.contains(texto); });
        EXPECT_TRUE(recebidos.contains(texto)) << recebidos.join(QLatin1Char('|')).toStdString();
    }
    // Shows that the emptying really came before the read in every turn. If "perdido" had been
    // delivered, the situation under test would not have occurred.
    EXPECT_FALSE(recebidos.contains(QStringLiteral("perdido")));
    FecharDispositivo(&porta);
}

TEST_F(Portas, PortaAusenteOuOcupadaAvisaEFicaFechada)
{
    Pty ocupado;
    // QSerialPort opens with exclusive access, so while outro holds the terminal a second opening
    // fails. This makes COM4 a port that exists but is busy, while COM9 and COM5 are mapped to
    // devices that do not exist.
    QSerialPort outro;
    outro.setPortName(ocupado.caminho());
    ASSERT_TRUE(outro.open(QIODevice::ReadWrite));
    trabalho.mapear({{QStringLiteral("COM4"), ocupado.caminho()}});

    // Has to exist before the calls whose message boxes are counted; shown() keeps them in the
    // order they appeared.
    kvtest::AutoCloser operador;
    TComPort balanca;
    EXPECT_FALSE(AbrirPortaBalanca(&balanca, balancaSerial(QStringLiteral("COM9"))));
    EXPECT_FALSE(balanca.isOpen());
    EXPECT_FALSE(AbrirPortaBalanca(&balanca, balancaSerial(QStringLiteral("COM4"))));
    EXPECT_FALSE(balanca.isOpen());

    TParametrizacaoPeriferico leitor;
    leitor.Parametrizado = true;
    leitor.PortaComunicacaoLeitor = QStringLiteral("COM5");
    TComPort portaLeitor;
    TComDataPacket pacote;
    EXPECT_FALSE(AbrirPortaLeitor(&portaLeitor, &pacote, leitor));
    EXPECT_FALSE(portaLeitor.isOpen());

    // A scale without a port name is left alone, without a word.
    EXPECT_FALSE(AbrirPortaBalanca(&balanca, balancaSerial(QString())));

    // Five attempts are not made here: two failing scale ports and one failing reader port warn,
    // and the scale without a name adds nothing. It is an ASSERT because the loop below indexes
    // the list.
    ASSERT_EQ(operador.shown().size(), 3);
    const char* portas[] = {"COM9", "COM4", "COM5"};
    for (int i = 0; i < 3; ++i) {
        const auto& aviso = operador.shown().at(i);
        EXPECT_EQ(aviso.title, kAdvertencia);
        EXPECT_EQ(aviso.icon, QMessageBox::Warning);
        // The warning quotes the port name as it was configured, not the device path the map
        // turned it into.
        EXPECT_EQ(aviso.text, QStringLiteral("Porta de Comunicação parametrizada \"%1\" não existe ou está indisponível.")
                                  .arg(QString::fromLatin1(portas[i])));
    }
}

TEST_F(Portas, PortaDisponivelSomenteSeExisteELivre)
{
    Pty pty;
    EXPECT_TRUE(PortaSerialDisponivel(pty.caminho()));
    EXPECT_TRUE(PortaSerialDisponivel(pty.caminho()));  // the probe closes what it opened
    TComPort porta;
    // setNome takes the configured form of the name, which nome() later returns; the probe below
    // uses the same path so that both refer to one device.
    porta.setNome(pty.caminho());
    ASSERT_TRUE(porta.open(QIODevice::ReadWrite));
    // A port held by this very process counts as unavailable too, so the probe cannot be used on a
    // port that the caller already has open.
    EXPECT_FALSE(PortaSerialDisponivel(pty.caminho()));
    porta.close();
    EXPECT_TRUE(PortaSerialDisponivel(pty.caminho()));
    EXPECT_FALSE(PortaSerialDisponivel(QStringLiteral("/dev/nao-existe")));
    EXPECT_FALSE(PortaSerialDisponivel(QString()));
}

TEST_F(Portas, DispositivoDesconhecido)
{
    kvtest::AutoCloser operador;
    // A plain QObject is neither of the two device classes, TComPort and TClientSocket. The
    // functions accept a QObject pointer, so the compiler does not stop a wrong device and the
    // refusal has to come at run time.
    QObject outro;
    TComDataPacket pacote;
    EXPECT_FALSE(AbrirPortaBalanca(&outro, balancaSerial(QStringLiteral("COM1"))));
    EXPECT_FALSE(AbrirPortaLeitor(&outro, &pacote, balancaSerial(QStringLiteral("COM1"))));
    FecharDispositivo(&outro);  // left alone
    // One warning from each opening and none from FecharDispositivo, which ignores a device it
    // does not know.
    ASSERT_EQ(operador.shown().size(), 2);
    for (const auto& aviso : operador.shown()) {
        EXPECT_EQ(aviso.title, kAdvertencia);
        EXPECT_EQ(aviso.icon, QMessageBox::Warning);
        EXPECT_EQ(aviso.text, QStringLiteral("Dispositivo desconhecido.\nEntre em contato com o suporte técnico!"));
    }
}

TEST_F(Portas, PortIniGravadoAoFecharERelidoSemParametrizacao)
{
    Pty pty;
    const QString ini = trabalho.pasta() + kArquivoConfiguracaoPorta;
    TParametrizacaoPeriferico p = balancaSerial(pty.caminho());
    // All five settings differ from those of balancaSerial, so the values read back further down
    // can only match if they went through the file.
    p.BitsSegundos = 19200;
    p.BitsDados = 7;
    p.BitsParada = 2;
    p.Paridade = ppPar;
    p.ControleFluxo = cfSoftware;
    {
        TComPort porta;
        ASSERT_TRUE(AbrirPortaBalanca(&porta, p));
        // Opening writes nothing; the file appears when FecharDispositivo closes an open port.
        EXPECT_FALSE(QFile::exists(ini));
        FecharDispositivo(&porta);
        EXPECT_FALSE(porta.isOpen());
    }
    ASSERT_TRUE(QFile::exists(ini));

    // A workstation without configuration reopens the last port with its settings: the scale and the
    // reader alike.
    TParametrizacaoPeriferico semConfiguracao;
    ASSERT_FALSE(semConfiguracao.Parametrizado);
    TComPort balanca;
    ASSERT_TRUE(AbrirPortaBalanca(&balanca, semConfiguracao));
    TComPort leitor;
    TComDataPacket pacote;
    // The scale is checked in the first pass. In the second it is closed before the reader opens,
    // because both use the same terminal and access to it is exclusive. That closing also writes
    // PORT.INI again, with the same settings that the reader then loads.
    for (TComPort* porta : {&balanca, &leitor}) {
        if (porta == &leitor) {
            FecharDispositivo(&balanca);
            ASSERT_TRUE(AbrirPortaLeitor(&leitor, &pacote, semConfiguracao));
        }
        EXPECT_EQ(porta->nome(), pty.caminho());
        EXPECT_EQ(porta->baudRate(), 19200);
        EXPECT_EQ(porta->dataBits(), QSerialPort::Data7);
        EXPECT_EQ(porta->stopBits(), QSerialPort::TwoStop);
        EXPECT_EQ(porta->parity(), QSerialPort::EvenParity);
        EXPECT_EQ(porta->flowControl(), QSerialPort::SoftwareControl);
    }
    FecharDispositivo(&leitor);

    // A port that was never opened writes nothing when "closed".
    QFile::remove(ini);
    TComPort nuncaAberta;
    FecharDispositivo(&nuncaAberta);
    EXPECT_FALSE(QFile::exists(ini));
}

TEST_F(Portas, BalancaTcpConectaNoServidorLocal)
{
    QTcpServer servidor;
    // No port number is given, so the system picks a free one, and serverPort supplies it to the
    // record below.
    ASSERT_TRUE(servidor.listen(QHostAddress::LocalHost));
    TParametrizacaoPeriferico p;
    p.Parametrizado = true;
    p.balancaComunicacao = QStringLiteral("I");
    p.balancaIP = QStringLiteral("127.0.0.1");
    p.balancaIpPorta = servidor.serverPort();

    kvtest::AutoCloser operador;
    TClientSocket socket;
    // For a network scale the return value does not tell success from failure. The caller has to
    // ask VerificarConexaoBalancaIP, as the next line does.
    EXPECT_FALSE(AbrirPortaBalanca(&socket, p));  // true only for a serial port
    EXPECT_TRUE(VerificarConexaoBalancaIP(&socket));
    EXPECT_TRUE(socket.Active());
    processarAte([&] { return servidor.hasPendingConnections(); });
    // The returned socket belongs to servidor, which deletes it with itself, so the test does not
    // free it.
    QTcpSocket* lado = servidor.nextPendingConnection();
    ASSERT_NE(lado, nullptr);

    // What the scale sends reaches the socket.
    lado->write("\x02S 012345 kg");
    processarAte([&] { return socket.bytesAvailable() > 0; });
    EXPECT_EQ(socket.readAll(), QByteArray("\x02S 012345 kg"));

    // Reopening drops the first connection before making the next.
    ASSERT_FALSE(AbrirPortaBalanca(&socket, p));
    EXPECT_TRUE(VerificarConexaoBalancaIP(&socket));
    processarAte([&] { return lado->state() == QAbstractSocket::UnconnectedState; });
    EXPECT_EQ(lado->state(), QAbstractSocket::UnconnectedState);

    FecharDispositivo(&socket);
    EXPECT_EQ(socket.state(), QAbstractSocket::UnconnectedState);
    // AbrirPortaBalanca returned false twice, yet both connections succeeded, so no warning may
    // have been shown.
    EXPECT_TRUE(operador.shown().isEmpty());
}

TEST_F(Portas, BalancaTcpIndisponivelOuEnderecoInvalidoAvisa)
{
    quint16 livre = 0;
    {
        // Listens only to obtain a port number. The server ends with this block, so when the scale
        // connects to that number nothing is listening and the attempt fails.
        QTcpServer s;
        ASSERT_TRUE(s.listen(QHostAddress::LocalHost));
        livre = s.serverPort();
    }
    kvtest::AutoCloser operador;
    TParametrizacaoPeriferico p;
    p.Parametrizado = true;
    p.balancaComunicacao = QStringLiteral("I");
    p.balancaIP = QStringLiteral("127.0.0.1");
    p.balancaIpPorta = livre;
    TClientSocket socket;
    EXPECT_FALSE(AbrirPortaBalanca(&socket, p));
    EXPECT_FALSE(VerificarConexaoBalancaIP(&socket));

    // An empty address is a different failure from a refused connection and has its own message,
    // in which the missing address leaves just ":4001".
    p.balancaIP = QString();
    p.balancaIpPorta = 4001;
    EXPECT_FALSE(AbrirPortaBalanca(&socket, p));
    EXPECT_FALSE(socket.Active());

    // Two messages for two openings, so VerificarConexaoBalancaIP reports a missing connection
    // only through its return value.
    ASSERT_EQ(operador.shown().size(), 2);
    EXPECT_EQ(operador.shown().at(0).title, kAdvertencia);
    EXPECT_EQ(operador.shown().at(0).icon, QMessageBox::Warning);
    EXPECT_EQ(operador.shown().at(0).text,
              QStringLiteral("Porta de Comunicação parametrizada \"127.0.0.1:%1\" não existe ou está indisponível.").arg(livre));
    EXPECT_EQ(operador.shown().at(1).title, kAdvertencia);
    // Only the beginning is compared; the text after the line break is left open.
    EXPECT_TRUE(operador.shown().at(1).text.startsWith(
        QStringLiteral("Não foi possível abrir a porta de comunicação \":4001\n")))
        << operador.shown().at(1).text.toStdString();
}

// ---------------------------------------------------------------------------------------------------
// The configuration in the plant database

class Configuracao : public kvtest::ModuleFixture {
protected:
    void SetUp() override
    {
        ModuleFixture::SetUp();
        sync();
    }
    void sql(const QString& texto) { conn->execute(texto, {}); }
    QString estacao() const { return NomeEstacao(); }
    // Gives these tests a working folder of their own as well, so the port map used by the search
    // tests is written there.
    PastaDeTrabalho trabalho;
};

TEST_F(Configuracao, SemLinhaDevolveOsPadroes)
{
    const TParametrizacaoPeriferico p = CarregarParametrizacaoPeriferico(1, QStringLiteral("ESTACAO INEXISTENTE"), 0);
    // Callers learn from Parametrizado alone that no row was found; the rest of the record is
    // still filled with usable defaults. Note that both stabilisation flags default to 1, not 0.
    EXPECT_FALSE(p.Parametrizado);
    EXPECT_EQ(p.UtilizaEstabilizacaoBalanca, 1);
    EXPECT_EQ(p.UtilizaEstabilizacaoBalancao, 1);
    EXPECT_EQ(p.TamanhoBuffer, 0);
    EXPECT_TRUE(p.PortaComunicacao.isEmpty());
    EXPECT_TRUE(p.TipoRotinaBalanca.isEmpty());
    EXPECT_EQ(p.Paridade, ppNenhum);
    EXPECT_TRUE(p.id_parametro_balanca_item.isNull());
    // Another company's workstation of the same name is not this one.
    EXPECT_FALSE(CarregarParametrizacaoPeriferico(2, estacao(), 0).Parametrizado);
}

TEST_F(Configuracao, EstacaoDeDemonstracaoComUmaBalanca)
{
    const TParametrizacaoPeriferico p = CarregarParametrizacaoPeriferico(1, estacao(), 0);
    ASSERT_TRUE(p.Parametrizado);
    EXPECT_EQ(p.Balanca, QStringLiteral("GENERICA"));
    EXPECT_EQ(p.TipoRotinaBalanca, QStringLiteral("G"));
    EXPECT_EQ(p.PortaComunicacao, QStringLiteral("COM1"));
    EXPECT_EQ(p.PortaComunicacaoLeitor, QStringLiteral("COM2"));
    EXPECT_EQ(p.BitsSegundos, 9600);
    EXPECT_EQ(p.BitsParada, 1.0);
    EXPECT_EQ(p.balancaComunicacao, QStringLiteral("S"));
    EXPECT_TRUE(p.id_parametro_balanca_item.isNumeric());
    EXPECT_TRUE(p.id_parametro_balanca.isNumeric());
    // The item asked for by its key is the same scale.
    const int item = int(p.id_parametro_balanca_item.toInt());
    const TParametrizacaoPeriferico q = CarregarParametrizacaoPeriferico(1, estacao(), item);
    EXPECT_TRUE(q.Parametrizado);
    EXPECT_EQ(q.id_parametro_balanca_item, p.id_parametro_balanca_item);
    // An item key that the workstation does not have gives an unconfigured record. It does not
    // fall back to the default item.
    EXPECT_FALSE(CarregarParametrizacaoPeriferico(1, estacao(), item + 1000).Parametrizado);
}

// A workstation with two scale items: the default one takes most values from the workstation row,
// the other overrides them; a model without name and routine.
TEST_F(Configuracao, ItensModeloMaiusculasEPalavras)
{
    // A model with neither name nor routine, so the query's NVL fallbacks must supply the
    // workstation's own text and 'G'.
    sql(QStringLiteral("INSERT INTO kavro_pcp__balanca (id_balanca, descricao) VALUES (91, 'SEM MODELO')"));
    sql(QStringLiteral(
        "INSERT INTO kavro_pcp__parametro_balanca (id_parametro_balanca, codigo_empresa, estacao, balanca, armazena_buffer, "
        "  porta, sleep, caracter_estab, caracter_zerada, utiliza_estabilizacao_balanca, utiliza_estabilizacao_balancao, "
        "  tamanho_string, numero_decimais, inicio_string, fim_string, posicoes_peso, posicoes_estab, "
        "  quantidade_verificacao_peso, variacao_verificacao_peso, bits_segundos, bits_dados, bits_parada, paridade, "
        "  controle_fluxo, porta_leitor, string_inicio_leitor, string_fim_leitor, bits_segundos_leitor, "
        "  bits_parada_leitor, paridade_leitor, controle_fluxo_leitor, porta_leitor_2, paridade_leitor_2, "
        "  porta_leitor_ph, equip_clas_porta, equip_clas_bits_parada, equip_clas_paridade, equip_clas_inicio_pcm, "
        "  usa_spool_impressao_etiqueta, terminal_sem_porta_serial, equip_clas_confirmacao_auto, terminal_dif) VALUES "
        "(901, 1, 'BANCADA', 'modelo da estação', 1, 'com3', 150, 'estab', 'zero', 0, 0, 6, 3, 2, 3, 4, 1, 3, 2, "
        "  4800, 7, 1.5, 'ímpar', 'hardware', 'com4', 'x', 'y', 19200, 2, 'marca', 'software', 'com5', '', "
        "  'com6', 'com8', 2, 'par', 12, 1, 0, 1, 1)"));
    // The default item sets just its connection, search flag and buffer size. The other values
    // expected in record a have to come from the workstation row.
    sql(QStringLiteral(
        "INSERT INTO kavro_pcp__parametro_balanca_item (id_parametro_balanca_item, id_parametro_balanca, id_balanca, "
        "  padrao, comunicacao, detectar_porta_serial, tamanho_buffer) VALUES (9011, 901, NULL, 1, 'S', 1, 13)"));
    // This item brings its own port, rate, stop bits and stability character, which must win over
    // the workstation's. 'xyz' and 'abc' are words that no parity or flow control has.
    sql(QStringLiteral(
        "INSERT INTO kavro_pcp__parametro_balanca_item (id_parametro_balanca_item, id_parametro_balanca, id_balanca, "
        "  padrao, comunicacao, ip, ip_porta, porta, caracter_estab, bits_segundos, bits_parada, paridade, "
        "  controle_fluxo, protocolo_captura_peso, comando_leitura_balanca) VALUES "
        "(9012, 901, 91, 0, 'I', '10.0.0.5', 40001, 'com7', 'S', 115200, 2, 'xyz', 'abc', 1, 5)"));

    // Item 0 asks for the item marked as default, here 9011. The other one can be reached only by
    // its key, as done for record b.
    const TParametrizacaoPeriferico a = CarregarParametrizacaoPeriferico(1, QStringLiteral("BANCADA"), 0);
    ASSERT_TRUE(a.Parametrizado);
    EXPECT_EQ(a.id_parametro_balanca_item, rt::Variant(9011));
    EXPECT_EQ(a.id_parametro_balanca, rt::Variant(901));
    EXPECT_EQ(a.Balanca, QStringLiteral("MODELO DA ESTAÇÃO"));  // no model: the workstation's, upper case
    EXPECT_EQ(a.TipoRotinaBalanca, QStringLiteral("G"));
    EXPECT_TRUE(a.ArmazenaBuffer);
    EXPECT_EQ(a.PortaComunicacao, QStringLiteral("COM3"));
    EXPECT_EQ(a.TempoEspera, 150);
    // Only the first character of the column is kept: "estab" gives "e". Its case is unchanged,
    // unlike the port names, which are turned to upper case.
    EXPECT_EQ(a.CaracterEstab, QStringLiteral("e"));
    // This field is filled from caracter_zerada, whose stored "zero" gives "z".
    EXPECT_EQ(a.CaracterOsc, QStringLiteral("z"));
    EXPECT_EQ(a.UtilizaEstabilizacaoBalanca, 0);
    EXPECT_EQ(a.UtilizaEstabilizacaoBalancao, 0);
    EXPECT_EQ(a.TamanhoBuffer, 13);
    EXPECT_EQ(a.CaracterInicio, 2);
    EXPECT_EQ(a.CaracterFim, 3);
    EXPECT_EQ(a.PosicoesInicioPeso, 4);
    EXPECT_EQ(a.VariacaoVerificacaoPeso, 2.0);
    EXPECT_EQ(a.BitsSegundos, 4800);
    EXPECT_EQ(a.BitsParada, 1.5);
    EXPECT_EQ(a.Paridade, ppImpar);
    EXPECT_EQ(a.ControleFluxo, cfHardware);
    EXPECT_EQ(a.PortaComunicacaoLeitor, QStringLiteral("COM4"));
    EXPECT_EQ(a.StringInicioLeitor, QStringLiteral("x"));
    EXPECT_EQ(a.BitsParadaLeitor, 2.0);
    EXPECT_EQ(a.ParidadeLeitor, ppMarca);
    EXPECT_EQ(a.ControleFluxoLeitor, cfSoftware);
    EXPECT_EQ(a.PortaComunicacaoLeitor2, QStringLiteral("COM5"));
    EXPECT_EQ(a.ParidadeLeitor2, ppEspaco);  // empty word: space parity
    EXPECT_EQ(a.ControleFluxoLeitor2, cfNenhum);
    EXPECT_EQ(a.PortaComunicacaoLeitorPH, QStringLiteral("COM6"));
    EXPECT_EQ(a.EquipClasPortaComunicacao, QStringLiteral("COM8"));
    EXPECT_EQ(a.EquipClasBitsParada, 2.0);
    EXPECT_EQ(a.EquipClasParidade, ppPar);
    EXPECT_EQ(a.PosicaoCarneMagra, 12);
    EXPECT_TRUE(a.UsaSpoolImpressaoEtiqueta);
    EXPECT_TRUE(a.EquipClasConfirmacaoAuto);
    EXPECT_EQ(a.terminalDIF, 1);
    EXPECT_EQ(a.detectar_porta_serial, 1);
    EXPECT_EQ(a.balancaComunicacao, QStringLiteral("S"));

    const TParametrizacaoPeriferico b = CarregarParametrizacaoPeriferico(1, QStringLiteral("BANCADA"), 9012);
    ASSERT_TRUE(b.Parametrizado);
    EXPECT_EQ(b.Balanca, QStringLiteral("MODELO DA ESTAÇÃO"));  // the model has no name
    EXPECT_EQ(b.TipoRotinaBalanca, QStringLiteral("G"));        // nor routine
    EXPECT_EQ(b.PortaComunicacao, QStringLiteral("COM7"));
    EXPECT_EQ(b.CaracterEstab, QStringLiteral("S"));
    EXPECT_EQ(b.BitsSegundos, 115200);
    EXPECT_EQ(b.BitsParada, 2.0);
    EXPECT_EQ(b.Paridade, ppEspaco);      // unknown word
    EXPECT_EQ(b.ControleFluxo, cfNenhum);  // unknown word
    EXPECT_EQ(b.TempoEspera, 150);        // from the workstation row
    // Buffer size belongs to the item alone. This item has none, so the result is 0, and the 13 of
    // the default item must not show through.
    EXPECT_EQ(b.TamanhoBuffer, 0);
    EXPECT_EQ(b.balancaComunicacao, QStringLiteral("I"));
    EXPECT_EQ(b.balancaIP, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(b.balancaIpPorta, 40001);
    // Both fields are expected to be 1 for an item that stores 1 in protocolo_captura_peso.
    EXPECT_EQ(b.protocoloBalancaPrix, 1);
    EXPECT_EQ(b.protocoloCapturaPeso, 1);
    EXPECT_EQ(b.ComandoLeituraPrix, 5);

    // A workstation row without any scale item still configures the readers.
    sql(QStringLiteral("DELETE FROM kavro_pcp__parametro_balanca_item WHERE id_parametro_balanca = 901"));
    const TParametrizacaoPeriferico c = CarregarParametrizacaoPeriferico(1, QStringLiteral("BANCADA"), 0);
    EXPECT_TRUE(c.Parametrizado);
    EXPECT_TRUE(c.id_parametro_balanca_item.isNull());
    EXPECT_EQ(c.PortaComunicacao, QStringLiteral("COM3"));
    EXPECT_EQ(c.TipoRotinaBalanca, QStringLiteral("G"));
}

TEST(Palavras, ParidadeEControleDeFluxo)
{
    // Case is ignored, accents are not: "ímpar" is odd parity while "IMPAR" is an unknown word.
    // Any unknown or empty word means space parity, so "no parity" has to be stored explicitly as
    // NENHUM.
    const std::pair<const char*, TParidadePeriferico> paridades[] = {
        {"NENHUM", ppNenhum}, {"nenhum", ppNenhum}, {"Par", ppPar},      {"ÍMPAR", ppImpar}, {"ímpar", ppImpar},
        {"IMPAR", ppEspaco},  {"marca", ppMarca},   {"ESPAÇO", ppEspaco}, {"", ppEspaco},    {"xyz", ppEspaco},
    };
    for (const auto& [palavra, esperada] : paridades)
        EXPECT_EQ(ParidadePorPalavra(QString::fromUtf8(palavra)), esperada) << palavra;
    // Unlike parity, an unknown or empty word here means no flow control at all.
    const std::pair<const char*, TControleFluxo> fluxos[] = {
        {"NENHUM", cfNenhum}, {"hardware", cfHardware}, {"Software", cfSoftware}, {"", cfNenhum}, {"RTS", cfNenhum},
    };
    for (const auto& [palavra, esperado] : fluxos)
        EXPECT_EQ(ControleFluxoPorPalavra(QString::fromUtf8(palavra)), esperado) << palavra;
}

TEST_F(Configuracao, DuasFormasDoFiltroDeItem)
{
    // The returned records do not matter in this test; it compares the statements sent for item 0
    // and for a given item key.
    conn->setRecording(true);
    conn->clearRecorded();
    CarregarParametrizacaoPeriferico(1, QStringLiteral("BANCADA"), 0);
    CarregarParametrizacaoPeriferico(1, QStringLiteral("BANCADA"), 77);
    const auto rec = conn->recorded();
    ASSERT_EQ(rec.size(), 2);
    // The part shared by both forms, compared with its line breaks. Any change to the spacing of
    // the query has to be repeated here.
    const QString juncoes = QStringLiteral(
        "\n  FROM KAVRO_PCP.PARAMETRO_BALANCA P"
        "\n  LEFT JOIN KAVRO_PCP.PARAMETRO_BALANCA_ITEM PBI ON P.ID_PARAMETRO_BALANCA = PBI.ID_PARAMETRO_BALANCA"
        "\n  LEFT JOIN KAVRO_PCP.BALANCA B ON PBI.ID_BALANCA = B.ID_BALANCA"
        "\n WHERE P.ESTACAO = :NOME_ESTACAO"
        "\n   AND P.CODIGO_EMPRESA = :CODIGO_EMPRESA");
    for (const auto& st : rec) {
        EXPECT_TRUE(st.sql.startsWith(QStringLiteral("SELECT /*ROTINASBALANCA*/\n"))) << st.sql.toStdString();
        EXPECT_TRUE(st.sql.contains(juncoes)) << st.sql.toStdString();
        EXPECT_FALSE(st.sql.contains(QStringLiteral("(+)")));
        EXPECT_EQ(st.param(QStringLiteral("NOME_ESTACAO")), rt::Variant(QStringLiteral("BANCADA")));
        EXPECT_EQ(st.param(QStringLiteral("CODIGO_EMPRESA")), rt::Variant(1));
    }
    // The comparison of :ITEM_BALANCA with itself is true for the 0 that is bound and filters
    // nothing. It keeps the parameter in the text, so both forms are bound with the same three
    // names.
    EXPECT_TRUE(rec[0].sql.endsWith(juncoes + QStringLiteral("\n   AND NVL(PBI.PADRAO, 1) = 1\n   AND :ITEM_BALANCA = :ITEM_BALANCA")));
    EXPECT_EQ(rec[0].param(QStringLiteral("ITEM_BALANCA")), rt::Variant(0));
    EXPECT_TRUE(rec[1].sql.endsWith(juncoes + QStringLiteral("\n   AND PBI.ID_PARAMETRO_BALANCA_ITEM = :ITEM_BALANCA")));
    EXPECT_EQ(rec[1].param(QStringLiteral("ITEM_BALANCA")), rt::Variant(77));
    // Every column of the record is selected under its own name, plus the four no field takes.
    for (const char* coluna : {"CASAS_DECIMAIS_ARREDONDA_PESO", "P.TAMANHO_STRING_LEITOR_PH", "P.TAMANHO_STRING_LEITOR_2",
                               "P.EQUIP_CLAS_UTILIZA", "NVL(PBI.TAMANHO_BUFFER, 0) TAMANHO_BUFFER",
                               "NVL(B.NOME_MODELO_BALANCA, P.BALANCA) NOME_MODELO_BALANCA", "NVL(B.ROTINA, 'G') ROTINA"})
        EXPECT_TRUE(rec[0].sql.contains(QString::fromLatin1(coluna))) << coluna;
}

// ---------------------------------------------------------------------------------------------------
// The search for the scale's port, with a real scale on a pseudo-terminal

class BuscaDePorta : public Configuracao {
protected:
    void TearDown() override
    {
        // The scale is first asked to end and is killed only if it does not within three seconds.
        // The second wait lets QProcess see the end of a killed process before the object is
        // destroyed.
        if (simulador.state() != QProcess::NotRunning) {
            simulador.terminate();
            if (!simulador.waitForFinished(3000))
                simulador.kill();
            simulador.waitForFinished(3000);
        }
        Configuracao::TearDown();
    }
    // Starts a scale that repeats its string every 30 ms; returns its device.
    QString ligarBalanca()
    {
        simulador.start(QStringLiteral(KV_SCALE_SIM), {QStringLiteral("--rate"), QStringLiteral("30"),
                                                       QStringLiteral("--weight"), QStringLiteral("12.5")});
        EXPECT_TRUE(simulador.waitForStarted(5000));
        // The first line may take a while or arrive in pieces, so the output is awaited in slices
        // of 100 ms until a whole line is there or five seconds have passed.
        QDeadlineTimer prazo(5000);
        while (!simulador.canReadLine() && !prazo.hasExpired())
            simulador.waitForReadyRead(100);
        // The scale prints the path of its device as its first line. If none came in time the
        // result is empty, and mapping it would leave the search without a scale.
        return QString::fromLocal8Bit(simulador.readLine()).trimmed();
    }
    TParametrizacaoPeriferico itemDemo()
    {
        TParametrizacaoPeriferico p = CarregarParametrizacaoPeriferico(1, estacao(), 0);
        // Changed only in the returned record. The row in the database keeps its own port, which
        // lets the tests see whether the search has written a new one.
        p.detectar_porta_serial = 1;
        p.PortaComunicacao = QStringLiteral("COM3");
        return p;
    }
    QString portaGravada(const rt::Variant& item)
    {
        // Reads the column directly, not through the loader, so it shows what is stored. While
        // recording is on, this query is recorded as well.
        return conn->execute(QStringLiteral("SELECT porta FROM kavro_pcp__parametro_balanca_item WHERE id_parametro_balanca_item = ")
                                 + item.toString(), {})
            .rows.at(0).at(0).toString();
    }
    QProcess simulador;
};

TEST_F(BuscaDePorta, BalancaEmOutraPortaGravaAPortaEncontrada)
{
    const QString dispositivo = ligarBalanca();
    ASSERT_TRUE(dispositivo.startsWith(QStringLiteral("/dev/")));
    // The scale answers on COM7 only; COM3, the configured port, goes to a device that does not
    // exist like all the other names.
    trabalho.mapear({{QStringLiteral("COM7"), dispositivo}});
    const TParametrizacaoPeriferico p = itemDemo();

    kvtest::AutoCloser operador;
    TComPort porta;
    EXPECT_FALSE(AbrirPortaBalanca(&porta, p));  // COM3 is not there
    conn->setRecording(true);
    conn->clearRecorded();
    DetectarPortaSerialBalanca(p, &porta);
    // Copied before portaGravada runs its own query, which would otherwise be counted with the
    // single statement expected from the search.
    const auto rec = conn->recorded();
    EXPECT_EQ(porta.nome(), QStringLiteral("COM7"));
    EXPECT_TRUE(porta.isOpen());
    EXPECT_EQ(portaGravada(p.id_parametro_balanca_item), QStringLiteral("COM7"));
    ASSERT_EQ(rec.size(), 1);
    EXPECT_EQ(rec[0].sql, QStringLiteral("BEGIN\n  kavro_pcp.pkg_parametro_balanca_item.setar_porta_serial_balanca("
                                         ":p_id_parametro_balanca_item, :p_porta);\nEND;"));
    EXPECT_EQ(rec[0].param(QStringLiteral("p_id_parametro_balanca_item")),
              rt::Variant(p.id_parametro_balanca_item.toFloat()));
    EXPECT_EQ(rec[0].param(QStringLiteral("p_porta")), rt::Variant(QStringLiteral("COM7")));
    // The search itself passes over missing ports in silence; the one warning comes from the
    // AbrirPortaBalanca call above.
    ASSERT_EQ(operador.shown().size(), 1);  // only the missing COM3
    EXPECT_TRUE(operador.shown().at(0).text.contains(QStringLiteral("\"COM3\"")));
    FecharDispositivo(&porta);
}

TEST_F(BuscaDePorta, BalancaNaPortaConfiguradaNaoGravaNada)
{
    const QString dispositivo = ligarBalanca();
    trabalho.mapear({{QStringLiteral("COM3"), dispositivo}});
    TParametrizacaoPeriferico p = itemDemo();
    TComPort porta;
    ASSERT_TRUE(AbrirPortaBalanca(&porta, p));
    conn->setRecording(true);
    conn->clearRecorded();
    DetectarPortaSerialBalanca(p, &porta);
    EXPECT_EQ(porta.nome(), QStringLiteral("COM3"));
    // The scale was heard on the configured port, so there is nothing to store.
    EXPECT_TRUE(conn->recorded().isEmpty());

    // Without the search asked for, the port is not even probed.
    p.detectar_porta_serial = 0;
    // A marker: a search would put the names it tries in place of COM9, so finding it unchanged
    // shows that none took place.
    porta.setNome(QStringLiteral("COM9"));
    DetectarPortaSerialBalanca(p, &porta);
    EXPECT_EQ(porta.nome(), QStringLiteral("COM9"));
    FecharDispositivo(&porta);
}

TEST_F(BuscaDePorta, BalancaDesligadaAvisaEFicaNaUltimaPorta)
{
    // An empty map still sends COM1 to COM20 to devices that do not exist, so no port can open.
    trabalho.mapear({});
    const TParametrizacaoPeriferico p = itemDemo();
    const QString antes = portaGravada(p.id_parametro_balanca_item);
    kvtest::AutoCloser operador;
    TComPort porta;
    porta.setNome(p.PortaComunicacao);
    conn->setRecording(true);
    conn->clearRecorded();
    DetectarPortaSerialBalanca(p, &porta);
    // The search leaves the last name it tried on the port and does not return to the configured
    // COM3. Code that uses the port afterwards must not take nome() as the configured one.
    EXPECT_EQ(porta.nome(), QStringLiteral("COM20"));
    EXPECT_TRUE(conn->recorded().isEmpty());
    EXPECT_EQ(portaGravada(p.id_parametro_balanca_item), antes);
    ASSERT_EQ(operador.shown().size(), 1);
    EXPECT_EQ(operador.shown().at(0).icon, QMessageBox::Warning);
    EXPECT_EQ(operador.shown().at(0).text,
              QStringLiteral("Atenção! Balança não localizada! Verifique se a Balança está ligada e conectada na "
                             "Estação de Trabalho!!"));
}

// A port that notes how long each of its reads may wait for data.
class PortaMedida : public TComPort {
public:
    QVector<int> esperas;
    // Notes the limit asked for and then hands over to the real wait, so the search behaves just
    // as it would on an ordinary TComPort.
    bool waitForReadyRead(int msecs) override
    {
        esperas << msecs;
        return TComPort::waitForReadyRead(msecs);
    }
};

// The search listens to each port that opens for at most 31 reads of 4 ms (about an eighth of a second),
// not longer: with no scale answering, the window waits for the search of all twenty-one names.
TEST_F(BuscaDePorta, PortaSemBalancaEscutadaPor31LeiturasDe4ms)
{
    // Opens like a working port but never sends anything, because the test writes nothing to its
    // master side.
    Pty silenciosa;
    ASSERT_FALSE(silenciosa.caminho().isEmpty());
    trabalho.mapear({{QStringLiteral("COM5"), silenciosa.caminho()}});
    const TParametrizacaoPeriferico p = itemDemo();
    kvtest::AutoCloser operador;
    PortaMedida porta;
    porta.setNome(p.PortaComunicacao);
    DetectarPortaSerialBalanca(p, &porta);
    // Only COM5 opens, so the whole search leaves 31 entries of 4 ms, 31 x 4 = 124 ms in total.
    // More entries would mean that a name was listened to twice or that a missing port was waited
    // for.
    EXPECT_EQ(porta.esperas, QVector<int>(31, 4));  // the names that do not exist are not listened to
    EXPECT_EQ(porta.nome(), QStringLiteral("COM20"));
    ASSERT_EQ(operador.shown().size(), 1);
    EXPECT_TRUE(operador.shown().at(0).text.contains(QStringLiteral("Balança não localizada")));

    // Emptied so that the second count covers the direct call alone; the limit must come from
    // TestarPortaSerial itself, not only from the search around it.
    porta.esperas.clear();
    EXPECT_TRUE(TestarPortaSerial(&porta, silenciosa.caminho()).isEmpty());
    EXPECT_EQ(porta.esperas, QVector<int>(31, 4));
    porta.close();
}

TEST_F(BuscaDePorta, TestarPortaDevolveOQueChegaEGravarIgnoraNomeEmBranco)
{
    const QString dispositivo = ligarBalanca();
    TComPort porta;
    const QString lido = TestarPortaSerial(&porta, dispositivo);
    EXPECT_FALSE(lido.isEmpty());
    // The scale repeats every 30 ms and listening may begin in the middle of a string, so either
    // the digits of 12.5 as "012500" or the start character is accepted.
    EXPECT_TRUE(lido.contains(QStringLiteral("012500")) || lido.contains(QLatin1Char('\x02'))) << lido.toStdString();
    EXPECT_TRUE(TestarPortaSerial(&porta, QStringLiteral("/dev/nao-existe")).isEmpty());
    EXPECT_FALSE(porta.isOpen());

    // Loaded before recording starts, so its own query is not among the recorded statements and an
    // empty list proves that the blank name wrote nothing.
    const TParametrizacaoPeriferico p = itemDemo();
    conn->setRecording(true);
    conn->clearRecorded();
    GravarPortaSerialBalanca(p, QStringLiteral("  "));
    EXPECT_TRUE(conn->recorded().isEmpty());
}

}  // namespace
