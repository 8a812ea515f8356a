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

}  // namespace

// The layouts of the box label come with the label request.
void DefinirModelosEtiqueta(TThreadLeitura& t) {
    t.Q_InsereLoteEntrada->setSql(QString::fromUtf8(kSqlInsereLoteEntrada));
}

}  // namespace kv
