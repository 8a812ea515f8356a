// Device simulators: scenario files, framing and scale strings, and the real programs on real
// pseudo-terminals and TCP sockets, read the way the workstation reads them.
#include <devices/U_RotinaBalanca.h>
#include <runtime/formatsettings.h>

#include <framing.h>
#include <scenario.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace sim;

// ---------------------------------------------------------------------------------------------
// Scenario files

struct LinhaValida {
    // One accepted line and what it must parse to. An intervaloMs of -1 means that the line sets
    // no pause of its own.
    const char* linha;
    const char* textoLeitor;
    double pesoKg;
    bool estavel;
    int intervaloMs;
};

// Compares the text the reader would send as well as the parsed fields. The product is padded to 9
// digits and the pre-label to 10, so 12345 and 1001 give 0000123450000001001. Then come two single
// characters, 0 unless temp= and line= set them, and the pieces as two digits between percent
// signs. A reader= item replaces that whole text.
TEST(Cenario, LinhasValidas)
{
    // Weights end up in kilograms whatever the unit, its case or the decimal sign: 12500g is 12.5
    // and 480G is 0.48. Pauses end up in milliseconds, so 2s is 2000.
    const LinhaValida casos[] = {
        {"12345 1001 12 12.5kg", "0000123450000001001" "00%12%", 12.5, true, -1},
        {"12345 1001 12 12,5kg", "0000123450000001001" "00%12%", 12.5, true, -1},
        {"12345 1001 3 12500g unstable 2s", "0000123450000001001" "00%03%", 12.5, false, 2000},
        {"  000012345\t0000001001  0 480G  1500ms stable temp=R line=A", "0000123450000001001" "RA%00%", 0.48, true, 1500},
        {"7 2 99 0,75KG reader=12345", "12345", 0.75, true, -1},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.linha);
        BoxEntry b;
        QString erro;
        ASSERT_TRUE(parseBoxLine(QString::fromUtf8(c.linha), b, &erro)) << erro.toStdString();
        EXPECT_EQ(readerText(b).toStdString(), c.textoLeitor);
        EXPECT_DOUBLE_EQ(b.pesoKg, c.pesoKg);
        EXPECT_EQ(b.estavel, c.estavel);
        EXPECT_EQ(b.intervaloMs, c.intervaloMs);
    }
}

// The length limits are tested one digit past what is accepted: 10 digits for a product, 11 for a
// pre-label, 3 for the pieces. Only a fragment of each message is compared, so the rest of the
// wording can change without breaking the test.
TEST(Cenario, LinhasRecusadasDizemOQueEsperam)
{
    const std::pair<const char*, const char*> casos[] = {
        {"12345 1001 12", "expected: product"},
        {"1234567890 1001 12 12kg", "product code"},
        {"12345 10010010010 12 12kg", "pre-label"},
        {"12345 1001 123 12kg", "pieces"},
        {"12345 1001 12 12.5", "needs its unit"},
        {"12345 1001 12 12.5lb", "needs its unit"},
        {"12345 1001 12 1x2kg", "is not a weight"},
        {"12345 1001 12 12kg wobbly", "unknown item"},
        {"12345 1001 12 12kg 2s 3s", "pause given twice"},
        {"12345 1001 12 12kg 2h", "is not a duration"},
        {"12345 1001 12 12kg temp=AB", "one character"},
    };
    for (const auto& [linha, trecho] : casos) {
        SCOPED_TRACE(linha);
        BoxEntry b;
        QString erro;
        EXPECT_FALSE(parseBoxLine(QString::fromUtf8(linha), b, &erro));
        EXPECT_TRUE(erro.contains(QString::fromUtf8(trecho))) << erro.toStdString();
    }
}

TEST(Cenario, ArquivoComComentariosENumerosDeLinha)
{
    QVector<BoxEntry> caixas;
    QStringList erros;
    const QString texto = QStringLiteral(
        "# line one\n"
        "\n"
        "12345 1001 12 12.5kg   # first box\n"
        "12345 1002 12 bad\n"
        "12345 1003 12 11kg unstable\n"
        "12345 1004\n");
    EXPECT_FALSE(parseScenario(texto, caixas, erros));
    ASSERT_EQ(erros.size(), 2);
    EXPECT_TRUE(erros[0].startsWith("line 4: "));
    EXPECT_TRUE(erros[1].startsWith("line 6: "));

    // The same two lists are passed again on purpose: the count of 2 below must come from this
    // text alone, with nothing added to boxes of an earlier call.
    EXPECT_TRUE(parseScenario(QStringLiteral("# x\n12345 1001 12 12.5kg # y\n\n12345 1003 12 11kg\n"), caixas, erros));
    ASSERT_EQ(caixas.size(), 2);
    EXPECT_EQ(caixas[1].line, 4);

    EXPECT_FALSE(parseScenario(QStringLiteral("# nothing\n"), caixas, erros));
    // The list held two messages after the first parse, so finding this one at index 0 also shows
    // that old errors are cleared. value() gives an empty string on an empty list, where
    // operator[] would be out of range.
    EXPECT_EQ(erros.value(0), "the scenario has no boxes");
}

TEST(Cenario, DemonstracaoEntregueLe)
{
    QFile f(QStringLiteral(KV_DEMO_SCENARIO));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QVector<BoxEntry> caixas;
    QStringList erros;
    ASSERT_TRUE(parseScenario(QString::fromUtf8(f.readAll()), caixas, erros)) << erros.join("; ").toStdString();
    EXPECT_GE(caixas.size(), 12);
}

// ---------------------------------------------------------------------------------------------
// Escapes and scale strings

TEST(Enquadramento, Escapes)
{
    QByteArray b;
    QString erro;
    // A hexadecimal escape takes at most two digits, so the A and B after \x02 stay letters
    // although they are hex digits too; \x3 shows that one digit is enough.
    ASSERT_TRUE(unescape(QStringLiteral("\\x02AB\\r\\n\\x3\\\\\\0\\t"), b, &erro));
    // The length is given because the bytes contain a zero, which would otherwise end the string.
    // The literal is split after \x02 because C++ itself would read AB as more hex digits.
    EXPECT_EQ(b, QByteArray("\x02" "AB\r\n\x03\\\0\t", 9));
    // Printing is not an exact inverse of the input text: only CR, LF and the backslash keep their
    // short forms here, while the zero and the tab come back as \x00 and \x09.
    EXPECT_EQ(printable(b), QStringLiteral("\\x02AB\\r\\n\\x03\\\\\\x00\\x09"));
    // A backslash with nothing after it, an unknown letter, and \x without a hex digit.
    for (const char* ruim : {"abc\\", "\\q", "\\xZZ"}) {
        EXPECT_FALSE(unescape(QString::fromUtf8(ruim), b, &erro)) << ruim;
        EXPECT_FALSE(erro.isEmpty());
    }
}

// The scale writes what the parser, configured with the same positions, reads back.
TEST(Enquadramento, StringDaBalancaLidaPeloParser)
{
    rt::formatSettings().decimalSeparator = QLatin1Char(',');
    // ajuste changes a default format. lido is kept apart from kg because the two differ when the
    // weight does not fit: six digits with three decimals stop at 999.999, so 1234.5678 is sent as
    // 999999.
    struct Caso {
        std::function<void(ScaleFormat&)> ajuste;
        double kg;
        bool estavel;
        const char* corpo;
        long double lido;
    };
    // Positions count from 1. By default the stability character is at 1 and the weight fills 3 to
    // 8. With a comma the field needs a seventh character and takes the blank before kg. In the
    // last case two decimals turn 25.5 into 002550 at 6 to 11, with the T at 13 marking a stable
    // weight.
    const Caso casos[] = {
        {[](ScaleFormat&) {}, 12.345, true, "S 012345 kg", 12.345L},
        {[](ScaleFormat&) {}, 0.5, false, "M 000500 kg", 0.5L},
        {[](ScaleFormat&) {}, 1234.5678, true, "S 999999 kg", 999.999L},  // beyond full scale
        {[](ScaleFormat& f) { f.decimalPoint = QLatin1Char(','); f.weightLen = 7; }, 12.345, true, "S 012,345kg", 12.345L},
        {[](ScaleFormat& f) { f.body = QStringLiteral("PESO:      ST"); f.weightPos = 6; f.weightLen = 6; f.decimals = 2; f.stabPos = 13; f.stableChar = QLatin1Char('T'); },
         25.5, true, "PESO:002550ST", 25.5L},
    };
    for (const auto& c : casos) {
        // Each case starts from a fresh default format, so one adjustment cannot carry over into
        // the next.
        ScaleFormat f;
        c.ajuste(f);
        QString erro;
        ASSERT_TRUE(validateFormat(f, &erro)) << erro.toStdString();
        const QString corpo = scaleBody(f, c.kg, c.estavel);
        EXPECT_EQ(corpo.toStdString(), c.corpo);

        TBalanca b;
        b.FPosicaoInicioPeso = qint16(f.weightPos);
        b.FTamanhoPeso = qint16(f.weightLen);
        b.FCasasDecimaisPeso = qint16(f.decimals);
        b.FPosicaoCaracterEstabilizacao = qint16(f.stabPos);
        b.FCaracterPesoEstavel = f.stableChar;
        b.FUtilizaEstabilizacaoBalanca = 1;
        b.processarString(corpo);
        // An unstable string still counts as processed and still delivers its weight; only
        // FPesoEstavel tells it from a stable one, as with M 000500 kg.
        EXPECT_TRUE(b.FStringProcessada) << c.corpo;
        EXPECT_EQ(b.FPeso, c.lido) << c.corpo;
        EXPECT_EQ(b.FPesoEstavel, c.estavel) << c.corpo;
    }
    // A negative weight carries its sign, which the parser refuses.
    ScaleFormat f;
    // The sign takes one of the six places of the field, which leaves five digits: -1.234 becomes
    // -01234.
    EXPECT_EQ(scaleBody(f, -1.234, true), QStringLiteral("S -01234 kg"));
}

TEST(Enquadramento, FormatoImpossivelRecusado)
{
    ScaleFormat f;
    QString erro;
    // Position 4 lies within the default weight field, 3 to 8, so the stability character would
    // overwrite a digit.
    f.stabPos = 4;
    EXPECT_FALSE(validateFormat(f, &erro));
    EXPECT_TRUE(erro.contains("inside the weight field"));
    // Back to the defaults, so that the second refusal comes from the width alone: a comma and
    // three decimals already need four characters, and the field has three.
    f = ScaleFormat();
    f.decimalPoint = QLatin1Char(',');
    f.weightLen = 3;
    EXPECT_FALSE(validateFormat(f, &erro));
}

// ---------------------------------------------------------------------------------------------
// The programs, on real pseudo-terminals and sockets

class Programas : public ::testing::Test {
protected:
    // QCoreApplication keeps references to argc and argv, so both must outlive this function,
    // hence the statics. A process may hold only one instance, so an existing one is reused.
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char nome[] = "test_simuladores";
        static char* argv[] = {nome, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }

    // The format settings are shared by the whole process, so each test sets the separator again
    // and does not depend on the order the tests run in.
    void SetUp() override { rt::formatSettings().decimalSeparator = QLatin1Char(','); }

    // Runs after a failed ASSERT too, so no simulator outlives its test. A program gets three
    // seconds to end on terminate() before it is killed. All are gone before the fixture's
    // temporary directory is removed.
    void TearDown() override
    {
        for (QProcess* p : processos) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(3000))
                    p->kill();
                p->waitForFinished(3000);
            }
            delete p;
        }
    }

    QProcess* iniciar(const char* programa, const QStringList& args)
    {
        auto* p = new QProcess;
        // Recorded before the start, so TearDown also frees a process that never ran. The fixture
        // owns the pointer; tests must not delete it.
        processos.append(p);
        p->setProcessChannelMode(QProcess::SeparateChannels);
        p->start(QString::fromUtf8(programa), args);
        // An EXPECT, because ASSERT can only be used in functions that return void.
        EXPECT_TRUE(p->waitForStarted(5000)) << programa;
        return p;
    }

    // Waits for one full line of standard output and returns it without its line end. If the time
    // runs out or the wait fails, it returns whatever is there, often an empty string, and the
    // caller's comparison fails.
    static QString linha(QProcess* p, int ms = 5000)
    {
        QDeadlineTimer prazo(ms);
        while (!p->canReadLine() && !prazo.hasExpired())
            if (!p->waitForReadyRead(int(std::max<qint64>(1, prazo.remainingTime()))))
                break;
        return QString::fromLocal8Bit(p->readLine()).trimmed();
    }

    // Reads from the device until `pronto` accepts what arrived, or the deadline passes.
    static QByteArray lerAte(QIODevice& d, const std::function<bool(const QByteArray&)>& pronto, int ms = 5000)
    {
        QByteArray lido;
        QDeadlineTimer prazo(ms);
        // The condition sees everything read so far, not just the newest bytes, and is asked once
        // before the first read. Waiting in 50 ms slices means it is asked again even when nothing
        // arrives. On a timeout the partial data is returned.
        while (!pronto(lido) && !prazo.hasExpired()) {
            d.waitForReadyRead(50);
            lido += d.readAll();
        }
        return lido;
    }

    static bool abrir(QSerialPort& porta, const QString& caminho)
    {
        porta.setPortName(caminho);
        porta.setBaudRate(9600);
        return porta.open(QIODevice::ReadWrite);
    }

    // The last complete scale string (between STX and ETX) in what was read.
    static QString ultimaString(const QByteArray& lido)
    {
        // The end is searched first and the start backwards from it, so a string still arriving is
        // ignored: STX, A, ETX, STX, B gives A. The check for a missing end is needed because a
        // negative start position would make lastIndexOf count from the end of the data.
        const qsizetype fim = lido.lastIndexOf('\x03');
        const qsizetype inicio = fim < 0 ? -1 : lido.lastIndexOf('\x02', fim);
        return inicio < 0 ? QString() : QString::fromLatin1(lido.mid(inicio + 1, fim - inicio - 1));
    }

    // Describes to the parser the layout the simulator sends by default, S 012500 kg: stability at
    // 1, six weight digits from 3, three decimals, 11 characters in all, after the start character
    // with code 2 (STX).
    static void configurarPadrao(TBalanca& b)
    {
        TParametrizacaoPeriferico p;
        p.CaracterEstab = QStringLiteral("S");
        p.PosicoesInicioEstab = 1;
        p.PosicoesInicioPeso = 3;
        p.TamanhoString = 6;
        p.NumeroDecimais = 3;
        p.TamanhoBuffer = 11;
        p.CaracterInicio = 2;
        b.aplicarConfiguracao(p);
    }

    QList<QProcess*> processos;
    QTemporaryDir dir;
};

TEST_F(Programas, BalancaSerialObedeceComandos)
{
    const QString link = dir.filePath("balanca");
    QProcess* sim = iniciar(KV_SCALE_SIM, {"--link", link, "--rate", "20", "--weight", "12,5kg"});
    // The program's first line is the path of its pseudo-terminal. Reading it also waits until the
    // program is up, before the link is looked at.
    const QString pts = linha(sim);
    ASSERT_TRUE(pts.startsWith("/dev/")) << pts.toStdString();
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), pts);

    QSerialPort porta;
    ASSERT_TRUE(abrir(porta, link)) << porta.errorString().toStdString();
    TBalanca balanca;
    configurarPadrao(balanca);
    // Reads until the scale repeats the expected string, then hands that string to the parser.
    auto ler = [&](const QString& esperado) {
        // Strings sent before a command may still be queued, so this waits for the expected one
        // and does not take the first to arrive. On a timeout the last string seen is returned,
        // which shows in the failure message.
        const QString s = ultimaString(lerAte(porta, [&](const QByteArray& b) { return ultimaString(b) == esperado; }));
        balanca.processarString(s);
        return s;
    };

    EXPECT_EQ(ler("S 012500 kg"), "S 012500 kg");
    EXPECT_EQ(balanca.FPeso, 12.5L);
    EXPECT_TRUE(balanca.FPesoEstavel);

    // Each command is answered by its own line, which shows the string as it is sent from then on.
    // After the first command the weight is new but still stable; the second only turns S into M.
    sim->write("weight 7250g\nstable 0\n");
    EXPECT_EQ(linha(sim), "ok \\x02S 007250 kg\\x03");
    EXPECT_EQ(linha(sim), "ok \\x02M 007250 kg\\x03");
    EXPECT_EQ(ler("M 007250 kg"), "M 007250 kg");
    EXPECT_EQ(balanca.FPeso, 7.25L);
    EXPECT_FALSE(balanca.FPesoEstavel);

    // A damaged string, repeated with the scale's framing until the weight is set again.
    sim->write("raw S 01A500 kg\n");
    EXPECT_EQ(linha(sim), "ok \\x02S 01A500 kg\\x03");
    EXPECT_EQ(ler("S 01A500 kg"), "S 01A500 kg");
    EXPECT_FALSE(balanca.FStringProcessada);
    // The scale was already unstable, so the command serves only to end the raw string: the 7250 g
    // set earlier comes back.
    sim->write("stable 0\n");
    EXPECT_EQ(linha(sim), "ok \\x02M 007250 kg\\x03");
    EXPECT_EQ(ler("M 007250 kg"), "M 007250 kg");

    sim->write("silent\n");
    EXPECT_EQ(linha(sim), "ok silent");
    QDeadlineTimer limite(3000);
    // Drains what was sent before the command took effect. The loop ends after 150 ms without a
    // byte; the 3 second limit stops it if the scale never falls quiet.
    while (porta.waitForReadyRead(150) && !limite.hasExpired())
        porta.readAll();
    EXPECT_FALSE(limite.hasExpired()) << "the scale kept sending";
    EXPECT_TRUE(lerAte(porta, [](const QByteArray& b) { return !b.isEmpty(); }, 300).isEmpty());
    // A refused weight is answered with an error and does not stop the scale: complete strings
    // must still arrive afterwards.
    sim->write("resume\nweight abc\n");
    EXPECT_EQ(linha(sim), "ok \\x02M 007250 kg\\x03");
    EXPECT_TRUE(linha(sim).startsWith("error: \"abc\" is not a weight"));
    EXPECT_FALSE(lerAte(porta, [](const QByteArray& b) { return b.contains('\x03'); }).isEmpty());

    sim->write("quit\n");
    ASSERT_TRUE(sim->waitForFinished(5000));
    EXPECT_EQ(sim->exitCode(), 0);
    EXPECT_FALSE(QFileInfo(link).isSymLink()) << "link left behind";
}

// An ordinary file already stands where the link should go. The program must give up with an error
// and leave the contents as they were.
TEST_F(Programas, BalancaSerialNaoApagaArquivoComum)
{
    const QString arquivo = dir.filePath("porta");
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("dados");
    f.close();
    QProcess* sim = iniciar(KV_SCALE_SIM, {"--link", arquivo});
    ASSERT_TRUE(sim->waitForFinished(5000));
    EXPECT_NE(sim->exitCode(), 0);
    EXPECT_TRUE(sim->readAllStandardError().contains("not a symbolic link"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "dados");
}

TEST_F(Programas, BalancaTcpEnquadradaPeloParser)
{
    // Port 0 lets the system choose a free port, and the program prints the number it got. Here
    // the weight may come without a unit, which a scenario line does not allow.
    QProcess* sim = iniciar(KV_SCALE_SIM, {"--tcp", "0", "--rate", "20", "--weight", "3.125"});
    bool ok = false;
    const quint16 porta = linha(sim).toUShort(&ok);
    ASSERT_TRUE(ok && porta > 0);

    QTcpSocket cliente;
    cliente.connectToHost(QHostAddress::LocalHost, porta);
    ASSERT_TRUE(cliente.waitForConnected(5000));
    TBalanca balanca;
    configurarPadrao(balanca);
    QString quadro;
    // The returned bytes are not used: the condition itself hands the data to the parser's
    // framing, and the wait ends once quadro is filled.
    lerAte(cliente, [&](const QByteArray& b) {
        if (!b.isEmpty()) {
            balanca.geraStringLeitura(QString::fromLatin1(b), quadro);
            cliente.readAll();
        }
        return !quadro.isEmpty();
    });
    // The frame is the n characters after the start character; the stop character stays behind.
    ASSERT_EQ(quadro, "S 003125 kg");
    balanca.processarString(quadro);
    EXPECT_EQ(balanca.FPeso, 3.125L);
    EXPECT_TRUE(balanca.FStringProcessada);
}

TEST_F(Programas, LeitorEnviaPacotesEnquadrados)
{
    QProcess* sim = iniciar(KV_READER_SIM, {"--start", "\\x02", "--stop", "\\r\\n"});
    const QString pts = linha(sim);
    ASSERT_TRUE(pts.startsWith("/dev/"));
    QSerialPort porta;
    ASSERT_TRUE(abrir(porta, pts));
    // Each line on standard input becomes one packet. Its line feed only separates the lines; the
    // start and stop characters come from the options.
    sim->write("0000123450000001001" "00%12%\nsegundo\n");
    ASSERT_TRUE(sim->waitForBytesWritten(5000));
    // Each packet ends in CR LF, so two line feeds mean that both have arrived whole.
    const QByteArray lido = lerAte(porta, [](const QByteArray& b) { return b.count('\n') >= 2; });
    EXPECT_EQ(lido, QByteArray("\x02" "000012345000000100100%12%\r\n\x02segundo\r\n"));
    // Closing standard input tells the program that no more packets follow, and it must then end
    // normally.
    sim->closeWriteChannel();
    ASSERT_TRUE(sim->waitForFinished(5000));
    EXPECT_EQ(sim->exitCode(), 0);
}

TEST_F(Programas, LeitorGuardaPacoteAteAPortaAbrir)
{
    QProcess* sim = iniciar(KV_READER_SIM, {"--send", "ABC", "--stop", "\\r"});
    const QString pts = linha(sim);
    // This wait is meant to time out, so its result is ignored; the state check that follows is
    // the actual test.
    sim->waitForFinished(300);  // nobody listens yet: the packet waits, the program goes on
    ASSERT_EQ(sim->state(), QProcess::Running);
    QSerialPort porta;
    ASSERT_TRUE(abrir(porta, pts));
    EXPECT_EQ(lerAte(porta, [](const QByteArray& b) { return b.endsWith('\r'); }), "ABC\r");
    // With --send the program ends by itself once the packet has been delivered.
    ASSERT_TRUE(sim->waitForFinished(5000));
    EXPECT_EQ(sim->exitCode(), 0);
}

// The line: every box's reader packet comes while the scale shows that box's weight.
TEST_F(Programas, LinhaReproduzCenario)
{
    const QString cenario = dir.filePath("cenario.txt");
    QFile f(cenario);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("# two boxes and a damaged label\n"
            "12345 1001 12 12.5kg\n"
            "12345 1002 6 8250g unstable 400ms\n"
            "12345 1003 6 1kg reader=0000123450000001003\n");
    f.close();
    const QString linkBalanca = dir.filePath("balanca");
    const QString linkLeitor = dir.filePath("leitor");
    QProcess* sim = iniciar(KV_LINE_SIM, {cenario, "--scale-link", linkBalanca, "--reader-link", linkLeitor,
                                          "--rate", "20", "--settle", "200", "--pause", "200", "--reader-stop", "\\r"});
    EXPECT_TRUE(linha(sim).startsWith("scale: /dev/"));
    EXPECT_TRUE(linha(sim).startsWith("reader: /dev/"));

    QSerialPort balanca, leitor;
    ASSERT_TRUE(abrir(balanca, linkBalanca));
    ASSERT_TRUE(abrir(leitor, linkLeitor));
    QByteArray doLeitor, daBalanca;
    QStringList pesoNoPacote;
    // Called again and again by lerAte, this also reads the scale's port. For each carriage return
    // that is new since the last call, it notes the last complete scale string at that moment.
    // doLeitor still holds the previous data while the loop runs, so it must be updated only
    // afterwards, or no packet would count as new.
    lerAte(leitor, [&](const QByteArray& b) {
        balanca.waitForReadyRead(5);
        daBalanca += balanca.readAll();
        for (qsizetype i = doLeitor.size(); i < b.size(); ++i)
            if (b[i] == '\r')
                pesoNoPacote.append(ultimaString(daBalanca));
        doLeitor = b;
        return b.count('\r') >= 3;
    }, 10000);
    // The third packet is the reader= text as written, without the pieces part that the other two
    // get from their fields.
    EXPECT_EQ(doLeitor, QByteArray("000012345000000100100%12%\r000012345000000100200%06%\r0000123450000001003\r"));
    EXPECT_EQ(pesoNoPacote, QStringList({"S 012500 kg", "M 008250 kg", "S 001000 kg"}));

    ASSERT_TRUE(sim->waitForFinished(10000));
    EXPECT_EQ(sim->exitCode(), 0);
    EXPECT_TRUE(sim->readAllStandardOutput().contains("end of scenario: 3 boxes"));
    EXPECT_FALSE(QFileInfo(linkBalanca).isSymLink());
    EXPECT_FALSE(QFileInfo(linkLeitor).isSymLink());
}

// The first line is valid, yet the whole file is refused: the program ends with code 2 and names
// the line at fault.
TEST_F(Programas, LinhaRecusaCenarioComErro)
{
    const QString cenario = dir.filePath("ruim.txt");
    QFile f(cenario);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("12345 1001 12 12.5kg\n12345 1002 12 12.5\n");
    f.close();
    QProcess* sim = iniciar(KV_LINE_SIM, {cenario});
    ASSERT_TRUE(sim->waitForFinished(5000));
    EXPECT_EQ(sim->exitCode(), 2);
    EXPECT_TRUE(sim->readAllStandardError().contains("line 2: weight \"12.5\" needs its unit"));
}

}  // namespace
