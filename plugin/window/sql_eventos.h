#pragma once
// The production window's event grid statement (also timed by the database benchmark, which must send
// the very same text).

namespace kv {

// The day's events of a line (0: every line): events with a pre-label, with their product and box lot,
// and events without one.
inline constexpr const char* kMainTable =
    "select pa.id_producao_automatica, to_char(pa.id_pre_etiqueta) id_pre_etiqueta, pa.id_linha_producao,\n"
    "       pa.data_criacao, pa.mensagem_erro mensagem, le.data_etiqueta,\n"
    "       nvl(le.id_tabela_pcp, pa.id_tabela_pcp) op, le.numero_caixa,\n"
    "       decode(pr.tara_producao, 0, le.tara_total, pr.tara_producao) tara,\n"
    "       le.peso + decode(pr.tara_producao, 0, le.tara_total, pr.tara_producao) peso,\n"
    "       nvl(le.peso, pe.peso_liquido) peso_liquido,\n"
    "       pr.codigo_produto, pr.descricao descproduto, le.quantidade qtd_pecas\n"
    "  from kavro_pcp.producao_automatica pa\n"
    "  join kavro_pcp.pre_etiqueta pe on pe.id_pre_etiqueta = pa.id_pre_etiqueta\n"
    "  join kavro_ven.produto pr on pr.sequencial_produto = pe.sequencial_produto\n"
    "  left join kavro_pcp.lote_entrada le on le.id_lote_entrada = pa.id_lote_entrada\n"
    " where trunc(pa.data_criacao) = :data_criacao\n"
    "   and nvl(pa.id_linha_producao, 0) = decode(:id_linha_producao, 0, nvl(pa.id_linha_producao, 0), :id_linha_producao)\n"
    "   and pa.origem_automatica = 1\n"
    "union\n"
    "select pa.id_producao_automatica, null id_pre_etiqueta, pa.id_linha_producao,\n"
    "       pa.data_criacao, pa.mensagem_erro mensagem, null data_etiqueta,\n"
    "       null op, null numero_caixa, null tara, null peso, null peso_liquido,\n"
    "       null codigo_produto, null descproduto, null qtd_pecas\n"
    "  from kavro_pcp.producao_automatica pa\n"
    " where pa.id_pre_etiqueta is null\n"
    "   and trunc(pa.data_criacao) = :data_criacao\n"
    "   and nvl(pa.id_linha_producao, 0) = decode(:id_linha_producao, 0, nvl(pa.id_linha_producao, 0), :id_linha_producao)\n"
    " order by id_producao_automatica desc";

}  // namespace kv
