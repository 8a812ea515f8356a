// Tare of a box, the box checks against the order's limits and the raw material, and the closing of an
// order item once its quantity is produced.
#include "production_fixture.h"
#include "qstring_printer.h"

using namespace kvtest;

namespace {

// The tests compare cx.vERRO with these texts in full, code and wording, so a change to a message
// has to be made here as well.
const QString kErro0008 = QStringLiteral("ERROR_0008: Peso abaixo do permitido");
const QString kErro0009 = QStringLiteral("ERROR_0009: Peso acima do permitido");
const QString kErro0011 = QStringLiteral("ERROR_0011: Quantidade de peças abaixo do permitido");
const QString kErro0012 = QStringLiteral("ERROR_0012: Quantidade de peças acima do permitido");
const QString kErro0015 =
    QStringLiteral("ERROR_0015: Utilização de peso padrão fora do limite mínimo e máximo permitidos");
const QString kErro0017 = QStringLiteral(
    "ERROR_0017: Quantidade de peça informada ultrapassou a quantidade restante possível em relação a matéria "
    "prima que entrou na produção!");

// One product on one order item, the smallest setting in which a tare can be loaded. Each test
// changes the packaging, product, order or plant rows first and then calls carregar, because the
// load is what reads them.
class Tara : public ProductionFixture {
protected:
    void SetUp() override {
        ProductionFixture::SetUp();
        produto(70, "70070");
        ordem(701, 1, rt::Variant::fromDate(hoje()));
        item(7011, 701, 70);
    }
    // Reads a box with the given piece count and loads its product; the tests look at the tare
    // right after this, so the load has to leave it in cx. cx lives on between calls, which the
    // test of the missing count relies on. The ASSERT ends only this helper: after a failed load
    // the test itself goes on.
    void carregar(const QString& pecas) {
        caixa(QStringLiteral("70070"), pecas);
        t->CarregarDadosProduto(cx, cx.FCodigoProduto);
        ASSERT_EQ(cx.vERRO, QString());
    }
};

TEST_F(Tara, PlasticInnerPackagingIsDeducted) {
    exec(
        "insert into kavro_ven.embalagem (id_embalagem, descricao, peso, utiliza_embalagem_plastica, "
        "  peso_embalagem_plastica) values (10, 'CAIXA COM SACO', 0.30, 1, 0.05)");
    exec("update kavro_ven.produto set id_embalagem = 10 where sequencial_produto = 70");
    // This tare belongs to the order item, and it is the one the plastic bag's rule starts from.
    exec("update kavro_pcp.item_tabela_pcp set tara_embalagem = 0.40 where id_item_tabela_pcp = 7011");
    carregar(QStringLiteral("05"));

    EXPECT_EQ(cx.vUtilizaEmbalagemPlastica, 1);
    EXPECT_DOUBLE_EQ(cx.peso_embalagem_externa, 0.30);
    EXPECT_DOUBLE_EQ(cx.peso_embalagem_agregado, 0.05);
    EXPECT_DOUBLE_EQ(cx.taraAgregada, 0.30);
    EXPECT_DOUBLE_EQ(cx.tara_embalagem, 0.40);
    // The item's 0.40 less the box without its bag: 0.40 - (0.30 - 0.05) = 0.15. The subtraction
    // leaves binary noise, hence the tolerance.
    EXPECT_NEAR(cx.p_tara, 0.15, 1e-9);
    EXPECT_EQ(cx.p_pesoCarretilha, 0);
    EXPECT_EQ(cx.p_pesoGancheira, 0);
}

// Follows one cx through the counts 06, 0 and 02, so the order of the loads matters: the second
// has no count of its own and depends on the first.
TEST_F(Tara, PackagingWeightFromTheServerForThePieceCount) {
    // Box 0.5 kg and a vacuum bag of 0.01 kg per piece: 6 pieces give 0.56 kg.
    exec("update kavro_ven.produto set embalagem_individual = 3 where sequencial_produto = 70");
    carregar(QStringLiteral("06"));
    EXPECT_NEAR(cx.p_tara, 0.56, 1e-9);
    EXPECT_NEAR(cx.tara_embalagem, 0.06, 1e-9);  // what the server adds to the box itself
    EXPECT_EQ(cx.vUtilizaEmbalagemPlastica, 0);
    EXPECT_EQ(cx.taraAgregada, 0);

    // A box read without its piece count is tared with the last count.
    carregar(QStringLiteral("0"));
    // "0" keeps the 6 pieces of the load before, so the tare is again 0.5 + 6 x 0.01. Taken as
    // zero pieces it would be 0.50.
    EXPECT_NEAR(cx.p_tara, 0.56, 1e-9);
    carregar(QStringLiteral("02"));
    // A real count replaces the remembered one: 0.5 + 2 x 0.01.
    EXPECT_NEAR(cx.p_tara, 0.52, 1e-9);

    // The order's own box tare replaces the packaging's.
    exec("update kavro_pcp.item_tabela_pcp set tara_ordem_producao = 0.7 where id_item_tabela_pcp = 7011");
    carregar(QStringLiteral("02"));
    EXPECT_DOUBLE_EQ(cx.peso_embalagem_externa, 0.7);
    EXPECT_NEAR(cx.p_tara, 0.7, 1e-9);  // the order's box tare; the item has no packaging tare of its own
    // The two bags are still worked out, 2 x 0.01, but they are not added to the order's tare:
    // p_tara is 0.7 and not 0.72.
    EXPECT_NEAR(cx.tara_embalagem, 0.02, 1e-9);
}

// Goes from the plant's values to the product's own: the pulley comes with the carcass class, the
// hanger only once the product is marked as using one, and a value on the product goes before the
// plant's.
TEST_F(Tara, CarcassPulleyAndHanger) {
    exec("update kavro_pcp.parametros set tara_carretilha = 1.2, tara_gancheira = 0.5 where codigo_empresa = 1");
    exec("update kavro_ven.produto set tipo_classificacao = 'CCO' where sequencial_produto = 70");
    carregar(QStringLiteral("01"));
    EXPECT_DOUBLE_EQ(cx.p_pesoCarretilha, 1.2);
    // The plant has a hanger of 0.5 kg, but this product does not use one yet, so none of it
    // reaches the tare.
    EXPECT_EQ(cx.p_pesoGancheira, 0);
    EXPECT_NEAR(cx.p_tara, 0.5 + 1.2, 1e-9);

    exec("update kavro_ven.produto set utiliza_gancheira = 1, tara_gancheira = 0.8 where sequencial_produto = 70");
    carregar(QStringLiteral("01"));
    EXPECT_DOUBLE_EQ(cx.p_pesoGancheira, 0.8);
    EXPECT_NEAR(cx.p_tara, 0.5 + 1.2 + 0.8, 1e-9);

    // One own value and one null in the same product: the pulley becomes 0.9, while the hanger
    // falls back from 0.8 to the plant's 0.5. Each is chosen separately.
    exec("update kavro_ven.produto set tara_carretilha = 0.9, tara_gancheira = null where sequencial_produto = 70");
    carregar(QStringLiteral("01"));
    EXPECT_DOUBLE_EQ(cx.p_pesoCarretilha, 0.9);
    EXPECT_DOUBLE_EQ(cx.p_pesoGancheira, 0.5);
}

TEST_F(Tara, NothingWithoutProductDetails) {
    // A leftover tare from an earlier box; the zero expected below shows that the method clears it
    // and does not merely leave it alone.
    cx.p_tara = 3;
    t->Q_DetalhesProduto->close();
    t->CalcularTara(cx);
    EXPECT_EQ(cx.p_tara, 0);
    // With the product details closed, the tare query is not left open either.
    EXPECT_FALSE(t->Q_Tara->active());
}

// The two variations differ on purpose of the checks: 10.3 kg net is accepted only with the upper
// 0.3, and 9.8 is the edge of the lower 0.2, so exchanging them would fail a case.
class Limites : public ProductionFixture {
protected:
    void SetUp() override {
        // Has to come first: the update below changes product 3, which this class does not insert
        // itself.
        ProductionFixture::SetUp();
        // Product 34567 with a standard net weight of 10 kg, accepted from 9.8 to 10.3 kg.
        exec(
            "update kavro_ven.produto set peso_liquido = 10, variacao_peso_padrao_minimo = 0.2, "
            "  variacao_peso_padrao_maximo = 0.3 where sequencial_produto = 3");
    }
};

// Pieces are checked before the tare is taken off, and the weight after it. What is left in
// Peso_Gravar tells how far the box got: 20.5 is still gross, so the pieces stopped it; 13.99 is
// net, so the weight did.
TEST_F(Limites, BoxChecksInTheirOrder) {
    const struct {
        const char* codigo;  // 12345: weight range; 34567: standard weight
        double bruto, tara;
        const char* pecas;
        double pecaMaxima;
        const QString* erro;  // nullptr: accepted
        // Net weight once the pieces pass, except for an accepted standard-weight box, which is
        // recorded at the standard 10 kg.
        double pesoGravar;
        // The net weight really measured on a standard-weight box: 10.35 - 0.5 = 9.85 is kept here
        // while 10 is recorded. It stays 0 for a product with a weight range.
        double pesoReal;
    } casos[] = {
        {"12345", 20.5, 0.5, "05", 10, nullptr, 20, 0},
        {"12345", 14.5, 0.5, "05", 10, nullptr, 14, 0},    // exactly the minimum
        {"12345", 34.5, 0.5, "05", 10, nullptr, 34, 0},    // exactly the maximum
        {"12345", 14.35, 0.35, "05", 10, nullptr, 14, 0},  // the minimum after a tare with binary noise
        {"12345", 14.49, 0.5, "05", 10, &kErro0008, 13.99, 0},
        {"12345", 34.51, 0.5, "05", 10, &kErro0009, 34.01, 0},
        {"12345", 20.5, 0.5, "10", 10, nullptr, 20, 0},  // exactly the most pieces
        {"12345", 20.5, 0.5, "00", 10, &kErro0011, 20.5, 0},
        {"12345", 20.5, 0.5, "01", 0, &kErro0012, 20.5, 0},  // no maximum on the item: no piece is allowed
        {"34567", 10.35, 0.5, "05", 10, nullptr, 10, 9.85},
        {"34567", 10.3, 0.5, "05", 10, nullptr, 10, 9.8},
        {"34567", 10.8, 0.5, "05", 10, nullptr, 10, 10.3},
        {"34567", 10.81, 0.5, "05", 10, &kErro0015, 10.31, 10.31},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.codigo) + " " + testing::PrintToString(c.bruto) + " kg, " + c.pecas + " pieces");
        // The check takes the product's standard weight from the open details, so they must belong
        // to this case's code before it runs.
        abrirDetalhes(0, rt::Variant(), QString::fromLatin1(c.codigo));
        caixa(QString::fromLatin1(c.codigo), QString::fromLatin1(c.pecas));
        // The same range is set for both products. The 10 kg of 34567 lies below 14 and is still
        // accepted, because the standard weight takes the place of these limits.
        cx.peso_minimo = 14;
        cx.peso_maximo = 34;
        cx.peca_minima = 1;
        cx.peca_maxima = c.pecaMaxima;
        cx.p_tara = c.tara;
        cx.Peso_Gravar = c.bruto;
        // cx is shared by all the cases; without this a value from another case could hide whether
        // this one set it.
        cx.vPesoPadraoReal = 0;
        // Keeps the raw-material balance out, so that only the piece and weight limits can give an
        // error.
        cx.utilizaControlePC = false;

        t->VerificarLimitesCaixa(cx);

        EXPECT_EQ(cx.vERRO, c.erro ? *c.erro : QString());
        EXPECT_NEAR(cx.Peso_Gravar, c.pesoGravar, 1e-9);
        EXPECT_NEAR(cx.vPesoPadraoReal, c.pesoReal, 1e-9);
    }
}

// Two ways in which the checks do not run to their end: an error already in cx makes them return
// at once, and a piece count that is no number throws instead of becoming an error text.
TEST_F(Limites, EarlierErrorStopsTheChecksAndBadPiecesRaise) {
    abrirDetalhes(0, rt::Variant(), QStringLiteral("12345"));
    caixa(QStringLiteral("12345"), QStringLiteral("05"));
    cx.vERRO = QStringLiteral("ERROR_0006: Código sem ordem de produção");
    cx.Peso_Gravar = 20;
    cx.p_tara = 0.5;
    t->VerificarLimitesCaixa(cx);
    // Still 20 and not 19.5: the tare is not taken off a box that was already refused.
    EXPECT_EQ(cx.Peso_Gravar, 20);

    caixa(QStringLiteral("12345"), QStringLiteral("x5"));
    EXPECT_THROW(t->VerificarLimitesCaixa(cx), std::exception);
}

// Pieces of product 20020 (group 1) that the raw material entered in order 500 still allows.
class PecasRestantes : public ProductionFixture {
protected:
    // Builds one order whose remaining pieces can be worked out by hand. Raw material entered,
    // times the item's factor of 4, less the pieces already boxed from the same material. Rows
    // that must not count are mixed in, so a lost filter in the query changes the result.
    void SetUp() override {
        ProductionFixture::SetUp();
        const struct {
            int seq;
            const char* codigo;
            int grupo;
        } produtos[] = {{11, "11011", 0}, {99, "99099", 0}, {20, "20020", 1}, {21, "21021", 1},
                        {30, "30030", 2}, {31, "31031", 2}, {40, "40040", 3}};
        for (const auto& p : produtos) {
            produto(p.seq, p.codigo);
            // Products 11 and 99 have group 0 in the table, which here means that no group is
            // written to their row.
            if (p.grupo)
                exec("update kavro_ven.produto set id_grupo_materia_prima = :g where sequencial_produto = :s",
                     {{"g", p.grupo}, {"s", p.seq}});
        }
        exec(
            "insert into kavro_pcp.grupo_materia_prima (id_grupo_materia_prima, sequencial_produto, descricao) "
            "values (1, 11, 'MATÉRIA-PRIMA DO GRUPO 1')");
        // Product 20020 draws on group 2; product 40040 draws on group 1.
        exec(
            "insert into kavro_pcp.familia_composicao_produto (id_familia_composicao, sequencial_produto, "
            "  id_grupo_materia_prima) values (1, 20, 2)");
        // Product 40040 is itself in group 3; its lot of 1 enters the balance of group 1 only
        // through this row.
        exec(
            "insert into kavro_pcp.familia_composicao_produto (id_familia_composicao, sequencial_produto, "
            "  id_grupo_materia_prima) values (2, 40, 1)");

        ordem(500, 1, rt::Variant::fromDate(hoje()));
        item(5001, 500, 20);
        item(5002, 500, 21);
        exec(
            "update kavro_pcp.item_tabela_pcp set fator_rastreabilidade_desossa = 4, id_ordem_venda = 1 "
            "where id_item_tabela_pcp = 5001");
        // Half the factor of item 5001: 4 pieces of 21021 use up 4 / 2 = 2 of raw material, which
        // would have given 2 x 4 = 8 pieces of 20020.
        exec("update kavro_pcp.item_tabela_pcp set fator_rastreabilidade_desossa = 2 where id_item_tabela_pcp = 5002");

        // A slaughter line (type M).
        exec(
            "insert into kavro_pcp.linha_producao (id_linha_producao, codigo_empresa, descricao, tipo_processo) "
            "values (4, 1, 'LINHA 4 - ABATE', 'M')");

        // Deboning weighings of the order on the deboning line: 3 of the group's raw material and 2 of
        // another product; one more on the slaughter line does not count.
        exec(
            "insert into kavro_pcp.ordem_producao (id_ordem_producao, id_tabela_pcp, id_linha_producao, "
            "codigo_empresa) "
            "values (900, 500, 1, 1), (901, 500, 4, 1)");
        // Numbers the rows of three tables in turn and goes back to 1 before each of the next two.
        int id = 1;
        for (const auto& [op, seq] : std::initializer_list<std::pair<int, int>>{
                 {900, 11}, {900, 11}, {900, 11}, {900, 99}, {900, 99}, {901, 11}})
            exec(
                "insert into kavro_pec.pesagem_desossa (id_pesagem_desossa, id_ordem_producao, sequencial_produto, "
                "  quantidade) values (:id, :op, :seq, 1)",
                {{"id", id++}, {"op", op}, {"seq", seq}});

        // Carcasses of the programming day for the item on the slaughter line: classified EX, EX, NR, XX;
        // one of the day before does not count.
        exec("insert into kavro_pec.ordem_compra_gado (id_ordem_compra_gado, codigo_empresa) values (1, 1)");
        exec(
            "insert into kavro_pec.lote_abate (id_lote_abate, id_ordem_compra_gado, codigo_empresa, data_abate) "
            "values (1, 1, 1, :d)",
            {{"d", rt::Variant::fromDate(hoje())}});
        id = 1;
        // The second value is a shift in days from today. Every carcass is stamped 07:00, so the
        // query has to match the day and not the exact moment.
        for (const auto& [classe, dia] :
             std::initializer_list<std::pair<const char*, int>>{{"EX", 0}, {"EX", 0}, {"NR", 0}, {"XX", 0}, {"EX", -1}})
            exec(
                "insert into kavro_pec.carcaca_pesagem (id_carcaca_pesagem, id_lote_abate, codigo_empresa, data_abate, "
                "  id_item_tabela_pcp, id_linha_producao, resultado_classificacao) "
                "values (:id, 1, 1, :d, 5001, 4, :c)",
                {{"id", id++},
                 {"d", rt::Variant::fromDate(hoje() + dia + rt::encodeTime(7, 0, 0))},
                 {"c", QString::fromLatin1(classe)}});

        // Box lots of the order: the product's own (3 + 2), the group's other product (4 at factor 2,
        // 3 without an item), the group-2 products (1 + 1 and 3) and the product whose family lists group 1.
        id = 1;
        // Product, item and quantity. Item 0 is stored as null, and such a lot has no factor to
        // divide by: the 3 pieces of 21021 count whole, 3 x 4 = 12.
        for (const auto& [seq, itemId, qtd] : std::initializer_list<std::tuple<int, int, int>>{{20, 5001, 3},
                                                                                               {20, 5001, 2},
                                                                                               {21, 5002, 4},
                                                                                               {21, 0, 3},
                                                                                               {30, 0, 1},
                                                                                               {30, 0, 1},
                                                                                               {31, 0, 3},
                                                                                               {40, 0, 1}})
            exec(
                "insert into kavro_pcp.lote_entrada (id_lote_entrada, id_tabela_pcp, sequencial_produto, "
                "  id_item_tabela_pcp, quantidade, producao) values (:id, 500, :seq, :item, :q, 1)",
                {{"id", id++}, {"seq", seq}, {"item", itemId ? rt::Variant(itemId) : rt::Variant()}, {"q", qtd}});
        // A lot of another order does not count.
        exec(
            "insert into kavro_pcp.lote_entrada (id_lote_entrada, id_tabela_pcp, sequencial_produto, quantidade, "
            "  producao) values (99, 777, 20, 50, 1)");
    }

    // Asks the balance query directly, without a box. It is closed before the parameters are set
    // and opened again, so each call sees the rows as the test has just changed them.
    double restante() {
        db::Query& v = *t->Q_ValidarEtiqueta;
        v.close();
        v.paramByName(QStringLiteral("ID_ITEM_TABELA_PCP")).setAsFloat(5001);
        v.paramByName(QStringLiteral("CODIGO_PRODUTO")).setAsString(QStringLiteral("20020"));
        v.open();
        return v.fieldByName(QStringLiteral("QUANTIDADE_PC_RESTANTE")).asFloat();
    }
    // Sets limits so wide that a 10 kg box of up to 99 pieces passes them all; an error can then
    // come only from the raw-material balance, which is switched on here.
    void verificar(const QString& pecas) {
        abrirDetalhes(500, 5001.0, QStringLiteral("20020"));
        caixa(QStringLiteral("20020"), pecas);
        cx.peca_minima = 0;
        cx.peca_maxima = 99;
        cx.peso_minimo = 0;
        cx.peso_maximo = 99;
        cx.p_tara = 0;
        cx.Peso_Gravar = 10;
        cx.utilizaControlePC = true;
        t->VerificarLimitesCaixa(cx);
    }
};

TEST_F(PecasRestantes, RawMaterialAgainstTheLotsOfTheOrder) {
    // E = 5 weighings + 3 carcasses admitted by the destination (model N: EX and NR) = 8; F = 4;
    // S = 5; G = (4 / 2 + 3) x 4 = 20; C = max(2, 3) + 1 = 4: 32 - 29 = 3.
    EXPECT_DOUBLE_EQ(restante(), 3);
    // The count may equal the balance: 3 of 3 pass, and the fourth piece is the first one refused.
    verificar(QStringLiteral("03"));
    EXPECT_EQ(cx.vERRO, QString());
    verificar(QStringLiteral("04"));
    EXPECT_EQ(cx.vERRO, kErro0017);

    // A destination of traceability model S admits only EX: E = 7, 28 - 29 = -1.
    exec("update kavro_pec.destino_abate set modelo_rastreabilidade = 'S' where id_destino_abate = 1");
    EXPECT_DOUBLE_EQ(restante(), -1);

    // Without a sales order every carcass of the day counts against the domestic market: E = 9.
    exec("update kavro_pcp.item_tabela_pcp set id_ordem_venda = null where id_item_tabela_pcp = 5001");
    // 5 weighings and all 4 carcasses of the day, XX included: 9 x 4 - 29 = 7.
    EXPECT_DOUBLE_EQ(restante(), 7);

    // Off when the item's balance is not enforced, and for a box without a product code.
    verificar(QStringLiteral("50"));
    EXPECT_EQ(cx.vERRO, kErro0017);
    // Written out instead of calling verificar, which would switch the control back on. The same
    // 50 pieces refused above now pass.
    abrirDetalhes(500, 5001.0, QStringLiteral("20020"));
    caixa(QStringLiteral("20020"), QStringLiteral("50"));
    cx.utilizaControlePC = false;
    cx.Peso_Gravar = 10;
    t->VerificarLimitesCaixa(cx);
    EXPECT_EQ(cx.vERRO, QString());
}

// With the item deleted the query has no row, and that is read as a balance of zero: one piece is
// too many, while zero pieces do not exceed it.
TEST_F(PecasRestantes, NoRowMeansNothingRemains) {
    exec("delete from kavro_pcp.item_tabela_pcp where id_item_tabela_pcp = 5001");
    verificar(QStringLiteral("01"));
    EXPECT_EQ(cx.vERRO, kErro0017);
    verificar(QStringLiteral("00"));
    EXPECT_EQ(cx.vERRO, QString());
}

// An item starts in situation A and goes to C when its production lots reach the quantity to
// produce. The tests add lots, run the check and read the situation back from the table.
class QuantidadeProduzida : public ProductionFixture {
protected:
    void SetUp() override {
        ProductionFixture::SetUp();
        ordem(801, 1, rt::Variant::fromDate(hoje()));
        item(8011, 801, 1);
    }
    // Each lot is one piece of the given weight. The ids come from the sequence, so a test can
    // call this repeatedly to add to the earlier lots.
    void lotes(int quantos, double peso, int producao = 1) {
        for (int i = 0; i < quantos; ++i)
            exec(
                "insert into kavro_pcp.lote_entrada (id_lote_entrada, id_tabela_pcp, id_item_tabela_pcp, "
                "  sequencial_produto, peso, quantidade, producao) "
                "values (kavro_pcp.sq_lote_entrada.nextval, 801, 8011, 1, :p, 1, :prod)",
                {{"p", peso}, {"prod", producao}});
    }
    QString situacao() {
        return valor("select situacao from kavro_pcp.item_tabela_pcp where id_item_tabela_pcp = 8011").toString();
    }
    // Opens the item's details again before each check, after the changes the test made to the
    // item's unit and quantity.
    void verificar() {
        abrirDetalhes(801, 8011.0, QStringLiteral("12345"));
        cx.FCodigoProduto = QStringLiteral("12345");
        t->VerificaQuantidadeProduzida(cx);
    }
};

// The 99 lots weigh 99 x 12 = 1188 kg, far beyond 100, so the item staying open shows that lots
// are counted and not weighed.
TEST_F(QuantidadeProduzida, ItemCountedInUnitsClosesAtItsQuantity) {
    exec(
        "update kavro_pcp.item_tabela_pcp set tipo_unidade_medida = 'U', quantidade_produzir = 100 "
        "where id_item_tabela_pcp = 8011");
    lotes(99, 12);
    // Counted by mistake, these would bring the total to 102 and close the item too early.
    lotes(3, 12, 0);  // not production lots
    // Recording covers only the first check, and the list is copied before it is switched off, so
    // the search below looks at that check's statements alone.
    conn->setRecording(true);
    verificar();
    const auto rec = conn->recorded();
    conn->setRecording(false);
    EXPECT_EQ(situacao(), QStringLiteral("A"));
    bool contou = false;
    for (const auto& r : rec)
        contou =
            contou || (r.sql.contains(QLatin1String("/*PRG# 4902*/")) && r.sql.contains(QLatin1String("count(1)")));
    EXPECT_TRUE(contou);

    lotes(1, 12);
    verificar();
    EXPECT_EQ(situacao(), QStringLiteral("C"));
}

// Goes by the sum of the weights: 2 x 12 = 24 of 30 kg leaves the item open, and 6 more reach
// exactly 30, which is enough to close it. By count it would still be at 3.
TEST_F(QuantidadeProduzida, ItemByWeight) {
    exec(
        "update kavro_pcp.item_tabela_pcp set tipo_unidade_medida = 'P', quantidade_produzir = 30 "
        "where id_item_tabela_pcp = 8011");
    lotes(2, 12);
    verificar();
    EXPECT_EQ(situacao(), QStringLiteral("A"));
    lotes(1, 6);
    verificar();
    EXPECT_EQ(situacao(), QStringLiteral("C"));
}

// A null quantity works as a target already met, so a single lot closes the item.
TEST_F(QuantidadeProduzida, NoQuantityClosesAfterTheFirstBox) {
    exec("update kavro_pcp.item_tabela_pcp set quantidade_produzir = null where id_item_tabela_pcp = 8011");
    lotes(1, 12);
    verificar();
    EXPECT_EQ(situacao(), QStringLiteral("C"));
}

}  // namespace
