/*
 * Gives three queries held by the reading thread their fixed SQL: the insert that registers a box
 * lot and two selects that look up a label layout. Only text is set here; nothing is bound or
 * executed. RegistrarLoteEntrada later binds the insert's parameters by name and runs it without
 * setting its SQL, so this must have run first, and a placeholder renamed here must be renamed
 * there too.
 */
#include "acquisition/modelos_sql.h"
#include "acquisition/thread_leitura.h"

namespace kv {

namespace {

// One box lot of the automated line.
const char* const kSqlInsereLoteEntrada =
    "insert into kavro_pcp.lote_entrada\n"
    "  (id_lote_entrada, numero_caixa, data_producao, sequencial_produto, peso, tipo_movimento,\n"
    "   especie_movimento, data_validade, quantidade, tipo_embalagem, tara_total, estorno, segunda_via,\n"
    "   reprocessamento, reimpressao, producao, liberado, codigo_almoxarifado, tara_embalagem, tara_caixa,\n"
    "   data_etiqueta, usuario_criacao, id_idioma, data_impressa, sexo, origem, nome_terminal,\n"
    "   id_tabela_pcp, id_item_tabela_pcp, id_parametro_lote, id_linha_producao, codigo_sif,\n"
    "   utiliza_processo_producao, peso_recipiente, qtde_vara, tara_total_vara, id_ordem_venda,\n"
    "   data_abate, peso_padrao_real, id_processo)\n"
    "values\n"
    "  (:id_lote_entrada, :numero_caixa, :data_producao, :sequencial_produto, :peso, :tipo_movimento,\n"
    "   :especie_movimento, :data_validade, :quantidade, :tipo_embalagem, :tara_total, 0, 0,\n"
    "   :reprocessamento, :reimpressao, 1, 0, :codigo_almoxarifado, :tara_embalagem, :tara_caixa,\n"
    "   :data_etiqueta, user, :id_idioma, :data_impressa, :sexo, :origem, :nome_terminal,\n"
    "   :id_tabela_pcp, :id_item_tabela_pcp, :id_parametro_lote, :id_linha_producao, :codigo_sif,\n"
    "   0, 0, 0, 0, :id_ordem_venda,\n"
    "   :data_abate, decode(:peso_padrao_real, 0, null, :peso_padrao_real), decode(:id_processo, 0, null, "
    ":id_processo))";

// The label layout of the order item (or its reprocess layout).
const char* const kSqlLayoutOrdem =
    "select decode(:layout_reprocesso, 'S', i.id_layout_exp_reprocesso, i.id_layout_exp) id_layout_exp,\n"
    "       i.id_idioma, i.id_layout_exp_reprocesso,\n"
    "       decode(:layout_reprocesso, 'S', le.ativo, l.ativo) ativo\n"
    "  from kavro_pcp.item_tabela_pcp i\n"
    "  join kavro_ven.produto p on p.sequencial_produto = i.sequencial_produto\n"
    "  left join kavro_ven.layout_exp l on l.id_layout_exp = i.id_layout_exp\n"
    "  left join kavro_ven.layout_exp le on le.id_layout_exp = i.id_layout_exp_reprocesso\n"
    " where p.codigo_produto = :codigo_produto\n"
    "   and i.id_tabela_pcp = :id_tabela_pcp";

// The label layout of the product's material.
const char* const kSqlLayoutMaterial =
    "SELECT M.ID_LAYOUT_EXP, L.ID_IDIOMA, L.ATIVO\n"
    "  FROM KAVRO_VEN.PRODUTO P\n"
    "  JOIN KAVRO_MAT.MATERIAL M ON M.CODIGO_MATERIAL = P.CODIGO_MATERIAL\n"
    "  JOIN KAVRO_VEN.LAYOUT_EXP L ON L.ID_LAYOUT_EXP = M.ID_LAYOUT_EXP\n"
    " WHERE P.CODIGO_PRODUTO = :CODIGO_PRODUTO";

}  // namespace

// The box lot and the layouts of its label.
void DefinirModelosEtiqueta(TThreadLeitura& t) {
    // Both decode calls turn a bound 0 into null, so RegistrarLoteEntrada can bind
    // peso_padrao_real and id_processo as plain numbers and still store "none".
    t.Q_InsereLoteEntrada->setSql(QString::fromUtf8(kSqlInsereLoteEntrada));
    // Only 'S' selects the reprocess layout: with layouts 10 and 20 on the item, 'S' returns 20
    // and its ativo, anything else 10. The left joins keep the item's row when it has no layout;
    // ativo is then null.
    t.Q_Layout_Ordem->setSql(QString::fromUtf8(kSqlLayoutOrdem));
    // Inner joins here: a product whose material has no layout yields no row. The language comes
    // from the layout itself, not from an order item as in Q_Layout_Ordem.
    t.Q_Layout->setSql(QString::fromUtf8(kSqlLayoutMaterial));
}

}  // namespace kv
