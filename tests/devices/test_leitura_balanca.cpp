// Boxes of a line with its own barcode reader and scale, end to end: the simulators on real
// pseudo-terminals (and a real local TCP port for the network scale), the production window offscreen
// on the demo plant, the acquisition thread started with F10. Each reader packet plus the scale's
// weight becomes a box reading, which the loop checks and writes to the production event log.
#include "tests/module/autocloser.h"
#include "tests/module/configuracao_teste.h"
#include "tests/module/esperar.h"
#include "tests/module/module_fixture.h"
#include "tests/module/outro_usuario.h"

#include <acquisition/codigos_erro.h>
#include <acquisition/modelos_sql.h>
#include <acquisition/thread_leitura.h>
#include <devices/Rotinas.h>
#include <devices/fonte_leitor_balanca.h>
#include <module/application.h>
#include <runtime/formatsettings.h>
#include <window/U_ProducaoAutomatizada.h>
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sstream>
#include <vector>

namespace {

using kvtest::bound;

// A simulator program; its first line of output is its device path (or TCP port).
class Simulador {
public:
    ~Simulador() { parar(); }
    QString iniciar(const QString& programa, const QStringList& argumentos) {
        processo_.setProcessChannelMode(QProcess::SeparateChannels);
        processo_.start(programa, argumentos);
        if (!processo_.waitForStarted(5000)) return {};
        return linha();
    }
    // Sends a command line and waits for its answer (the scale answers "ok ..." to every command).
    QString comando(const QString& texto) {
        processo_.write((texto + QLatin1Char('\n')).toUtf8());
        processo_.waitForBytesWritten(2000);
        return linha();
    }
    void escrever(const QString& texto) {
        processo_.write((texto + QLatin1Char('\n')).toUtf8());
        processo_.waitForBytesWritten(2000);
    }
    void parar() {
        if (processo_.state() == QProcess::NotRunning) return;
        processo_.terminate();
        if (!processo_.waitForFinished(3000)) processo_.kill();
        processo_.waitForFinished(3000);
    }

private:
    QString linha() {
        QDeadlineTimer prazo(10000);
        while (!processo_.canReadLine() && !prazo.hasExpired()) processo_.waitForReadyRead(50);
        return QString::fromLocal8Bit(processo_.readLine()).trimmed();
    }
    QProcess processo_;
};

// The module's working folder (PORT.INI, the printers' files) in a folder of the test's own.
class PastaDeTrabalho {
public:
    PastaDeTrabalho() : anterior_(qgetenv("TMPDIR")) { qputenv("TMPDIR", dir_.path().toLocal8Bit()); }
    ~PastaDeTrabalho() {
        if (anterior_.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", anterior_);
    }
    QString pasta() const { return dir_.path() + QStringLiteral("/VALQENOR/"); }

private:
    QTemporaryDir dir_;
    QByteArray anterior_;
};

// A 25-character reader text: product, pre-label, temperature, line type, pieces.
QString textoLeitor(qint64 produto, qint64 pre, int pecas = 12) {
    return QString::number(produto).rightJustified(9, QLatin1Char('0')) +
           QString::number(pre).rightJustified(10, QLatin1Char('0')) + QStringLiteral("T1%") +
           QString::number(pecas).rightJustified(2, QLatin1Char('0')) + QStringLiteral("%");
}

const QString kLeituraZerada = QStringLiteral("00000000000000000000000000000g");

enum class Dispositivo { Leitor, BalancaSerial, BalancaRede };

class LeitorEBalanca : public kvtest::ModuleFixture {
protected:
    PastaDeTrabalho trabalho;  // before the demo plant: its printers write to the working folder
    rt::FormatSettings separadores = rt::formatSettings();
    std::unique_ptr<kvtest::AutoCloser> operador;
    Simulador balanca, leitor;
    // The workstation knows its serial devices by links in a folder of the test's own, as a plant names a
    // port that stays the same while the device behind it is replaced.
    // The devices' links are stored in the workstation's port settings (60 characters): a short folder,
    // whatever the temporary folder's path.
    QTemporaryDir ligacoes{QStringLiteral("/tmp/kv-XXXXXX")};
    QString portaBalanca, portaLeitor;
    int portaTcp = 0;  // the network scale's port: any free one at first, then the same one
    QPointer<kv::TF_ProducaoAutomatizada> w;

    // Starts a device's simulator; its first line is the pseudo-terminal's path or the TCP port.
    QString ligar(Dispositivo d, const QString& peso = QStringLiteral("12.5")) {
        QStringList args{QStringLiteral("--rate"), QStringLiteral("40"), QStringLiteral("--weight"), peso};
        switch (d) {
            case Dispositivo::Leitor:
                return leitor.iniciar(
                    QStringLiteral(KV_READER_SIM),
                    {QStringLiteral("--stay"), QStringLiteral("--link"), ligacoes.filePath(QStringLiteral("leitor"))});
            case Dispositivo::BalancaSerial:
                args << QStringLiteral("--link") << ligacoes.filePath(QStringLiteral("balanca"));
                return balanca.iniciar(QStringLiteral(KV_SCALE_SIM), args);
            case Dispositivo::BalancaRede: {
                args << QStringLiteral("--tcp") << QString::number(portaTcp);
                const QString porta = balanca.iniciar(QStringLiteral(KV_SCALE_SIM), args);
                if (porta.toInt() > 0) portaTcp = porta.toInt();
                return porta;
            }
        }
        return {};
    }

    void SetUp() override {
        rt::formatSettings().decimalSeparator = QLatin1Char(',');
        rt::formatSettings().thousandSeparator = QLatin1Char('.');
        ModuleFixture::SetUp();
        sync();
        // A short weighing window keeps the tests quick; the scale repeats its string every 40 ms.
        definirJanelaPesagem(rt::Variant(qint64(400)));
        const QString pty = ligar(Dispositivo::Leitor);
        ASSERT_TRUE(pty.startsWith(QStringLiteral("/dev/"))) << pty.toStdString();
        portaLeitor = ligacoes.filePath(QStringLiteral("leitor"));
        sql(QStringLiteral("update kavro_pcp.parametro_balanca set porta_leitor = :p"), {texto("p", portaLeitor)});
        operador = std::make_unique<kvtest::AutoCloser>();
    }
    void TearDown() override {
        if (w) {
            if (w->btnInicio->text() == QStringLiteral("Parar")) parar();
            w->close();
            delete w.data();
        }
        operador.reset();
        leitor.parar();
        balanca.parar();
        ModuleFixture::TearDown();
        rt::formatSettings() = separadores;
    }

    static db::BoundParam texto(const char* nome, const QString& v) {
        return bound(QString::fromLatin1(nome), db::ParamType::String, v);
    }
    void sql(const QString& texto, const QVector<db::BoundParam>& p = {}) { conn->execute(texto, p); }
    void definirJanelaPesagem(const rt::Variant& ms) {
        sql(QStringLiteral("update kavro_pcp.linha_producao set timeout_pesagem = :t where id_linha_producao = 1"),
            {bound(QStringLiteral("t"), db::ParamType::Float, ms)});
    }

    // The scale of the demo workstation on a pseudo-terminal, stored by its link.
    void balancaSerial(const QString& peso) {
        const QString pty = ligar(Dispositivo::BalancaSerial, peso);
        ASSERT_TRUE(pty.startsWith(QStringLiteral("/dev/"))) << pty.toStdString();
        portaBalanca = ligacoes.filePath(QStringLiteral("balanca"));
        sql(QStringLiteral("update kavro_pcp.parametro_balanca_item set porta = :p"), {texto("p", portaBalanca)});
    }
    // A network scale on a local TCP port; its frame is the 11 characters after the start character.
    void balancaRede(const QString& peso) {
        const QString porta = ligar(Dispositivo::BalancaRede, peso);
        ASSERT_GT(porta.toInt(), 0) << porta.toStdString();
        sql(QStringLiteral(
                "update kavro_pcp.parametro_balanca_item set comunicacao = 'I', porta = null, ip = '127.0.0.1', "
                "ip_porta = :p, tamanho_buffer = 11"),
            {bound(QStringLiteral("p"), db::ParamType::Float, porta.toDouble())});
    }

    // The window on the reader-and-scale line, started with F10.
    // The window shown, with the reader-and-scale line chosen as the operator chooses it.
    void abrirJanela() {
        w = kv::Application().createForm<kv::TF_ProducaoAutomatizada>();
        w->show();
        auto* combo = w->DBLookupComboBox1;
        int linha = -1;
        for (int i = 0; i < combo->count(); ++i)
            if (combo->itemText(i).contains(QStringLiteral("LEITOR E BALAN"))) linha = i;
        ASSERT_GE(linha, 0);
        combo->setCurrentIndex(linha);
        Q_EMIT combo->activated(linha);
    }
    void iniciar() {
        ASSERT_NO_FATAL_FAILURE(abrirJanela());
        // The tests follow the worker's passes in the monitor log.
        w->cbMonitorar->click();
        ASSERT_TRUE(w->cbMonitorar->isChecked());
        QTest::keyClick(w->edtprogresso, Qt::Key_F10);
        ASSERT_EQ(w->btnInicio->text(), QStringLiteral("Parar"));
        ASSERT_NE(kv::ThreadLeitura, nullptr);
        ASSERT_TRUE(
            esperar([&] { return w->edtprogresso->text() == QStringLiteral("ERP Disponível - Aguardando..."); }));
    }
    void parar() {
        QPointer<kv::TThreadLeitura> t = kv::ThreadLeitura;
        QTest::keyClick(w->edtprogresso, Qt::Key_F10);
        ASSERT_TRUE(esperar([&] { return t.isNull(); }));
    }

    template <class F>
    bool esperar(F cond, int limiteMs = 60000) {
        return kvtest::esperar(cond, limiteMs);
    }

    struct Evento {
        QString mensagem, leitura;
        rt::Variant pre;
    };
    QVector<Evento> eventos() {
        const auto rs =
            conn->execute(QStringLiteral("select mensagem_erro, string_plc, id_pre_etiqueta "
                                         "  from kavro_pcp.producao_automatica order by id_producao_automatica"),
                          {});
        QVector<Evento> r;
        for (const auto& row : rs.rows) r.push_back({row.at(0).toString(), row.at(1).toString(), row.at(2)});
        return r;
    }
    // The worker's passes as the operator sees them in the monitor log: a pass starts waiting for the
    // reader with "Processo…" and ends with "Final GetValue result…".
    static inline const QString kInicioPassagem = QStringLiteral("\"Processo nã é tarvo ");
    static inline const QString kFimPassagem = QStringLiteral("\"Final GetValue result\"");
    QString log() const { return w->mmMonitorar->toPlainText(); }
    // True while the worker waits for the reader: the last pass in the log has started and not ended.
    bool esperandoLeitor() const {
        const QString l = log();
        const qsizetype inicio = l.lastIndexOf(kInicioPassagem);
        return inicio >= 0 && inicio > l.lastIndexOf(kFimPassagem);
    }
    std::string diagnostico() {
        std::string r = log().right(3000).toStdString();
        for (const auto& e : eventos()) r += "\n  row: " + e.mensagem.toStdString() + " | " + e.leitura.toStdString();
        return r;
    }

    // Sends one reader packet while the worker waits for the reader and returns the rows the loop writes
    // for it; the box counts as done once the next pass has begun (the previous one has then written its
    // rows and emptied the scale's port).
    QVector<Evento> caixa(const QString& textoLido) {
        EXPECT_TRUE(esperar([&] { return esperandoLeitor(); })) << diagnostico();
        const qsizetype passagens = log().count(kInicioPassagem);
        const int antes = int(eventos().size());
        leitor.escrever(textoLido);
        EXPECT_TRUE(esperar([&] { return log().count(kInicioPassagem) > passagens && esperandoLeitor(); }))
            << textoLido.toStdString() << "\n"
            << diagnostico();
        return eventos().mid(antes);
    }

    // A box weighed, then the scale falls silent: a later box gets no weight, never the last one seen.
    void balancaParaDeEnviar() {
        const auto ev1 = caixa(textoLeitor(12345, 1001));
        ASSERT_FALSE(ev1.isEmpty());
        EXPECT_EQ(ev1.first().mensagem, QStringLiteral("Gerado Lote Entrada"));
        EXPECT_EQ(ev1.first().leitura, textoLeitor(12345, 1001) + QStringLiteral("12500g"));
        ASSERT_TRUE(balanca.comando(QStringLiteral("silent")).startsWith(QStringLiteral("ok")));
        QTest::qWait(300);  // strings already on their way arrive
        // A refused box ends the box that was waiting while the scale still sent.
        ASSERT_EQ(caixa(textoLeitor(12345, 1002).left(24)).size(), 1);
        const QString lido = textoLeitor(12345, 1002);
        const auto ev = caixa(lido);
        ASSERT_EQ(ev.size(), 1);
        EXPECT_EQ(ev.first().mensagem, kv::TextoErro("ERROR_0002"));
        EXPECT_EQ(ev.first().leitura, lido);
    }
};

TEST_F(LeitorEBalanca, CaixaValidaLevaOPesoEmGramasAoLaco) {
    balancaSerial(QStringLiteral("12.5"));
    iniciar();
    const QString lido = textoLeitor(12345, 1001);
    const auto ev = caixa(lido);
    ASSERT_FALSE(ev.isEmpty());
    EXPECT_EQ(ev.first().mensagem, QStringLiteral("Gerado Lote Entrada"));
    EXPECT_EQ(ev.first().leitura, lido + QStringLiteral("12500g"));
    EXPECT_EQ(ev.first().pre.toInt(), 1001);
    EXPECT_EQ(count(QStringLiteral("select count(*) from kavro_pcp.lote_entrada")), 1);

    // The next box gets the weight the scale shows now, with its decimals.
    EXPECT_TRUE(balanca.comando(QStringLiteral("weight 11,875")).startsWith(QStringLiteral("ok")));
    const auto ev2 = caixa(textoLeitor(12345, 1002));
    ASSERT_FALSE(ev2.isEmpty());
    EXPECT_EQ(ev2.first().leitura, textoLeitor(12345, 1002) + QStringLiteral("11875g"));
}

TEST_F(LeitorEBalanca, LeiturasRecusadasAntesDaPesagem) {
    balancaSerial(QStringLiteral("12.5"));
    // A pre-label of the inactive line.
    sql(
        QStringLiteral("insert into kavro_pcp.pre_etiqueta (id_pre_etiqueta, id_linha_producao, sequencial_produto, "
                       "codigo_empresa, data_geracao, amostra) values (990001, 3, 1, 1, sysdate, 'N')"));
    iniciar();
    const QString curto = textoLeitor(12345, 1001).left(24);
    const QString longo = textoLeitor(12345, 1001) + QStringLiteral("9");
    const struct {
        QString lido;
        QString mensagem;
        QString leitura;
    } casos[] = {
        {curto, kv::TextoErro("ERROR_0019") + QStringLiteral(": ") + curto, kLeituraZerada},
        {longo, kv::TextoErro("ERROR_0019") + QStringLiteral(": ") + longo, kLeituraZerada},
        {textoLeitor(12345, 0), kv::TextoErro("ERROR_0001"), textoLeitor(12345, 0)},
        {textoLeitor(12345, 987654), kv::TextoErro("ERROR_0004"), textoLeitor(12345, 987654)},
        {textoLeitor(12345, 990001), kv::TextoErro("ERROR_0014"), textoLeitor(12345, 990001)},
    };
    for (const auto& c : casos) {
        const auto ev = caixa(c.lido);
        ASSERT_EQ(ev.size(), 1) << c.lido.toStdString();
        EXPECT_EQ(ev.first().mensagem, c.mensagem) << c.lido.toStdString();
        // No weighing: the reading carries no weight.
        EXPECT_EQ(ev.first().leitura, c.leitura);
    }
    // The line goes on: a good box after the refused ones.
    const auto ev = caixa(textoLeitor(12345, 1001));
    ASSERT_FALSE(ev.isEmpty());
    EXPECT_EQ(ev.first().mensagem, QStringLiteral("Gerado Lote Entrada")) << diagnostico();
}

// A line without a weighing window (null or 0) takes the first weight the scale sends after the box is
// read; a scale that sends nothing leaves the box without weight, whatever it sent before.
TEST_F(LeitorEBalanca, SemJanelaDePesagemOPrimeiroPesoDepoisDaLeitura) {
    balancaSerial(QStringLiteral("12.5"));
    const struct {
        rt::Variant janela;
        qint64 pre;
    } casos[] = {{rt::Variant(), 1001}, {rt::Variant(qint64(0)), 1002}};
    iniciar();  // the line's window is read again for each box
    for (const auto& c : casos) {
        definirJanelaPesagem(c.janela);
        const QString lido = textoLeitor(12345, c.pre);
        const auto ev = caixa(lido);
        ASSERT_FALSE(ev.isEmpty()) << c.pre;
        EXPECT_EQ(ev.first().mensagem, QStringLiteral("Gerado Lote Entrada")) << c.pre;
        EXPECT_EQ(ev.first().leitura, lido + QStringLiteral("12500g")) << c.pre;
    }
    // The scale's last string came before the reader's packet: it weighs nothing.
    ASSERT_TRUE(balanca.comando(QStringLiteral("silent")).startsWith(QStringLiteral("ok")));
    QTest::qWait(150);
    const QString lido = textoLeitor(12345, 1003);
    const auto ev = caixa(lido);
    ASSERT_EQ(ev.size(), 1);
    EXPECT_EQ(ev.first().leitura.toStdString(), lido.toStdString());
    EXPECT_EQ(ev.first().mensagem.toStdString(), kv::TextoErro("ERROR_0002").toStdString());
}

TEST_F(LeitorEBalanca, BalancaSerialQueParaDeEnviar) {
    balancaSerial(QStringLiteral("12.5"));
    iniciar();
    balancaParaDeEnviar();
}

TEST_F(LeitorEBalanca, BalancaDeRedeQueParaDeEnviar) {
    balancaRede(QStringLiteral("12,5"));
    iniciar();
    balancaParaDeEnviar();
}

// A box is weighed only by what the scale sends during its own weighing window, on a serial and on a
// network scale alike. Each case weighs a box, then changes the scale the way a plant sees it fail
// (silence, damaged strings, a negative or overloaded weight) before the next boxes. The scale repeats
// its string every 40 ms, and each poll rests 100 ms before parsing (SLEEP): a network scale then sends
// faster than it is read.
enum class TipoBalanca { Serial, Rede };

struct CaixaNaLinha {
    QStringList comandos;  // to the scale before the box is read
    qint64 preEtiqueta;
    QString mensagem;  // of the box's event row
    QString peso;      // appended to the reader's text in the row's reading; empty: no weight
};

struct CasoPesoDaCaixa {
    const char* nome;
    QVector<CaixaNaLinha> caixas;
};

void PrintTo(const CasoPesoDaCaixa& caso, std::ostream* os) { *os << caso.nome; }
void PrintTo(TipoBalanca tipo, std::ostream* os) { *os << (tipo == TipoBalanca::Serial ? "serial" : "rede"); }

const QString kGerado = QStringLiteral("Gerado Lote Entrada");
const QString kSemPeso = kv::TextoErro("ERROR_0002");

const CasoPesoDaCaixa kCasosPesoDaCaixa[] = {
    {"PesoMudaEntreCaixas",
     {{{}, 1001, kGerado, QStringLiteral("12500g")},
      {{QStringLiteral("weight 11,875")}, 1002, kGerado, QStringLiteral("11875g")}}},
    {"BalancaEmSilencio",
     {{{}, 1001, kGerado, QStringLiteral("12500g")}, {{QStringLiteral("silent")}, 1002, kSemPeso, QString()}}},
    {"SoStringsDanificadas",
     {{{}, 1001, kGerado, QStringLiteral("12500g")}, {{QStringLiteral("raw S 01A500 kg")}, 1002, kSemPeso, QString()}}},
    {"PesoNegativo",
     {{{}, 1001, kGerado, QStringLiteral("12500g")}, {{QStringLiteral("weight -12.5")}, 1002, kSemPeso, QString()}}},
    {"SobrecargaEDepoisDanificadas",
     {{{QStringLiteral("weight 1500")}, 1001, kv::TextoErro("ERROR_0009"), QStringLiteral("999999g")},
      {{QStringLiteral("raw S 01A500 kg")}, 1002, kSemPeso, QString()}}},
    {"BalancaVoltaDepoisDoSilencio",
     {{{}, 1001, kGerado, QStringLiteral("12500g")},
      {{QStringLiteral("silent")}, 1002, kSemPeso, QString()},
      {{QStringLiteral("weight 11,875"), QStringLiteral("resume")}, 1003, kGerado, QStringLiteral("11875g")}}},
};

class PesoDaPropriaCaixa : public LeitorEBalanca,
                           public ::testing::WithParamInterface<std::tuple<TipoBalanca, CasoPesoDaCaixa>> {};

TEST_P(PesoDaPropriaCaixa, SoOQueABalancaEnviaNaJanelaPesaACaixa) {
    const auto& [tipo, caso] = GetParam();
    if (tipo == TipoBalanca::Serial)
        balancaSerial(QStringLiteral("12.5"));
    else
        balancaRede(QStringLiteral("12.5"));
    sql(QStringLiteral("update kavro_pcp.parametro_balanca_item set sleep = 100"));
    iniciar();
    for (const CaixaNaLinha& c : caso.caixas) {
        for (const QString& comando : c.comandos)
            ASSERT_TRUE(balanca.comando(comando).startsWith(QStringLiteral("ok"))) << comando.toStdString();
        // The strings already on their way have arrived when the box is read.
        if (!c.comandos.isEmpty()) QTest::qWait(150);
        const QString lido = textoLeitor(12345, c.preEtiqueta);
        const auto ev = caixa(lido);
        ASSERT_FALSE(ev.isEmpty()) << c.preEtiqueta;
        EXPECT_EQ(ev.first().mensagem.toStdString(), c.mensagem.toStdString()) << "caixa " << c.preEtiqueta;
        EXPECT_EQ(ev.first().leitura.toStdString(), (lido + c.peso).toStdString()) << "caixa " << c.preEtiqueta;
    }
}

INSTANTIATE_TEST_SUITE_P(Balancas, PesoDaPropriaCaixa,
                         ::testing::Combine(::testing::Values(TipoBalanca::Serial, TipoBalanca::Rede),
                                            ::testing::ValuesIn(kCasosPesoDaCaixa)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == TipoBalanca::Serial ? "Serial_" : "Rede_") +
                                    std::get<1>(info.param).nome;
                         });

// A box read while the worker still handles the previous one is the next box's: it waits for the next
// pass and gets its own row, whatever keeps the worker busy (the weighing window, the label and its pause,
// another user's lock on the plant database). A reader that sends the same box twice gets the repeat
// refused, with a row too.
enum class Momento { Pesagem, Etiqueta, Bloqueio, Repetida };

void PrintTo(Momento m, std::ostream* os) {
    const char* nomes[] = {"Pesagem", "Etiqueta", "Bloqueio", "Repetida"};
    *os << nomes[int(m)];
}

// The line on a plant database file that another process (another user) can lock.
class LeitorEBalancaNumArquivo : public LeitorEBalanca {
protected:
    QTemporaryDir pasta;
    void SetUp() override {
        arquivoBanco = pasta.filePath(QStringLiteral("planta.db"));
        LeitorEBalanca::SetUp();
    }
};

class LeituraDuranteACaixa : public LeitorEBalancaNumArquivo, public ::testing::WithParamInterface<Momento> {};

TEST_P(LeituraDuranteACaixa, CadaCaixaLidaTemSuaLinha) {
    balancaSerial(QStringLiteral("12.5"));
    iniciar();
    ASSERT_TRUE(esperar([&] { return esperandoLeitor(); }));
    const QString a = textoLeitor(12345, 1001);
    QString b = textoLeitor(12345, 1002);
    QString mensagemB = QStringLiteral("Gerado Lote Entrada");
    switch (GetParam()) {
        case Momento::Pesagem:
            leitor.escrever(a);
            ASSERT_TRUE(esperar([&] { return w->edtprogresso->text() == QStringLiteral("Lendo Peso..."); }));
            leitor.escrever(b);
            break;
        case Momento::Etiqueta:
            // The box lot is committed before its label is printed, and the line then rests 800 ms.
            leitor.escrever(a);
            ASSERT_TRUE(esperar([&] { return !eventos().isEmpty(); }));
            leitor.escrever(b);
            break;
        case Momento::Bloqueio: {
            kvtest::OutroUsuario outro(arquivoBanco);
            ASSERT_TRUE(outro.bloquear());
            leitor.escrever(a);
            QTest::qWait(800);  // the box is weighed, then waits for the lock
            EXPECT_TRUE(eventos().isEmpty());
            leitor.escrever(b);
            QTest::qWait(200);
            ASSERT_TRUE(outro.liberar());
            break;
        }
        case Momento::Repetida:
            b = a;
            mensagemB = kv::TextoErro("ERROR_0005");
            leitor.escrever(a);
            leitor.escrever(a);
            break;
    }
    ASSERT_TRUE(esperar([&] { return eventos().size() >= 2 && esperandoLeitor(); })) << diagnostico();
    QTest::qWait(300);  // nothing more comes
    const auto ev = eventos();
    ASSERT_EQ(ev.size(), 2) << diagnostico();
    EXPECT_EQ(ev[0].mensagem, QStringLiteral("Gerado Lote Entrada"));
    EXPECT_EQ(ev[0].leitura, a + QStringLiteral("12500g"));
    EXPECT_EQ(ev[1].mensagem, mensagemB) << diagnostico();
    EXPECT_TRUE(ev[1].leitura.startsWith(b)) << ev[1].leitura.toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from kavro_pcp.lote_entrada")),
              GetParam() == Momento::Repetida ? 1 : 2);
}

INSTANTIATE_TEST_SUITE_P(Momentos, LeituraDuranteACaixa,
                         ::testing::Values(Momento::Pesagem, Momento::Etiqueta, Momento::Bloqueio, Momento::Repetida),
                         [](const auto& info) {
                             std::ostringstream os;
                             PrintTo(info.param, &os);
                             return os.str();
                         });

// A box read while the worker is held up by the previous one (here another user's lock on the plant
// database) is weighed by what the scale sent during its own window, which opened when it was read; what
// the scale shows when the worker finally gets to it (the next box, maybe) never weighs it. A window in
// which the scale sent nothing leaves the box without weight, on a serial and on a network scale alike.
struct CaixaAtrasada {
    const char* nome;
    QStringList duranteAJanela;  // to the scale just before the late box is read
    QStringList depoisDaJanela;  // to the scale once its window is over, while the worker is still held
    QString mensagem, peso;      // of the late box's row
};

void PrintTo(const CaixaAtrasada& caso, std::ostream* os) { *os << caso.nome; }

class PesoDaCaixaAtrasada : public LeitorEBalancaNumArquivo,
                            public ::testing::WithParamInterface<std::tuple<TipoBalanca, CaixaAtrasada>> {};

TEST_P(PesoDaCaixaAtrasada, PesadaPeloQueABalancaEnviouNaSuaJanela) {
    const auto& [tipo, c] = GetParam();
    if (tipo == TipoBalanca::Serial)
        balancaSerial(QStringLiteral("12.5"));
    else
        balancaRede(QStringLiteral("12.5"));
    iniciar();
    ASSERT_TRUE(esperar([&] { return esperandoLeitor(); }));
    const QString a = textoLeitor(12345, 1001), b = textoLeitor(12345, 1002);
    kvtest::OutroUsuario outro(arquivoBanco);
    ASSERT_TRUE(outro.bloquear());
    leitor.escrever(a);
    QTest::qWait(600);  // a is weighed (400 ms), then waits for the lock
    for (const QString& comando : c.duranteAJanela)
        ASSERT_TRUE(balanca.comando(comando).startsWith(QStringLiteral("ok"))) << comando.toStdString();
    if (!c.duranteAJanela.isEmpty()) QTest::qWait(150);  // the strings already on their way arrive
    leitor.escrever(b);
    QTest::qWait(700);  // b's window passes while the worker still waits
    for (const QString& comando : c.depoisDaJanela)
        ASSERT_TRUE(balanca.comando(comando).startsWith(QStringLiteral("ok"))) << comando.toStdString();
    QTest::qWait(300);
    EXPECT_TRUE(eventos().isEmpty()) << diagnostico();
    ASSERT_TRUE(outro.liberar());
    ASSERT_TRUE(esperar([&] { return eventos().size() >= 2 && esperandoLeitor(); })) << diagnostico();
    const auto ev = eventos();
    ASSERT_EQ(ev.size(), 2) << diagnostico();
    EXPECT_EQ(ev[0].mensagem, kGerado);
    EXPECT_EQ(ev[0].leitura, a + QStringLiteral("12500g"));
    EXPECT_EQ(ev[1].mensagem.toStdString(), c.mensagem.toStdString()) << diagnostico();
    EXPECT_EQ(ev[1].leitura.toStdString(), (b + c.peso).toStdString());
}

const CaixaAtrasada kCaixasAtrasadas[] = {
    {"OutroPesoDepoisDaJanela", {}, {QStringLiteral("weight 11,875")}, kGerado, QStringLiteral("12500g")},
    {"PesoMudaAntesDaLeitura",
     {QStringLiteral("weight 11,875")},
     {QStringLiteral("weight 9")},
     kGerado,
     QStringLiteral("11875g")},
    {"SilencioNaJanela",
     {QStringLiteral("silent")},
     {QStringLiteral("weight 11,875"), QStringLiteral("resume")},
     kSemPeso,
     QString()},
};

INSTANTIATE_TEST_SUITE_P(Balancas, PesoDaCaixaAtrasada,
                         ::testing::Combine(::testing::Values(TipoBalanca::Serial, TipoBalanca::Rede),
                                            ::testing::ValuesIn(kCaixasAtrasadas)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == TipoBalanca::Serial ? "Serial_" : "Rede_") +
                                    std::get<1>(info.param).nome;
                         });

// Processor time of this whole process (GUI thread, worker, everything) over `ms` of the GUI thread's
// event loop, as the host runs it, as a fraction of one core.
double usoDoProcessador(int ms) {
    auto segundos = [] {
        rusage r{};
        getrusage(RUSAGE_SELF, &r);
        return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    };
    QElapsedTimer relogio;
    relogio.start();
    const double antes = segundos();
    QEventLoop laco;
    QTimer::singleShot(ms, &laco, &QEventLoop::quit);
    laco.exec();
    return (segundos() - antes) / (double(relogio.elapsed()) / 1000.0);
}

// A device unplugged during a run and plugged back: the serial ones by killing their simulator and
// starting a new one on the same link, the network scale by a new simulator on the same TCP port.
struct SaidaEVolta {
    const char* nome;
    Dispositivo dispositivo;
    const char* perda;  // the status line while it is gone, and the start of its monitor line
    const char* volta;  // the start of the monitor line when it is back
};

class DispositivoSaiEVolta : public LeitorEBalanca, public testing::WithParamInterface<SaidaEVolta> {};

TEST_P(DispositivoSaiEVolta, ReabertoPeloNomeEALinhaSegue) {
    const SaidaEVolta c = GetParam();
    const QString perda = QString::fromUtf8(c.perda), volta = QString::fromUtf8(c.volta);
    if (c.dispositivo == Dispositivo::BalancaRede)
        balancaRede(QStringLiteral("12.5"));
    else
        balancaSerial(QStringLiteral("12.5"));
    iniciar();
    Simulador& simulador = c.dispositivo == Dispositivo::Leitor ? leitor : balanca;
    auto caixaRegistrada = [&](qint64 pre) {
        const auto ev = caixa(textoLeitor(12345, pre));
        ASSERT_FALSE(ev.isEmpty()) << diagnostico();
        EXPECT_EQ(ev.first().mensagem, QStringLiteral("Gerado Lote Entrada")) << diagnostico();
        EXPECT_EQ(ev.first().leitura, textoLeitor(12345, pre) + QStringLiteral("12500g"));
    };
    caixaRegistrada(1001);

    // Gone: the operator is told once, and the process waits for the device without keeping a core busy.
    simulador.parar();
    EXPECT_TRUE(esperar([&] { return log().contains(perda); }, 5000)) << diagnostico();
    EXPECT_EQ(w->edtprogresso->text().toStdString(), perda.toStdString());
    const double uso = usoDoProcessador(2500);
    RecordProperty("uso_processador_ausente", QString::number(uso, 'f', 3).toStdString());
    EXPECT_LT(uso, 0.30) << "a core kept busy while the device is gone";
    EXPECT_EQ(log().count(perda), 1) << diagnostico();

    // Back behind the same name: reopened, the status line as before, and the next box registered.
    ASSERT_FALSE(ligar(c.dispositivo).isEmpty());
    ASSERT_TRUE(esperar([&] { return log().contains(volta); }, 10000)) << diagnostico();
    EXPECT_EQ(w->edtprogresso->text().toStdString(), "ERP Disponível - Aguardando...");
    caixaRegistrada(1002);
    EXPECT_EQ(log().count(perda), 1) << diagnostico();

    // Gone again and the process stopped: nothing takes the device when it comes back.
    simulador.parar();
    ASSERT_TRUE(esperar([&] { return log().count(perda) == 2; }, 5000)) << diagnostico();
    parar();
    ASSERT_FALSE(ligar(c.dispositivo).isEmpty());
    QTest::qWait(2500);
    if (c.dispositivo == Dispositivo::BalancaRede)
        EXPECT_TRUE(balanca.comando(QStringLiteral("status")).endsWith(QStringLiteral("listeners=0")));
    else
        EXPECT_TRUE(kv::PortaSerialDisponivel(c.dispositivo == Dispositivo::Leitor ? portaLeitor : portaBalanca));
    EXPECT_EQ(log().count(volta), 1) << diagnostico();
}

INSTANTIATE_TEST_SUITE_P(
    Dispositivos, DispositivoSaiEVolta,
    testing::Values(SaidaEVolta{"Leitor", Dispositivo::Leitor, "Leitor desconectado — tentando reconectar",
                                "Leitor reconectado"},
                    SaidaEVolta{"BalancaSerial", Dispositivo::BalancaSerial,
                                "Balança desconectada — tentando reconectar", "Balança reconectada"},
                    SaidaEVolta{"BalancaDeRede", Dispositivo::BalancaRede, "Balança desconectada — tentando reconectar",
                                "Balança reconectada"}),
    [](const testing::TestParamInfo<SaidaEVolta>& i) { return std::string(i.param.nome); });

TEST_F(LeitorEBalanca, PararEsperandoOLeitorFechaAsPortasSemLinha) {
    balancaSerial(QStringLiteral("12.5"));
    iniciar();
    EXPECT_FALSE(kv::PortaSerialDisponivel(portaLeitor));  // the reader is held by the line
    EXPECT_FALSE(kv::PortaSerialDisponivel(portaBalanca));
    QFile::remove(trabalho.pasta() + kv::kArquivoConfiguracaoPorta);
    parar();
    EXPECT_TRUE(eventos().isEmpty());
    EXPECT_EQ(w->edtprogresso->text(), QStringLiteral("Parado"));
    EXPECT_TRUE(kv::PortaSerialDisponivel(portaLeitor));
    EXPECT_TRUE(kv::PortaSerialDisponivel(portaBalanca));
    // Closing the serial ports kept their settings (the scale was closed last).
    QSettings ini(trabalho.pasta() + kv::kArquivoConfiguracaoPorta, QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral("ComPort/Port")).toString().toLower(), portaBalanca.toLower());
    EXPECT_EQ(ini.value(QStringLiteral("ComPort/BaudRate")).toInt(), 9600);

    // A new start opens the devices again and reads boxes.
    QTest::keyClick(w->edtprogresso, Qt::Key_F10);
    ASSERT_TRUE(esperar([&] { return w->edtprogresso->text() == QStringLiteral("ERP Disponível - Aguardando..."); }));
    const auto ev = caixa(textoLeitor(12345, 1001));
    ASSERT_FALSE(ev.isEmpty());
    EXPECT_EQ(ev.first().mensagem, QStringLiteral("Gerado Lote Entrada"));
}

// A network scale whose connection stays pending (its listener's queue is full) makes the thread's set-up
// wait in an event loop of its own; a second start asked meanwhile (F10, a click) must not build a second
// worker, which a stop would leave running, taking the reader's boxes.
TEST_F(LeitorEBalanca, SegundoInicioDuranteAEsperaDaBalancaNaoCriaOutroTrabalhador) {
    const int ouvinte = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(ouvinte, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco), 0);
    ASSERT_EQ(::listen(ouvinte, 0), 0);
    socklen_t tamanho = sizeof endereco;
    ::getsockname(ouvinte, reinterpret_cast<sockaddr*>(&endereco), &tamanho);
    // Clients that fill the listener's queue: the next connection's SYN is dropped.
    std::vector<int> clientes;
    for (int i = 0; i < 3; ++i) {
        const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(c, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco);
        clientes.push_back(c);
    }
    QTest::qWait(100);
    sql(QStringLiteral("update kavro_pcp.parametro_balanca_item set comunicacao = 'I', porta = null, ip = '127.0.0.1', "
                       "ip_porta = :p, tamanho_buffer = 11"),
        {bound(QStringLiteral("p"), db::ParamType::Float, double(ntohs(endereco.sin_port)))});

    ASSERT_NO_FATAL_FAILURE(abrirJanela());
    // The second start comes while the first one waits for the scale.
    QTimer::singleShot(150, w, [this] { QTest::keyClick(w->edtprogresso, Qt::Key_F10); });
    QTimer::singleShot(300, w, [this] { w->btnInicio->click(); });
    QTest::keyClick(w->edtprogresso, Qt::Key_F10);
    QTest::qWait(1500);  // every start asked has been served
    ASSERT_EQ(w->btnInicio->text(), QStringLiteral("Parar"));
    QPointer<kv::TThreadLeitura> t = kv::ThreadLeitura;
    QTest::keyClick(w->edtprogresso, Qt::Key_F10);
    ASSERT_TRUE(esperar([&] { return t.isNull(); }));
    EXPECT_EQ(w->btnInicio->text(), QStringLiteral("Iniciar"));

    // Stopped: a reading left for the line is taken by no worker.
    leitor.escrever(textoLeitor(12345, 1001));
    QTest::qWait(1500);
    EXPECT_TRUE(eventos().isEmpty()) << eventos().first().mensagem.toStdString();
    for (int c : clientes) ::close(c);
    ::close(ouvinte);
}

TEST_F(LeitorEBalanca, SemBalancaParametrizadaNaoIniciaENaoMostraErro) {
    sql(QStringLiteral("delete from kavro_pcp.parametro_balanca_item"));
    ASSERT_NO_FATAL_FAILURE(abrirJanela());
    QTest::keyClick(w->edtprogresso, Qt::Key_F10);
    EXPECT_EQ(w->btnInicio->text(), QStringLiteral("Iniciar"));
    EXPECT_EQ(kv::ThreadLeitura, nullptr);
    // The operator sees the warning only: the abort that follows is silent.
    ASSERT_EQ(operador->shown().size(), 1);
    EXPECT_EQ(operador->shown().at(0).text,
              QStringLiteral("ATENÇÃO! Não existem balanças parametrizadas. Por favor verifique."));
    EXPECT_EQ(operador->shown().at(0).icon, QMessageBox::Warning);
}

}  // namespace

namespace {

// A workstation with several scales: each item's INDICE is the place of its port's device in the list
// (one device per distinct port, the serial ports in their order, the network scales after them), and
// the default item comes first.
TEST_F(LeitorEBalanca, IndiceDoItemApontaODispositivoDaSuaPorta) {
    sql(QStringLiteral("update kavro_pcp.parametro_balanca_item set porta = 'COM5', padrao = 0"));
    const auto idEstacao =
        conn->execute(QStringLiteral("select id_parametro_balanca from kavro_pcp.parametro_balanca"), {})
            .rows.at(0)
            .at(0);
    const struct {
        int id;
        const char* padrao;
        const char* comunicacao;
        const char* porta;
        const char* ip;
        const char* ipPorta;
    } itens[] = {
        {801, "0", "S", "COM2", nullptr, nullptr},
        {802, "1", "S", "COM5", nullptr, nullptr},  // the default item shares COM5 with the demo's
        {803, "0", "I", nullptr, "10.0.0.9", "4001"},
        {804, "0", "I", nullptr, "10.0.0.7", "4001"},
    };
    for (const auto& i : itens)
        sql(QStringLiteral(
                "insert into kavro_pcp.parametro_balanca_item (id_parametro_balanca_item, id_parametro_balanca, "
                "id_balanca, padrao, comunicacao, porta, ip, ip_porta) values (%1, :e, 1, %2, '%3', %4, %5, %6)")
                .arg(i.id)
                .arg(QString::fromLatin1(i.padrao), QString::fromLatin1(i.comunicacao),
                     i.porta ? QStringLiteral("'%1'").arg(QString::fromLatin1(i.porta)) : QStringLiteral("null"),
                     i.ip ? QStringLiteral("'%1'").arg(QString::fromLatin1(i.ip)) : QStringLiteral("null"),
                     i.ipPorta ? QString::fromLatin1(i.ipPorta) : QStringLiteral("null")),
            {bound(QStringLiteral("e"), db::ParamType::Float, idEstacao)});

    // The run's own device statements, as its device set-up makes them.
    kv::TThreadLeitura thread(nullptr, kvtest::configuracaoDaLinha(1));
    kv::TFonteLeituraLeitorBalanca t(thread);
    t.copiaQ_Balanca = std::make_unique<db::Query>();
    t.Q_Balanca = t.copiaQ_Balanca.get();
    t.copiaQ_ListaBalanca = std::make_unique<db::Query>();
    t.Q_ListaBalanca = t.copiaQ_ListaBalanca.get();
    kv::DefinirModelosDispositivos(t);
    for (db::Query* q : {t.Q_Balanca, t.Q_ListaBalanca}) {
        q->paramByName(QStringLiteral("CODIGO_EMPRESA")).setAsInteger(1);
        q->paramByName(QStringLiteral("NOME_ESTACAO")).setAsString(kv::NomeEstacao());
        q->open();
    }
    QStringList lista;
    for (t.Q_ListaBalanca->first(); !t.Q_ListaBalanca->eof(); t.Q_ListaBalanca->next()) {
        EXPECT_EQ(t.Q_ListaBalanca->fieldByName(QStringLiteral("INDICE")).asInteger(), lista.size());
        lista << t.Q_ListaBalanca->fieldByName(QStringLiteral("PORTA")).asString();
    }
    EXPECT_EQ(lista, (QStringList{QStringLiteral("COM2"), QStringLiteral("COM5"), QString()}));

    QList<std::pair<qint64, qint64>> indices;  // item, INDICE in the order of the statement
    for (t.Q_Balanca->first(); !t.Q_Balanca->eof(); t.Q_Balanca->next())
        indices << std::pair{t.Q_Balanca->fieldByName(QStringLiteral("ID_PARAMETRO_BALANCA_ITEM")).asInteger(),
                             t.Q_Balanca->fieldByName(QStringLiteral("INDICE")).asInteger()};
    ASSERT_EQ(indices.size(), 5);
    EXPECT_EQ(indices.first(), (std::pair<qint64, qint64>{802, 1}));  // the default item first
    QMap<qint64, qint64> porItem;
    for (const auto& p : indices) porItem[p.first] = p.second;
    EXPECT_EQ(porItem.value(801), 0);
    EXPECT_EQ(porItem.value(802), 1);
    EXPECT_EQ(porItem.value(803), 3);  // the network scales after the serial ports, by port and address
    EXPECT_EQ(porItem.value(804), 2);
}

}  // namespace
