// Statement templates of the production rules: order resolution, product details, tare and the
// remaining pieces of an order item. The acquisition thread runs its own copies of them.
#include "acquisition/modelos_sql.h"
#include "acquisition/thread_leitura.h"

namespace kv {

namespace {

// Condition on the item's process shared by the order searches: the window's current process, or
// any process when the line has none with manual output weighing (0).
#define KV_CONDICAO_PROCESSO \
    "   and nvl(i.id_processo, 0) = decode(:id_processo, 0, nvl(i.id_processo, 0), :id_processo)\n"

// Orders of the line for the product: the company's default order, and the orders programmed for
// the production date; the highest priority first.
const char* const kOrdemProducaoDefault =
    "select /*PRG# 4902*/ to_char(t.id_tabela_pcp, '000000000') id_tabela_pcp, i.id_item_tabela_pcp,\n"
    "       decode(t.data_programacao, NULL, 1, 0) generica, t.id_linha_producao, i.data_etiqueta,\n"
    "       t.prioridade, i.prioridade_producao\n"
    "  from kavro_pcp.parametros p\n"
    "  join kavro_pcp.tabela_pcp t on p.id_tabela_pcp = t.id_tabela_pcp\n"
    "  join kavro_pcp.item_tabela_pcp i on i.id_tabela_pcp = t.id_tabela_pcp\n"
    "  join kavro_ven.produto pr on pr.sequencial_produto = i.sequencial_produto\n"
    " where p.codigo_empresa = :codigo_empresa\n"
    "   and i.situacao not in ('C', 'P')\n"
    "   and i.situacao = 'A'\n"
    "   and t.situacao = 'A'\n"
    "   and t.id_linha_producao = :id_linha_producao\n"
    "   and pr.codigo_produto = decode(:codigo_produto, '0', pr.codigo_produto, :codigo_produto)\n" KV_CONDICAO_PROCESSO
    "   and (p.utiliza_controle_producao = 0\n"
    "        or (p.utiliza_controle_producao = 1\n"
    "            and KAVRO_PCP.PKG_HISTORICO_HORAS_TABELA_PCP.situacao_tabela_pcp(t.id_tabela_pcp) = 'Iniciada'\n"
    "            and KAVRO_PCP.PKG_HISTORICO_HORAS_TABELA_PCP.situacao_historico(t.id_tabela_pcp) = 'S'))\n"
    "union\n"
    "select /*PRG# 4902*/ to_char(t.id_tabela_pcp, '000000000') id_tabela_pcp, i.id_item_tabela_pcp,\n"
    "       decode(t.data_programacao, NULL, 1, 0) generica, t.id_linha_producao, i.data_etiqueta,\n"
    "       t.prioridade, i.prioridade_producao\n"
    "  from kavro_pcp.tabela_pcp t\n"
    "  join kavro_pcp.linha_producao lp on lp.id_linha_producao = t.id_linha_producao\n"
    "  join kavro_pcp.item_tabela_pcp i on i.id_tabela_pcp = t.id_tabela_pcp\n"
    "  join kavro_ven.produto pr on pr.sequencial_produto = i.sequencial_produto\n"
    "  left join kavro_pcp.parametros p on p.codigo_empresa = lp.codigo_empresa\n"
    " where t.data_programacao = :data\n"
    "   and i.situacao not in ('C', 'P')\n"
    "   and i.situacao = 'A'\n"
    "   and t.situacao = 'A'\n"
    "   and t.id_linha_producao = :id_linha_producao\n"
    "   and pr.codigo_produto = decode(:codigo_produto, '0', pr.codigo_produto, :codigo_produto)\n" KV_CONDICAO_PROCESSO
    "   and (nvl(p.utiliza_controle_producao, 0) = 0\n"
    "        or (p.utiliza_controle_producao = 1\n"
    "            and KAVRO_PCP.PKG_HISTORICO_HORAS_TABELA_PCP.situacao_tabela_pcp(t.id_tabela_pcp) = 'Iniciada'\n"
    "            and KAVRO_PCP.PKG_HISTORICO_HORAS_TABELA_PCP.situacao_historico(t.id_tabela_pcp) in ('A', 'S')))\n"
    " order by prioridade nulls last, prioridade_producao nulls last, id_tabela_pcp, id_item_tabela_pcp";

// The line's open orders for the product, by priority, visible in the current shift.
const char* const kPrioridadeOP =
    "select /*PRG# 4902*/ to_char(t.id_tabela_pcp, '000000000') id_tabela_pcp, t.prioridade,\n"
    "       trunc(nvl(i.data_etiqueta, sysdate)) data_etiqueta_ordem, i.id_item_tabela_pcp,\n"
    "       decode(t.data_programacao, NULL, 1, 0) generica, i.data_etiqueta, t.descricao\n"
    "  from kavro_pcp.tabela_pcp t\n"
    "  join kavro_pcp.linha_producao lp on lp.id_linha_producao = t.id_linha_producao\n"
    "  join kavro_pcp.item_tabela_pcp i on i.id_tabela_pcp = t.id_tabela_pcp\n"
    "  join kavro_ven.produto pr on pr.sequencial_produto = i.sequencial_produto\n"
    "  left join kavro_pcp.parametros p on p.codigo_empresa = lp.codigo_empresa\n"
    " where i.situacao = 'A'\n"
    "   and t.situacao = 'A'\n"
    "   and pr.codigo_produto = :codigo_produto\n"
    "   and t.id_linha_producao = :id_linha_producao\n" KV_CONDICAO_PROCESSO
    "   and nvl(kavro_pcp.pkg_linha_producao.visualizaOpTurno(t.id_tabela_pcp, lp.id_linha_producao, 'I'), 1) = 1\n"
    "   and (nvl(p.utiliza_controle_producao, 0) = 0\n"
    "        or (p.utiliza_controle_producao = 1\n"
    "            and KAVRO_PCP.PKG_HISTORICO_HORAS_TABELA_PCP.situacao_tabela_pcp(t.id_tabela_pcp) = 'Iniciada'\n"
    "            and KAVRO_PCP.PKG_HISTORICO_HORAS_TABELA_PCP.situacao_historico(t.id_tabela_pcp) in ('A', 'S')))\n"
    " order by t.prioridade nulls last, i.prioridade_producao nulls last, trunc(nvl(i.data_etiqueta, sysdate)),\n"
    "          t.id_tabela_pcp, i.id_item_tabela_pcp";

// The candidate orders (KAVRO.CLAUSULA_IN, key 9) visible in the current shift, with the product's
// items of each that are not concluded. A line that does not let the operator choose the order keeps
// only the first item of each order.
const char* const kOrdemProducao =
    "select /*PRG# 4902*/ t.id_tabela_pcp, t.id_tabela_pcp || ' - ' || t.descricao descricao, t.operacao,\n"
    "       it.id_item_tabela_pcp, it.situacao, it.codigo_produto, it.prioridade_producao,\n"
    "       it.id_tabela_pcp id_tabela_pcp_1, it.codigo_almoxarifado, it.imprime_etiqueta_pallet,\n"
    "       it.id_layout_etiqueta_pallet, it.quantidade_produzida_pallet, it.unidade_produzida_pallet,\n"
    "       it.enderecar_automaticamente, it.id_endereco_almoxarifado, it.pallet_distinto,\n"
    "       it.exige_etiqueta_interna\n"
    "  from kavro_pcp.tabela_pcp t\n"
    "  left join (select i.id_item_tabela_pcp, i.situacao, pr.codigo_produto, i.prioridade_producao,\n"
    "                    i.id_tabela_pcp, m.codigo_almoxarifado, i.imprime_etiqueta_pallet,\n"
    "                    i.id_layout_etiqueta_pallet, i.quantidade_produzida_pallet,\n"
    "                    decode(i.unidade_produzida_pallet, 'C', 'Cx', 'Kg') unidade_produzida_pallet,\n"
    "                    nvl(i.enderecar_automaticamente, 0) enderecar_automaticamente,\n"
    "                    i.id_endereco_almoxarifado, i.pallet_distinto, da.exige_etiqueta_interna,\n"
    "                    nvl(lp.permite_selecionar_op, 0) permite_selecionar_op,\n"
    "                    row_number() over (partition by i.id_tabela_pcp\n"
    "                                       order by tt.prioridade, i.prioridade_producao, i.id_item_tabela_pcp) "
    "ordem_item\n"
    "               from kavro_pcp.item_tabela_pcp i\n"
    "               join kavro_pcp.tabela_pcp tt on tt.id_tabela_pcp = i.id_tabela_pcp\n"
    "               join kavro_ven.produto pr on pr.sequencial_produto = i.sequencial_produto\n"
    "               left join kavro_pcp.linha_producao lp on lp.id_linha_producao = tt.id_linha_producao\n"
    "               left join kavro_mat.material m on m.codigo_material = pr.codigo_material\n"
    "               left join kavro_ven.ordem_venda ov on ov.id_ordem_venda = nvl(tt.id_ordem_venda, "
    "i.id_ordem_venda)\n"
    "               left join kavro_pec.destino_abate da on da.id_destino_abate = ov.id_destino_abate\n"
    "              where pr.codigo_produto = :codigo_produto\n"
    "                and i.situacao <> 'C'\n"
    "                and i.id_tabela_pcp in (select c.numero from kavro.clausula_in c where c.chave = 9)) it\n"
    "    on it.id_tabela_pcp = t.id_tabela_pcp\n"
    "   and (it.permite_selecionar_op <> 0 or it.ordem_item = 1)\n"
    " where t.id_tabela_pcp in (select c.numero from kavro.clausula_in c where c.chave = 9)\n"
    "   and nvl(kavro_pcp.pkg_linha_producao.visualizaOpTurno(t.id_tabela_pcp, t.id_linha_producao, 'I'), 1) = 1\n"
    " order by t.prioridade nulls last, it.prioridade_producao nulls last, t.id_tabela_pcp, it.id_item_tabela_pcp";

// The box's product with its line, material and layout, and the chosen order item (OP) with its order,
// lot parameter, sales order and slaughter destination.
const char* const kDetalhesProduto =
    "select distinct /*PRG# 4902*/ p.sequencial_produto, p.codigo_produto, p.descricao,\n"
    "       nvl(p.permite_peso_padrao, 0) permite_peso_padrao, p.tipo_peso_padrao,\n"
    "       nvl(p.peso_liquido, 0) peso_liquido, nvl(p.peso_bruto, 0) peso_bruto, p.tipo_classificacao,\n"
    "       nvl(p.utiliza_gancheira, 0) utiliza_gancheira, p.tara_gancheira, p.tara_carretilha,\n"
    "       nvl(p.variacao_peso_padrao_minimo, 0) variacao_peso_padrao_minimo,\n"
    "       nvl(p.variacao_peso_padrao_maximo, 0) variacao_peso_padrao_maximo,\n"
    "       l.origem, op.id_tabela_pcp, op.id_item_tabela_pcp, op.id_ordem_venda, op.data_producao, op.operacao,\n"
    "       nvl(op.qtd_minima_pecas, 0) qtd_minima_pecas, nvl(op.qtd_maxima_pecas, 0) qtd_maxima_pecas,\n"
    "       op.quantidade_produzir, nvl(op.dias_validade, p.dias_validade) dias_validade,\n"
    "       nvl(op.tipo_unidade_medida, 'U') tipo_unidade_medida,\n"
    "       nvl(op.limite_minimo_peso, 0) limite_minimo_peso, nvl(op.limite_maximo_peso, 0) limite_maximo_peso,\n"
    "       op.numero_lote, op.operacao_lote, op.id_parametro_lote, nvl(op.id_idioma, le.id_idioma) id_idioma,\n"
    "       decode(nvl(p.calcula_validade_sobre, 'E'), 'E',\n"
    "              op.data_etiqueta + nvl(op.dias_validade, p.dias_validade),\n"
    "              op.data_abate + nvl(op.dias_validade, p.dias_validade)) data_validade,\n"
    "       op.data_etiqueta, op.data_abate, op.sexo,\n"
    "       nvl(op.dias_congelamento, p.dias_congelamento) dias_congelamento,\n"
    "       p.calcula_validade_sobre, p.id_grupo_materia_prima, p.unidade, m.codigo_material,\n"
    "       m.codigo_almoxarifado, m.id_layout_exp, op.id_processo, op.id_layout_exp id_layout_exp_item,\n"
    "       op.id_layout_exp_reprocesso, op.fator_rastreabilidade_desossa, op.descricao_ordem,\n"
    "       op.id_destino_abate, op.utiliza_controle_peca, op.data_producao_data_abate,\n"
    "       op.exige_etiqueta_interna, op.utiliza_separacao_lote\n"
    "  from kavro_ven.produto p\n"
    "  join kavro_ven.linha l on l.sequencial_linha = p.sequencial_linha\n"
    "  join kavro_mat.material m on m.codigo_material = p.codigo_material\n"
    "  left join kavro_ven.layout_exp le on le.id_layout_exp = m.id_layout_exp\n"
    "  left join (select i.sequencial_produto, t.id_tabela_pcp, i.id_item_tabela_pcp,\n"
    "                    nvl(t.id_ordem_venda, i.id_ordem_venda) id_ordem_venda, i.data_producao, t.operacao,\n"
    "                    i.qtd_minima_pecas, i.qtd_maxima_pecas,\n"
    "                    i.quantidade_produzir + i.quantidade_produzir * nvl(i.percentual_tolerancia, 0) / 100\n"
    "                      quantidade_produzir,\n"
    "                    i.dias_validade, i.tipo_unidade_medida, i.limite_minimo_peso, i.limite_maximo_peso,\n"
    "                    i.numero_lote, pl.operacao operacao_lote, i.id_parametro_lote, i.id_idioma,\n"
    "                    i.data_etiqueta, i.data_abate, i.sexo, i.dias_congelamento, i.origem, i.id_processo,\n"
    "                    i.id_layout_exp, i.id_layout_exp_reprocesso, i.fator_rastreabilidade_desossa,\n"
    "                    t.descricao descricao_ordem, da.id_destino_abate, da.utiliza_controle_peca,\n"
    "                    da.data_producao_data_abate, da.exige_etiqueta_interna, da.utiliza_separacao_lote\n"
    "               from kavro_pcp.item_tabela_pcp i\n"
    "               join kavro_pcp.tabela_pcp t on t.id_tabela_pcp = i.id_tabela_pcp\n"
    "               left join kavro_pcp.parametro_lote pl on pl.id_parametro_lote = i.id_parametro_lote\n"
    "               left join kavro_ven.ordem_venda ov on ov.id_ordem_venda = nvl(t.id_ordem_venda, i.id_ordem_venda)\n"
    "               left join kavro_pec.destino_abate da on da.id_destino_abate = ov.id_destino_abate\n"
    "              where t.id_tabela_pcp = :ordem_producao\n"
    "                and i.id_item_tabela_pcp = :id_item_tabela_pcp) op\n"
    "    on op.sequencial_produto = p.sequencial_produto\n"
    " where p.codigo_produto = :codigo_produto\n"
    "   and nvl(op.origem, l.origem) = :origem";

// Tare of a box of the product for the order item and the piece count.
const char* const kTara =
    "select /*PRG# 4902*/ nvl(emb.utiliza_embalagem_plastica, 0) utiliza_embalagem_plastica,\n"
    "       nvl(emb.peso_embalagem_plastica, 0) peso_embalagem_plastica,\n"
    "       decode(nvl(i.tara_ordem_producao, 0), 0, nvl(emb.peso, 0), i.tara_ordem_producao) peso_embalagem,\n"
    "       nvl(p.quantidade_embalagem, 0) quantidade_embalagem, nvl(p.embalagem_individual, 0) embalagem_individual,\n"
    "       nvl(p.embalagem_coletiva, 0) embalagem_coletiva,\n"
    "       nvl(i.tara_embalagem, 0) + nvl(i.tara_ordem_producao, 0) tara_embalagem_prg,\n"
    "       nvl(i.tara_embalagem,\n"
    "           kavro_ven.peso_bruto_produto(p.sequencial_produto, 0, :p_qtd_pc, 1, i.tara_ordem_producao)\n"
    "           - decode(nvl(i.tara_ordem_producao, 0), 0, nvl(emb.peso, 0), i.tara_ordem_producao)) tara_embalagem,\n"
    "       kavro_ven.peso_bruto_produto(p.sequencial_produto, 0, :p_qtd_pc, 1, 0) tara_total\n"
    "  from kavro_ven.produto p\n"
    "  left join kavro_ven.embalagem emb on emb.id_embalagem = p.id_embalagem\n"
    "  left join kavro_pcp.item_tabela_pcp i on i.sequencial_produto = p.sequencial_produto\n"
    "                                       and i.id_item_tabela_pcp = :id_item_tabela_pcp\n"
    " where p.codigo_produto = :codigo_produto";

// Pieces of the product that the raw material entered in the order still allows:
// E x F - (S + G + C), E the heads that entered the order, F the item's deboning traceability factor,
// S the product's own lots, G the lots of the other products of its group (each by its item's factor),
// C the lots of the composition families on either side.
const char* const kValidarEtiqueta =
    "select /*PRG# 8214*/ round(\n"
    "         ( nvl((select count(1)\n"
    "                  from kavro_pec.pesagem_desossa pd\n"
    "                  join kavro_pcp.ordem_producao o on o.id_ordem_producao = pd.id_ordem_producao\n"
    "                  join kavro_pcp.linha_producao lpd on lpd.id_linha_producao = o.id_linha_producao\n"
    "                 where o.id_tabela_pcp = t.id_tabela_pcp\n"
    "                   and lpd.tipo_processo = 'D'\n"
    "                   and pd.sequencial_produto in (select g.sequencial_produto\n"
    "                                                   from kavro_pcp.grupo_materia_prima g\n"
    "                                                  where g.id_grupo_materia_prima = P.id_grupo_materia_prima)), "
    "0)\n"
    "         + nvl((select count(1)\n"
    "                  from kavro_pec.pesagem_desossa pd\n"
    "                  join kavro_pcp.ordem_producao o on o.id_ordem_producao = pd.id_ordem_producao\n"
    "                  join kavro_pcp.linha_producao lpd on lpd.id_linha_producao = o.id_linha_producao\n"
    "                 where o.id_tabela_pcp = t.id_tabela_pcp\n"
    "                   and lpd.tipo_processo = 'D'\n"
    "                   and not exists (select 1 from kavro_pcp.grupo_materia_prima g\n"
    "                                    where g.id_grupo_materia_prima = P.id_grupo_materia_prima\n"
    "                                      and g.sequencial_produto = pd.sequencial_produto)), 0)\n"
    "         + nvl((select count(1)\n"
    "                  from kavro_pec.carcaca_pesagem cp\n"
    "                  join kavro_pec.lote_abate la on la.id_lote_abate = cp.id_lote_abate\n"
    "                  join kavro_pec.ordem_compra_gado ocg on ocg.id_ordem_compra_gado = la.id_ordem_compra_gado\n"
    "                  join kavro_pcp.linha_producao lpm on lpm.id_linha_producao = cp.id_linha_producao\n"
    "                  join kavro_ven.ordem_venda ov on ov.id_ordem_venda = I.id_ordem_venda\n"
    "                  join kavro_pec.destino_abate da on da.id_destino_abate = ov.id_destino_abate\n"
    "                 where trunc(cp.data_abate) = trunc(t.data_programacao)\n"
    "                   and cp.codigo_empresa = t.codigo_empresa\n"
    "                   and cp.id_item_tabela_pcp = I.id_item_tabela_pcp\n"
    "                   and lpm.tipo_processo = 'M'\n"
    "                   and ((da.modelo_rastreabilidade = 'N' and cp.resultado_classificacao in ('EX', 'NR'))\n"
    "                        or (da.modelo_rastreabilidade in ('S', 'B') and cp.resultado_classificacao = 'EX'))), 0)\n"
    "         + nvl((select count(1)\n"
    "                  from kavro_pec.carcaca_pesagem cp\n"
    "                  join kavro_pec.lote_abate la on la.id_lote_abate = cp.id_lote_abate\n"
    "                  join kavro_pec.ordem_compra_gado ocg on ocg.id_ordem_compra_gado = la.id_ordem_compra_gado\n"
    "                  join kavro_pcp.linha_producao lpm on lpm.id_linha_producao = cp.id_linha_producao\n"
    "                  join kavro_pec.destino_abate da on da.mercado_interno = 1 and da.tipo_destino = 'D'\n"
    "                 where I.id_ordem_venda is null\n"
    "                   and trunc(cp.data_abate) = trunc(t.data_programacao)\n"
    "                   and cp.codigo_empresa = t.codigo_empresa\n"
    "                   and cp.id_item_tabela_pcp = I.id_item_tabela_pcp\n"
    "                   and lpm.tipo_processo = 'M'), 0)\n"
    "         ) * I.FATOR_RASTREABILIDADE_DESOSSA\n"
    "         - ( nvl((select sum(le.quantidade)\n"
    "                    from kavro_pcp.lote_entrada le\n"
    "                   where le.id_tabela_pcp = t.id_tabela_pcp\n"
    "                     and le.sequencial_produto = P.sequencial_produto), 0)\n"
    "           + nvl(round((select sum(le.quantidade / decode(nvl(ig.fator_rastreabilidade_desossa, 1), 0, 1,\n"
    "                                                          nvl(ig.fator_rastreabilidade_desossa, 1)))\n"
    "                          from kavro_pcp.lote_entrada le\n"
    "                          join kavro_ven.produto pg on pg.sequencial_produto = le.sequencial_produto\n"
    "                          left join kavro_pcp.item_tabela_pcp ig on ig.id_item_tabela_pcp = "
    "le.id_item_tabela_pcp\n"
    "                         where le.id_tabela_pcp = t.id_tabela_pcp\n"
    "                           and pg.id_grupo_materia_prima = P.id_grupo_materia_prima\n"
    "                           and pg.sequencial_produto <> P.sequencial_produto)\n"
    "                       * I.FATOR_RASTREABILIDADE_DESOSSA, 2), 0)\n"
    "           + nvl((select max(s.quantidade)\n"
    "                    from (select sum(le.quantidade) quantidade\n"
    "                            from kavro_pcp.lote_entrada le\n"
    "                            join kavro_ven.produto pf on pf.sequencial_produto = le.sequencial_produto\n"
    "                           where le.id_tabela_pcp = t.id_tabela_pcp\n"
    "                             and pf.id_grupo_materia_prima in (select f.id_grupo_materia_prima\n"
    "                                                                 from kavro_pcp.familia_composicao_produto f\n"
    "                                                                where f.sequencial_produto = "
    "P.sequencial_produto)\n"
    "                           group by le.sequencial_produto) s), 0)\n"
    "           + nvl((select sum(le.quantidade)\n"
    "                    from kavro_pcp.lote_entrada le\n"
    "                   where le.id_tabela_pcp = t.id_tabela_pcp\n"
    "                     and exists (select 1 from kavro_pcp.familia_composicao_produto f\n"
    "                                  where f.sequencial_produto = le.sequencial_produto\n"
    "                                    and f.id_grupo_materia_prima = P.id_grupo_materia_prima)), 0)\n"
    "           ), 2) QUANTIDADE_PC_RESTANTE\n"
    "  from kavro_ven.produto P\n"
    "  join kavro_pcp.item_tabela_pcp I on I.sequencial_produto = P.sequencial_produto\n"
    "  join kavro_pcp.tabela_pcp T on T.id_tabela_pcp = I.id_tabela_pcp\n"
    " where I.ID_ITEM_TABELA_PCP = :ID_ITEM_TABELA_PCP\n"
    "   and P.CODIGO_PRODUTO = :CODIGO_PRODUTO";

#undef KV_CONDICAO_PROCESSO

// The company's production parameters.
const char* const kSqlParametros =
    "select nvl(t.PRODUCAO, '') PRODUCAO, nvl(t.REPROCESSAMENTO, '') REPROCESSAMENTO,\n"
    "       nvl(t.RECLASSIFICACAO, '') RECLASSIFICACAO, t.miudos, t.desossa,\n"
    "       to_char(t.hora_inicio_dia, 'HH24:MI') hora_inicio_dia, to_char(SYSDATE, 'HH24:MI') hora_transacao,\n"
    "       t.atualiza_tara_embalagem, t.informar_layout_reprocesso, t.impressao_automatica_producao,\n"
    "       t.impressao_automatica_miudos, t.impressao_automatica_tendal, t.sql_carne_com_osso,\n"
    "       t.utiliza_estocagem_producao, t.utiliza_estocagem_miudos, t.tipo_mov_industrializado,\n"
    "       t.tara_carretilha, t.tara_gancheira, t.desmontar_pallet_ler_etq_exp,\n"
    "       nvl((select po.habilitado_ue from kavro_pec.parametros po\n"
    "             where po.codigo_empresa = t.codigo_empresa), 0) habilitado_ue,\n"
    "       t.imprime_lote_abate_testeira, t.utiliza_controle_paradas, t.id_motivo_estorno,\n"
    "       p.imprime_empresa, e.sif\n"
    "  from kavro_pcp.parametros t\n"
    "  join kavro_pcp.parametro_numero_etiqueta p on p.codigo_empresa = t.codigo_empresa\n"
    "  join kavro_fis.empresa e on e.codigo_empresa = t.codigo_empresa\n"
    " where t.codigo_empresa = :codigo_empresa";

}  // namespace

// Gives the thread's queries their SQL; nothing is bound or opened here, so this must run before
// the thread uses them. Column aliases and bind names are the contract with the code that reads
// the results, so a rename has to be made on both sides. The two searches that follow share the
// process condition: with :id_processo = 0 each item is compared with itself and passes, with 7
// only items of process 7 pass, and an item without a process counts as 0. A null bind matches no
// item, so "no process" has to be sent as 0.
void DefinirModelosProducao(TThreadLeitura& t) {
    // The first branch finds the default order named in the company's parameters, the second the
    // orders whose programmed date equals :data, time part included. UNION drops identical rows,
    // so a default order also programmed for that day appears once. Product '0' stands for any
    // product. Under production control an order must be 'Iniciada'; its history must be 'S' in
    // the first branch but may be 'A' or 'S' in the second. Priority 1 comes before 2, and nulls
    // come last. The order id is text padded to nine digits, so sorting it as text follows the
    // numeric order.
    t.Q_OrdemProducaoDefault->setSql(QString::fromUtf8(kOrdemProducaoDefault));
    // Unlike the search above, this one takes no date or company bind, and the product must match
    // exactly, so '0' is no wildcard here. The shift function hides an order only when it returns
    // a value other than 1; null counts as visible. A line whose company has no parameters row
    // counts as having no production control. Ties in both priorities are settled by label date,
    // where a null date counts as today: an item dated yesterday comes before one without a date.
    // DATA_ETIQUETA keeps the stored value, null included, while DATA_ETIQUETA_ORDEM is the
    // filled-in date.
    t.Q_Prioridade_OP->setSql(QString::fromUtf8(kPrioridadeOP));
    // The rows of key 9 in CLAUSULA_IN must hold just the candidate orders when this opens, in the
    // NUMERO column; leftover rows would become candidates too. The item conditions sit in the
    // join and not in WHERE, so an order without a matching item still gives a row, with its item
    // columns null. Items are ranked within each order: with priorities 2, 1 and null, the item of
    // priority 1 gets rank 1 and is the only one kept when the line does not allow choosing. The
    // pallet unit is 'Cx' for 'C' and 'Kg' for anything else, null included.
    t.Q_OrdemProducao->setSql(QString::fromUtf8(kOrdemProducao));
    // The order item is an outer join: if it belongs to another product, the product's row can
    // still come back with the item columns null or at their defaults. The item's origin, or else
    // the product line's, must equal :origem, otherwise no row returns. The item's shelf life wins
    // over the product's, counted from the label date for 'E' or null and from the slaughter date
    // otherwise: 10 March plus 30 days gives 9 April. The quantity to produce includes the
    // tolerance, so 1000 with 5 percent gives 1050. A product without a material gives no row.
    t.Q_DetalhesProduto->setSql(QString::fromUtf8(kDetalhesProduto));
    // The item's order tare replaces the package weight only when it is neither null nor zero,
    // whereas an item packaging tare of 0 is kept, since NVL replaces only null. Without a
    // packaging tare, the value is the database function's result less the package weight: 0.8
    // from the function and a package of 0.5 give 0.3. TARA_TOTAL calls the same function with 0
    // in place of the order tare, so the item does not change it. TARA_EMBALAGEM_PRG adds the
    // item's two tares and is 0 when it has none. An unknown item still returns the product's row.
    t.Q_Tara->setSql(QString::fromUtf8(kTara));
    // The first two counts split the order's weighings on 'D' lines by material group, so together
    // they count each weighing once. The other two count carcasses on 'M' lines, one for items
    // with a sales order and one for items without. Lots of the group's other products are turned
    // back into heads by their own factor, where 0 or null counts as 1, then multiplied by this
    // item's factor. With E = 10, F = 2, S = 5, C = 1 and 6 pieces of factor 3, G is 6 / 3 x 2 = 4
    // and 10 pieces remain. The result can be negative, and a null factor makes it null.
    t.Q_ValidarEtiqueta->setSql(QString::fromUtf8(kValidarEtiqueta));
    // The label-number parameters and the company are inner joins, so a company missing from
    // either gives no row at all. The EU flag comes from a subquery that must find at most one row
    // per company; none, or a null, gives 0. HORA_INICIO_DIA and HORA_TRANSACAO are zero-padded
    // 24-hour texts, so they compare correctly as strings: "05:30" is less than "14:05".
    // HORA_TRANSACAO is the server's time when the query ran, so a result kept open does not
    // follow the clock and must be read again for the current time.
    t.Q_Parametros->setSql(QString::fromUtf8(kSqlParametros));
}

// Gives code outside this unit the same statement that Q_Parametros receives, so both read the
// same columns and a change to the text reaches both. The pointer refers to a string literal: the
// caller must not free it, and it stays valid as long as the library is loaded. The caller has to
// bind :codigo_empresa.
const char* SqlParametros() { return kSqlParametros; }

}  // namespace kv
