/*
 * Supplies the SQL with which weighed boxes are booked on separation lots and loads it into the
 * run's query objects. TThreadLeitura::DefinirLoteSeparacao then binds and runs these statements
 * in a fixed order: the destination's rules, the current lot, its sample count, the boxes already
 * booked and, for lots kept per order, the competing orders. After that it inserts a lot if needed
 * and stamps the box's pre-label. The stamp feeds the next box, because the sample count, the lot
 * figures and the remaining weights are all computed from stamped pre-labels.
 */
#include "acquisition/modelos_sql.h"
#include "acquisition/thread_leitura.h"

namespace kv {

namespace {

// Separation-lot rules of the destination of an order item: the item of the product in the order, its
// sales order (the order's, else the item's) and the slaughter destination of that sales order.
const char* const kSqlDestinoOP =
    "select da.ID_DESTINO_ABATE, da.UTILIZA_SEPARACAO_LOTE, da.CONTROLE_LOTE_POR_OP, da.QTDE_MAXIMA_KG_LOTE,\n"
    "       da.TEMPO_PARADA_LOTE, da.UTILIZA_COLETA_LOTE, da.COLETA_PRIMEIRA_CAIXA_LOTE,\n"
    "       da.COLETA_ULTIMA_CAIXA_LOTE, da.COLETA_ALEATORIA_CAIXA_LOTE, da.QTDE_CAIXA_COLETA_LOTE,\n"
    "       da.sigla, da.formatacao_lote, da.id_familia,\n"
    "       decode(i.tipo_unidade_medida, 'P', nvl(i.quantidade_produzir, 0),\n"
    "              nvl(i.quantidade_produzir, 0) * nvl(p.peso_liquido, 0)) QUANTIDADE_PRODUZIR\n"
    "  from kavro_pcp.item_tabela_pcp i\n"
    "  join kavro_pcp.tabela_pcp t on t.id_tabela_pcp = i.id_tabela_pcp\n"
    "  join kavro_ven.ordem_venda ov on ov.id_ordem_venda = nvl(t.id_ordem_venda, i.id_ordem_venda)\n"
    "  join kavro_pec.destino_abate da on da.id_destino_abate = ov.id_destino_abate\n"
    "  join kavro_ven.produto p on p.sequencial_produto = i.sequencial_produto\n"
    " where i.id_tabela_pcp = :id_tabela_pcp\n"
    "   and i.sequencial_produto = :sequencial_produto\n"
    " order by i.prioridade_producao, i.id_item_tabela_pcp";

// The product's latest lot of the day when :id_lote_separacao is 0; the lot of that id otherwise.
const char* const kSqlLoteSeparacao =
    "select l.*\n"
    "  from kavro_pcp.lote_separacao l\n"
    " where :id_lote_separacao = 0\n"
    "   and l.id_lote_separacao = (select max(x.id_lote_separacao)\n"
    "                                from kavro_pcp.lote_separacao x\n"
    "                               where x.data_lote = :data_producao\n"
    "                                 and x.sequencial_produto = :sequencial_produto)\n"
    "union all\n"
    "select l.*\n"
    "  from kavro_pcp.lote_separacao l\n"
    " where l.id_lote_separacao = :id_lote_separacao";

// Being a bare count, this gives one row even when nothing matches. At the day's first box the
// caller binds lot 0 and so gets 0 samples. It counts every box marked 'S', whereas
// TOTAL_AMOSTRA_AUTOMATICA below sums only the automatic marks.
const char* const kSqlPreEtiquetaQtdAmostra =
    "select count(*) qtd_amostras\n"
    "  from kavro_pcp.pre_etiqueta pe\n"
    " where pe.amostra = 'S'\n"
    "   and pe.id_lote_separacao = :id_lote_separacao";

// Boxes already booked on the separation lots of a production day, with the figures of their lot; the
// first row is the latest box of the latest lot. The lot's day and product select the boxes, so that a
// box weighed after midnight still finds the lot of its production day.
const char* const kSqlPreEtiqueta =
    "SELECT T.*, S.DATA_LOTE,\n"
    "       SUM(T.PESO_LIQUIDO) OVER (PARTITION BY T.ID_LOTE_SEPARACAO) TOTAL_PESO_LIQUIDO,\n"
    "       MAX(T.SEQUENCIA_ETIQUETA) OVER (PARTITION BY T.ID_LOTE_SEPARACAO) ULTIMA_SEQUENCIA,\n"
    "       SUM(T.AMOSTRA_AUTOMATICA) OVER (PARTITION BY T.ID_LOTE_SEPARACAO) TOTAL_AMOSTRA_AUTOMATICA,\n"
    "       ROUND(SUM(T.PESO_LIQUIDO) OVER (PARTITION BY T.ID_LOTE_SEPARACAO) /\n"
    "             COUNT(*) OVER (PARTITION BY T.ID_LOTE_SEPARACAO), 2) MEDIA_PESO_LIQUIDO,\n"
    "       DECODE(T.AMOSTRA, 'S', 'Pesagem Selecionada para Amostra', NULL) DESCRICAO_AMOSTRA,\n"
    "       KAVRO_PCP.PKG_LOTE_SEPARACAO.ETIQUETA_LOTE(S.DATA_LOTE, P.CODIGO_PRODUTO, S.SEQUENCIA_LOTE,\n"
    "                                                  DA.FORMATACAO_LOTE) ETIQUETA_LOTE,\n"
    "       DA.QTDE_MAXIMA_KG_LOTE, DA.QTDE_CAIXA_COLETA_LOTE, P.CODIGO_PRODUTO, P.DESCRICAO DESCRICAO_PRODUTO,\n"
    "       TO_CHAR(T.DATA_CRIACAO, 'HH24:MI') HORA_CRIACAO,\n"
    "       LPAD(P.CODIGO_PRODUTO, 9, '0') || LPAD(T.ID_PRE_ETIQUETA, 10, '0') ETIQUETA\n"
    "  FROM KAVRO_PCP.PRE_ETIQUETA T\n"
    "  JOIN KAVRO_PCP.LOTE_SEPARACAO S ON T.ID_LOTE_SEPARACAO = S.ID_LOTE_SEPARACAO\n"
    "  JOIN KAVRO_VEN.PRODUTO P ON P.SEQUENCIAL_PRODUTO = S.SEQUENCIAL_PRODUTO\n"
    "  LEFT JOIN KAVRO_PCP.TABELA_PCP TP ON TP.ID_TABELA_PCP = T.ID_TABELA_PCP\n"
    "  LEFT JOIN KAVRO_PCP.ITEM_TABELA_PCP I ON I.ID_ITEM_TABELA_PCP =\n"
    "       (SELECT MIN(X.ID_ITEM_TABELA_PCP) FROM KAVRO_PCP.ITEM_TABELA_PCP X\n"
    "         WHERE X.ID_TABELA_PCP = T.ID_TABELA_PCP AND X.SEQUENCIAL_PRODUTO = S.SEQUENCIAL_PRODUTO)\n"
    "  LEFT JOIN KAVRO_VEN.ORDEM_VENDA OV ON OV.ID_ORDEM_VENDA = NVL(TP.ID_ORDEM_VENDA, I.ID_ORDEM_VENDA)\n"
    "  LEFT JOIN KAVRO_PEC.DESTINO_ABATE DA ON DA.ID_DESTINO_ABATE = OV.ID_DESTINO_ABATE\n"
    " WHERE S.DATA_LOTE = :DATA_PRODUCAO\n"
    "   AND (:SEQUENCIAL_PRODUTO = 0 OR S.SEQUENCIAL_PRODUTO = :SEQUENCIAL_PRODUTO)\n"
    "   AND (:ID_PRE_ETIQUETA = 0 OR T.ID_PRE_ETIQUETA = :ID_PRE_ETIQUETA)\n"
    "   AND (:ID_TABELA_PCP = 0 OR T.ID_TABELA_PCP = :ID_TABELA_PCP)\n"
    " ORDER BY S.SEQUENCIA_LOTE DESC, T.SEQUENCIA_ETIQUETA DESC";

// Orders of a line and day with an item of the product for the destination whose lot is not finished
// yet, with what their boxes already weigh and what remains of the destination's lot weight.
const char* const kSqlBuscaOPAtiva =
    "SELECT DISTINCT T.ID_TABELA_PCP, T.DESCRICAO, T.PRIORIDADE, T.DATA_PROGRAMACAO, H.DATA_INICIO,\n"
    "       KAVRO_PCP.PKG_HISTORICO_HORAS_TABELA_PCP.SITUACAO_TABELA_PCP(T.ID_TABELA_PCP) SITUACAO_OP,\n"
    "       DA.QTDE_MAXIMA_KG_LOTE,\n"
    "       NVL((SELECT SUM(PE.PESO_LIQUIDO)\n"
    "              FROM KAVRO_PCP.PRE_ETIQUETA PE\n"
    "              JOIN KAVRO_PCP.LOTE_SEPARACAO LS ON LS.ID_LOTE_SEPARACAO = PE.ID_LOTE_SEPARACAO\n"
    "             WHERE PE.ID_TABELA_PCP = T.ID_TABELA_PCP\n"
    "               AND LS.SEQUENCIAL_PRODUTO = :SEQUENCIAL_PRODUTO), 0) PESO_LIQUIDO,\n"
    "       NVL(DA.QTDE_MAXIMA_KG_LOTE, 0) -\n"
    "       NVL((SELECT SUM(PE.PESO_LIQUIDO)\n"
    "              FROM KAVRO_PCP.PRE_ETIQUETA PE\n"
    "              JOIN KAVRO_PCP.LOTE_SEPARACAO LS ON LS.ID_LOTE_SEPARACAO = PE.ID_LOTE_SEPARACAO\n"
    "             WHERE PE.ID_TABELA_PCP = T.ID_TABELA_PCP\n"
    "               AND LS.SEQUENCIAL_PRODUTO = :SEQUENCIAL_PRODUTO), 0) RESTANTE\n"
    "  FROM KAVRO_PCP.TABELA_PCP T\n"
    "  JOIN KAVRO_PCP.ITEM_TABELA_PCP I ON I.ID_TABELA_PCP = T.ID_TABELA_PCP\n"
    "                                  AND I.SEQUENCIAL_PRODUTO = :SEQUENCIAL_PRODUTO\n"
    "  JOIN KAVRO_VEN.ORDEM_VENDA OV ON OV.ID_ORDEM_VENDA = NVL(T.ID_ORDEM_VENDA, I.ID_ORDEM_VENDA)\n"
    "  JOIN KAVRO_PEC.DESTINO_ABATE DA ON DA.ID_DESTINO_ABATE = OV.ID_DESTINO_ABATE\n"
    "  LEFT JOIN KAVRO_PCP.HISTORICO_HORAS_TABELA_PCP H ON H.ID_TABELA_PCP = T.ID_TABELA_PCP\n"
    "                                                 AND H.DATA_FIM IS NULL\n"
    " WHERE T.ID_LINHA_PRODUCAO = :ID_LINHA_PRODUCAO\n"
    "   AND T.DATA_PROGRAMACAO = :DATA_PRODUCAO\n"
    "   AND DA.ID_DESTINO_ABATE = :ID_DESTINO_ABATE\n"
    "   AND NOT EXISTS (SELECT 1\n"
    "                     FROM KAVRO_PCP.PRE_ETIQUETA X\n"
    "                     JOIN KAVRO_PCP.LOTE_SEPARACAO XS ON XS.ID_LOTE_SEPARACAO = X.ID_LOTE_SEPARACAO\n"
    "                    WHERE X.ID_TABELA_PCP = T.ID_TABELA_PCP\n"
    "                      AND XS.SEQUENCIAL_PRODUTO = :SEQUENCIAL_PRODUTO\n"
    "                      AND X.ULTIMA_ETIQUETA_LOTE = 1)\n"
    " ORDER BY T.PRIORIDADE, T.ID_TABELA_PCP";

// Creates a lot already holding its first box, so peso_produzido starts at that box's weight. The
// weight limit and the sample total are copied in at this moment: collecting 1 first, 1 last and 3
// other boxes gives total_amostras 5. Later decisions read the lot's own copies, so changing the
// destination's rules does not alter these two figures for an existing lot.
const char* const kSqlInsereLoteSeparacao =
    "insert into kavro_pcp.lote_separacao\n"
    "  (id_lote_separacao, codigo_empresa, data_lote, sequencial_produto, sequencia_lote,\n"
    "   peso_limite_lote, peso_produzido, total_amostras, situacao)\n"
    "values\n"
    "  (:id_lote_separacao, :codigo_empresa, :data_lote, :sequencial_produto, :sequencia_lote,\n"
    "   :peso_limite_lote, :peso_produzido, :total_amostras, :situacao)";

// Overwrites all twelve columns each time, so every parameter must be bound on each run. That is
// why the caller first reads back the sample columns of an earlier pass: binding null would erase
// them. Setting ultima_etiqueta_lote to 1 also takes the order out of kSqlBuscaOPAtiva for this
// product. An id that matches no pre-label updates nothing and raises no error.
const char* const kSqlAlteraPreEtiqueta =
    "update kavro_pcp.pre_etiqueta\n"
    "   set peso_liquido           = :peso_liquido,\n"
    "       tara                   = :tara,\n"
    "       pecas                  = :pecas,\n"
    "       id_lote_separacao      = :id_lote_separacao,\n"
    "       data_criacao           = :data_criacao,\n"
    "       sequencia_etiqueta     = :sequencia_etiqueta,\n"
    "       amostra                = :amostra,\n"
    "       amostra_automatica     = :amostra_automatica,\n"
    "       user_separacao_amostra = :user_separacao_amostra,\n"
    "       data_separacao_amostra = :data_separacao_amostra,\n"
    "       ultima_etiqueta_lote   = :ultima_etiqueta_lote,\n"
    "       id_tabela_pcp          = :id_tabela_pcp\n"
    " where id_pre_etiqueta = :id_pre_etiqueta";

}  // namespace

// The query objects must exist before this call, and it must come before the first
// DefinirLoteSeparacao, which binds parameters without setting these texts. The caller binds some
// names in upper case that are lower case here, so renaming a parameter means changing both
// places, while its case does not matter.
void DefinirModelosLoteSeparacao(TThreadLeitura& t) {
    // Only the first row is used, so the ordering decides when a product appears twice in an
    // order: the lowest prioridade_producao wins. QUANTIDADE_PRODUZIR comes out as a weight: unit
    // 'P' is taken as it is, and any other is multiplied by the product's net weight, so 200 units
    // of 15 give 3000.
    t.Q_DestinoOP->setSql(QString::fromUtf8(kSqlDestinoOP));
    // Reopened with the new id right after a lot is inserted, so that the sample choice sees the
    // new lot's weight and limit. With an id given, day and product play no part.
    t.Q_LoteSeparacao->setSql(QString::fromUtf8(kSqlLoteSeparacao));
    t.Q_PreEtiquetaQtdAmostra->setSql(QString::fromUtf8(kSqlPreEtiquetaQtdAmostra));
    // Opened twice per box: by order for the lot's figures, then by pre-label for its earlier
    // sample marks. The window sums cover only rows that pass the filters: boxes of 10 and 12 give
    // a total of 22 and a mean of 11, but filtered to one pre-label they describe that box alone.
    // The figures must therefore be read before the second opening. A pre-label not yet on a lot
    // returns no row.
    t.Q_PreEtiqueta->setSql(QString::fromUtf8(kSqlPreEtiqueta));
    // RESTANTE does not yet include the box being weighed, so the caller subtracts its weight:
    // with a limit of 1000 and 940 booked, 60 remain, and a box of 62 is refused with ERROR_0021.
    t.Q_BuscaOPAtiva->setSql(QString::fromUtf8(kSqlBuscaOPAtiva));
    t.Q_InsereLoteSeparacao->setSql(QString::fromUtf8(kSqlInsereLoteSeparacao));
    t.Q_AlteraPreEtiqueta->setSql(QString::fromUtf8(kSqlAlteraPreEtiqueta));
}

}  // namespace kv
