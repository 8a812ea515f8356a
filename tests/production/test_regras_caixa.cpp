// The box rules on their own, as tables: the fields of the box reading, the reader's text and the
// scale's weight, the production day, the comparison to the sixth decimal, the item's limits, the tare,
// the checks against the limits, and the separation lot's lot and sample choice. No database, no window.
#include "production/regras_caixa.h"

#include "acquisition/codigos_erro.h"
#include "qstring_printer.h"

#include <gtest/gtest.h>
#include <runtime/errors.h>
#include <runtime/formatsettings.h>

namespace kv {
namespace {

// The error text of a code; no code, no text.
QString erro(const char* codigo) { return codigo ? TextoErro(codigo) : QString(); }

// A 25-character reading: product code (9), pre-label (10), temperature, line type, one filler, pieces (2),
// one filler; then the weight field as the PLC or the scale gives it.
QString leitura(const char* codigo, const char* preEtiqueta, const char* pecas, const QString& peso) {
    return QString::fromLatin1(codigo) + QString::fromLatin1(preEtiqueta) + QStringLiteral("CR0") +
           QString::fromLatin1(pecas) + QStringLiteral("0") + peso;
}

// The plant workstations' separators, set for every test: the reading's numbers depend on them.
class RegrasCaixa : public ::testing::Test {
protected:
    void SetUp() override {
        salvo_ = rt::formatSettings();
        rt::formatSettings().decimalSeparator = QLatin1Char(',');
        rt::formatSettings().thousandSeparator = QLatin1Char('.');
    }
    void TearDown() override { rt::formatSettings() = salvo_; }

private:
    rt::FormatSettings salvo_;
};

// ---- the box reading ------------------------------------------------------------------------------

struct CasoCodigo {
    const char* campo;   // characters 1 to 9
    bool numero;         // the box's code is set
    const char* codigo;  // what it is set to
    const char* erro;
};
const CasoCodigo kCodigos[] = {
    {"000070070", true, "70070", nullptr},  // leading zeros dropped
    {"  70070  ", true, "70070", nullptr},
    {"000000000", true, "0", "ERROR_0001"},
    {"         ", true, "", "ERROR_0001"},
    {"00007A070", false, "", "ERROR_0001"},  // a misprinted code is no number: the box keeps none
    {"70070,000", true, "70070", nullptr},   // the workstation's decimal separator
    {"70.070000", false, "", "ERROR_0001"},  // its thousands separator is not a number's
};

TEST_F(RegrasCaixa, CodigoDoProduto) {
    for (const auto& c : kCodigos) {
        SCOPED_TRACE(c.campo);
        const TCodigoProdutoLido r = CodigoProdutoDaLeitura(leitura(c.campo, "0000001234", "05", "12500g"));
        EXPECT_EQ(r.numero, c.numero);
        EXPECT_EQ(r.codigo, QString::fromLatin1(c.codigo));
        EXPECT_EQ(r.erro, erro(c.erro));
    }
}

struct CasoPreEtiqueta {
    QString leitura;
    const char* numero;
    const char* erro;
};

TEST_F(RegrasCaixa, PreEtiqueta) {
    const CasoPreEtiqueta casos[] = {
        {leitura("000070070", "0000001234", "05", "12500g"), "0000001234", nullptr},  // zeros kept
        {leitura("000070070", "0000000000", "05", "12500g"), "0000000000", "ERROR_0001"},
        {QStringLiteral("000070070"), "", "ERROR_0001"},       // a reading cut after the code
        {QStringLiteral("00007007000012"), "00012", nullptr},  // cut inside the pre-label: as read
        {QStringLiteral("00000000000000000000000000000g"), "0000000000", "ERROR_0001"},  // the zero reading
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.leitura.toStdString());
        const TPreEtiquetaLida r = PreEtiquetaDaLeitura(c.leitura);
        EXPECT_EQ(r.numero, QString::fromLatin1(c.numero));
        EXPECT_EQ(r.erro, erro(c.erro));
    }
}

struct CasoPeso {
    QString campo;  // from character 26
    double quilos;
    QString peso;  // the weight text the box keeps
    const char* erro;
};

TEST_F(RegrasCaixa, PesoDaLeitura) {
    const QChar nul(0);
    const CasoPeso casos[] = {
        {QStringLiteral("12500g"), 12.5, QStringLiteral("12500"), nullptr},
        // The PLC's text ends at a character of code 0; what follows it is no part of the weight.
        {QStringLiteral("12500g") + nul + nul + QStringLiteral("9g"), 12.5,
         QStringLiteral("12500") + nul + nul + QStringLiteral("9g"), nullptr},
        {QStringLiteral("12500") + nul + QStringLiteral("x"), 12.5, QStringLiteral("12500") + nul + QStringLiteral("x"),
         nullptr},
        {QStringLiteral(" 12500 g"), 12.5, QStringLiteral(" 12500 "), nullptr},
        {QStringLiteral("12500,5g"), 12.5005, QStringLiteral("12500,5"), nullptr},
        {QStringLiteral("g"), 0, QString(), "ERROR_0002"},
        {QString(), 0, QString(), "ERROR_0002"},  // no weight field at all
        {QStringLiteral("0g"), 0, QStringLiteral("0"), "ERROR_0002"},
        {QStringLiteral("-500g"), -0.5, QStringLiteral("-500"), "ERROR_0002"},
        {QStringLiteral("12A00g"), 0, QStringLiteral("12A00"), "ERROR_0002"},  // damaged: no number
        {nul + QStringLiteral("12500g"), 0, nul + QStringLiteral("12500"), "ERROR_0002"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.campo.toStdString());
        const TPesoLido r = PesoDaLeitura(leitura("000070070", "0000001234", "05", c.campo));
        EXPECT_DOUBLE_EQ(r.quilos, c.quilos);
        EXPECT_EQ(r.peso, c.peso);
        EXPECT_EQ(r.erro, erro(c.erro));
        EXPECT_EQ(r.temperatura, QStringLiteral("C"));
        EXPECT_EQ(r.tipoLinha, QStringLiteral("R"));
    }
}

struct CasoPecas {
    const char* campo;  // characters 23 and 24
    const char* erroPLC;
    const char* erroLeitor;
};
const CasoPecas kPecas[] = {
    {"05", nullptr, nullptr},           {" 5", nullptr, nullptr},
    {"00", "ERROR_0010", nullptr},  // the PLC always counts; a reader's pre-label may leave it at zero
    {"A5", "ERROR_0010", "ERROR_0010"}, {"  ", "ERROR_0010", "ERROR_0010"},
};

TEST_F(RegrasCaixa, PecasNoPLCENoLeitor) {
    for (const auto& c : kPecas) {
        SCOPED_TRACE(c.campo);
        const QString l = leitura("000070070", "0000001234", c.campo, QStringLiteral("12500g"));
        const TPecasLidas plc = PecasDaLeitura(l, true);
        EXPECT_EQ(plc.pecas, QString::fromLatin1(c.campo));
        EXPECT_EQ(plc.erro, erro(c.erroPLC));
        EXPECT_EQ(PecasDaLeitura(l, false).erro, erro(c.erroLeitor));
    }
    // A reading cut before its pieces has none: unread on a PLC line only.
    EXPECT_EQ(PecasDaLeitura(QStringLiteral("0000700700000001234CR"), true).erro, erro("ERROR_0010"));
    EXPECT_EQ(PecasDaLeitura(QStringLiteral("0000700700000001234CR"), false).erro, QString());
}

// ---- the reader and the scale ---------------------------------------------------------------------

TEST_F(RegrasCaixa, TextoDoLeitorDe25Caracteres) {
    const QString texto25 = QStringLiteral("0000700700000001234CR0050");
    ASSERT_EQ(texto25.size(), 25);
    const QString zerada = QStringLiteral("00000000000000000000000000000g");
    const QString erro0019 =
        QStringLiteral("ERROR_0019: Layout de etiqueta com diferença no tamanho de caracteres permitidos.: ");
    const struct {
        QString texto, leitura, erro;
    } casos[] = {
        {texto25, texto25, QString()},
        {texto25.left(24), zerada, erro0019 + texto25.left(24)},
        {texto25 + QStringLiteral("9"), zerada, erro0019 + texto25 + QStringLiteral("9")},
        {QString(), QString(), QString()},  // nothing read: no box
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto.toStdString());
        const TLeituraLeitor r = LeituraDoLeitor(c.texto);
        EXPECT_EQ(r.leitura, c.leitura);
        EXPECT_EQ(r.erro, c.erro);
    }
}

TEST_F(RegrasCaixa, PesoDaBalancaNaLeitura) {
    // The scale's kg become the reading's grams, which the checks read back as kg.
    const struct {
        const char* quilos;
        const char* gramas;
        const char* erroBalanca;
        const char* erroLeitura;  // the checks of the reading with that weight
    } casos[] = {
        {"12,5", "12500g", nullptr, nullptr}, {"0,0125", "12,5g", nullptr, nullptr},
        {"0", "0g", nullptr, "ERROR_0002"},  // a weight of zero passes the scale, not the checks
        {"", "", "ERROR_0002", nullptr},      {"12,5kg", "", "ERROR_0002", nullptr},
    };
    const QString texto = QStringLiteral("0000700700000001234CR0050");
    for (const auto& c : casos) {
        SCOPED_TRACE(c.quilos);
        const TPesoBalanca r = GramasDaBalanca(QString::fromLatin1(c.quilos));
        EXPECT_EQ(r.gramas, QString::fromLatin1(c.gramas));
        EXPECT_EQ(r.erro, erro(c.erroBalanca));
        if (r.erro.isEmpty()) {
            EXPECT_EQ(PesoDaLeitura(texto + r.gramas).erro, erro(c.erroLeitura));
        }
    }
    EXPECT_DOUBLE_EQ(PesoDaLeitura(texto + GramasDaBalanca(QStringLiteral("0,0125")).gramas).quilos, 0.0125);
}

// ---- production day, comparison, item limits --------------------------------------------------------

TEST_F(RegrasCaixa, DiaDeProducaoPelaHoraDeInicio) {
    const rt::DateTime agora = rt::encodeDateTime(2024, 3, 1, 5, 59, 30);
    const rt::DateTime hoje = rt::encodeDate(2024, 3, 1), ontem = rt::encodeDate(2024, 2, 29);
    const struct {
        const char *inicio, *transacao;
        rt::DateTime dia;
    } casos[] = {
        {"", "05:59", hoje},  // no start hour: the calendar day
        {"06:00", "05:59", ontem}, {"06:00", "06:00", hoje}, {"06:00", "23:59", hoje},
        {"10:00", "09:59", ontem}, {"00:00", "00:00", hoje},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.inicio) + " " + c.transacao);
        EXPECT_EQ(dataBaseProducao(QString::fromLatin1(c.inicio), QString::fromLatin1(c.transacao), agora), c.dia);
    }
}

TEST_F(RegrasCaixa, ComparacaoNaSextaCasaDecimal) {
    const struct {
        double a, b;
        int resultado;
    } casos[] = {
        {0.1 + 0.2, 0.3, 0}, {17.3 - 0.3, 17, 0}, {1.0000004, 1, 0}, {1.0000005, 1, 1},
        {0.9999995, 1, 0},   {0.9999994, 1, -1},  {5, 4, 1},         {-2.0000004, -2, 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
        EXPECT_EQ(comparar(c.a, c.b), c.resultado);
        EXPECT_EQ(comparar(c.b, c.a), -c.resultado);
    }
}

TEST_F(RegrasCaixa, LimitesDePesoDoItem) {
    const struct {
        double bruto, minimo, maximo, pesoMinimo, pesoMaximo;
    } casos[] = {
        {10, 0, 0, 7, 17},                      // around the product's gross weight
        {10, 8, 12, 8, 12}, {10, 8, 0, 8, 17},  // each limit on its own
        {10, 0, 12, 7, 12}, {10, -1, -1, 7, 17}, {0, 0, 0, 0, 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(testing::Message() << c.bruto << " " << c.minimo << " " << c.maximo);
        const TLimitesPeso r = LimitesPesoItem(c.bruto, c.minimo, c.maximo);
        EXPECT_DOUBLE_EQ(r.peso_minimo, c.pesoMinimo);
        EXPECT_DOUBLE_EQ(r.peso_maximo, c.pesoMaximo);
    }
}

// ---- tare ----------------------------------------------------------------------------------------

TEST_F(RegrasCaixa, PecasDaTara) {
    const struct {
        const char* pecas;
        double anterior, resultado;
    } casos[] = {
        {"06", 2, 6}, {" 5 ", 0, 5}, {"0", 6, 6},
        {"", 6, 6},   {"00", 6, 0},  // only "0" is a box without a count; "00" counts zero pieces
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.pecas);
        EXPECT_EQ(PecasDaTara(QString::fromLatin1(c.pecas), c.anterior), c.resultado);
    }
    EXPECT_THROW(PecasDaTara(QStringLiteral("A5"), 6), rt::Error);
}

TEST_F(RegrasCaixa, Tara) {
    // A box of 0.30 kg with a bag of 0.05 kg; the plant's pulley 1.2 kg and hanger 0.5 kg.
    const auto caixa = [](double prg, double total, double plastica = 0, const char* classificacao = "",
                          double carretilha = 0, double gancheira = 0, double taraGancheira = 0) {
        TTaraEntrada e;
        e.utiliza_embalagem_plastica = plastica;
        e.peso_embalagem = 0.30;
        e.tara_embalagem = 0.06;
        e.peso_embalagem_plastica = 0.05;
        e.tara_embalagem_prg = prg;
        e.tara_total = total;
        e.tipo_classificacao = QString::fromLatin1(classificacao);
        e.tara_carretilha = carretilha;
        e.utiliza_gancheira = gancheira;
        e.tara_gancheira = taraGancheira;
        e.tara_carretilha_planta = 1.2;
        e.tara_gancheira_planta = 0.5;
        return e;
    };
    const struct {
        const char* nome;
        TTaraEntrada e;
        double p_tara, carretilha, gancheira, agregado, taraAgregada;
    } casos[] = {
        {"tara total", caixa(0, 0.56), 0.56, 0, 0, 0, 0},
        {"tara do programa", caixa(0.7, 0.56), 0.7, 0, 0, 0, 0},
        {"embalagem plastica", caixa(0.40, 0.56, 1), 0.40 - (0.30 - 0.05), 0, 0, 0.05, 0.30},
        {"carcaca", caixa(0, 0.5, 0, "CCO"), 0.5 + 1.2, 1.2, 0, 0, 0},
        {"carcaca com carretilha propria", caixa(0, 0.5, 0, "CCO", 1.5), 0.5 + 1.5, 1.5, 0, 0, 0},
        {"carcaca na gancheira", caixa(0, 0.5, 0, "CCO", 0, 1), 0.5 + 1.2 + 0.5, 1.2, 0.5, 0, 0},
        {"carcaca com gancheira propria", caixa(0, 0.5, 0, "CCO", 0, 1, 0.8), 0.5 + 1.2 + 0.8, 1.2, 0.8, 0, 0},
        {"gancheira sem carcaca", caixa(0, 0.5, 0, "", 1.5, 1, 0.8), 0.5, 0, 0, 0, 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const TTaraCaixa r = CalcularTaraCaixa(c.e);
        EXPECT_NEAR(r.p_tara, c.p_tara, 1e-12);
        EXPECT_DOUBLE_EQ(r.p_pesoCarretilha, c.carretilha);
        EXPECT_DOUBLE_EQ(r.p_pesoGancheira, c.gancheira);
        EXPECT_DOUBLE_EQ(r.peso_embalagem_agregado, c.agregado);
        EXPECT_DOUBLE_EQ(r.taraAgregada, c.taraAgregada);
        EXPECT_DOUBLE_EQ(r.vUtilizaEmbalagemPlastica, c.e.utiliza_embalagem_plastica);
        EXPECT_DOUBLE_EQ(r.peso_embalagem_externa, 0.30);
        EXPECT_DOUBLE_EQ(r.tara_embalagem, 0.06);
    }
}

// ---- the box against its limits ----------------------------------------------------------------------

TEST_F(RegrasCaixa, LimitesDaCaixa) {
    // Pieces 5 to 10, net weight 10.3 to 16.9 kg; a standard-weight product weighs 10 kg, -0.2 / +0.2.
    const auto caixa = [](double pecas, double peso, double tara, const char* pesoPadrao = "", double liquido = 10,
                          double variacao = 0.2) {
        TLimitesCaixa c;
        c.pecas = pecas;
        c.peca_minima = 5;
        c.peca_maxima = 10;
        c.Peso_Gravar = peso;
        c.p_tara = tara;
        c.peso_minimo = 10.3;
        c.peso_maximo = 16.9;
        c.permite_peso_padrao = *pesoPadrao ? 1 : 0;
        c.tipo_peso_padrao = QString::fromLatin1(pesoPadrao);
        c.peso_liquido = liquido;
        c.variacao_peso_padrao_minimo = c.variacao_peso_padrao_maximo = variacao;
        return c;
    };
    const struct {
        const char* nome;
        TLimitesCaixa c;
        const char* erro;
        double Peso_Gravar;
        bool pesoPadrao;
        double vPesoPadraoReal;
    } casos[] = {
        {"pecas abaixo", caixa(4, 12, 0.5), "ERROR_0011", 12, false, 0},  // the weight is not tared
        {"pecas acima", caixa(11, 12, 0.5), "ERROR_0012", 12, false, 0},
        {"pecas no minimo", caixa(5, 12, 0.5), nullptr, 11.5, false, 0},
        {"pecas no maximo", caixa(10, 12, 0.5), nullptr, 11.5, false, 0},
        {"peso abaixo", caixa(5, 8, 1.5), "ERROR_0008", 6.5, false, 0},
        {"peso acima", caixa(5, 18.6, 0.5), "ERROR_0009", 18.1, false, 0},
        // The tare subtraction's binary noise: 16.900000000000002 and 10.299999999999999 are the limits.
        {"peso no maximo pela tara", caixa(5, 17.1, 0.2), nullptr, 17.1 - 0.2, false, 0},
        {"peso no minimo pela tara", caixa(5, 10.6, 0.3), nullptr, 10.6 - 0.3, false, 0},
        {"peso padrao na faixa", caixa(5, 10.3, 0.2, "V"), nullptr, 10, true, 10.3 - 0.2},
        {"peso padrao no limite", caixa(5, 10.4, 0.2, "V"), nullptr, 10, true, 10.4 - 0.2},  // 10.200000000000001
        {"peso padrao fora", caixa(5, 10.6, 0.2, "V"), "ERROR_0015", 10.6 - 0.2, true, 10.6 - 0.2},
        // The standard weight replaces the weight limits: 20 kg is above them.
        {"peso padrao acima dos limites", caixa(5, 20.3, 0.3, "V", 20, 0), nullptr, 20, true, 20.3 - 0.3},
        {"peso fixo", caixa(5, 18.6, 0.5, "F"), "ERROR_0009", 18.1, false, 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const TLimitesVerificados r = VerificarLimites(c.c);
        EXPECT_EQ(r.erro, erro(c.erro));
        EXPECT_DOUBLE_EQ(r.Peso_Gravar, c.Peso_Gravar);
        EXPECT_EQ(r.pesoPadrao, c.pesoPadrao);
        if (c.pesoPadrao) {
            EXPECT_DOUBLE_EQ(r.vPesoPadraoReal, c.vPesoPadraoReal);
            EXPECT_DOUBLE_EQ(r.pesopadraoMinimo, c.c.peso_liquido - c.c.variacao_peso_padrao_minimo);
            EXPECT_DOUBLE_EQ(r.pesopadraoMaximo, c.c.peso_liquido + c.c.variacao_peso_padrao_maximo);
        }
    }
}

// ---- separation lot ---------------------------------------------------------------------------------

TEST_F(RegrasCaixa, EscolhaDoLote) {
    const rt::DateTime agora = rt::encodeDateTime(2024, 3, 1, 12, 0, 0);
    // A lot of 100 kg that needs 2 samples; its average box weighs 4 kg.
    const auto lote = [](double total, double peso, double amostras) {
        TLoteAtual l;
        l.TOTAL_PESO_LIQUIDO = total;
        l.peso = peso;
        l.MEDIA_PESO_LIQUIDO = 4;
        l.PESO_LIMITE_LOTE = 100;
        l.QTD_AMOSTRAS = amostras;
        l.TOTAL_AMOSTRAS = 2;
        return l;
    };
    struct Caso {
        const char* nome;
        TLoteAtual l;
        std::optional<double> diasDesdeUltimaCaixa;  // none: no box yet
        std::optional<double> tempoParada;
        bool novoLote;
        const char* situacao;
        bool relogio;  // the server's clock was asked
    };
    const Caso casos[] = {
        {"primeira caixa do dia", lote(0, 3, 0), std::nullopt, 0.5, true, "A", false},
        {"cabe e fecha o lote", lote(95, 3, 0), 0.01, 0.5, false, "F", true},
        {"cabe e o lote segue aberto", lote(91, 4, 0), 0.01, 0.5, false, "A", true},
        {"no limite", lote(96, 4, 2), 0.01, 0.5, false, "F", true},
        {"cheio com as amostras", lote(98, 4, 2), 0.01, 0.5, true, "F", true},
        {"cheio sem as amostras", lote(98, 4, 1), 0.01, 0.5, false, "F", true},
        {"parado mais que o tempo", lote(10, 4, 0), 0.6, 0.5, true, "A", true},
        {"parado menos que o tempo", lote(10, 4, 0), 0.4, 0.5, false, "A", true},
        {"destino sem tempo de parada", lote(10, 4, 0), 30, std::nullopt, false, "A", false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        TLoteAtual l = c.l;
        if (c.diasDesdeUltimaCaixa) l.DATA_CRIACAO = agora - *c.diasDesdeUltimaCaixa;
        l.TEMPO_PARADA_LOTE = c.tempoParada;
        bool relogio = false;
        const TLoteEscolhido r = EscolherLote(l, [&] {
            relogio = true;
            return agora;
        });
        EXPECT_EQ(r.novoLote, c.novoLote);
        EXPECT_EQ(r.situacao, QString::fromLatin1(c.situacao));
        EXPECT_EQ(relogio, c.relogio);
    }
}

TEST_F(RegrasCaixa, EscolhaDaAmostra) {
    // Sampling on; the lot's average box weighs 4 kg.
    const auto coleta = [](double primeira, double ultima, double aleatoria, double quantidade, double L = 90,
                           double Q = 1000) {
        TAmostraLote a;
        a.UTILIZA_COLETA_LOTE = 1;
        a.COLETA_PRIMEIRA_CAIXA_LOTE = primeira;
        a.COLETA_ULTIMA_CAIXA_LOTE = ultima;
        a.COLETA_ALEATORIA_CAIXA_LOTE = aleatoria;
        a.QTDE_CAIXA_COLETA_LOTE = quantidade;
        a.PESO_LIMITE_LOTE = L;
        a.MEDIA_PESO_LIQUIDO = 4;
        a.QUANTIDADE_PRODUZIR = Q;
        return a;
    };
    // The first box and 3 spread samples of a 90 kg lot: n = 3, a step of 30 kg.
    const TAmostraLote espalhada = coleta(1, 0, 1, 3);
    const struct {
        const char* nome;
        TAmostraLote a;
        double sequencia, automaticas, P;
        bool amostra;
        const char* erro;
    } casos[] = {
        {"primeira caixa", coleta(1, 0, 0, 0), 1, 0, 4, true, "ERROR_0020"},
        {"nem primeira nem ultima", coleta(1, 1, 0, 0), 2, 1, 40, false, "ERROR_0018"},
        {"ultima pelo limite do lote", coleta(1, 1, 0, 0), 2, 1, 86, true, "ERROR_0020"},
        {"ultima pela quantidade da ordem", coleta(0, 1, 0, 0, 90, 44), 2, 0, 40, true, "ERROR_0020"},
        {"espalhada antes do passo", espalhada, 5, 1, 29, false, nullptr},
        {"espalhada no passo", espalhada, 8, 1, 30, true, "ERROR_0020"},
        {"espalhada: 29,5 kg arredonda para 30", espalhada, 8, 1, 29.5, true, "ERROR_0020"},
        {"segunda espalhada antes do passo", espalhada, 15, 2, 59, false, nullptr},
        {"segunda espalhada: passo dobrado", espalhada, 16, 2, 60, true, "ERROR_0020"},
        // Halves go to the even neighbour: 93 / 3 = 31 while 30,5 kg is 30; 85 / 2 = 42,5 is a step of 42.
        {"passo impar", coleta(1, 0, 1, 3, 93), 8, 1, 30.5, false, nullptr},
        {"passo de meio quilo", coleta(1, 0, 1, 2, 85), 8, 1, 42.4, true, "ERROR_0020"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        TAmostraLote a = c.a;
        a.sequenciaEtiqueta = c.sequencia;
        a.amostrasAutomaticas = c.automaticas;
        a.PESO_PRODUZIDO = c.P;
        const TAmostraEscolhida r = EscolherAmostra(a);
        EXPECT_EQ(r.amostra, c.amostra);
        EXPECT_EQ(r.erro, erro(c.erro));
    }

    // Sampling off: no box is a sample.
    TAmostraLote desligada = coleta(1, 1, 0, 0);
    desligada.UTILIZA_COLETA_LOTE = 0;
    desligada.sequenciaEtiqueta = 1;
    EXPECT_FALSE(EscolherAmostra(desligada).amostra);
    EXPECT_EQ(EscolherAmostra(desligada).erro, QString());

    // Spread sampling with nothing to spread over cannot divide the lot's limit.
    TAmostraLote semCaixas = coleta(1, 0, 1, 0);
    semCaixas.sequenciaEtiqueta = 2;
    semCaixas.PESO_PRODUZIDO = 40;
    EXPECT_THROW(EscolherAmostra(semCaixas), rt::Error);
}

TEST_F(RegrasCaixa, UltimaEtiquetaDoLote) {
    const struct {
        double amostras, totalAmostras, P, m, Q;
        bool ultima;
    } casos[] = {
        {2, 2, 10, 4, 1000, true},                                // its samples are in
        {1, 2, 10, 4, 1000, false},  {1, 2, 996, 4, 1000, true},  // one more average box reaches the order's quantity
        {1, 2, 995, 4, 1000, false}, {0, 3, 4, 4, 1000, false},   // the day's first box, on a new lot
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(testing::Message() << c.amostras << "/" << c.totalAmostras << " " << c.P);
        EXPECT_EQ(UltimaEtiquetaLote(c.amostras, c.totalAmostras, c.P, c.m, c.Q), c.ultima);
    }
}

}  // namespace
}  // namespace kv
