// Which production order and item a box is made for, and what the order, the item and the product
// prescribe for it.
#include "production_fixture.h"
#include "qstring_printer.h"

using namespace kvtest;

namespace {

class OrdemProducao : public ProductionFixture {
protected:
    QList<double> clausulaIn() {
        QList<double> ids;
        for (const auto& r : exec("select numero from kavro.clausula_in where chave = 9 order by rowid").rows)
            ids << r.first().toFloat();
        return ids;
    }
    double ordemEscolhida() { return t->Q_OrdemProducao->fieldByName(QStringLiteral("ID_TABELA_PCP")).asFloat(); }
    rt::Variant itemEscolhido() {
        return t->Q_OrdemProducao->fieldByName(QStringLiteral("ID_ITEM_TABELA_PCP")).asVariant();
    }
};

// Product 12345 on line 1: the company's default order 300 (generic, priority 5), order 301 programmed
// for the production day (priority 1) and order 302 programmed for tomorrow (priority 0).
TEST_F(OrdemProducao, DefaultOrderPathAndPriorityPath) {
    ordem(300, 5, rt::Variant());
    ordem(301, 1, rt::Variant::fromDate(hoje()));
    ordem(302, 0, rt::Variant::fromDate(hoje() + 1));
    item(3001, 300, 1);
    item(3011, 301, 1);
    item(3021, 302, 1);
    exec("update kavro_pcp.parametros set id_tabela_pcp = 300 where codigo_empresa = 1");

    const struct {
        const char* tipoLinha;
        const char* codigo;
        double ordem;
        double item;
        QList<double> candidatas;
        double generica;
    } casos[] = {
        // A line that is not "I": the default order and the day's orders, by priority.
        {"D", "12345", 301, 3011, {301, 300}, 0},
        // An "I" line searches by priority only: every open order of the line.
        {"I", "12345", 302, 3021, {302, 301, 300}, 0},
        // Trailing blanks find nothing until the trimmed code is tried.
        {"D", "12345  ", 302, 3021, {302, 301, 300}, 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.tipoLinha) + " '" + c.codigo + "'");
        linha(QString::fromLatin1(c.tipoLinha));
        caixa(QString::fromLatin1(c.codigo));
        t->BuscarOrdemProducao(cx, cx.FCodigoProduto);
        EXPECT_EQ(cx.vERRO, QString());
        EXPECT_EQ(ordemEscolhida(), c.ordem);
        EXPECT_EQ(itemEscolhido(), rt::Variant(c.item));
        EXPECT_EQ(clausulaIn(), c.candidatas);
        EXPECT_EQ(cx.generica, c.generica);
    }

    // Only the generic default order is left: the box goes to it and it is generic.
    exec("update kavro_pcp.tabela_pcp set situacao = 'C' where id_tabela_pcp in (301, 302)");
    linha(QStringLiteral("D"));
    caixa(QStringLiteral("12345"));
    t->BuscarOrdemProducao(cx, cx.FCodigoProduto);
    EXPECT_EQ(ordemEscolhida(), 300);
    EXPECT_EQ(cx.generica, 1);
}

TEST_F(OrdemProducao, ShiftVisibilityAndOperatorChoice) {
    // Order 401 (priority 1) runs in the night shift only; at 10:00 the box goes to order 402.
    ordem(401, 1, rt::Variant::fromDate(hoje()));
    ordem(402, 2, rt::Variant::fromDate(hoje()));
    exec("update kavro_pcp.tabela_pcp set id_turno = 3 where id_tabela_pcp = 401");
    item(4011, 401, 1);
    item(4021, 402, 1, 2);
    item(4022, 402, 1, 1);
    caixa(QStringLiteral("12345"));
    t->BuscarOrdemProducao(cx, cx.FCodigoProduto);
    EXPECT_EQ(ordemEscolhida(), 402);
    EXPECT_EQ(itemEscolhido(), rt::Variant(4022.0));  // the item of the higher production priority
    EXPECT_EQ(t->Q_OrdemProducao->recordCount(), 1);  // the line does not let the operator choose

    exec("update kavro_pcp.linha_producao set permite_selecionar_op = 1 where id_linha_producao = 1");
    t->BuscarOrdemProducao(cx, cx.FCodigoProduto);
    ASSERT_EQ(t->Q_OrdemProducao->recordCount(), 2);
    EXPECT_EQ(itemEscolhido(), rt::Variant(4022.0));

    // In the night shift order 401 is visible again and comes first.
    relogio(23, 0);
    t->BuscarOrdemProducao(cx, cx.FCodigoProduto);
    EXPECT_EQ(ordemEscolhida(), 401);
}

TEST_F(OrdemProducao, ProductDetailsOfTheChosenItem) {
    ordem(501, 1, rt::Variant::fromDate(hoje()));
    ordem(502, 2, rt::Variant::fromDate(hoje()));
    item(5011, 501, 1);
    item(5021, 502, 1);
    exec(
        "insert into kavro_pcp.parametro_lote (id_parametro_lote, codigo_empresa, descricao, operacao) "
        "values (7, 1, 'REPROCESSO', 'RP')");
    exec(
        "update kavro_pcp.item_tabela_pcp set qtd_minima_pecas = 2, qtd_maxima_pecas = 8, limite_minimo_peso = 9, "
        "  limite_maximo_peso = 16, sexo = 'F', id_idioma = 3, id_parametro_lote = 7, numero_lote = 'A12', "
        "  dias_validade = 10, id_processo = 1 where id_item_tabela_pcp = 5011");
    caixa(QStringLiteral("12345"));

    t->CarregarDadosProduto(cx, cx.FCodigoProduto);

    EXPECT_EQ(cx.vERRO, QString());
    EXPECT_EQ(cx.numero_op, QStringLiteral("501"));
    EXPECT_EQ(cx.FSequencialProduto, QStringLiteral("1"));
    EXPECT_EQ(cx.vIdProcesso, 1);
    EXPECT_EQ(t->idioma_padrao, 3);
    EXPECT_EQ(cx.peca_minima, 2);
    EXPECT_EQ(cx.peca_maxima, 8);
    EXPECT_EQ(cx.peso_minimo, 9);
    EXPECT_EQ(cx.peso_maximo, 16);
    EXPECT_EQ(cx.sexo, QStringLiteral("F"));
    EXPECT_EQ(cx.parametro_lote, 7);
    EXPECT_EQ(cx.operacao_lote, QStringLiteral("RP"));
    EXPECT_EQ(cx.numero_lote, QStringLiteral("A12"));
    EXPECT_EQ(cx.data_producao, rt::Variant::fromDate(hoje()));
    EXPECT_EQ(cx.data_Validade, rt::Variant::fromDate(hoje() + 10));
    EXPECT_FALSE(cx.v_imprime_data_abate_reprocesso);
    EXPECT_EQ(t->Q_DetalhesProduto->paramByName(QStringLiteral("ORDEM_PRODUCAO")).value(), rt::Variant(501.0));
    // The columns the lot and the label read.
    for (const char* coluna : {"dias_congelamento", "id_ordem_venda", "tipo_unidade_medida", "data_validade",
                               "data_abate", "id_tabela_pcp", "id_item_tabela_pcp", "quantidade_produzir"})
        EXPECT_NE(t->Q_DetalhesProduto->findField(QString::fromLatin1(coluna)), nullptr) << coluna;
    EXPECT_EQ(t->Q_DetalhesProduto->fieldByName(QStringLiteral("id_item_tabela_pcp")).asFloat(), 5011);

    // The next box's item has no lot parameter: it carries none.
    exec("update kavro_pcp.item_tabela_pcp set id_parametro_lote = null where id_item_tabela_pcp = 5011");
    caixa(QStringLiteral("12345"));
    t->CarregarDadosProduto(cx, cx.FCodigoProduto);
    EXPECT_EQ(cx.parametro_lote, 0);
    EXPECT_EQ(cx.operacao_lote, QString());
}

TEST_F(OrdemProducao, LimitsFromTheGrossStandardWeightAndExpiryWithoutShelfLife) {
    produto(60, "60060");
    exec("update kavro_ven.produto set peso_bruto = 20, dias_validade = 0 where sequencial_produto = 60");
    ordem(601, 1, rt::Variant::fromDate(hoje()));
    item(6011, 601, 60);
    exec(
        "update kavro_pcp.item_tabela_pcp set limite_minimo_peso = 0, limite_maximo_peso = null, dias_validade = 0 "
        "where id_item_tabela_pcp = 6011");
    caixa(QStringLiteral("60060"));

    t->CarregarDadosProduto(cx, cx.FCodigoProduto);

    ASSERT_EQ(cx.vERRO, QString());
    EXPECT_DOUBLE_EQ(cx.peso_maximo, 34);
    EXPECT_DOUBLE_EQ(cx.peso_minimo, 14);
    EXPECT_EQ(cx.data_Validade, rt::Variant::fromDate(cx.p_data));
}

TEST_F(OrdemProducao, ExpiryFromTheItemsLabelOrSlaughterDate) {
    produto(61, "61061");
    ordem(611, 1, rt::Variant::fromDate(hoje()));
    item(6111, 611, 61);
    exec(
        "update kavro_pcp.item_tabela_pcp set dias_validade = 10, data_etiqueta = :e, data_abate = :a "
        "where id_item_tabela_pcp = 6111",
        {{"e", rt::Variant::fromDate(hoje() - 1)}, {"a", rt::Variant::fromDate(hoje() - 4)}});
    const struct {
        const char* sobre;  // the product's calcula_validade_sobre
        int dias;           // expiry relative to the server's day
    } casos[] = {{"E", 9}, {nullptr, 9}, {"A", 6}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.sobre ? c.sobre : "(null)");
        exec("update kavro_ven.produto set calcula_validade_sobre = :s where sequencial_produto = 61",
             {{"s", c.sobre ? rt::Variant(QString::fromLatin1(c.sobre)) : rt::Variant()}});
        caixa(QStringLiteral("61061"));
        t->CarregarDadosProduto(cx, cx.FCodigoProduto);
        ASSERT_EQ(cx.vERRO, QString());
        EXPECT_EQ(cx.data_Validade, rt::Variant::fromDate(hoje() + c.dias));
    }
}

TEST_F(OrdemProducao, PieceBalanceOnlyForProductionOrdersOfADestinationThatAsksForIt) {
    ordem(701, 1, rt::Variant::fromDate(hoje()));
    item(7011, 701, 1);
    exec("update kavro_pcp.item_tabela_pcp set id_ordem_venda = 2 where id_item_tabela_pcp = 7011");
    exec("update kavro_pec.destino_abate set utiliza_controle_peca = 1 where id_destino_abate = 2");
    exec("update kavro_pcp.linha_producao set desativar_controle_pc_produz = 0 where id_linha_producao = 1");

    const struct {
        const char* operacao;
        int desativar;
        int destinoInterno;  // utiliza_controle_peca of the domestic destination, used without a sales order
        bool ordemVenda;
        bool esperado;
    } casos[] = {{"P", 0, 0, true, true},
                 {"RP", 0, 0, true, false},
                 {"P", 1, 0, true, false},
                 {"P", 0, 0, false, false},
                 {"P", 0, 1, false, true}};
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.operacao) + " desativar " + testing::PrintToString(c.desativar) +
                     (c.ordemVenda ? " with sales order" : " domestic"));
        exec("update kavro_pcp.tabela_pcp set operacao = :o where id_tabela_pcp = 701",
             {{"o", QString::fromLatin1(c.operacao)}});
        exec("update kavro_pcp.linha_producao set desativar_controle_pc_produz = :d where id_linha_producao = 1",
             {{"d", c.desativar}});
        exec("update kavro_pec.destino_abate set utiliza_controle_peca = :u where id_destino_abate = 1",
             {{"u", c.destinoInterno}});
        exec("update kavro_pcp.item_tabela_pcp set id_ordem_venda = :v where id_item_tabela_pcp = 7011",
             {{"v", c.ordemVenda ? rt::Variant(2) : rt::Variant()}});
        caixa(QStringLiteral("12345"));
        t->CarregarDadosProduto(cx, cx.FCodigoProduto);
        ASSERT_EQ(cx.vERRO, QString());
        EXPECT_EQ(cx.utilizaControlePC, c.esperado);
    }
}

TEST_F(OrdemProducao, NoOrderAndConcludedItem) {
    caixa(QStringLiteral("12345"));
    t->CarregarDadosProduto(cx, cx.FCodigoProduto);
    EXPECT_EQ(cx.vERRO, QStringLiteral("ERROR_0006: Código sem ordem de produção"));
    EXPECT_EQ(cx.numero_op, QString());
    EXPECT_EQ(t->Q_DetalhesProduto->paramByName(QStringLiteral("ORDEM_PRODUCAO")).value(), rt::Variant(0.0));

    // A code of "0" or empty is no product: nothing is looked for.
    caixa(QStringLiteral("0"));
    t->CarregarDadosProduto(cx, cx.FCodigoProduto);
    EXPECT_EQ(cx.vERRO, QString());

    ordem(801, 1, rt::Variant::fromDate(hoje()));
    item(8011, 801, 1);
    caixa(QStringLiteral("12345"));
    t->CarregarDadosProduto(cx, cx.FCodigoProduto);
    ASSERT_EQ(cx.vERRO, QString());
    EXPECT_EQ(cx.numero_op, QStringLiteral("801"));

    // The item is concluded after that box. A reprocess line keeps the order of its last box and learns
    // it from the item's situation; other lines no longer find an open item of the product.
    exec("update kavro_pcp.item_tabela_pcp set situacao = 'C' where id_item_tabela_pcp = 8011");
    linha(QStringLiteral("RE"));
    caixa(QStringLiteral("12345"));
    t->CarregarDadosProduto(cx, cx.FCodigoProduto);
    EXPECT_EQ(cx.vERRO, QStringLiteral("ERROR_0016: Item já concluído!"));

    linha(QStringLiteral("D"));
    caixa(QStringLiteral("12345"));
    t->CarregarDadosProduto(cx, cx.FCodigoProduto);
    EXPECT_EQ(cx.vERRO, QStringLiteral("ERROR_0006: Código sem ordem de produção"));
}

TEST_F(OrdemProducao, FirstBoxOfAReprocessLineHasNoOrder) {
    ordem(901, 1, rt::Variant::fromDate(hoje()));
    item(9011, 901, 1);
    linha(QStringLiteral("RE"));
    caixa(QStringLiteral("12345"));
    t->CarregarDadosProduto(cx, cx.FCodigoProduto);
    EXPECT_EQ(cx.vERRO, QStringLiteral("ERROR_0006: Código sem ordem de produção"));
}

}  // namespace
