// The schema: created idempotently, and the statements of the line run on it as written.
#include "plantdbfixture.h"

#include <runtime/datetime.h>

#include <QDate>
#include <QTemporaryDir>

using namespace plantdbtest;
using rt::Variant;

namespace {

// Lists type and name of each entry in SQLite's own catalogue. The order by makes two lists
// comparable whatever order the objects were created in. The definition text is not part of the
// list, so equal lists mean the same set of objects by type and name.
QStringList schemaObjects(db::SqliteEngine& e) {
    QStringList out;
    const auto rs = e.queryNative(QStringLiteral("SELECT type || ' ' || name FROM sqlite_schema ORDER BY type, name"));
    for (const auto& r : rs.rows) out << r[0].toString();
    return out;
}

}  // namespace

// Takes the list of objects after a first load, then compares it twice: after a second
// createSchema on the open database and after the file is opened again. The list is declared
// outside the inner block because it has to outlive the first connection.
TEST(PlantDbSchema, CreatedOnceAndAgainWithoutChangeAndKeepsData) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("planta.db"));
    QStringList before;
    {
        auto conn = plantdb::open(file, QStringLiteral("KAVRO"));
        // The engine comes back as a reference to a base type, and static_cast makes no check at
        // run time, so this relies on plantdb::open giving a connection whose engine is a
        // SqliteEngine. The reference belongs to conn and must not be used after conn is gone,
        // which is why both live in the same block.
        auto& e = static_cast<db::SqliteEngine&>(conn->engine());
        EXPECT_EQ(plantdb::schemaVersion(e), plantdb::kSchemaVersion);
        plantdb::loadDemoData(e, QStringLiteral("EST01"));
        // Taken after the demo load, so anything the load itself might add to the catalogue is
        // already in the list, and a difference further down can come only from createSchema or
        // from opening again.
        before = schemaObjects(e);
        plantdb::createSchema(e);  // a second run changes nothing
        EXPECT_EQ(schemaObjects(e), before);
    }
    auto conn = plantdb::open(file, QStringLiteral("KAVRO"));
    auto& e = static_cast<db::SqliteEngine&>(conn->engine());
    EXPECT_EQ(schemaObjects(e), before);
    // The rows were written through the first connection, so finding all 200 shows that neither
    // the repeated createSchema nor the second open emptied or doubled the table.
    EXPECT_EQ(conn->execute(QStringLiteral("SELECT count(*) FROM kavro_pcp.pre_etiqueta"), {}).rows[0][0].toInt(), 200);
    // Sequences keep counting across opens.
    const qint64 a = e.nextVal(QStringLiteral("kavro_pcp.sq_lote_entrada"));
    // The starting value is left open: what is checked is that two calls in a row on the reopened
    // file differ by exactly one.
    EXPECT_EQ(e.nextVal(QStringLiteral("kavro_pcp.sq_lote_entrada")), a + 1);
}

// The version lives as a row in kv_setting. The test creates a plant database, raises that row to
// 99 and closes the connection by leaving the block, so the second open meets a file that claims a
// schema later than kSchemaVersion.
TEST(PlantDbSchema, NewerSchemaIsRefused) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("planta.db"));
    {
        auto conn = plantdb::open(file, QStringLiteral("KAVRO"));
        static_cast<db::SqliteEngine&>(conn->engine())
            .executeNative(QStringLiteral("UPDATE kv_setting SET value = 99 WHERE key = 'plantdb_schema_version'"));
    }
    try {
        // The returned connection is dropped on purpose of the check: the call has to throw. If it
        // returns, FAIL ends the test at once. Only DatabaseError is caught, so an exception of
        // another kind would escape the handler and be reported by the test framework.
        plantdb::open(file, QStringLiteral("KAVRO"));
        FAIL() << "a newer schema must not be opened";
    } catch (const db::DatabaseError& e) {
        // The text must carry the version found in the file, here the 99 written above, and not
        // merely say that opening failed.
        EXPECT_TRUE(e.message().contains(QStringLiteral("versão 99"))) << e.message().toStdString();
    }
}

// Opening only an existing plant database: a database of the server without the plant's schema is
// refused as it is (nothing created in it), a plant database opens.
TEST(PlantDbSchema, ExistingOnlyOpensOnlyAPlantDatabase) {
    // Runs one file through three states: made by the bare engine, refused by ExistingOnly, then
    // given the plant's schema and accepted by ExistingOnly. The object lists before and after the
    // refusal show whether the attempt left anything behind.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("servidor.db"));
    { db::SqliteEngine e(file, QStringLiteral("KAVRO")); }
    // Opens an engine of its own for each look and closes it on return, so no handle stays open
    // while plantdb::open works on the file. ExistingOnly keeps the look itself from making a
    // missing file. The list is returned by value and outlives the engine.
    const auto objects = [&] {
        db::SqliteEngine e(file, QStringLiteral("KAVRO"), db::SqliteEngine::OpenMode::ExistingOnly);
        return schemaObjects(e);
    };
    const QStringList before = objects();
    try {
        plantdb::open(file, QStringLiteral("KAVRO"), plantdb::OpenMode::ExistingOnly);
        FAIL() << "a database without the plant's schema must not be opened";
    } catch (const db::DatabaseError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("não tem o esquema da planta"))) << e.message().toStdString();
        // The message is part of the contract: it has to state the condition and also name the
        // command that creates a plant database.
        EXPECT_TRUE(e.message().contains(QStringLiteral("plantdb create"))) << e.message().toStdString();
    }
    // Compares against the list taken before the attempt, which holds whatever the bare engine had
    // put there. An equal list means the refusal came before any object was created.
    EXPECT_EQ(objects(), before);

    // The same file, refused a moment ago, now receives the plant's schema. The connection is
    // closed explicitly in the same statement, so the ExistingOnly open that follows starts from a
    // closed file and has to recognise the schema from what was stored.
    plantdb::open(file, QStringLiteral("KAVRO"), plantdb::OpenMode::CreateIfMissing)->close();
    auto conn = plantdb::open(file, QStringLiteral("KAVRO"), plantdb::OpenMode::ExistingOnly);
    EXPECT_EQ(plantdb::schemaVersion(static_cast<db::SqliteEngine&>(conn->engine())), plantdb::kSchemaVersion);
}

// The statements of the line, in the order a box meets them, on the demo plant.
class LineStatements : public PlantDb {
protected:
    // Runs a statement; for a query checks the row count, for DML the rows affected (-1: any).
    db::ResultSet step(const char* sql, Params params = {}, int expected = -1) {
        // Declared outside the try so that a failing statement still gives the caller something to
        // hold: an empty result. A later col on it then reports a missing column as well, so the
        // first failure in the log is the one to read.
        db::ResultSet rs;
        try {
            rs = exec(sql, params);
        } catch (const rt::Error& e) {
            // ADD_FAILURE marks the test as failed but lets it go on, so one run shows each
            // statement that breaks. Later steps may fail only because a row they need was not
            // written.
            ADD_FAILURE() << e.message().toStdString() << "\n  in: " << sql;
            return rs;
        }
        // A negative count means no check. It is the default, used where the number of rows is
        // unknown or, as with blocks, says nothing useful. Zero is a real expectation: the
        // statement must run and find or change nothing.
        if (expected >= 0) {
            if (rs.isSelect)
                EXPECT_EQ(rs.rows.size(), expected) << sql;
            else
                EXPECT_EQ(rs.rowsAffected, expected) << sql;
        }
        return rs;
    }
    // Finds a column by name without regard to case, because the statements mix upper and lower
    // case and the tests ask in either. The first match wins, which matters where T.* is followed
    // by further columns. A row past the end gives a null Variant without a failure, so the row
    // count has to be checked by step; an unknown column is reported.
    static Variant col(const db::ResultSet& rs, const char* name, int row = 0) {
        for (int c = 0; c < rs.columns.size(); ++c)
            if (rs.columns[c].name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return row < rs.rows.size() ? rs.rows[row][c] : Variant();
        ADD_FAILURE() << "no column " << name;
        return {};
    }
};

// Covers what is read before a box arrives: the choice of line, the company's parameters, the
// devices of the workstation, the processes of a line, and the session data. The only rows written
// are the session ones, and they are deleted again in the same test.
TEST_F(LineStatements, WindowSessionAndWorkstation) {
    // Lines the operator may run: "TODAS" from DUAL plus the active automated lines of the user.
    const auto lines = step(
        "select 0 id_linha_producao, 1 codigo_empresa, 'TODAS' descricao, null codigo_almoxarifado_producao,\n"
        "       null FORNECEDOR_ESTEIRA_AUTOMAT, 1 UTILIZA_ESTEIRA_AUTOMATIZADA, null ID_LAYOUT_PRE_ETQ_PRODUTO,\n"
        "       null LAYOUT_PRE_ETQ_QUANTIDADE, null TIPO_PROCESSO, null CODIGO_FABRICA, null "
        "DESATIVAR_CONTROLE_PC_PRODUZ,\n"
        "       null PERMITE_SELECIONAR_OP, null LOTE_ABATE_ETIQUETA_OP_DESTINO, null INFORMAR_QTDE_PECAS,\n"
        "       null POSSUI_ETAPAS_PRODUCAO, null LOCALIZA_OP_SAID_PROD_CODBARRA, null IDENTIFICA_PRODUTO_PRODUZIR,\n"
        "       null PERMITE_ALT_DT_IMPRES_SD_PRD, null ID_LAYOUT_ETQ_ENTRADA_DESOSSA, null ID_LAYOUT_PRE_ETQ_ERRO,\n"
        "       1 IMPRIME_ETIQUETA_ERRO, 7000 timeout_pesagem\n"
        "  from dual\n"
        "union\n"
        "select l.id_linha_producao, l.codigo_empresa, l.descricao, l.codigo_almoxarifado_producao,\n"
        "       l.FORNECEDOR_ESTEIRA_AUTOMAT, l.UTILIZA_ESTEIRA_AUTOMATIZADA, l.ID_LAYOUT_PRE_ETQ_PRODUTO,\n"
        "       l.ID_LAYOUT_PRE_ETQ_QUANTIDADE LAYOUT_PRE_ETQ_QUANTIDADE, l.TIPO_PROCESSO, l.CODIGO_FABRICA,\n"
        "       l.DESATIVAR_CONTROLE_PC_PRODUZ, l.PERMITE_SELECIONAR_OP, l.LOTE_ABATE_ETIQUETA_OP_DESTINO,\n"
        "       l.INFORMAR_QTDE_PECAS, l.POSSUI_ETAPAS_PRODUCAO, l.LOCALIZA_OP_SAID_PROD_CODBARRA,\n"
        "       l.IDENTIFICA_PRODUTO_PRODUZIR, l.PERMITE_ALT_DT_IMPRES_SD_PRD, l.ID_LAYOUT_ETQ_ENTRADA_DESOSSA,\n"
        "       l.ID_LAYOUT_PRE_ETQ_ERRO, l.IMPRIME_ETIQUETA_ERRO, l.timeout_pesagem\n"
        "  from kavro_pcp.linha_producao l\n"
        "  join kavro_fis.empresa e on e.codigo_empresa = l.codigo_empresa\n"
        "  join kavro_pcp.usuario_linha_producao u on u.Id_Linha_Producao = l.Id_Linha_Producao\n"
        " where e.codigo_empresa in (SELECT x.codigo_empresa FROM kavro.empresas_permitidas x)\n"
        "   and l.ativa = 1 and l.UTILIZA_ESTEIRA_AUTOMATIZADA = 1 and u.usuario = TRIM(USER)\n"
        " order by 3",
        {}, 3);
    // Three rows are two lines plus the one from DUAL. The union sorts by its third output column,
    // the description, which puts TODAS last at index 2 and the lines at 0 and 1.
    EXPECT_EQ(col(lines, "descricao", 2).toString(), QStringLiteral("TODAS"));
    // Output names of a union come from its first branch, so the alias given beside null in the
    // DUAL row is what finds the value here.
    EXPECT_EQ(col(lines, "FORNECEDOR_ESTEIRA_AUTOMAT", 1).toString(), QStringLiteral("Tarvo"));

    // Three tables are joined by commas with no condition between them; each is tied to the
    // company by the same named parameter, bound once and used three times. One row comes out only
    // if each table holds exactly one row for company 1, since two in one of them would double the
    // result. The id is bound as the floating value 1.0 and must still match the stored company
    // code.
    const auto par = step(
        "select nvl(t.PRODUCAO,'') PRODUCAO, nvl(t.REPROCESSAMENTO,'') REPROCESSAMENTO, nvl(t.RECLASSIFICACAO,'') "
        "RECLASSIFICACAO,\n"
        "       t.miudos, t.desossa, to_char(t.hora_inicio_dia,'HH24:MI') hora_inicio_dia, to_char(SYSDATE,'HH24:MI') "
        "hora_transacao,\n"
        "       t.atualiza_tara_embalagem, t.informar_layout_reprocesso, t.impressao_automatica_producao,\n"
        "       t.impressao_automatica_miudos, t.impressao_automatica_tendal, t.sql_carne_com_osso,\n"
        "       t.utiliza_estocagem_producao, t.utiliza_estocagem_miudos, t.tipo_mov_industrializado, "
        "t.tara_carretilha,\n"
        "       t.tara_gancheira, t.desmontar_pallet_ler_etq_exp,\n"
        "       (select nvl(po.habilitado_ue,0) from kavro_pec.parametros po where po.codigo_empresa = "
        "t.codigo_empresa) habilitado_ue,\n"
        "       t.imprime_lote_abate_testeira, t.utiliza_controle_paradas, t.id_motivo_estorno, p.imprime_empresa, "
        "e.sif\n"
        "  from kavro_pcp.parametros t, kavro_pcp.parametro_numero_etiqueta p, kavro_fis.empresa e\n"
        " where t.codigo_empresa = :codigo_empresa and p.codigo_empresa = :codigo_empresa and e.codigo_empresa = "
        ":codigo_empresa",
        {{"codigo_empresa", 1.0}}, 1);
    // Formatted by to_char with HH24:MI, so the hour keeps its leading zero and the result is
    // compared as text.
    EXPECT_EQ(col(par, "hora_inicio_dia").toString(), QStringLiteral("05:00"));
    // 101 is also the movement type with which the box lot is inserted in BoxFromReadingToLabel,
    // and the one looked up there in TIPO_MOVIMENTACAO.
    EXPECT_EQ(col(par, "PRODUCAO").toInt(), 101);

    // Peripheral configuration of the workstation, its scale list and the PLC tags.
    step(
        "select /*ROTINASBALANCA*/ P.ID_PARAMETRO_BALANCA, NVL(PBI.PORTA, P.PORTA) PORTA,\n"
        "       NVL(B.NOME_MODELO_BALANCA, P.BALANCA) NOME_MODELO_BALANCA, NVL(B.ROTINA, 'G') ROTINA,\n"
        "       NVL(PBI.TAMANHO_BUFFER,0) TAMANHO_BUFFER, NVL(PBI.FORMA_ENVIO_PESO,B.FORMA_ENVIO_PESO) "
        "FORMA_ENVIO_PESO,\n"
        "       P.PORTA_LEITOR, P.STRING_FIM_LEITOR, P.PORTA_IMPRESSORA_1, PBI.COMUNICACAO, PBI.IP, PBI.IP_PORTA,\n"
        "       PBI.detectar_porta_serial, PBI.id_parametro_balanca_item, P.RESOLUCAO_IMPRESSORA_ZEBRA\n"
        "  FROM KAVRO_PCP.PARAMETRO_BALANCA P\n"
        "  LEFT JOIN KAVRO_PCP.PARAMETRO_BALANCA_ITEM PBI ON P.ID_PARAMETRO_BALANCA = PBI.ID_PARAMETRO_BALANCA\n"
        "  LEFT JOIN KAVRO_PCP.BALANCA B ON PBI.ID_BALANCA = B.ID_BALANCA\n"
        " WHERE P.ESTACAO = :NOME_ESTACAO AND P.CODIGO_EMPRESA = :CODIGO_EMPRESA\n"
        "   AND NVL(PBI.PADRAO,1) = 1 AND :ITEM_BALANCA = :ITEM_BALANCA",
        {{"NOME_ESTACAO", "ESTACAO-TESTE"}, {"CODIGO_EMPRESA", 1.0}, {"ITEM_BALANCA", 0.0}}, 1);
    // DENSE_RANK starts at 1, so subtracting 1 makes the index of the scales start at zero.
    // Entries with the same port, IP port and IP share an index and leave no gap after them. With
    // the single scale of the demo workstation the index is 0.
    step(
        "SELECT B.DESCRICAO DESCRICAO_BALANCA, B.ID_BALANCA, PB.ID_PARAMETRO_BALANCA_ITEM, PB.PORTA, "
        "P.ID_PARAMETRO_BALANCA,\n"
        "       DENSE_RANK() OVER (ORDER BY PB.PORTA, PB.IP_PORTA, PB.IP) - 1 INDICE, PB.PADRAO, P.CODIGO_EMPRESA,\n"
        "       B.NOME_MODELO_BALANCA\n"
        "  FROM KAVRO_PCP.PARAMETRO_BALANCA_ITEM PB, KAVRO_PCP.BALANCA B, KAVRO_PCP.PARAMETRO_BALANCA P\n"
        " WHERE PB.ID_BALANCA = B.ID_BALANCA AND PB.ID_PARAMETRO_BALANCA = P.ID_PARAMETRO_BALANCA\n"
        "   AND P.CODIGO_EMPRESA = :CODIGO_EMPRESA AND P.ESTACAO = :NOME_ESTACAO\n"
        " ORDER BY PB.PADRAO DESC",
        {{"CODIGO_EMPRESA", 1.0}, {"NOME_ESTACAO", "ESTACAO-TESTE"}}, 1);
    // Reads the PLC settings from the workstation's row itself, not from its scale items, so the
    // result is one row however many scales the workstation has.
    step(
        "select plc_comunicacao, plc_tag_server, plc_tag_identificador, plc_tag_read_item1, plc_tag_write_item1\n"
        "  from kavro_pcp.parametro_balanca where codigo_empresa = :codigo_empresa and estacao = :estacao",
        {{"codigo_empresa", 1.0}, {"estacao", "ESTACAO-TESTE"}}, 1);
    // Only processes whose output weighing is 'M' are listed. The decodes name 'A' as Automática
    // and give Manual for any other value, null included. The subquery counts the processes in the
    // same group on the same line and includes the process itself, so a process alone in its group
    // gives 1, and one with a null group gives 0, as null equals nothing.
    step(
        "SELECT P.ID_PROCESSO, P.DESCRICAO DESCRICAO_PROCESSO, LP.SEQUENCIA, LP.PESAGEM_ENTRADA,\n"
        "       DECODE(LP.PESAGEM_ENTRADA, 'A', 'Automática', 'Manual') DESC_PESAGEM_ENTRADA, LP.PESAGEM_SAIDA,\n"
        "       DECODE(LP.PESAGEM_SAIDA, 'A', 'Automática', 'Manual') DESC_PESAGEM_SAIDA, LP.AGRUPAR, "
        "LP.IMPRIMIR_ETIQUETA,\n"
        "       LP.CODIGO_ALMOXARIFADO,\n"
        "       (SELECT COUNT(*) FROM KAVRO_PCP.LINHA_PRODUCAO_PROCESSO X\n"
        "         WHERE X.ID_LINHA_PRODUCAO = LP.ID_LINHA_PRODUCAO AND X.AGRUPAR = LP.AGRUPAR) POSSUI_PROCESSO_IRMAO\n"
        "  FROM KAVRO_PCP.PROCESSO P, KAVRO_PCP.LINHA_PRODUCAO_PROCESSO LP\n"
        " WHERE LP.ID_PROCESSO = P.ID_PROCESSO AND LP.ID_LINHA_PRODUCAO = :ID_LINHA_PRODUCAO AND LP.PESAGEM_SAIDA = "
        "'M'\n"
        " ORDER BY LP.SEQUENCIA",
        {{"ID_LINHA_PRODUCAO", 1.0}}, 1);

    // Session hand-over rows, configuration and session context.
    step("insert into kavro.kavro_session (name, c_value, n_value) values (:name, :c_value, :n_value)",
         {{"name", "*BDE*LANGUAGE"}, {"c_value", "1"}, {"n_value", 1.0}}, 1);
    // The asterisks are ordinary characters to LIKE; only the percent sign is a wildcard. The one
    // row expected is the one inserted just before.
    step("select * from kavro.kavro_session where name like '*BDE*%' order by n_value", {}, 1);
    // Written without FROM, a form Oracle accepts and SQLite's own grammar does not, so it has to
    // be translated before it runs. One affected row shows that it reached the row just read.
    step("delete kavro.kavro_session where name like '*BDE*%'", {}, 1);
    EXPECT_EQ(scalar("SELECT utiliza_rendimento FROM KAVRO.CONFIG_KAVRO").toInt(), 0);
    // The package function is called by its bare name, without parentheses. It gives the company
    // of the session, here 1, and is used again below inside a where clause.
    EXPECT_EQ(scalar("select KAVRO.PKG_KAVRO.Get_Empresa EMPRESA from dual").toInt(), 1);
    // user is a built-in value in Oracle and gives the name of the session's user. The quotes let
    // the reserved word serve as a column name.
    EXPECT_EQ(scalar("select user \"USER\" from dual").toString(), QStringLiteral("KAVRO"));
    EXPECT_EQ(
        scalar("select RAZAO_SOCIAL NOME from KAVRO_FIS.EMPRESA WHERE Codigo_Empresa=:empresa", {{"empresa", 1.0}})
            .toString(),
        QStringLiteral("FRIGORÍFICO DEMONSTRAÇÃO LTDA"));
    step("SELECT LOGOTIPO FROM KAVRO_FIS.EMPRESA\n WHERE CODIGO_EMPRESA = KAVRO.PKG_KAVRO.GET_EMPRESA", {}, 1);
    // The parameter is named by a number, and the value has to be found under the name "1" just as
    // with the worded names. upper is applied to the column alone, so the caller must pass the
    // station name in upper case already.
    step("SELECT ID_PARAMETRO_BALANCA FROM KAVRO_PCP.PARAMETRO_BALANCA WHERE upper(ESTACAO) = :1",
         {{"1", "ESTACAO-TESTE"}}, 1);
}

// One long sequence on one database: the lot, the box and the events written early are what later
// queries count and print. The steps therefore depend on their order, and a row added, removed or
// moved changes the expected counts further down.
TEST_F(LineStatements, BoxFromReadingToLabel) {
    // The date without its time of day. It serves as the bound for columns compared as whole days,
    // while the moments of creation are taken from sysdate with the time kept.
    const rt::DateTime hoje = rt::dateOf(engine().sysdate());
    const Variant pre(qint64(1003));  // a pre-label of line 1

    step(
        "select pe.id_pre_etiqueta, pe.id_linha_producao, pe.amostra, pe.data_coleta_amostra, l.codigo_empresa\n"
        "  from kavro_pcp.pre_Etiqueta pe, kavro_pcp.linha_producao l\n"
        " where l.id_linha_producao = pe.id_linha_producao and pe.id_pre_etiqueta = :id_pre_etiqueta",
        {{"id_pre_etiqueta", pre}}, 1);
    // Asks whether a pre-label already has a box. It is run twice: now, with no row expected, and
    // after the events are written, with one. The condition on id_lote_entrada makes a refused
    // attempt not count as use, because such an event has no lot.
    const char* boxUsed =
        "select id_lote_entrada from kavro_pcp.producao_automatica\n"
        " where id_pre_etiqueta = :id_pre_etiqueta and id_lote_entrada is not null";
    step(boxUsed, {{"id_pre_etiqueta", pre}}, 0);
    const char* linha =
        "select l.* from kavro_pcp.linha_producao l\n"
        " where l.id_linha_producao = :id_linha_producao and l.ativa = 1 and l.UTILIZA_ESTEIRA_AUTOMATIZADA = 1\n"
        "   and l.codigo_empresa in (select x.codigo_empresa from kavro.empresas_permitidas x)\n"
        "   and exists (select 1 from kavro_pcp.usuario_linha_producao u where u.usuario = trim(user))";
    step(linha, {{"id_linha_producao", 1.0}}, 1);
    // The same statement finds no row for id 3, so a line that fails one of the conditions is
    // shown as an empty result and not as an error.
    step(linha, {{"id_linha_producao", 3.0}}, 0);

    // Order resolution: default and programmed orders, priority search, candidates through CLAUSULA_IN.
    const auto def = step(
        "select /*PRG# 4902*/ to_char(t.id_tabela_pcp,'000000000') id_tabela_pcp, i.id_item_tabela_pcp,\n"
        "       decode(t.data_programacao,NULL,1,0) generica, t.id_linha_producao, i.data_etiqueta, t.prioridade, "
        "i.prioridade_producao\n"
        "  from kavro_pcp.parametros p\n"
        "  join kavro_pcp.tabela_pcp t on p.id_tabela_pcp = t.id_tabela_pcp\n"
        "  join kavro_pcp.item_tabela_pcp i on i.id_tabela_pcp = t.id_tabela_pcp\n"
        "  join kavro_ven.produto pr on pr.sequencial_produto = i.sequencial_produto\n"
        " where p.codigo_empresa = :codigo_empresa and i.situacao not in ('C','P') and i.situacao = 'A' and t.situacao "
        "= 'A'\n"
        "   and t.id_linha_producao = :id_linha_producao\n"
        "   and pr.codigo_produto = decode(:codigo_produto, '0', pr.codigo_produto, :codigo_produto)\n"
        "   and (nvl(i.id_processo,0) = :id_processo or :id_processo = 0)\n"
        "   and (p.utiliza_controle_producao = 0 or (p.utiliza_controle_producao = 1\n"
        "        and KAVRO_PCP.PKG_HISTORICO_HORAS_TABELA_PCP.situacao_tabela_pcp(t.id_tabela_pcp) = 'Iniciada'\n"
        "        and KAVRO_PCP.PKG_HISTORICO_HORAS_TABELA_PCP.situacao_historico(t.id_tabela_pcp) = 'S'))\n"
        "union\n"
        "select /*PRG# 4902*/ to_char(t.id_tabela_pcp,'000000000') id_tabela_pcp, i.id_item_tabela_pcp,\n"
        "       decode(t.data_programacao,NULL,1,0) generica, t.id_linha_producao, i.data_etiqueta, t.prioridade, "
        "i.prioridade_producao\n"
        "  from kavro_pcp.tabela_pcp t\n"
        "  join kavro_pcp.linha_producao lp on lp.id_linha_producao = t.id_linha_producao\n"
        "  join kavro_pcp.parametros p on p.codigo_empresa = lp.codigo_empresa\n"
        "  join kavro_pcp.item_tabela_pcp i on i.id_tabela_pcp = t.id_tabela_pcp\n"
        "  join kavro_ven.produto pr on pr.sequencial_produto = i.sequencial_produto\n"
        " where t.data_programacao = :data and i.situacao not in ('C','P') and i.situacao = 'A' and t.situacao = 'A'\n"
        "   and t.id_linha_producao = :id_linha_producao\n"
        "   and pr.codigo_produto = decode(:codigo_produto, '0', pr.codigo_produto, :codigo_produto)\n"
        "   and (nvl(i.id_processo,0) = :id_processo or :id_processo = 0)\n"
        "   and (nvl(p.utiliza_controle_producao,0) = 0 or (p.utiliza_controle_producao = 1\n"
        "        and KAVRO_PCP.PKG_HISTORICO_HORAS_TABELA_PCP.situacao_tabela_pcp(t.id_tabela_pcp) = 'Iniciada'\n"
        "        and KAVRO_PCP.PKG_HISTORICO_HORAS_TABELA_PCP.situacao_historico(t.id_tabela_pcp) in ('A','S')))\n"
        " order by 6, 7",
        {{"codigo_produto", "45678"},
         {"id_linha_producao", 1.0},
         {"codigo_empresa", 1.0},
         {"id_processo", 1.0},
         {"data", date(hoje)}},
        2);
    // The union sorts by output positions 6 and 7, which are the priority of the order and that of
    // the item within it, so the first row is the item taken first. Adding or moving a column in
    // the select would silently change what is sorted. The union also drops exact repeats, so an
    // order reached both as the default one and by its date appears once.
    EXPECT_EQ(col(def, "id_item_tabela_pcp").toInt(), 1004);  // order of priority 1 first

    // Binding 0 for the process switches that filter off through the or in the condition; in the
    // query before, 1 was bound and the item's process had to match. Ties in both priorities are
    // broken by the label date, with today standing in for a null one.
    const auto prio = step(
        "select to_char(t.id_tabela_pcp,'000000000') id_tabela_pcp, t.prioridade, trunc(nvl(i.data_etiqueta, sysdate)) "
        "data_etiqueta_ordem,\n"
        "       i.id_item_tabela_pcp, decode(t.data_programacao,NULL,1,0) generica, i.data_etiqueta, t.descricao\n"
        "  from kavro_pcp.tabela_pcp t\n"
        "  join kavro_pcp.linha_producao lp on lp.id_linha_producao = t.id_linha_producao\n"
        "  join kavro_pcp.item_tabela_pcp i on i.id_tabela_pcp = t.id_tabela_pcp\n"
        "  join kavro_ven.produto pr on pr.sequencial_produto = i.sequencial_produto\n"
        "  left join kavro_pcp.parametros p on p.codigo_empresa = lp.codigo_empresa\n"
        " where i.situacao = 'A' and t.situacao = 'A' and pr.codigo_produto = :codigo_produto\n"
        "   and t.id_linha_producao = :id_linha_producao and (nvl(i.id_processo,0) = :id_processo or :id_processo = "
        "0)\n"
        "   and nvl(kavro_pcp.pkg_linha_producao.visualizaOpTurno(t.id_tabela_pcp,lp.id_linha_producao,'I'),1) = 1\n"
        "   and (nvl(p.utiliza_controle_producao,0) = 0 or (p.utiliza_controle_producao = 1\n"
        "        and KAVRO_PCP.PKG_HISTORICO_HORAS_TABELA_PCP.situacao_tabela_pcp(t.id_tabela_pcp) = 'Iniciada'\n"
        "        and KAVRO_PCP.PKG_HISTORICO_HORAS_TABELA_PCP.situacao_historico(t.id_tabela_pcp) in ('A','S')))\n"
        " order by t.prioridade, i.prioridade_producao, trunc(nvl(i.data_etiqueta, sysdate))",
        {{"codigo_produto", "23456"}, {"id_linha_producao", 2.0}, {"id_processo", 0.0}}, 2);
    EXPECT_EQ(col(prio, "id_item_tabela_pcp").toInt(), 2002);

    // KAVRO.CLAUSULA_IN carries a list of ids into a query through a subselect, with the key
    // separating one list from another. Rows left under key 9 would join the new list, so they are
    // removed first. There may be none, hence no count is checked.
    step("DELETE KAVRO.CLAUSULA_IN WHERE CHAVE = :Chave", {{"Chave", 9.0}});
    // The order numbers are bound as text while the key is a number. The next query compares
    // NUMERO with id_tabela_pcp, so the stored texts have to match as numbers.
    for (const char* op : {"101", "102"})
        step("INSERT INTO KAVRO.CLAUSULA_IN ( CHAVE , \nNUMERO ) \nVALUES ( :CHAVE , :DADOS )",
             {{"CHAVE", 9.0}, {"DADOS", op}}, 1);
    // row_number ranks the items of each order for the product, by order priority and then item
    // priority. Unless the line lets the operator choose, only the item ranked 1 is joined. The
    // left join keeps an order that has no item for the product, with nulls in the item columns.
    // One row for each of orders 101 and 102 is expected.
    const auto ordem = step(
        "select t.id_tabela_pcp, t.id_tabela_pcp || ' - ' || t.descricao descricao, t.operacao,\n"
        "       it.id_item_tabela_pcp, it.situacao, it.codigo_produto, it.prioridade_producao, it.id_tabela_pcp "
        "id_tabela_pcp_item,\n"
        "       it.codigo_almoxarifado, it.imprime_etiqueta_pallet, it.id_layout_etiqueta_pallet, "
        "it.quantidade_produzida_pallet,\n"
        "       it.unidade_produzida_pallet, it.enderecar_automaticamente, it.id_endereco_almoxarifado, "
        "it.pallet_distinto,\n"
        "       it.exige_etiqueta_interna\n"
        "  from kavro_pcp.tabela_pcp t\n"
        "  left join (select i.id_item_tabela_pcp, i.situacao, pr.codigo_produto, i.prioridade_producao, "
        "i.id_tabela_pcp,\n"
        "                    m.codigo_almoxarifado, i.imprime_etiqueta_pallet, i.id_layout_etiqueta_pallet,\n"
        "                    i.quantidade_produzida_pallet, decode(i.unidade_produzida_pallet,'C','Cx','Kg') "
        "unidade_produzida_pallet,\n"
        "                    nvl(i.enderecar_automaticamente,0) enderecar_automaticamente, "
        "i.id_endereco_almoxarifado,\n"
        "                    i.pallet_distinto, da.exige_etiqueta_interna, lp.permite_selecionar_op,\n"
        "                    row_number() over (partition by i.id_tabela_pcp order by tt.prioridade, "
        "i.prioridade_producao) rn\n"
        "               from kavro_pcp.item_tabela_pcp i\n"
        "               join kavro_pcp.tabela_pcp tt on tt.id_tabela_pcp = i.id_tabela_pcp\n"
        "               join kavro_pcp.linha_producao lp on lp.id_linha_producao = tt.id_linha_producao\n"
        "               join kavro_ven.produto pr on pr.sequencial_produto = i.sequencial_produto\n"
        "               left join kavro_mat.material m on m.codigo_material = pr.codigo_material\n"
        "               left join kavro_ven.ordem_venda ov on ov.id_ordem_venda = i.id_ordem_venda\n"
        "               left join kavro_pec.destino_abate da on da.id_destino_abate = ov.id_destino_abate\n"
        "              where pr.codigo_produto = :codigo_produto and i.situacao <> 'C') it\n"
        "    on it.id_tabela_pcp = t.id_tabela_pcp and (it.permite_selecionar_op = 1 or it.rn = 1)\n"
        " where t.id_tabela_pcp in (select numero from kavro.clausula_in where chave = 9)\n"
        "   and nvl(kavro_pcp.pkg_linha_producao.visualizaOpTurno(t.id_tabela_pcp, t.id_linha_producao, 'I'), 1) = 1\n"
        " order by t.prioridade, it.prioridade_producao",
        {{"codigo_produto", "45678"}}, 2);
    EXPECT_EQ(col(ordem, "id_tabela_pcp").toInt(), 101);
    // The id is joined to the text by ||, so it has to come out as 101 and not in a decimal form
    // such as 101.0.
    EXPECT_EQ(col(ordem, "descricao").toString(), QStringLiteral("101 - DESOSSA - PRODUÇÃO DO DIA"));

    // Values of the order item win over those of the product through nvl, for example in the shelf
    // life and the freezing days. The planned quantity is raised by the tolerance percentage, and
    // a null tolerance leaves it as it is. The expiry date counts from the label date when
    // calcula_validade_sobre is 'E' or null, and from the slaughter date otherwise.
    const auto det = step(
        "select distinct p.sequencial_produto, p.codigo_produto, p.permite_peso_padrao, p.tipo_peso_padrao,\n"
        "       nvl(p.peso_liquido,0) peso_liquido, nvl(p.peso_bruto,0) peso_bruto, p.tipo_classificacao, "
        "p.utiliza_gancheira,\n"
        "       p.tara_gancheira, p.tara_carretilha, p.variacao_peso_padrao_minimo, p.variacao_peso_padrao_maximo, "
        "l.origem,\n"
        "       op.id_tabela_pcp, op.id_item_tabela_pcp, op.id_ordem_venda, op.data_producao, op.operacao,\n"
        "       nvl(op.qtd_minima_pecas,0) qtd_minima_pecas, nvl(op.qtd_maxima_pecas,0) qtd_maxima_pecas, "
        "op.quantidade_produzir,\n"
        "       nvl(op.dias_validade, p.dias_validade) dias_validade, nvl(op.tipo_unidade_medida,'U') "
        "tipo_unidade_medida,\n"
        "       nvl(op.limite_minimo_peso,0) limite_minimo_peso, nvl(op.limite_maximo_peso,0) limite_maximo_peso,\n"
        "       op.numero_lote, op.operacao_lote, op.id_parametro_lote, nvl(op.id_idioma, le.id_idioma) id_idioma,\n"
        "       decode(nvl(p.calcula_validade_sobre,'E'), 'E', op.data_etiqueta + nvl(op.dias_validade, "
        "p.dias_validade),\n"
        "              op.data_abate + nvl(op.dias_validade, p.dias_validade)) data_validade,\n"
        "       op.data_etiqueta, op.data_abate, op.sexo, nvl(op.dias_congelamento, p.dias_congelamento) "
        "dias_congelamento\n"
        "  from kavro_ven.produto p\n"
        "  join kavro_ven.linha l on l.sequencial_linha = p.sequencial_linha\n"
        "  join kavro_mat.material m on m.codigo_material = p.codigo_material\n"
        "  left join kavro_ven.layout_exp le on le.id_layout_exp = m.id_layout_exp\n"
        "  left join (select i.sequencial_produto, i.id_tabela_pcp, i.id_item_tabela_pcp,\n"
        "                    nvl(t.id_ordem_venda, i.id_ordem_venda) id_ordem_venda, i.data_producao, t.operacao,\n"
        "                    i.qtd_minima_pecas, i.qtd_maxima_pecas,\n"
        "                    i.quantidade_produzir * (1 + nvl(i.percentual_tolerancia,0) / 100) quantidade_produzir,\n"
        "                    i.dias_validade, i.tipo_unidade_medida, i.limite_minimo_peso, i.limite_maximo_peso, "
        "i.numero_lote,\n"
        "                    pl.operacao operacao_lote, i.id_parametro_lote, i.id_idioma, i.data_etiqueta, "
        "i.data_abate, i.sexo,\n"
        "                    i.origem, i.dias_congelamento\n"
        "               from kavro_pcp.item_tabela_pcp i\n"
        "               join kavro_pcp.tabela_pcp t on t.id_tabela_pcp = i.id_tabela_pcp\n"
        "               left join kavro_pcp.parametro_lote pl on pl.id_parametro_lote = i.id_parametro_lote\n"
        "               left join kavro_ven.ordem_venda ov on ov.id_ordem_venda = nvl(t.id_ordem_venda, "
        "i.id_ordem_venda)\n"
        "               left join kavro_pec.destino_abate da on da.id_destino_abate = ov.id_destino_abate\n"
        "              where i.id_tabela_pcp = :ordem_producao and i.id_item_tabela_pcp = :id_item_tabela_pcp) op\n"
        "    on op.sequencial_produto = p.sequencial_produto\n"
        " where p.codigo_produto = :codigo_produto and nvl(op.origem, l.origem) = :origem",
        {{"ordem_producao", 101.0}, {"id_item_tabela_pcp", 1004.0}, {"codigo_produto", "45678"}, {"origem", "P"}}, 1);
    // These 365 days are the span used below for the box's data_validade and for the expiry dates
    // expected on the label.
    EXPECT_EQ(col(det, "dias_validade").toInt(), 365);
    // The sales order is taken from the production order if set there, otherwise from the item.
    // Number 2 is then bound for the slaughter destination and for the box lot.
    EXPECT_EQ(col(det, "id_ordem_venda").toInt(), 2);

    step(
        "select i.situacao, i.quantidade_produzida, i.id_processo from kavro_pcp.item_tabela_pcp i, kavro_ven.produto "
        "p\n"
        " where i.sequencial_produto = p.sequencial_produto and i.id_item_tabela_pcp = :id_item_tabela_pcp",
        {{"id_item_tabela_pcp", 1004.0}}, 1);
    // Reaches the destination through the sales order found above. The statement after it has no
    // sales order to go by and picks the destination by its domestic-market flag and type, which
    // must also lead to a single row.
    step(
        "SELECT DA.UTILIZA_CONTROLE_PECA, DA.DATA_PRODUCAO_DATA_ABATE FROM KAVRO_PEC.DESTINO_ABATE DA, "
        "KAVRO_VEN.ORDEM_VENDA OV\n"
        " WHERE OV.ID_DESTINO_ABATE = DA.ID_DESTINO_ABATE AND OV.ID_ORDEM_VENDA = :ID_ORDEM_VENDA",
        {{"ID_ORDEM_VENDA", 2.0}}, 1);
    step(
        "SELECT DA.UTILIZA_CONTROLE_PECA, DA.DATA_PRODUCAO_DATA_ABATE FROM KAVRO_PEC.DESTINO_ABATE DA\n"
        " WHERE DA.MERCADO_INTERNO = 1 AND DA.TIPO_DESTINO = 'D'",
        {}, 1);

    // Tare: product 12345 has a 0,5 kg box and 0,01 kg per piece.
    const auto tara = step(
        "select nvl(emb.utiliza_embalagem_plastica,0) utiliza_embalagem_plastica,\n"
        "       nvl(emb.peso_embalagem_plastica,0) peso_embalagem_plastica,\n"
        "       decode(nvl(i.tara_ordem_producao,0), 0, nvl(emb.peso,0), i.tara_ordem_producao) peso_embalagem,\n"
        "       nvl(p.quantidade_embalagem,0) quantidade_embalagem, nvl(p.embalagem_individual,0) "
        "embalagem_individual,\n"
        "       nvl(p.embalagem_coletiva,0) embalagem_coletiva,\n"
        "       nvl(i.tara_embalagem,0) + nvl(i.tara_ordem_producao,0) tara_embalagem_prg,\n"
        "       nvl(i.tara_embalagem, kavro_ven.peso_bruto_produto(p.sequencial_produto, 0, :p_qtd_pc, 1, "
        "i.tara_ordem_producao)\n"
        "           - decode(nvl(i.tara_ordem_producao,0), 0, nvl(emb.peso,0), i.tara_ordem_producao)) "
        "tara_embalagem,\n"
        "       kavro_ven.peso_bruto_produto(p.sequencial_produto, 0, :p_qtd_pc, 1, 0) tara_total\n"
        "  from kavro_ven.produto p\n"
        "  left join kavro_ven.embalagem emb on emb.id_embalagem = p.id_embalagem\n"
        "  left join kavro_pcp.item_tabela_pcp i on i.sequencial_produto = p.sequencial_produto\n"
        "        and i.id_item_tabela_pcp = :id_item_tabela_pcp\n"
        " where p.codigo_produto = :codigo_produto",
        {{"p_qtd_pc", 10.0}, {"id_item_tabela_pcp", 1001.0}, {"codigo_produto", "12345"}}, 1);
    // 10 pieces at 0.01 kg and the 0.5 kg box: 10 * 0.01 + 0.5 = 0.6. A tolerance is used because
    // these decimals have no exact binary form.
    EXPECT_NEAR(col(tara, "tara_total").toFloat(), 0.6, 1e-9);
    // The tare without the box: 0.6 - 0.5 = 0.1. A tara_embalagem set on the item would replace
    // the calculation through nvl, so this result also shows that item 1001 has none.
    EXPECT_NEAR(col(tara, "tara_embalagem").toFloat(), 0.1, 1e-9);

    // Pieces still available: the factor multiplies the sum of the deboning weighings and the
    // carcass weighings, and what the order has already produced is subtracted, both of the
    // product itself and of products in its raw-material group. The parts are wrapped in nvl
    // because a sum over no rows is null and one null would make the whole result null. Here it
    // only has to run and give one row.
    step(
        "select /*PRG# 8214*/ round(nvl(i.fator_rastreabilidade_desossa, 1) * (\n"
        "         nvl((select count(*) from kavro_pec.pesagem_desossa pd\n"
        "                join kavro_pcp.ordem_producao op on op.id_ordem_producao = pd.id_ordem_producao\n"
        "                join kavro_pcp.linha_producao lp on lp.id_linha_producao = op.id_linha_producao\n"
        "               where op.id_tabela_pcp = t.id_tabela_pcp and lp.tipo_processo = 'D'\n"
        "                 and pd.sequencial_produto in (select g.sequencial_produto from kavro_pcp.grupo_materia_prima "
        "g\n"
        "                                                where g.id_grupo_materia_prima = p.id_grupo_materia_prima)), "
        "0)\n"
        "       + nvl((select count(*) from kavro_pec.carcaca_pesagem cp\n"
        "                join kavro_pec.lote_abate la on la.id_lote_abate = cp.id_lote_abate\n"
        "                join kavro_pec.ordem_compra_gado ocg on ocg.id_ordem_compra_gado = la.id_ordem_compra_gado\n"
        "                join kavro_pcp.linha_producao lp on lp.id_linha_producao = cp.id_linha_producao\n"
        "               where cp.id_item_tabela_pcp = i.id_item_tabela_pcp and trunc(la.data_abate) = "
        "t.data_programacao\n"
        "                 and la.codigo_empresa = t.codigo_empresa and lp.tipo_processo = 'M'\n"
        "                 and exists (select 1 from kavro_pec.registro_abate ra where ra.id_lote_abate = "
        "la.id_lote_abate)), 0))\n"
        "       - (nvl((select sum(l.quantidade) from kavro_pcp.lote_entrada l\n"
        "                where l.id_tabela_pcp = t.id_tabela_pcp and l.sequencial_produto = p.sequencial_produto), 0)\n"
        "        + nvl((select sum(l.quantidade) from kavro_pcp.lote_entrada l\n"
        "                 join kavro_ven.produto px on px.sequencial_produto = l.sequencial_produto\n"
        "                 join kavro_pcp.familia_composicao_produto f on f.id_grupo_materia_prima = "
        "px.id_grupo_materia_prima\n"
        "                where l.id_tabela_pcp = t.id_tabela_pcp and f.sequencial_produto = p.sequencial_produto), "
        "0)), 2)\n"
        "       quantidade_pc_restante\n"
        "  from kavro_ven.produto p\n"
        "  join kavro_pcp.item_tabela_pcp i on i.sequencial_produto = p.sequencial_produto\n"
        "  join kavro_pcp.tabela_pcp t on t.id_tabela_pcp = i.id_tabela_pcp\n"
        " where i.id_item_tabela_pcp = :ID_ITEM_TABELA_PCP and p.codigo_produto = :CODIGO_PRODUTO",
        {{"ID_ITEM_TABELA_PCP", 1001.0}, {"CODIGO_PRODUTO", "12345"}}, 1);

    // Separation lot of the export destination (order 101, product 4).
    const auto destino = step(
        "SELECT DA.ID_DESTINO_ABATE, DA.UTILIZA_SEPARACAO_LOTE, DA.CONTROLE_LOTE_POR_OP, DA.QTDE_MAXIMA_KG_LOTE,\n"
        "       DA.TEMPO_PARADA_LOTE, DA.UTILIZA_COLETA_LOTE, DA.COLETA_PRIMEIRA_CAIXA_LOTE, "
        "DA.COLETA_ULTIMA_CAIXA_LOTE,\n"
        "       DA.COLETA_ALEATORIA_CAIXA_LOTE, DA.QTDE_CAIXA_COLETA_LOTE,\n"
        "       DECODE(I.TIPO_UNIDADE_MEDIDA, 'P', I.QUANTIDADE_PRODUZIR, I.QUANTIDADE_PRODUZIR * P.PESO_LIQUIDO) "
        "QUANTIDADE_PRODUZIR,\n"
        "       DA.SIGLA, DA.FORMATACAO_LOTE, DA.ID_FAMILIA\n"
        "  FROM KAVRO_PCP.ITEM_TABELA_PCP I\n"
        "  JOIN KAVRO_PCP.TABELA_PCP T ON T.ID_TABELA_PCP = I.ID_TABELA_PCP\n"
        "  JOIN KAVRO_VEN.ORDEM_VENDA OV ON OV.ID_ORDEM_VENDA = NVL(T.ID_ORDEM_VENDA, I.ID_ORDEM_VENDA)\n"
        "  JOIN KAVRO_PEC.DESTINO_ABATE DA ON DA.ID_DESTINO_ABATE = OV.ID_DESTINO_ABATE\n"
        "  JOIN KAVRO_VEN.PRODUTO P ON P.SEQUENCIAL_PRODUTO = I.SEQUENCIAL_PRODUTO\n"
        " WHERE I.ID_TABELA_PCP = :ID_TABELA_PCP AND I.SEQUENCIAL_PRODUTO = :SEQUENCIAL_PRODUTO",
        {{"ID_TABELA_PCP", 101.0}, {"SEQUENCIAL_PRODUTO", 4.0}}, 1);
    // The flag marks a destination whose boxes are gathered into separation lots, which is the
    // subject of the statements that follow for product 4.
    EXPECT_EQ(col(destino, "UTILIZA_SEPARACAO_LOTE").toInt(), 1);
    // One statement with two uses, chosen by the bound id. With 0 the first branch gives the
    // newest lot of that day and product. With another id that branch is switched off and the
    // second one fetches exactly that lot. As the condition separates them, UNION ALL needs no
    // removal of repeats.
    const char* loteSeparacao =
        "SELECT L.* FROM KAVRO_PCP.LOTE_SEPARACAO L\n"
        " WHERE L.ID_LOTE_SEPARACAO = (SELECT MAX(X.ID_LOTE_SEPARACAO) FROM KAVRO_PCP.LOTE_SEPARACAO X\n"
        "                               WHERE X.DATA_LOTE = :DATA_PRODUCAO AND X.SEQUENCIAL_PRODUTO = "
        ":SEQUENCIAL_PRODUTO)\n"
        "   AND :ID_LOTE_SEPARACAO = 0\n"
        "UNION ALL\n"
        "SELECT L.* FROM KAVRO_PCP.LOTE_SEPARACAO L WHERE L.ID_LOTE_SEPARACAO = :ID_LOTE_SEPARACAO";
    // No lot exists yet for the day, so max gives null, equals nothing, and the result is empty.
    step(loteSeparacao, {{"DATA_PRODUCAO", date(hoje)}, {"SEQUENCIAL_PRODUTO", 4.0}, {"ID_LOTE_SEPARACAO", 0.0}}, 0);
    // Id 0 matches no lot, so closing a preceding lot when there is none changes no row and is not
    // an error.
    step(" UPDATE KAVRO_PCP.LOTE_SEPARACAO SET SITUACAO = 'F'\n  WHERE ID_LOTE_SEPARACAO = :ID_LOTE_SEPARACAO ",
         {{"ID_LOTE_SEPARACAO", 0.0}}, 0);
    // max over no rows still returns one row, holding null. The first lot of a day therefore has
    // to be recognised by null, not by a missing row or by zero.
    EXPECT_TRUE(scalar(" select max(l.sequencia_lote) sequencia_lote from kavro_pcp.lote_separacao l where l.data_lote "
                       "= :data_lote",
                       {{"data_lote", date(hoje)}})
                    .isNull());
    // The id is drawn from the sequence before the insert and kept, because the following
    // statements refer to the lot by it.
    const Variant lote = scalar("SELECT KAVRO_PCP.SQ_LOTE_SEPARACAO.NEXTVAL SEQUENCIAL FROM DUAL");
    step(
        "insert into kavro_pcp.lote_separacao (id_lote_separacao, codigo_empresa, data_lote, sequencial_produto, "
        "sequencia_lote,\n"
        "  peso_limite_lote, peso_produzido, total_amostras, situacao)\n"
        "values (:id_lote_separacao, :codigo_empresa, :data_lote, :sequencial_produto, :sequencia_lote, "
        ":peso_limite_lote,\n"
        "  :peso_produzido, :total_amostras, :situacao)",
        {{"id_lote_separacao", lote},
         {"codigo_empresa", 1.0},
         {"data_lote", date(hoje)},
         {"sequencial_produto", 4.0},
         {"sequencia_lote", 1.0},
         {"peso_limite_lote", 500.0},
         {"peso_produzido", 24.1},
         {"total_amostras", 3.0},
         {"situacao", "A"}},
        1);
    // The same text as before with the real id: the second branch now finds the row just inserted,
    // and day and product play no part.
    step(loteSeparacao, {{"DATA_PRODUCAO", date(hoje)}, {"SEQUENCIAL_PRODUTO", 4.0}, {"ID_LOTE_SEPARACAO", lote}}, 1);
    step(
        " UPDATE KAVRO_PCP.LOTE_SEPARACAO \n    SET PESO_PRODUZIDO = :PESO_PRODUZIDO\n      , SITUACAO       = "
        ":SITUACAO\n"
        "  WHERE ID_LOTE_SEPARACAO = :ID_LOTE_SEPARACAO ",
        {{"PESO_PRODUZIDO", 24.1}, {"SITUACAO", "A"}, {"ID_LOTE_SEPARACAO", lote}}, 1);
    // No pre-label belongs to the new lot yet, and count gives 0 here where max gave null.
    EXPECT_EQ(scalar("select count(*) qtd_amostras from kavro_pcp.pre_etiqueta where amostra = 'S' and "
                     "id_lote_separacao = :id_lote_separacao",
                     {{"id_lote_separacao", lote}})
                  .toInt(),
              0);
    // Ties pre-label 1003 to the lot and to order 101. An empty Variant is bound as null and
    // clears the sample columns. DATA_CRIACAO keeps the time of day, which the next query cuts off
    // with TRUNC for the day and prints as HH24:MI.
    step(
        "UPDATE KAVRO_PCP.PRE_ETIQUETA SET PESO_LIQUIDO = :PESO_LIQUIDO, TARA = :TARA, PECAS = :PECAS,\n"
        "       ID_LOTE_SEPARACAO = :ID_LOTE_SEPARACAO, DATA_CRIACAO = :DATA_CRIACAO, SEQUENCIA_ETIQUETA = "
        ":SEQUENCIA_ETIQUETA,\n"
        "       AMOSTRA = :AMOSTRA, AMOSTRA_AUTOMATICA = :AMOSTRA_AUTOMATICA, USER_SEPARACAO_AMOSTRA = "
        ":USER_SEPARACAO_AMOSTRA,\n"
        "       DATA_SEPARACAO_AMOSTRA = :DATA_SEPARACAO_AMOSTRA, ULTIMA_ETIQUETA_LOTE = :ULTIMA_ETIQUETA_LOTE,\n"
        "       ID_TABELA_PCP = :ID_TABELA_PCP\n"
        " WHERE ID_PRE_ETIQUETA = :ID_PRE_ETIQUETA",
        {{"PESO_LIQUIDO", 24.1},
         {"TARA", 0.05},
         {"PECAS", 12.0},
         {"ID_LOTE_SEPARACAO", lote},
         {"DATA_CRIACAO", date(engine().sysdate())},
         {"SEQUENCIA_ETIQUETA", 1.0},
         {"AMOSTRA", "N"},
         {"AMOSTRA_AUTOMATICA", Variant()},
         {"USER_SEPARACAO_AMOSTRA", Variant()},
         {"DATA_SEPARACAO_AMOSTRA", Variant()},
         {"ULTIMA_ETIQUETA_LOTE", 0.0},
         {"ID_TABELA_PCP", 101.0},
         {"ID_PRE_ETIQUETA", pre}},
        1);
    // The windows are partitioned by lot, so each pre-label carries the totals of its whole lot
    // beside its own values. A parameter of 0 switches off its filter, as for ID_PRE_ETIQUETA
    // here, while product and order are given. They apply before the windows are computed, so the
    // totals cover only the rows that pass.
    const auto preEtq = step(
        "SELECT T.*, S.DATA_LOTE,\n"
        "       SUM(T.PESO_LIQUIDO) OVER (PARTITION BY T.ID_LOTE_SEPARACAO) TOTAL_PESO_LIQUIDO,\n"
        "       MAX(T.SEQUENCIA_ETIQUETA) OVER (PARTITION BY T.ID_LOTE_SEPARACAO) ULTIMA_SEQUENCIA,\n"
        "       SUM(T.AMOSTRA_AUTOMATICA) OVER (PARTITION BY T.ID_LOTE_SEPARACAO) TOTAL_AMOSTRA_AUTOMATICA,\n"
        "       ROUND(SUM(T.PESO_LIQUIDO) OVER (PARTITION BY T.ID_LOTE_SEPARACAO)\n"
        "             / COUNT(*) OVER (PARTITION BY T.ID_LOTE_SEPARACAO), 2) MEDIA_PESO_LIQUIDO,\n"
        "       DECODE(T.AMOSTRA, 'S', 'Pesagem Selecionada para Amostra', NULL) DESCRICAO_AMOSTRA,\n"
        "       KAVRO_PCP.PKG_LOTE_SEPARACAO.ETIQUETA_LOTE(S.DATA_LOTE, P.CODIGO_PRODUTO, S.SEQUENCIA_LOTE, "
        "DA.FORMATACAO_LOTE) ETIQUETA_LOTE,\n"
        "       DA.QTDE_MAXIMA_KG_LOTE, DA.QTDE_CAIXA_COLETA_LOTE, P.CODIGO_PRODUTO, P.DESCRICAO DESCRICAO_PRODUTO,\n"
        "       TO_CHAR(T.DATA_CRIACAO, 'HH24:MI') HORA_CRIACAO,\n"
        "       LPAD(P.CODIGO_PRODUTO, 9, '0') || LPAD(T.ID_PRE_ETIQUETA, 10, '0') ETIQUETA\n"
        "  FROM KAVRO_PCP.PRE_ETIQUETA T\n"
        "  JOIN KAVRO_PCP.LOTE_SEPARACAO S ON T.ID_LOTE_SEPARACAO = S.ID_LOTE_SEPARACAO\n"
        "  JOIN KAVRO_PCP.ITEM_TABELA_PCP I ON I.ID_TABELA_PCP = T.ID_TABELA_PCP AND I.SEQUENCIAL_PRODUTO = "
        "S.SEQUENCIAL_PRODUTO\n"
        "  JOIN KAVRO_VEN.ORDEM_VENDA OV ON OV.ID_ORDEM_VENDA = I.ID_ORDEM_VENDA\n"
        "  JOIN KAVRO_PEC.DESTINO_ABATE DA ON DA.ID_DESTINO_ABATE = OV.ID_DESTINO_ABATE\n"
        "  JOIN KAVRO_VEN.PRODUTO P ON P.SEQUENCIAL_PRODUTO = S.SEQUENCIAL_PRODUTO\n"
        " WHERE TRUNC(T.DATA_CRIACAO) = :DATA_PRODUCAO\n"
        "   AND (S.SEQUENCIAL_PRODUTO = :SEQUENCIAL_PRODUTO OR :SEQUENCIAL_PRODUTO = 0)\n"
        "   AND (T.ID_PRE_ETIQUETA = :ID_PRE_ETIQUETA OR :ID_PRE_ETIQUETA = 0)\n"
        "   AND (T.ID_TABELA_PCP = :ID_TABELA_PCP OR :ID_TABELA_PCP = 0)\n"
        " ORDER BY S.SEQUENCIA_LOTE DESC, T.SEQUENCIA_ETIQUETA DESC",
        {{"DATA_PRODUCAO", date(hoje)},
         {"SEQUENCIAL_PRODUTO", 4.0},
         {"ID_PRE_ETIQUETA", 0.0},
         {"ID_TABELA_PCP", 101.0}},
        1);
    // The product code is padded to 9 digits and the pre-label number to 10: 000045678 followed by
    // 0000001003.
    EXPECT_EQ(col(preEtq, "ETIQUETA").toString(), QStringLiteral("0000456780000001003"));
    // The lot was inserted with sequencia_lote 1, which shows as the three digits at the end. The
    // part in front is not checked.
    EXPECT_TRUE(col(preEtq, "ETIQUETA_LOTE").toString().endsWith(QStringLiteral("-001")));
    // With one pre-label in the lot, sum divided by count is its own weight: 24.1 / 1.
    EXPECT_NEAR(col(preEtq, "MEDIA_PESO_LIQUIDO").toFloat(), 24.1, 1e-9);
    // Weight already assigned counts only pre-labels that have a separation lot, and RESTANTE is
    // the destination's limit minus that weight. The history is joined for an entry without an end
    // date, if there is one. An order whose pre-label is marked as the last of its lot is left
    // out; the update above wrote 0 in that column, so order 101 still appears.
    step(
        "SELECT T.ID_TABELA_PCP, DA.QTDE_MAXIMA_KG_LOTE,\n"
        "       NVL((SELECT SUM(PE.PESO_LIQUIDO) FROM KAVRO_PCP.PRE_ETIQUETA PE WHERE PE.ID_TABELA_PCP = "
        "T.ID_TABELA_PCP\n"
        "               AND PE.SEQUENCIAL_PRODUTO = I.SEQUENCIAL_PRODUTO AND PE.ID_LOTE_SEPARACAO IS NOT NULL), 0) "
        "PESO_LIQUIDO,\n"
        "       DA.QTDE_MAXIMA_KG_LOTE - NVL((SELECT SUM(PE.PESO_LIQUIDO) FROM KAVRO_PCP.PRE_ETIQUETA PE\n"
        "               WHERE PE.ID_TABELA_PCP = T.ID_TABELA_PCP AND PE.SEQUENCIAL_PRODUTO = I.SEQUENCIAL_PRODUTO\n"
        "                 AND PE.ID_LOTE_SEPARACAO IS NOT NULL), 0) RESTANTE,\n"
        "       T.DESCRICAO, H.SITUACAO\n"
        "  FROM KAVRO_PCP.TABELA_PCP T\n"
        "  JOIN KAVRO_PCP.ITEM_TABELA_PCP I ON I.ID_TABELA_PCP = T.ID_TABELA_PCP\n"
        "  JOIN KAVRO_VEN.ORDEM_VENDA OV ON OV.ID_ORDEM_VENDA = I.ID_ORDEM_VENDA\n"
        "  JOIN KAVRO_PEC.DESTINO_ABATE DA ON DA.ID_DESTINO_ABATE = OV.ID_DESTINO_ABATE\n"
        "  LEFT JOIN KAVRO_PCP.HISTORICO_HORAS_TABELA_PCP H ON H.ID_TABELA_PCP = T.ID_TABELA_PCP AND H.DATA_FIM IS "
        "NULL\n"
        " WHERE T.ID_LINHA_PRODUCAO = :ID_LINHA_PRODUCAO AND T.DATA_PROGRAMACAO = :DATA_PRODUCAO\n"
        "   AND I.SEQUENCIAL_PRODUTO = :SEQUENCIAL_PRODUTO AND DA.ID_DESTINO_ABATE = :ID_DESTINO_ABATE\n"
        "   AND NOT EXISTS (SELECT 1 FROM KAVRO_PCP.PRE_ETIQUETA X WHERE X.ID_TABELA_PCP = T.ID_TABELA_PCP\n"
        "                      AND X.SEQUENCIAL_PRODUTO = I.SEQUENCIAL_PRODUTO AND X.ULTIMA_ETIQUETA_LOTE = 1)",
        {{"ID_LINHA_PRODUCAO", 1.0},
         {"DATA_PRODUCAO", date(hoje)},
         {"SEQUENCIAL_PRODUTO", 4.0},
         {"ID_DESTINO_ABATE", 2.0}},
        1);

    // Box-lot registration.
    const Variant idLote = scalar(" select kavro_pcp.sq_lote_entrada.nextval id_lote_entrada from dual");
    // The movement type is bound as text here and as the number 101.0 in the insert below. The
    // species found, PRD, is the one written to the box lot with it.
    EXPECT_EQ(scalar("SELECT CODIGO_ESPECIE FROM KAVRO_MAT.TIPO_MOVIMENTACAO WHERE CODIGO_TIPO_MOVIMENTACAO = :1",
                     {{"1", "101"}})
                  .toString(),
              QStringLiteral("PRD"));
    EXPECT_EQ(scalar("select /*PRG #8214*/ lp.codigo_fabrica from kavro_pcp.linha_producao lp where "
                     "lp.id_linha_producao = :id_linha_producao",
                     {{"id_linha_producao", 1.0}})
                  .toString(),
              QStringLiteral("7"));
    step(
        "select /*PRG #8214*/ p.*, e.sif, p.imprime_empresa from kavro_pcp.parametro_numero_etiqueta p, "
        "kavro_fis.empresa e\n"
        " where p.codigo_empresa = e.codigo_empresa and e.codigo_empresa = :codigo_empresa",
        {{"codigo_empresa", 1.0}}, 1);
    const Variant numero = scalar("SELECT KAVRO_PCP.SQ_NUMERO_CAIXA.NEXTVAL SEQUENCIAL FROM DUAL");
    // The sequence value is padded with zeros to at least six digits and kept as text, so the
    // leading zeros survive. The same string later finds the box again in the event grid and in
    // the label queries.
    const QString numeroCaixa = QStringLiteral("%1007").arg(numero.toInt(), 6, 10, QLatin1Char('0'));
    // Keeps the time of day, unlike hoje. It goes into data_etiqueta, while production, print and
    // slaughter dates are bound as whole days.
    const rt::DateTime agora = engine().sysdate();
    // The two decodes turn a bound 0 into null, so the caller can say "none" with a number:
    // peso_padrao_real is passed as 0 and stored as null, while id_processo is 1 and stays. The
    // usuario_criacao column is filled by user inside the statement, not by a parameter. The
    // weight is net, with the tare in columns of its own.
    step(
        "insert into kavro_pcp.lote_entrada (id_lote_entrada, numero_caixa, data_producao, sequencial_produto, peso,\n"
        "  tipo_movimento, especie_movimento, data_validade, quantidade, tipo_embalagem, tara_total, estorno, "
        "segunda_via,\n"
        "  reprocessamento, reimpressao, producao, liberado, codigo_almoxarifado, tara_embalagem, tara_caixa, "
        "data_etiqueta,\n"
        "  usuario_criacao, id_idioma, data_impressa, sexo, origem, nome_terminal, id_tabela_pcp, id_item_tabela_pcp,\n"
        "  id_parametro_lote, id_linha_producao, codigo_sif, utiliza_processo_producao, peso_recipiente, qtde_vara,\n"
        "  tara_total_vara, id_ordem_venda, data_abate, peso_padrao_real, id_processo)\n"
        "values (:id_lote_entrada, :numero_caixa, :data_producao, :sequencial_produto, :peso, :tipo_movimento,\n"
        "  :especie_movimento, :data_validade, :quantidade, :tipo_embalagem, :tara_total, 0, 0, :reprocessamento,\n"
        "  :reimpressao, 1, 0, :codigo_almoxarifado, :tara_embalagem, :tara_caixa, :data_etiqueta, user, :id_idioma,\n"
        "  :data_impressa, :sexo, :origem, :nome_terminal, :id_tabela_pcp, :id_item_tabela_pcp, :id_parametro_lote,\n"
        "  :id_linha_producao, :codigo_sif, 0, 0, 0, 0, :id_ordem_venda, :data_abate,\n"
        "  decode(:peso_padrao_real, 0, null, :peso_padrao_real), decode(:id_processo, 0, null, :id_processo))",
        {{"id_lote_entrada", idLote},
         {"numero_caixa", numeroCaixa},
         {"data_producao", date(hoje)},
         {"sequencial_produto", 4.0},
         {"peso", 24.1},
         {"tipo_movimento", 101.0},
         {"especie_movimento", "PRD"},
         {"data_validade", date(hoje + 365)},
         {"quantidade", 12.0},
         {"tipo_embalagem", "1"},
         {"tara_total", 0.05},
         {"reprocessamento", 0.0},
         {"reimpressao", 0.0},
         {"codigo_almoxarifado", 10.0},
         {"tara_embalagem", 0.0},
         {"tara_caixa", 0.9},
         {"data_etiqueta", date(agora)},
         {"id_idioma", 1.0},
         {"data_impressa", date(hoje)},
         {"sexo", "M"},
         {"origem", "P"},
         {"nome_terminal", "ESTACAO-TESTE"},
         {"id_tabela_pcp", 101.0},
         {"id_item_tabela_pcp", 1004.0},
         {"id_parametro_lote", Variant()},
         {"id_linha_producao", 1.0},
         {"codigo_sif", 4321.0},
         {"id_ordem_venda", 2.0},
         {"data_abate", date(hoje)},
         {"peso_padrao_real", 0.0},
         {"id_processo", 1.0}},
        1);
    // Shows the effect of the decode in the insert: the 0 bound for the standard weight has become
    // null.
    EXPECT_TRUE(
        scalar("select peso_padrao_real from kavro_pcp.lote_entrada where id_lote_entrada = :id", {{"id", idLote}})
            .isNull());

    // Event rows: the success row, then a refused box as the error path writes it (numbers and the
    // production date as texts), and a setup row without pre-label.
    const char* evento =
        "insert into kavro_pcp.producao_automatica (id_producao_automatica, id_linha_producao, id_pre_etiqueta,\n"
        "  id_lote_entrada, data_producao, data_criacao, usuario_criacao, string_plc, mensagem_erro, id_tabela_pcp)\n"
        "values (:id_producao_automatica, :id_linha_producao, :id_pre_etiqueta, :id_lote_entrada, :data_producao,\n"
        "  sysdate, user, :string_plc, :mensagem_erro, :id_tabela_pcp)";
    // Kept as text and run once for each event, so each row gets an id of its own. The ids rise,
    // and the grid relies on that to put the latest event first.
    const char* novoEvento = " select kavro_pcp.sq_producao_automatica.nextval id_producao_automatica from dual";
    step(evento,
         {{"id_producao_automatica", scalar(novoEvento)},
          {"id_linha_producao", 1.0},
          {"id_pre_etiqueta", pre},
          {"id_lote_entrada", idLote},
          {"data_producao", date(hoje)},
          {"string_plc", "0000456780000001003003%12%24150g"},
          {"mensagem_erro", "Gerado Lote Entrada"},
          {"id_tabela_pcp", "101"}},
         1);
    // Held in a variable because the refused box has no lot to be found by: the row is read back,
    // and later its error label printed, through this id.
    const Variant erro = scalar(novoEvento);
    // The pre-label number and the production date are texts here, where the success row bound a
    // number and a date. The lot is null, which is why this row does not count as use of the
    // pre-label.
    step(evento,
         {{"id_producao_automatica", erro},
          {"id_linha_producao", 1.0},
          {"id_pre_etiqueta", "1003"},
          {"id_lote_entrada", Variant()},
          {"data_producao", rt::dateToStr(hoje)},
          {"string_plc", "0000456780000001003003%12%24150g"},
          {"mensagem_erro", "ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)"},
          {"id_tabela_pcp", "101"}},
         1);
    const auto row = exec(
        "select id_pre_etiqueta, data_producao, id_tabela_pcp from kavro_pcp.producao_automatica "
        "where id_producao_automatica = :id",
        {{"id", erro}});
    // The fatal form stops the test if the row is missing, as its cells are read directly below.
    ASSERT_EQ(row.rows.size(), 1);
    EXPECT_EQ(row.rows[0][0].toInt(), 1003);
    // Equal to hoje as a date value, so the text bound above was turned into the column's date
    // form and not stored as it came.
    EXPECT_EQ(row.rows[0][1].toDateTime(), hoje);
    EXPECT_EQ(row.rows[0][2].toInt(), 101);
    step(evento,
         {{"id_producao_automatica", scalar(novoEvento)},
          {"id_linha_producao", 2.0},
          {"id_pre_etiqueta", Variant()},
          {"id_lote_entrada", Variant()},
          {"data_producao", Variant()},
          {"string_plc", Variant()},
          {"mensagem_erro", "ERROR_9994: Erro ao buscar nomes da tag's na tabela de parâmetros"},
          {"id_tabela_pcp", Variant()}},
         1);
    // Two events now name the pre-label, but only the successful one has a lot, so the question
    // asked at the start gives one row.
    step(boxUsed, {{"id_pre_etiqueta", pre}}, 1);

    // The event grid of the day, every line and one line.
    const char* grid =
        "select pa.id_producao_automatica, to_char(pa.id_pre_etiqueta) id_pre_etiqueta, pa.id_linha_producao, "
        "pa.data_criacao,\n"
        "       pa.mensagem_erro mensagem, le.data_etiqueta, nvl(le.id_tabela_pcp, pa.id_tabela_pcp) op, "
        "le.numero_caixa,\n"
        "       decode(pr.tara_producao, 0, le.tara_total, pr.tara_producao) tara,\n"
        "       le.peso + decode(pr.tara_producao, 0, le.tara_total, pr.tara_producao) peso,\n"
        "       nvl(le.peso, pe.peso_liquido) peso_liquido, pr.codigo_produto, pr.descricao descproduto, le.quantidade "
        "qtd_pecas\n"
        "  from kavro_pcp.producao_automatica pa\n"
        "  join kavro_pcp.pre_etiqueta pe on pe.id_pre_etiqueta = pa.id_pre_etiqueta\n"
        "  join kavro_ven.produto pr on pr.sequencial_produto = pe.sequencial_produto\n"
        "  left join kavro_pcp.lote_entrada le on le.id_lote_entrada = pa.id_lote_entrada\n"
        " where trunc(pa.data_criacao) = :data_criacao\n"
        "   and nvl(pa.id_linha_producao,0) = decode(:id_linha_producao, 0, nvl(pa.id_linha_producao,0), "
        ":id_linha_producao)\n"
        "   and pa.origem_automatica = 1\n"
        "union\n"
        "select pa.id_producao_automatica, null, pa.id_linha_producao, pa.data_criacao, pa.mensagem_erro, null, null, "
        "null,\n"
        "       null, null, null, null, null, null\n"
        "  from kavro_pcp.producao_automatica pa\n"
        " where pa.id_pre_etiqueta is null and trunc(pa.data_criacao) = :data_criacao\n"
        "   and nvl(pa.id_linha_producao,0) = decode(:id_linha_producao, 0, nvl(pa.id_linha_producao,0), "
        ":id_linha_producao)\n"
        " order by 1 desc";
    const auto todos = step(grid, {{"data_criacao", date(hoje)}, {"id_linha_producao", 0.0}}, 3);
    // Newest first puts the success row, written first, at index 2. Its gross weight is net plus
    // tare, 24.1 + 0.05 = 24.15, with the box's own tare used because the decode meets a
    // tara_producao of 0 in the product.
    EXPECT_NEAR(col(todos, "peso", 2).toFloat(), 24.15, 1e-9);
    EXPECT_EQ(col(todos, "numero_caixa", 2).toString(), numeroCaixa);
    step(grid, {{"data_criacao", date(hoje)}, {"id_linha_producao", 1.0}}, 2);
    // For the day before nothing is found: the creation time is cut to its date and compared with
    // the whole day.
    step(grid, {{"data_criacao", date(hoje - 1)}, {"id_linha_producao", 0.0}}, 0);

    // Label layout of the order item, its template and data, the record layout and the error label.
    const auto layoutOrdem = step(
        "select decode(:layout_reprocesso, 'S', i.id_layout_exp_reprocesso, i.id_layout_exp) id_layout_exp, "
        "i.id_idioma,\n"
        "       i.id_layout_exp_reprocesso, decode(:layout_reprocesso, 'S', le.ativo, l.ativo) ativo\n"
        "  from kavro_pcp.item_tabela_pcp i\n"
        "  join kavro_ven.produto p on p.sequencial_produto = i.sequencial_produto\n"
        "  left join kavro_ven.layout_exp l on l.id_layout_exp = i.id_layout_exp\n"
        "  left join kavro_ven.layout_exp le on le.id_layout_exp = i.id_layout_exp_reprocesso\n"
        " where p.codigo_produto = :codigo_produto and i.id_tabela_pcp = :id_tabela_pcp",
        {{"layout_reprocesso", "N"}, {"codigo_produto", "45678"}, {"id_tabela_pcp", 101.0}}, 1);
    // The parameter is 'N', so the decode takes the normal layout of the item and not the one for
    // reprocessing, and ativo is read from the same layout.
    EXPECT_EQ(col(layoutOrdem, "id_layout_exp").toInt(), 1);
    // Reaches a layout by another path, through the product's material, with no production order
    // involved.
    step(
        "SELECT M.ID_LAYOUT_EXP, L.ID_IDIOMA, L.ATIVO FROM KAVRO_VEN.PRODUTO P, KAVRO_MAT.MATERIAL M, "
        "KAVRO_VEN.LAYOUT_EXP L\n"
        " WHERE P.CODIGO_MATERIAL = M.CODIGO_MATERIAL AND M.ID_LAYOUT_EXP = L.ID_LAYOUT_EXP AND P.CODIGO_PRODUTO = "
        ":CODIGO_PRODUTO",
        {{"CODIGO_PRODUTO", "45678"}}, 1);
    step(
        "SELECT L.ID_LAYOUT_EXP, L.DESCRICAO, L.PREFIXO, L.EXTENSAO, L.TIPO, L.ID_IDIOMA, L.SQL, L.ATIVO,\n"
        "       NVL(L.NOVO_LAYOUT, 0) NOVO_LAYOUT FROM KAVRO_VEN.LAYOUT_EXP L WHERE L.ID_LAYOUT_EXP = :ID_LAYOUT",
        {{"ID_LAYOUT", 1.0}}, 1);
    EXPECT_EQ(scalar("select b.RESOLUCAO_IMPRESSORA_ZEBRA from kavro_pcp.parametro_balanca b\n"
                     " where b.codigo_empresa = :codigo_empresa and b.estacao = :estacao",
                     {{"codigo_empresa", 1.0}, {"estacao", "ESTACAO-TESTE"}})
                  .toString(),
              QStringLiteral("1"));
    // The condition on NOVO_LAYOUT restricts this to layouts kept as a template. A record layout
    // would give no row here and is read through its records and fields further down.
    const auto zpl = step(
        "SELECT L.SQL, L.LAYOUT_ETIQUETA, L.LAYOUT_ETIQUETA_300dpi, L.LAYOUT_ETIQUETA_600dpi \n"
        "  FROM KAVRO_VEN.LAYOUT_EXP L WHERE L.ID_LAYOUT_EXP = :ID_LAYOUT_EXP\n   AND L.NOVO_LAYOUT = 1 ",
        {{"ID_LAYOUT_EXP", 1.0}}, 1);
    // The template marks the place of a value with a column name between double angle brackets.
    // The same name has to exist in the result of the layout's own SQL, which is run next.
    EXPECT_TRUE(col(zpl, "LAYOUT_ETIQUETA_600dpi").toString().contains(QStringLiteral("<<PESO_LIQUIDO>>")));
    // The statement is itself data: the SQL stored with the layout is run as it was read. The byte
    // array made by toUtf8 is a temporary that lasts until the end of this full expression, so the
    // pointer is valid during the call and must not be kept.
    const auto dados = step(col(zpl, "SQL").toString().toUtf8().constData(), {{"NUMERO_CAIXA", numeroCaixa}}, 1);
    // The weight arrives as finished text, with a decimal comma and three places, so the template
    // needs no formatting of its own.
    EXPECT_EQ(col(dados, "PESO_LIQUIDO").toString(), QStringLiteral("24,100"));
    const auto yymmdd = [](rt::DateTime d) { return rt::toQDate(d).toString(QStringLiteral("yyMMdd")); };
    // In GS1 notation the last digit of 3102 gives the number of decimals: 24.10 kg in six digits
    // is 002410. Identifier 11 is the production date, 17 the expiry date 365 days later, both as
    // yymmdd, and 21 the serial, here the box number. The three values are passed to arg together,
    // so digits inside one are not taken for a place marker.
    EXPECT_EQ(col(dados, "CODIGO_GS1").toString(), QStringLiteral("(01)17891234000405(3102)002410(11)%1(17)%2(21)%3")
                                                       .arg(yymmdd(hoje), yymmdd(hoje + 365), numeroCaixa));
    EXPECT_EQ(col(dados, "DATA_VALIDADE").toString(), rt::dateToStr(hoje + 365));

    // Layout 2 has its SQL stored in the same way and asks for a box by the same parameter name.
    const Variant sqlRegistros = scalar("SELECT SQL FROM KAVRO_VEN.LAYOUT_EXP WHERE ID_LAYOUT_EXP = 2");
    step(sqlRegistros.toString().toUtf8().constData(), {{"NUMERO_CAIXA", numeroCaixa}}, 1);
    // A record layout is a list of records, each with its fields. Sorting by record and then by
    // field gives the order in which the parts are put together, so both keys are needed. All the
    // fields of layout 2 make 14 rows.
    step(
        "SELECT r.ordem ordem_registro, l.ID_LAYOUT_EXP_CAMPO, l.ID_LAYOUT_EXP_REGISTRO, l.ORDEM, l.TIPO, l.FORMATO,\n"
        "       l.TAMANHO, l.CONTEUDO, l.NOME, l.ELIMINA_ESPACO_VAZIO, r.FIXO\n"
        "  FROM KAVRO_VEN.LAYOUT_EXP_CAMPO l, kavro_ven.layout_exp_registro r\n"
        " WHERE l.id_layout_exp_registro = r.id_layout_exp_registro AND r.id_layout_exp = :id_layout_exp\n"
        " ORDER BY r.ordem, l.ordem",
        {{"id_layout_exp", 2.0}}, 14);
    const Variant sqlErro = scalar("SELECT SQL FROM KAVRO_VEN.LAYOUT_EXP WHERE ID_LAYOUT_EXP = 3");
    // The parameter keeps the name NUMERO_CAIXA, but for the error label it receives the id of the
    // event, since a refused box has no box number.
    const auto etqErro = step(sqlErro.toString().toUtf8().constData(), {{"NUMERO_CAIXA", erro.toString()}}, 1);
    // The message printed is the one stored with the refused event, so the label's SQL did find
    // that row.
    EXPECT_TRUE(col(etqErro, "MENSAGEM").toString().startsWith(QStringLiteral("ERROR_0005")));
    // An anonymous block that calls a package procedure with a bound parameter. Its effect is
    // checked by reading the layout's date of use afterwards, as a block has no row count worth
    // comparing.
    step(" begin \n   kavro_ven.pkg_layout_exp.setar_data_utilizacao(:id_layout_exp); \n end; ",
         {{"id_layout_exp", 1.0}});
    EXPECT_FALSE(scalar("SELECT data_utilizacao FROM kavro_ven.layout_exp WHERE id_layout_exp = 1").isNull());

    // Produced quantity of the item, and the item closed.
    step(
        "select /*PRG# 4902*/ nvl(i.quantidade_produzir,0) quantidade_produzir,\n"
        "       (select count(1) from kavro_pcp.lote_entrada l where l.id_item_tabela_pcp = i.id_item_tabela_pcp\n"
        "           and l.producao = 1) quantidade_produzida\n"
        "  from kavro_pcp.item_tabela_pcp i, kavro_ven.produto p\n"
        " where i.sequencial_produto = p.sequencial_produto and i.id_item_tabela_pcp = :id_item_tabela_pcp\n"
        "   and p.codigo_produto = :codigo_produto",
        {{"id_item_tabela_pcp", 1004.0}, {"codigo_produto", "45678"}}, 1);
    // Closes item 1006 and leaves 1004, the one the box was made for, as it was. The value 'C' is
    // what the order searches above exclude. The product is part of the condition, so an item id
    // with the wrong product would change nothing.
    step(
        "update /*PRG# 4902*/ kavro_pcp.item_tabela_pcp set situacao = 'C'\n"
        " where id_item_tabela_pcp = :id_item_tabela_pcp and sequencial_produto = :sequencial_produto",
        {{"id_item_tabela_pcp", 1006.0}, {"sequencial_produto", 4.0}}, 1);

    // Optional label steps: shelf slot, slaughter-lot link, second copy, slaughter register, lot account.
    step("update kavro_pcp.item_prateleira set id_lote_entrada = null where id_lote_entrada = :id_lote_entrada",
         {{"id_lote_entrada", idLote}}, 0);
    // The key is drawn from the sequence inside the values list, not fetched first, because
    // nothing later refers to this row.
    step(
        "insert into kavro_pcp.lote_entrada_lote_abate (id_lote_entrada_lote_abate, id_lote_entrada, id_lote_abate, "
        "quantidade_peca)\n"
        "values (KAVRO_PCP.SQ_LOTE_ENTRADA_LOTE_ABATE.NEXTVAL, :id_lote_entrada, :id_lote_abate, :quantidade_peca)",
        {{"id_lote_entrada", idLote}, {"id_lote_abate", 1.0}, {"quantidade_peca", 12.0}}, 1);
    step(
        "insert into KAVRO_PCP.SEGUNDA_VIA (ID_SEGUNDA_VIA, ID_LOTE_ENTRADA, ID_MOTIVO_SEGUNDA_VIA, ESTACAO)\n"
        "values (kavro_pcp.sq_segunda_via.nextval, :id_lote_entrada, :id_motivo, :estacao)",
        {{"id_lote_entrada", idLote}, {"id_motivo", 1.0}, {"estacao", "ESTACAO-TESTE"}}, 1);
    // Compares the first four characters of the badge. No entry fits, and finding none is a normal
    // outcome.
    step(
        "UPDATE KAVRO_PEC.REGISTRO_ABATE SET IMPRIMIU = 1\n"
        " WHERE substr(CRACHA, 1, 4) = :cracha AND DATA_ABATE = :data_abate AND CODIGO_EMPRESA = :codigo_empresa",
        {{"cracha", "1234"}, {"data_abate", date(hoje)}, {"codigo_empresa", 1.0}}, 0);
    // Posts the lot to the account before the next block, which takes the latest posting of this
    // lot back.
    step("BEGIN kavro_pcp.pkg_conta_corrente_lote.lancar_lote(:id_lote_entrada, 'S', 'Reprocesso'); END;",
         {{"id_lote_entrada", idLote}});
    // Two statements in one block, both using the same bound lot id. The subselect picks the
    // highest account id of the lot among postings made today. The upper bound adds 0.99999 of a
    // day to midnight, which is 86399.136 seconds and so reaches the last second of the day.
    step(
        "BEGIN\n"
        "  UPDATE KAVRO_PCP.LOTE_ENTRADA SET REPROCESSAMENTO = 0, CANCELADO = 0 WHERE ID_LOTE_ENTRADA = "
        ":id_lote_entrada;\n"
        "  DELETE FROM kavro_pcp.conta_corrente_lote WHERE id_conta_corrente_lote =\n"
        "    (SELECT MAX(c.id_conta_corrente_lote) FROM kavro_pcp.conta_corrente_lote c WHERE c.id_lote_entrada = "
        ":id_lote_entrada\n"
        "        AND c.data_criacao BETWEEN trunc(SYSDATE) AND trunc(SYSDATE) + 0.99999);\n"
        "END;",
        {{"id_lote_entrada", idLote}});
    // The table is empty again, so the block removed what lancar_lote had posted and nothing else
    // was left in it.
    EXPECT_EQ(scalar("SELECT count(*) FROM kavro_pcp.conta_corrente_lote").toInt(), 0);
    // A block that holds nothing but a COMMIT has to be accepted as well.
    step("BEGIN COMMIT; END;");
}

// Covers the text shown for a database error and the accounting inconsistencies, which are
// registered, written, listed and cleared in that order. The listing needs the first two calls,
// and the last check needs the clearing.
TEST_F(LineStatements, ErrorWindowAndAccounting) {
    // The input has two lines, as an Oracle error stack does. The ORA-20001 prefix and the whole
    // ORA-06512 line must go, leaving only the message meant for the user.
    EXPECT_EQ(scalar("select kavro.pkg_erro.mensagem_erro(:1) mensagem from dual",
                     {{"1", "ORA-20001: Lote bloqueado para expedição.\nORA-06512: at line 5"}})
                  .toString(),
              QStringLiteral("Lote bloqueado para expedição."));
    // The values are literals inside the block, so the accented text passes through translation as
    // part of the statement and not as a parameter.
    step(
        "BEGIN KAVRO_FIS.PKG_INCONSISTENCIA_CONTABIL.registra_inconsistencia(1, 'NF 123', 'NFE', '123', 'Conta "
        "contábil não parametrizada'); END;");
    step("BEGIN  KAVRO_FIS.PKG_INCONSISTENCIA_CONTABIL.grava_inconsistencia;END;");
    // Read only after grava_inconsistencia has run. The single row is the one registered above,
    // and the description is cut to 250 characters, which leaves this short one whole.
    const auto lista = step(
        "select t.*, substr(t.descricao_erro, 1, 250) descricao from kavro_fis.inconsistencia_contabilizacao t\n"
        " order by t.data, t.especie",
        {}, 1);
    EXPECT_EQ(col(lista, "descricao").toString(), QStringLiteral("Conta contábil não parametrizada"));
    // Clears in two ways within one block: the package is reset, and the table is emptied by a
    // DELETE without FROM.
    step(
        "BEGIN  KAVRO_FIS.PKG_INCONSISTENCIA_CONTABIL.zera_inconsistencia;  DELETE "
        "KAVRO_FIS.INCONSISTENCIA_CONTABILIZACAO;END;");
    EXPECT_EQ(scalar("select count(*) from kavro_fis.inconsistencia_contabilizacao").toInt(), 0);
}

// Checks how the frequent queries would be run, not what they return. Each is translated,
// explained by SQLite, and must name the expected index in its plan. A change to the translation,
// to an index or to the statement can break this even though the results stay right.
TEST_F(LineStatements, HotStatementsUseTheirIndexes) {
    // Pairs a statement with the name of the index its plan has to mention. The first one applies
    // trunc to the column, and SQLite uses an index on an expression only if the query holds the
    // same expression, so the translated form of trunc and the one in the index must agree.
    struct Case {
        const char* sql;
        const char* index;
    } cases[] = {
        {"select pa.id_producao_automatica from kavro_pcp.producao_automatica pa\n"
         " where trunc(pa.data_criacao) = :data_criacao\n"
         "   and nvl(pa.id_linha_producao,0) = decode(:id_linha_producao, 0, nvl(pa.id_linha_producao,0), "
         ":id_linha_producao)",
         "kavro_pcp__producao_automatica_dia"},
        {"select id_lote_entrada from kavro_pcp.producao_automatica\n"
         " where id_pre_etiqueta = :id_pre_etiqueta and id_lote_entrada is not null",
         "kavro_pcp__producao_automatica_pre"},
        {"select count(*) from kavro_pcp.pre_etiqueta where amostra = 'S' and id_lote_separacao = :id_lote_separacao",
         "kavro_pcp__pre_etiqueta_lote"},
        {"select 1 from kavro_pcp.lote_entrada where numero_caixa = :numero_caixa", "kavro_pcp__lote_entrada_caixa"},
    };
    for (const auto& c : cases) {
        // The plan has to be asked for the translated text, since EXPLAIN QUERY PLAN is SQLite's
        // own and takes its SQL.
        const QString native = engine().translate(QString::fromUtf8(c.sql));
        // Only the parameters that occur in the translated statement are bound, picked from one
        // list for all the cases. A case with a new parameter name needs that name added to the
        // list. The value 1.0 is a filler: the plan is wanted, not matching rows.
        QVector<db::BoundParam> params;
        for (const QString& name :
             {QStringLiteral("data_criacao"), QStringLiteral("id_linha_producao"), QStringLiteral("id_pre_etiqueta"),
              QStringLiteral("id_lote_separacao"), QStringLiteral("numero_caixa")})
            if (native.contains(QLatin1Char(':') + name))
                params.append(db::BoundParam{name, db::ParamType::Float, Variant(1.0)});
        const auto plan = engine().queryNative(QStringLiteral("EXPLAIN QUERY PLAN ") + native, params);
        QString text;
        // The last column of each plan row holds the readable step, such as a search with the
        // index it uses. The steps are joined into one text because a statement can have several
        // and the index may stand in one of them.
        for (const auto& r : plan.rows) text += r.last().toString() + QLatin1Char('\n');
        // On failure the statement and the whole plan are printed, which shows what SQLite chose
        // instead.
        EXPECT_TRUE(text.contains(QLatin1String(c.index))) << c.sql << "\n" << text.toStdString();
    }
}
