// Separation lots and sample boxes: a box of product 45678 (order 101, item 1004) goes to the demo's
// export destination (2), whose lot and sampling rules each test sets. The box's own fields are set as
// the checks leave them, and the separation-lot step runs alone.
#include "validation_fixture.h"

#include <acquisition/codigos_erro.h>

namespace kvtest {
namespace {

constexpr double kOrdem = 101;

class LotesSeparacao : public ValidationFixture {
protected:
    qint64 proximaPre = 2000000001;

    void SetUp() override {
        ValidationFixture::SetUp();
        if (HasFatalFailure()) return;
        destino(
            QStringLiteral("utiliza_separacao_lote = 1, controle_lote_por_op = 0, qtde_maxima_kg_lote = 100, "
                           "tempo_parada_lote = 0.5, utiliza_coleta_lote = 0, coleta_primeira_caixa_lote = 0, "
                           "coleta_ultima_caixa_lote = 0, coleta_aleatoria_caixa_lote = 0, "
                           "qtde_caixa_coleta_lote = 0"));
        t->vLinhaProducao = 1;
        cx.vEmpresaCaixa = 1;
        cx.FSequencialProduto = QStringLiteral("4");
        cx.data_producao = rt::Variant::fromDate(hoje());
        cx.p_tara = 0.9;
        cx.FPecas = QStringLiteral("03");
    }

    void destino(const QString& colunas) {
        exec((QStringLiteral("update kavro_pec.destino_abate set ") + colunas +
              QStringLiteral(" where id_destino_abate = 2"))
                 .toUtf8()
                 .constData());
    }

    // The step for one box; returns its error text.
    QString caixa(qint64 preEtiqueta, double peso, double ordem = kOrdem) {
        cx.vERRO.clear();
        cx.FNumeroCaixa = QStringLiteral("%1").arg(preEtiqueta, 10, 10, QLatin1Char('0'));
        cx.Peso_Gravar = peso;
        t->Q_DetalhesProduto->paramByName(QStringLiteral("ORDEM_PRODUCAO")).setAsFloat(ordem);
        t->DefinirLoteSeparacao(cx);
        return cx.vERRO;
    }

    // A lot of the day (ids from the lots' own sequence, as the line draws them).
    qint64 lote(double sequencia, double limite, double produzido, double amostras, const char* situacao,
                double produto = 4, rt::DateTime data = 0) {
        const qint64 id = valor("select kavro_pcp.sq_lote_separacao.nextval from dual").toInt();
        exec(
            "insert into kavro_pcp.lote_separacao (id_lote_separacao, codigo_empresa, data_lote, sequencial_produto, "
            "  sequencia_lote, peso_limite_lote, peso_produzido, total_amostras, situacao) "
            "values (:id, 1, :data, :produto, :seq, :limite, :produzido, :amostras, :situacao)",
            {{"id", id},
             {"data", rt::Variant::fromDate(data ? data : hoje())},
             {"produto", produto},
             {"seq", sequencia},
             {"limite", limite},
             {"produzido", produzido},
             {"amostras", amostras},
             {"situacao", situacao}});
        return id;
    }

    // Boxes already booked on a lot, the latest created `horas` ago.
    void caixasNoLote(qint64 idLote, const QVector<double>& pesos, int amostras, double horas = 0.1,
                      double ordem = kOrdem) {
        for (int i = 0; i < pesos.size(); ++i) {
            const bool ultima = i == pesos.size() - 1;
            exec(
                "insert into kavro_pcp.pre_etiqueta (id_pre_etiqueta, id_linha_producao, sequencial_produto, "
                "  codigo_empresa, amostra, amostra_automatica, peso_liquido, tara, pecas, id_lote_separacao, "
                "  data_criacao, sequencia_etiqueta, ultima_etiqueta_lote, id_tabela_pcp) "
                "values (:id, 1, 4, 1, :amostra, :auto, :peso, 0.9, 3, :lote, :criacao, :seq, 0, :ordem)",
                {{"id", proximaPre++},
                 {"amostra", i < amostras ? "S" : "N"},
                 {"auto", i < amostras ? 1 : 0},
                 {"peso", pesos[i]},
                 {"lote", idLote},
                 {"criacao", rt::Variant::fromDate(agora() - (ultima ? horas : horas + 0.5) / 24)},
                 {"seq", i + 1},
                 {"ordem", ordem}});
        }
    }

    struct Lote {
        double sequencia = 0, limite = 0, produzido = 0, amostras = 0;
        QString situacao;
    };
    Lote loteDe(qint64 id) {
        const auto rs = exec(
            "select sequencia_lote, peso_limite_lote, peso_produzido, total_amostras, situacao "
            "from kavro_pcp.lote_separacao where id_lote_separacao = :id",
            {{"id", id}});
        Lote l;
        if (rs.rows.isEmpty()) return l;
        const auto& r = rs.rows.first();
        l = {r.at(0).toFloat(), r.at(1).toFloat(), r.at(2).toFloat(), r.at(3).toFloat(), r.at(4).toString()};
        return l;
    }
    qint64 ultimoLote() { return valor("select max(id_lote_separacao) from kavro_pcp.lote_separacao").toInt(); }

    struct PreEtiqueta {
        rt::Variant lote, sequencia, peso, tara, pecas, amostra, automatica, usuario, dataSeparacao, ultima, ordem;
    };
    PreEtiqueta pre(qint64 id) {
        const auto rs = exec(
            "select id_lote_separacao, sequencia_etiqueta, peso_liquido, tara, pecas, amostra, "
            "amostra_automatica, user_separacao_amostra, data_separacao_amostra, "
            "ultima_etiqueta_lote, id_tabela_pcp from kavro_pcp.pre_etiqueta "
            "where id_pre_etiqueta = :id",
            {{"id", id}});
        const auto& r = rs.rows.first();
        return {r.at(0), r.at(1), r.at(2), r.at(3), r.at(4), r.at(5), r.at(6), r.at(7), r.at(8), r.at(9), r.at(10)};
    }
};

// ---- the day's first box ------------------------------------------------------------------------

struct PrimeiraCaixa {
    const char* nome;
    const char* coleta;  // the destination's sampling columns
    const char* codigo;  // expected error
    double totalAmostras;
    const char* amostra;
    int ultima;
};

class PrimeiraCaixaDoDia : public LotesSeparacao, public ::testing::WithParamInterface<PrimeiraCaixa> {};

TEST_P(PrimeiraCaixaDoDia, OpensALotAfterTheDaysHighestSequence) {
    const PrimeiraCaixa& c = GetParam();
    destino(QString::fromLatin1(c.coleta));
    lote(4, 100, 50, 0, "A", 1);              // another product's lot of the day
    lote(9, 100, 50, 0, "A", 4, hoje() - 1);  // this product's lot of yesterday
    const QString erro = caixa(1010, 20);
    EXPECT_EQ(erro, *c.codigo ? kv::TextoErro(c.codigo) : QString());

    const qint64 id = ultimoLote();
    const Lote l = loteDe(id);
    EXPECT_EQ(l.sequencia, 5);
    EXPECT_EQ(l.limite, 100);
    EXPECT_EQ(l.produzido, 20);
    EXPECT_EQ(l.amostras, c.totalAmostras);
    EXPECT_EQ(l.situacao, QStringLiteral("A"));
    EXPECT_EQ(valor("select codigo_empresa from kavro_pcp.lote_separacao where id_lote_separacao = :id", {{"id", id}})
                  .toInt(),
              1);

    const PreEtiqueta p = pre(1010);
    EXPECT_EQ(p.lote.toInt(), id);
    EXPECT_EQ(p.sequencia.toInt(), 1);
    EXPECT_EQ(p.peso.toFloat(), 20);
    EXPECT_EQ(p.tara.toFloat(), 0.9);
    EXPECT_EQ(p.pecas.toInt(), 3);
    EXPECT_EQ(p.ordem.toInt(), 101);
    EXPECT_EQ(p.amostra.toString(), QString::fromLatin1(c.amostra));
    EXPECT_EQ(p.ultima.toInt(), c.ultima);
    if (*c.amostra == 'S') {
        EXPECT_EQ(p.automatica.toInt(), 1);
        EXPECT_EQ(p.usuario.toString(), QStringLiteral("KAVRO"));
        EXPECT_NEAR(p.dataSeparacao.toDateTime(), agora(), 1.0 / 24);
    } else {
        EXPECT_TRUE(p.automatica.isNull());
        EXPECT_TRUE(p.usuario.isNull());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Destino, PrimeiraCaixaDoDia,
    ::testing::Values(
        // No samples to take: the lot is "complete" in samples from its first box.
        PrimeiraCaixa{"sem_amostras", "utiliza_coleta_lote = 0", "", 0, "N", 1},
        PrimeiraCaixa{"primeira_caixa_amostra",
                      "utiliza_coleta_lote = 1, coleta_primeira_caixa_lote = 1, coleta_aleatoria_caixa_lote = 1, "
                      "qtde_caixa_coleta_lote = 2",
                      "ERROR_0020", 3, "S", 0}),
    [](const auto& info) { return std::string(info.param.nome); });

// ---- a box on the product's current lot ---------------------------------------------------------

struct LoteAtual {
    const char* nome;
    QVector<double> caixas;  // boxes already on the lot (kg)
    int amostras;            // how many of them are samples
    double totalAmostras;    // samples the lot needs
    const char* situacao;    // the lot's state before the box
    double horas;            // since the lot's latest box
    double peso;             // the new box
    bool novoLote;
    const char* situacaoDepois;  // of the lot that was current
    double produzidoDepois;      // booked on it
    int sequencia;               // the box's place in its lot
};

QVector<double> caixasDe(int n, double kg, double ultima) {
    QVector<double> v(n - 1, kg);
    v.append(ultima);
    return v;
}

class CaixaNoLoteAtual : public LotesSeparacao, public ::testing::WithParamInterface<LoteAtual> {};

TEST_P(CaixaNoLoteAtual, ContinuesOrOpensALot) {
    const LoteAtual& c = GetParam();
    double total = 0;
    for (double kg : c.caixas) total += kg;
    const qint64 atual = lote(1, 100, total, c.totalAmostras, c.situacao);
    caixasNoLote(atual, c.caixas, c.amostras, c.horas);

    EXPECT_EQ(caixa(1010, c.peso), QString());
    const Lote antes = loteDe(atual);
    EXPECT_EQ(antes.situacao, QString::fromLatin1(c.situacaoDepois));
    EXPECT_NEAR(antes.produzido, c.produzidoDepois, 1e-9);
    const PreEtiqueta p = pre(1010);
    EXPECT_EQ(p.sequencia.toInt(), c.sequencia);
    if (c.novoLote) {
        EXPECT_NE(ultimoLote(), atual);
        EXPECT_EQ(p.lote.toInt(), ultimoLote());
        const Lote novo = loteDe(ultimoLote());
        EXPECT_EQ(novo.sequencia, 2);
        EXPECT_EQ(novo.produzido, c.peso);
        EXPECT_EQ(novo.situacao, QStringLiteral("A"));
    } else {
        EXPECT_EQ(ultimoLote(), atual);
        EXPECT_EQ(p.lote.toInt(), atual);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Limite100kg, CaixaNoLoteAtual,
    ::testing::Values(
        // 95 kg in 24 boxes (average 3,96): a 3 kg box still fits, one more average box would not.
        LoteAtual{"fecha_quando_outra_media_nao_cabe", caixasDe(24, 4, 3), 0, 0, "A", 0.1, 3, false, "F", 98, 25},
        // One box earlier: 91 kg in 23 boxes, a 4 kg box leaves room for another.
        LoteAtual{"continua_aberto", caixasDe(23, 4, 3), 0, 0, "A", 0.1, 4, false, "A", 95, 24},
        // Closed and full, but one of its three samples is missing: it keeps the box.
        LoteAtual{"fechado_sem_todas_amostras", caixasDe(25, 4, 4), 2, 3, "F", 0.1, 4, false, "F", 104, 26},
        LoteAtual{"fechado_com_todas_amostras", caixasDe(25, 4, 4), 3, 3, "F", 0.1, 4, true, "F", 100, 1},
        // Idle time of half a day.
        LoteAtual{"parado_mais_de_meio_dia", caixasDe(5, 4, 4), 0, 0, "A", 13, 4, true, "F", 20, 1},
        LoteAtual{"parado_menos_de_meio_dia", caixasDe(5, 4, 4), 0, 0, "A", 11, 4, false, "A", 24, 6}),
    [](const auto& info) { return std::string(info.param.nome); });

// ---- lots counted per production order ------------------------------------------------------------

struct ControleOP {
    const char* nome;
    const char* preparo;
    double peso;
    QString erro;
};

class LotePorOrdem : public LotesSeparacao, public ::testing::WithParamInterface<ControleOP> {};

TEST_P(LotePorOrdem, RefusesBoxesBeforeTouchingTheLot) {
    const ControleOP& c = GetParam();
    destino(QStringLiteral("controle_lote_por_op = 1, qtde_maxima_kg_lote = 25"));
    // Order 102's item of the product goes to the same destination.
    exec("update kavro_pcp.item_tabela_pcp set id_ordem_venda = 2 where id_item_tabela_pcp = 1006");
    if (*c.preparo) exec(c.preparo);
    const qint64 atual = lote(1, 10000, 8, 0, "A");
    caixasNoLote(atual, {4, 4}, 0);
    if (c.erro.contains(QStringLiteral("( 102 )"))) caixasNoLote(atual, {5}, 0, 0.1, 102);
    const double produzido = loteDe(atual).produzido;

    EXPECT_EQ(caixa(1010, c.peso), c.erro);
    EXPECT_TRUE(pre(1010).lote.isNull());
    EXPECT_EQ(loteDe(atual).produzido, produzido);
    EXPECT_EQ(valor("select count(*) from kavro_pcp.lote_separacao").toInt(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Destino, LotePorOrdem,
    ::testing::Values(
        // Order 102 has 5 kg weighed and 20 kg to go; the average box of order 101 is 4 kg.
        ControleOP{"outra_ordem_inacabada", "", 4,
                   QStringLiteral("ERROR_0022: Operação não permitida! A O.P ( 102 ), falta pesar 20,00 Kg, "
                                  "é necessário concluir a mesma!")},
        // The item's quantity (10 kg) is reached by the lot's 8 kg and this box.
        ControleOP{"quantidade_do_item",
                   "update kavro_pcp.item_tabela_pcp set quantidade_produzir = 10 "
                   "where id_item_tabela_pcp = 1004",
                   4, kv::TextoErro("ERROR_0021")},
        // 17 kg remain of the destination's 25 kg for order 101.
        ControleOP{"restante_da_ordem", "", 18, kv::TextoErro("ERROR_0021")}),
    [](const auto& info) { return std::string(info.param.nome); });

// ---- sample boxes --------------------------------------------------------------------------------

// One first-box sample and three spread over a 90 kg lot: n = 3, a step of 30 kg. The spread samples
// fall on the boxes that find 30 and 60 kg already booked.
TEST_F(LotesSeparacao, SpreadSamplesFollowTheBookedWeight) {
    destino(
        QStringLiteral("qtde_maxima_kg_lote = 90, utiliza_coleta_lote = 1, coleta_primeira_caixa_lote = 1, "
                       "coleta_aleatoria_caixa_lote = 1, qtde_caixa_coleta_lote = 3"));
    QString amostras;
    for (int i = 0; i < 9; ++i) {
        const QString erro = caixa(1010 + i, 10);
        ASSERT_TRUE(erro.isEmpty() || erro == kv::TextoErro("ERROR_0020")) << erro.toStdString();
        amostras += erro.isEmpty() ? QLatin1Char('N') : QLatin1Char('S');
    }
    EXPECT_EQ(amostras, QStringLiteral("SNNSNNSNN"));
    // Every box is booked on the one lot, samples included.
    EXPECT_EQ(valor("select count(*) from kavro_pcp.lote_separacao").toInt(), 1);
    EXPECT_EQ(loteDe(ultimoLote()).produzido, 90);
    EXPECT_EQ(
        valor("select count(*) from kavro_pcp.pre_etiqueta where amostra = 'S' and amostra_automatica = 1").toInt(), 3);
    EXPECT_EQ(valor("select max(sequencia_etiqueta) from kavro_pcp.pre_etiqueta").toInt(), 9);
}

// With sampling on and spread samples off, a box that is neither the lot's first nor its last is
// refused, and still booked and stamped.
TEST_F(LotesSeparacao, BoxesBetweenFirstAndLastAreRefusedWithoutSpreadSampling) {
    destino(QStringLiteral("utiliza_coleta_lote = 1, coleta_primeira_caixa_lote = 1"));
    EXPECT_EQ(caixa(1010, 10), kv::TextoErro("ERROR_0020"));
    EXPECT_EQ(caixa(1011, 10), kv::TextoErro("ERROR_0018"));
    const PreEtiqueta p = pre(1011);
    EXPECT_EQ(p.lote.toInt(), ultimoLote());
    EXPECT_EQ(p.sequencia.toInt(), 2);
    EXPECT_EQ(p.amostra.toString(), QStringLiteral("N"));
    EXPECT_EQ(loteDe(ultimoLote()).produzido, 20);
}

// Spread sampling with no spread boxes cannot divide the lot: the box raises.
TEST_F(LotesSeparacao, SpreadSamplingWithoutBoxesRaises) {
    destino(QStringLiteral("utiliza_coleta_lote = 1, coleta_primeira_caixa_lote = 1, coleta_aleatoria_caixa_lote = 1"));
    EXPECT_EQ(caixa(1010, 10), kv::TextoErro("ERROR_0020"));
    EXPECT_THROW(caixa(1011, 10), std::exception);
}

// A destination without separation lots leaves lots and pre-labels alone.
TEST_F(LotesSeparacao, DestinationWithoutLotsChangesNothing) {
    destino(QStringLiteral("utiliza_separacao_lote = 0"));
    EXPECT_EQ(caixa(1010, 10), QString());
    EXPECT_EQ(valor("select count(*) from kavro_pcp.lote_separacao").toInt(), 0);
    EXPECT_TRUE(pre(1010).lote.isNull());
}

}  // namespace
}  // namespace kvtest
