// The demo plant: what a line needs to run is there and consistent.
#include "plantdbfixture.h"

#include <runtime/datetime.h>

using namespace plantdbtest;
using rt::Variant;

using Demo = PlantDb;

// The line query admits just the active, automated lines granted to the session user and sorts by
// line id, so indexes 0 and 1 below stand for fixed lines. The layout lookups reuse the ids it
// returned, which ties the two tables together.
TEST_F(Demo, LinesUsersAndWorkstation) {
    const auto lines = exec(
        "select l.id_linha_producao, l.fornecedor_esteira_automat, l.id_layout_pre_etq_erro, l.imprime_etiqueta_erro\n"
        "  from kavro_pcp.linha_producao l\n"
        "  join kavro_pcp.usuario_linha_producao u on u.id_linha_producao = l.id_linha_producao\n"
        " where l.ativa = 1 and l.utiliza_esteira_automatizada = 1 and u.usuario = trim(user)\n"
        " order by 1");
    ASSERT_EQ(lines.rows.size(), 2);
    EXPECT_NE(lines.rows[0][1].toString(), QStringLiteral("Tarvo"));  // reader and scale
    EXPECT_EQ(lines.rows[1][1].toString(), QStringLiteral("Tarvo"));  // the supplier's PLC
    // Both print error labels; line 1's layout is a record layout, line 2's a template.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(lines.rows[i][3].toInt(), 1);
        EXPECT_EQ(scalar("select nvl(novo_layout, 0) from kavro_ven.layout_exp where id_layout_exp = :id and ativo = 1",
                         {{"id", lines.rows[i][2]}})
                      .toInt(),
                  i == 0 ? 0 : 1);
    }

    // The operating-system user runs the lines too.
    const QString os = qEnvironmentVariable("USER").toUpper();
    if (!os.isEmpty()) {
        // Counts the user's assignments without the active and automated filters of the first
        // query, so three are expected here against two lines there.
        EXPECT_EQ(
            scalar("select count(*) from kavro_pcp.usuario_linha_producao where usuario = :u", {{"u", os}}).toInt(), 3);
    }

    // The workstation (upper case) has its scale, reader, printer and PLC tags.
    const auto ws = exec(
        "select p.porta, p.porta_leitor, p.porta_impressora_1, p.plc_tag_server, p.plc_tag_identificador,\n"
        "       p.plc_tag_read_item1, p.plc_tag_write_item1, i.comunicacao, i.padrao\n"
        "  from kavro_pcp.parametro_balanca p join kavro_pcp.parametro_balanca_item i\n"
        "    on i.id_parametro_balanca = p.id_parametro_balanca\n"
        " where p.estacao = 'ESTACAO-TESTE' and p.codigo_empresa = 1");
    ASSERT_EQ(ws.rows.size(), 1);
    // Each selected column has to be filled, so a nullable column added to this select would fail
    // here.
    for (const auto& v : ws.rows[0]) EXPECT_FALSE(v.isNull());
    EXPECT_EQ(scalar("select utiliza_rendimento from kavro.config_kavro").toInt(), 0);
}

TEST_F(Demo, EveryProductOfAnOrderCanBeLabelled) {
    // Each open item: visible now, product with packaging and weights, and an active layout.
    const auto items = exec(
        "select i.id_item_tabela_pcp, t.id_linha_producao, t.prioridade, i.prioridade_producao, p.peso_bruto, "
        "emb.peso,\n"
        "       l.ativo, nvl(kavro_pcp.pkg_linha_producao.visualizaOpTurno(t.id_tabela_pcp, t.id_linha_producao, 'I'), "
        "1) visivel,\n"
        "       t.data_programacao\n"
        "  from kavro_pcp.tabela_pcp t\n"
        "  join kavro_pcp.item_tabela_pcp i on i.id_tabela_pcp = t.id_tabela_pcp\n"
        "  join kavro_ven.produto p on p.sequencial_produto = i.sequencial_produto\n"
        "  left join kavro_ven.embalagem emb on emb.id_embalagem = p.id_embalagem\n"
        "  left join kavro_ven.layout_exp l on l.id_layout_exp = i.id_layout_exp\n"
        " where t.situacao = 'A' and i.situacao = 'A'");
    // The loop checks nothing for an empty result, so a minimum is asserted first.
    ASSERT_GE(items.rows.size(), 6);
    QSet<int> linhas, prioridades;
    for (const auto& r : items.rows) {
        SCOPED_TRACE(r[0].toInt());
        linhas << int(r[1].toInt());
        prioridades << int(r[2].toInt());
        EXPECT_GT(r[4].toFloat(), 0);
        // Packaging and layout come from left joins, so an item lacking either stays in the result
        // under its own trace id, where an inner join would drop it unseen. Visibility differs:
        // nvl turns a null answer into 1, which counts as visible.
        EXPECT_GT(r[5].toFloat(), 0);
        EXPECT_EQ(r[6].toInt(), 1);
        EXPECT_EQ(r[7].toInt(), 1);
        EXPECT_EQ(r[8].toDateTime(), rt::dateOf(engine().sysdate()));
    }
    EXPECT_EQ(linhas, (QSet<int>{1, 2}));
    EXPECT_EQ(prioridades, (QSet<int>{1, 2}));
}

TEST_F(Demo, PreLabelsForADayOfBoxes) {
    const auto rs = exec(
        "select count(*), min(id_pre_etiqueta), max(id_pre_etiqueta),\n"
        "       count(distinct id_linha_producao), count(distinct sequencial_produto)\n"
        "  from kavro_pcp.pre_etiqueta where amostra = 'N' and id_lote_separacao is null");
    // Count, lowest and highest id fit together: 1200 - 1001 + 1 = 200, so with unique ids the
    // series has no gap.
    EXPECT_EQ(rs.rows[0][0].toInt(), 200);
    EXPECT_EQ(rs.rows[0][1].toInt(), 1001);
    EXPECT_EQ(rs.rows[0][2].toInt(), 1200);
    EXPECT_EQ(rs.rows[0][3].toInt(), 2);
    EXPECT_EQ(rs.rows[0][4].toInt(), 4);
    // The line simulator's demo boxes: serials 1001 to 1011 on the reader line, products 12345 and 23456.
    const auto cenario = exec(
        "select pe.id_linha_producao, p.codigo_produto from kavro_pcp.pre_etiqueta pe\n"
        "  join kavro_ven.produto p on p.sequencial_produto = pe.sequencial_produto\n"
        " where pe.id_pre_etiqueta in (1001, 1005, 1009, 1011) order by pe.id_pre_etiqueta");
    ASSERT_EQ(cenario.rows.size(), 4);
    // Expected by position, which the order by fixes: 1001 and 1011 carry 12345, 1005 and 1009
    // carry 23456.
    const char* produtos[] = {"12345", "23456", "23456", "12345"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(cenario.rows[i][0].toInt(), 1);
        EXPECT_EQ(cenario.rows[i][1].toString(), QLatin1String(produtos[i]));
    }
}

TEST_F(Demo, LoadingAgainAddsAWorkstationAndTopsUpPreLabels) {
    // Use up most pre-labels of line 1, move the clock a day on, load again.
    exec(
        "insert into kavro_pcp.producao_automatica (id_producao_automatica, id_linha_producao, id_pre_etiqueta, "
        "id_lote_entrada,"
        " data_criacao, mensagem_erro) select id_pre_etiqueta, 1, id_pre_etiqueta, 1, sysdate, 'Gerado Lote Entrada'"
        " from kavro_pcp.pre_etiqueta where id_linha_producao = 1 and id_pre_etiqueta <= 1080");
    // The offset is raised from its present value, so both loads run on the day after the one the
    // orders were dated for. The checks below then expect a single programming date, the new one:
    // the orders are moved along, not joined by a second set.
    engine().setClockOffsetDays(engine().clockOffsetDays() + 1);
    plantdb::loadDemoData(engine(), QStringLiteral("outra estação"));
    // The same name in another letter case: both loads must end in the one row 'OUTRA ESTAÇÃO',
    // which needs ç and ã upper-cased too.
    plantdb::loadDemoData(engine(), QStringLiteral("Outra Estação"));
    EXPECT_EQ(scalar("select count(*) from kavro_fis.empresa").toInt(), 1);
    EXPECT_EQ(scalar("select count(*) from kavro_pcp.parametro_balanca").toInt(), 2);
    EXPECT_EQ(scalar("select count(*) from kavro_pcp.parametro_balanca where estacao = 'OUTRA ESTAÇÃO'").toInt(), 1);
    EXPECT_EQ(scalar("select count(*) from kavro_pcp.pre_etiqueta where id_linha_producao = 1").toInt(), 180);
    EXPECT_EQ(scalar("select count(*) from kavro_pcp.pre_etiqueta where id_linha_producao = 2").toInt(), 100);
    EXPECT_EQ(scalar("select count(distinct data_programacao) from kavro_pcp.tabela_pcp").toInt(), 1);
    EXPECT_EQ(scalar("select max(data_programacao) from kavro_pcp.tabela_pcp").toDateTime(),
              rt::dateOf(engine().sysdate()));
    EXPECT_THROW(plantdb::loadDemoData(engine(), QStringLiteral("  ")), db::DatabaseError);
}
