// Scale string parser: fixed-position layout, repetition and character stability, weighing-sequence
// mode, bracket protocol and TCP framing, as one table of scenarios.
#include <devices/U_RotinaBalanca.h>
#include <runtime/formatsettings.h>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

namespace {

// One string through processarString and the reading expected afterwards.
struct Leitura {
    QString entrada;
    long double peso;
    bool estavel;
    bool processada;
};

// One block through geraStringLeitura: the caller's variable before and after, and the buffer left.
struct Quadro {
    QString recebido;
    QString saidaAntes;
    QString saida;
    QString buffer;
};

struct Caso {
    const char* nome;
    std::function<void(TBalanca&)> configurar;
    std::vector<Leitura> leituras;
    std::vector<Quadro> quadros;
};

void PrintTo(const Caso& caso, std::ostream* os) { *os << caso.nome; }

// Layout used by most cases: "S 012345 kg", stability character at 1 ("S" = stable), six-digit weight
// field at 3 with three implied decimals.
TParametrizacaoPeriferico layoutPadrao()
{
    TParametrizacaoPeriferico p;
    p.CaracterEstab = QStringLiteral("S");
    p.PosicoesInicioEstab = 1;
    p.PosicoesInicioPeso = 3;
    p.TamanhoString = 6;
    p.NumeroDecimais = 3;
    p.UtilizaEstabilizacaoBalanca = 1;
    return p;
}

void padrao(TBalanca& b) { b.aplicarConfiguracao(layoutPadrao()); }

std::function<void(TBalanca&)> padraoCom(std::function<void(TParametrizacaoPeriferico&)> ajuste)
{
    return [ajuste](TBalanca& b) {
        TParametrizacaoPeriferico p = layoutPadrao();
        ajuste(p);
        b.aplicarConfiguracao(p);
    };
}

std::function<void(TBalanca&)> repeticao(int vezes, bool prt1 = false)
{
    return padraoCom([=](TParametrizacaoPeriferico& p) {
        p.UtilizaEstabilizacaoBalanca = 0;
        p.QuantidadeVerificacaoPeso = vezes;
        p.protocoloBalancaPrix = prt1 ? 1 : 0;
    });
}

void colchetes(TBalanca& b)
{
    padrao(b);
    b.FProtocoloCapturaPeso = 2;
}

void quadroTcp(TBalanca& b, int tamanho, int inicio)
{
    b.FTamanhoBuffer = static_cast<qint16>(tamanho);
    b.FCaracterInicioString = inicio;
}

const QString stx = QString(QChar(2));

const std::vector<Caso> casos = {
    // Fixed-position weight field.
    {"CampoComCasasDecimais", padrao, {{"S 012345 kg", 12.345L, true, true}}, {}},
    {"VirgulaDoCampoRemovida", padraoCom([](auto& p) { p.TamanhoString = 7; }),
     {{"S 01234,5 kg", 12.345L, true, true}}, {}},
    {"PontoDoCampoRemovido", padrao, {{"S 12.345 kg", 12.345L, true, true}}, {}},
    {"BrancosNasPontasDoCampo", padrao, {{"S   1250 kg", 1.25L, true, true}}, {}},
    {"QuebrasDeLinhaNaoContamPosicao", padrao, {{"\r\nS 012345 kg\r\n", 12.345L, true, true}}, {}},
    {"CaracterDeInstabilidade", padrao, {{"M 012345 kg", 12.345L, false, true}}, {}},
    {"SinalDeMenosRecusado", padrao,
     {{"S 010000 kg", 10.0L, true, true}, {"S -01234 kg", 10.0L, true, false}}, {}},
    {"CampoDanificadoMantemLeituraAnterior", padrao,
     {{"M 010000 kg", 10.0L, false, true},
      {"S 01x234 kg", 10.0L, false, false},
      {"S 01.2.3 kg", 10.0L, false, false},
      {"S        kg", 10.0L, false, false}},
     {}},
    {"TamanhoDiferenteDoBuffer", padraoCom([](auto& p) { p.TamanhoBuffer = 11; }),
     {{"S 010000 kg", 10.0L, true, true},
      {"S 0123456 kg", 10.0L, true, false},
      {"S 012345 k", 10.0L, true, false},
      {"S 012345 kg", 12.345L, true, true}},
     {}},

    // Stability by repetition: a new value is stable from its (N + 1)-th identical reading on.
    {"RepeticaoTresVezes", repeticao(3),
     {{"S 010000 kg", 10.0L, false, true},
      {"S 010000 kg", 10.0L, false, true},
      {"S 010000 kg", 10.0L, false, true},
      {"S 010000 kg", 10.0L, true, true},
      {"S 011000 kg", 11.0L, false, true}},
     {}},
    {"StringDanificadaNaoContaComoRepeticao", repeticao(2),
     {{"S 010000 kg", 10.0L, false, true},
      {"S 01?000 kg", 10.0L, false, false},
      {"S 01?000 kg", 10.0L, false, false},
      {"S 010000 kg", 10.0L, false, true},
      {"S 010000 kg", 10.0L, true, true}},
     {}},
    {"RepeticaoZeroNuncaEstavel", repeticao(0),
     {{"S 010000 kg", 10.0L, false, true}, {"S 010000 kg", 10.0L, false, true}}, {}},
    {"RepeticaoZeroComProtocoloPrt1", repeticao(0, true), {{"M 010000 kg", 10.0L, true, true}}, {}},
    {"EstabilizacaoDoisNuncaEstavel", padraoCom([](auto& p) { p.UtilizaEstabilizacaoBalanca = 2; }),
     {{"S 010000 kg", 10.0L, false, true}, {"S 010000 kg", 10.0L, false, true}}, {}},
    {"EstabilizacaoDoisComProtocoloPrt1",
     padraoCom([](auto& p) {
         p.UtilizaEstabilizacaoBalanca = 2;
         p.protocoloBalancaPrix = 1;
     }),
     {{"M 010000 kg", 10.0L, true, true}}, {}},

    // Weighing sequence number ahead of the weight: "0001 012345".
    {"SequenciaDePesagem",
     [](TBalanca& b) {
         padrao(b);
         b.FFormaEnvioPeso = 1;
         b.FPosicaoInicioIndicadorPesagem = 1;
     },
     {{"0001 012345", 0.0L, true, true},
      {"0001 012345", 12.345L, true, true},
      {"0001 012500", 12.5L, true, true},
      {"0002 012500", 0.0L, true, true}},
     {}},

    // Bracket protocol: a value is delivered at its third consecutive identical reading.
    {"ColchetesEntregaNaTerceiraLeitura", colchetes,
     {{"[12.5]", 0.0L, false, false}, {"[12.5]", 0.0L, false, false}, {"[12.5]", 12.5L, true, true}}, {}},
    {"ColchetesInstavel", colchetes,
     {{"[U12.5]", 0.0L, false, false}, {"[U12.5]", 0.0L, false, false}, {"[U12.5]", 12.5L, false, true}},
     {}},
    {"ColchetesRecusados", colchetes,
     {{"[12.5]", 0.0L, false, false},
      {"[12.5]", 0.0L, false, false},
      {"[12.5]", 12.5L, true, true},
      {"[12.5U]", 12.5L, true, false},
      {"[1][2]", 12.5L, true, false},
      {"[1.2.5]", 12.5L, true, false},
      {"[U1U]", 12.5L, true, false},
      {"[abc]", 12.5L, true, false},
      {"[12.5]", 12.5L, true, true}},
     {}},
    // The weight and its stability stay together while a new value waits for confirmation.
    {"ColchetesAguardandoConfirmacaoMantemEstabilidade", colchetes,
     {{"[U10]", 0.0L, false, false},
      {"[U10]", 0.0L, false, false},
      {"[U10]", 10.0L, false, true},
      {"[12.5]", 10.0L, false, false},
      {"[12.5]", 10.0L, false, false},
      {"[12.5]", 12.5L, true, true}},
     {}},

    // TCP framing: n characters after the start character.
    {"QuadroTcpComCaracterInicio", [](TBalanca& b) { quadroTcp(b, 10, 2); }, {},
     {{"xx" + stx + "0001234567yy", "antes", "0001234567", "yy"}}},
    {"QuadroTcpIncompletoAguardaResto", [](TBalanca& b) { quadroTcp(b, 10, 2); }, {},
     {{"abc", "antes", "antes", "abc"},
      {"defghij" + stx + "123", "antes", "", stx + "123"},
      {"4567890z", "antes", "1234567890", "z"}}},
    {"QuadroTcpSemCaracterInicio", [](TBalanca& b) { quadroTcp(b, 0, 2); }, {},
     {{QString(150, 'a'), "antes", "", QString(150, 'a')},
      {QString(100, 'b'), "antes", "", QString(100, 'a') + QString(100, 'b')}}},
};

class TabelaBalanca : public ::testing::TestWithParam<Caso> {
protected:
    void SetUp() override
    {
        salvo = rt::formatSettings();
        rt::formatSettings().decimalSeparator = QLatin1Char(',');
        rt::formatSettings().thousandSeparator = QLatin1Char('.');
    }
    void TearDown() override { rt::formatSettings() = salvo; }
    rt::FormatSettings salvo;
};

TEST_P(TabelaBalanca, Leituras)
{
    const Caso& caso = GetParam();
    TBalanca balanca;
    caso.configurar(balanca);
    int passo = 0;
    for (const Leitura& l : caso.leituras) {
        ++passo;
        SCOPED_TRACE(testing::Message() << "string " << passo << ": " << l.entrada.toStdString());
        balanca.processarString(l.entrada);
        EXPECT_EQ(balanca.FPeso, l.peso) << static_cast<double>(balanca.FPeso);
        EXPECT_EQ(balanca.FPesoEstavel, l.estavel);
        EXPECT_EQ(balanca.FStringProcessada, l.processada);
    }
    passo = 0;
    for (const Quadro& q : caso.quadros) {
        ++passo;
        SCOPED_TRACE(testing::Message() << "bloco " << passo);
        QString saida = q.saidaAntes;
        balanca.geraStringLeitura(q.recebido, saida);
        EXPECT_EQ(saida.toStdString(), q.saida.toStdString());
        EXPECT_EQ(balanca.FStringSerial.toStdString(), q.buffer.toStdString());
    }
}

INSTANTIATE_TEST_SUITE_P(Balanca, TabelaBalanca, ::testing::ValuesIn(casos),
                         [](const auto& info) { return std::string(info.param.nome); });

// The weighings of successive boxes: each opens with iniciarPesagem, and a weight counts only once a
// string of that weighing has been accepted (FLeituraNaPesagem). A step is a string and the reading
// expected after it, or the opening of the next box.
struct Passo {
    QString entrada;
    long double peso;
    bool estavel;
    bool lida;
    bool novaCaixa = false;
};
const Passo novaCaixa{QString(), 0.0L, false, false, true};

struct CasoPesagem {
    const char* nome;
    std::function<void(TBalanca&)> configurar;
    std::vector<Passo> passos;
};

void PrintTo(const CasoPesagem& caso, std::ostream* os) { *os << caso.nome; }

const std::vector<CasoPesagem> casosPesagem = {
    // A refused field (letters, a sign) or a wrong length gives no weight in a new box, whatever the box
    // before weighed; within a box a refused string keeps the box's own last weight.
    {"RecusadaNaoLevaPesoDeOutraCaixa", padraoCom([](auto& p) { p.TamanhoBuffer = 11; }),
     {{"S 012500 kg", 12.5L, true, true},
      novaCaixa,
      {"S 01A500 kg", 0.0L, false, false},
      {"S -12500 kg", 0.0L, false, false},
      {"S 0125000 kg", 0.0L, false, false},
      {"M 011875 kg", 11.875L, false, true},
      {"S 01A500 kg", 11.875L, false, true},
      {"S -12500 kg", 11.875L, false, true}}},
    {"SobrecargaEDepoisDanificadas", padrao,
     {{"S 999999 kg", 999.999L, true, true}, novaCaixa, {"S 01A500 kg", 0.0L, false, false}}},
    // Repetitions of an earlier box do not make the new box's first reading stable.
    {"RepeticaoRecomecaEmCadaCaixa", repeticao(2),
     {{"S 010000 kg", 10.0L, false, true},
      {"S 010000 kg", 10.0L, false, true},
      {"S 010000 kg", 10.0L, true, true},
      novaCaixa,
      {"S 010000 kg", 10.0L, false, true},
      {"S 010000 kg", 10.0L, false, true},
      {"S 010000 kg", 10.0L, true, true}}},
    // A bracket weight needs its three identical readings within the box.
    {"ColchetesConfirmadosEmCadaCaixa", colchetes,
     {{"[12.5]", 0.0L, false, false},
      {"[12.5]", 0.0L, false, false},
      {"[12.5]", 12.5L, true, true},
      novaCaixa,
      {"[12.5]", 0.0L, false, false},
      {"[12.5]", 0.0L, false, false},
      {"[12.5]", 12.5L, true, true},
      {"[1][2]", 12.5L, true, true}}},
    // The sequence number of the box before does not carry over: the new box opens its own sequence.
    {"SequenciaAbertaEmCadaCaixa",
     [](TBalanca& b) {
         padrao(b);
         b.FFormaEnvioPeso = 1;
         b.FPosicaoInicioIndicadorPesagem = 1;
     },
     {{"0001 012345", 0.0L, true, true},
      {"0001 012345", 12.345L, true, true},
      novaCaixa,
      {"0001 012500", 0.0L, true, true},
      {"0001 012500", 12.5L, true, true}}},
};

class TabelaPesagem : public ::testing::TestWithParam<CasoPesagem> {};

TEST_P(TabelaPesagem, CadaCaixaComecaDoZero)
{
    const rt::FormatSettings salvo = rt::formatSettings();
    rt::formatSettings().decimalSeparator = QLatin1Char(',');
    rt::formatSettings().thousandSeparator = QLatin1Char('.');
    const CasoPesagem& caso = GetParam();
    TBalanca balanca;
    caso.configurar(balanca);
    balanca.iniciarPesagem();
    int passo = 0;
    for (const Passo& p : caso.passos) {
        ++passo;
        SCOPED_TRACE(testing::Message() << "passo " << passo << ": " << p.entrada.toStdString());
        if (p.novaCaixa)
            balanca.iniciarPesagem();
        else
            balanca.processarString(p.entrada);
        EXPECT_EQ(balanca.FPeso, p.peso) << static_cast<double>(balanca.FPeso);
        EXPECT_EQ(balanca.FPesoEstavel, p.estavel);
        EXPECT_EQ(balanca.FLeituraNaPesagem, p.lida);
    }
    rt::formatSettings() = salvo;
}

INSTANTIATE_TEST_SUITE_P(Balanca, TabelaPesagem, ::testing::ValuesIn(casosPesagem),
                         [](const auto& info) { return std::string(info.param.nome); });

// A network scale's poll reads the newest complete frame of what arrived; older frames are dropped, an
// incomplete one waits for its rest, and a new box's weighing forgets it.
TEST(Balanca, QuadroMaisRecenteDeCadaLeitura)
{
    const QString etx = QString(QChar(3));
    auto quadro = [&](const char* corpo) { return stx + QString::fromLatin1(corpo) + etx; };
    QString muitos;
    for (int i = 0; i < 30; ++i)
        muitos += quadro(i == 29 ? "S 013000 kg" : "S 012000 kg");
    const struct {
        bool novaCaixa;
        QString recebido, saida, buffer;
    } leituras[] = {
        {false, quadro("S 012500 kg") + quadro("S 012600 kg") + quadro("S 012700 kg") + stx + "S 01",
         "S 012700 kg", etx + stx + "S 01"},
        {false, "2800 kg" + etx, "S 012800 kg", etx},
        {false, "", "", etx},
        {false, muitos, "S 013000 kg", etx},
        {false, stx + "S 01", "", etx + stx + "S 01"},
        {true, "2900 kg" + etx, "", "2900 kg" + etx},
    };
    TBalanca b;
    quadroTcp(b, 11, 2);
    int passo = 0;
    for (const auto& l : leituras) {
        SCOPED_TRACE(testing::Message() << "leitura " << ++passo);
        if (l.novaCaixa)
            b.iniciarPesagem();
        QString saida = QStringLiteral("antes");
        b.geraStringLeituraMaisRecente(l.recebido, saida);
        EXPECT_EQ(saida.toStdString(), l.saida.toStdString());
        EXPECT_EQ(b.FStringSerial.toStdString(), l.buffer.toStdString());
    }
}

// Whatever arrives on the line, the parser answers with a reading or keeps the previous one.
TEST(Balanca, EntradaArbitrariaNuncaLevantaExcecao)
{
    const std::vector<QString> entradas = {
        QString(), QString(5000, QChar(0)), QStringLiteral("[]"), QStringLiteral("[U]"), QStringLiteral("U"),
        QStringLiteral("1e400000"), QStringLiteral("S 999999999999999999999999 kg"),
        QString::fromUtf8("S 0\xC3\xA7" "12 kg"), QStringLiteral("\r\n\r\n")};
    for (int modo = 0; modo < 3; ++modo) {
        TBalanca b;
        padrao(b);
        b.FTamanhoPeso = 30;
        b.FFormaEnvioPeso = modo == 1 ? 1 : 0;
        b.FPosicaoInicioIndicadorPesagem = 1;
        b.FProtocoloCapturaPeso = modo == 2 ? 2 : 0;
        for (const QString& e : entradas) {
            QString saida;
            EXPECT_NO_THROW(b.processarString(e));
            EXPECT_NO_THROW(b.geraStringLeitura(e, saida));
            EXPECT_LE(b.FStringSerial.size(), 200);
        }
    }
}

}  // namespace
