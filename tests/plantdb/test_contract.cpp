// The server contract: each routine's documented behaviour, and the implicit conversions.
#include "../support/servidor_pg.h"
#include "plantdbfixture.h"

#include <runtime/datetime.h>

#include <QTemporaryDir>
#include <cmath>

using namespace plantdbtest;
using rt::Variant;

// The contract's tests run on the embedded engine and on a plant on a PostgreSQL server.
enum class Motor { Sqlite, Postgres };

// A demo plant on the test program's own cluster: made once as a template, copied for each test.
QString planta;  // the server plant of the test running

// Gives each call a database of its own, planta_1, planta_2 and so on, so what one test writes
// does not show up in the next. It also leaves the name in planta, which serverPlantAs() and the
// role test read afterwards.
std::shared_ptr<db::Connection> serverPlant() {
    static int n = 0;
    auto& servidor = kvtest::ServidorPg::instancia();
    // The static initialiser runs the lambda on the first call only. The engine inside it is
    // local, so its session is gone before the first copy: PostgreSQL refuses to use a database as
    // a template while another session is connected to it.
    static const bool modelo = [&] {
        const QString c = servidor.bancoNovo(QStringLiteral("planta_modelo"));
        db::PostgresEngine e(c, QStringLiteral("kavro"));
        plantdb::createSchema(e);
        plantdb::loadDemoData(e, QStringLiteral("estacao-teste"));
        return true;
    }();
    (void)modelo;
    const QString nome = QStringLiteral("planta_%1").arg(++n);
    {
        // The administrative session connects to the postgres database because PostgreSQL cannot
        // drop the database a session is connected to. Dropping first clears a copy with the same
        // name, since the counter starts again at 1 in each run.
        db::PostgresEngine admin(servidor.conexao(QStringLiteral("postgres")), QStringLiteral("kavro"));
        admin.executeNative(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(nome));
        admin.executeNative(QStringLiteral("CREATE DATABASE %1 TEMPLATE planta_modelo").arg(nome));
    }
    // Set before the plant is opened, so that further logins of this test reach the same copy.
    planta = nome;
    return plantdb::open(servidor.conexao(nome), QStringLiteral("kavro"), plantdb::OpenMode::ExistingOnly);
}

// A session of another login on the test's server plant (a login with the application role).
std::shared_ptr<db::Connection> serverPlantAs(const QString& login) {
    auto& servidor = kvtest::ServidorPg::instancia();
    {
        // The grant is made by the plant's owner in a session of its own, which the block closes
        // before the login connects. Without the role the plant refuses the login, as the
        // ServerRoles test shows.
        db::PostgresEngine admin(servidor.conexao(planta), QStringLiteral("kavro"));
        plantdb::grantApplicationRole(admin, login);
    }
    // Only the login part of the connection text changes: OPERADOR2 gives "user=operador2". It is
    // lower-cased because PostgreSQL folds unquoted role names that way, while open() still
    // receives the name as the caller wrote it.
    const QString conexao =
        servidor.conexao(planta).replace(QStringLiteral("user=kavro"), QStringLiteral("user=") + login.toLower());
    return plantdb::open(conexao, login, plantdb::OpenMode::ExistingOnly);
}

// The test parameter picks the engine. For SQLite openPlant() returns null, which makes the base
// SetUp open the embedded plant; openPlantAs() is reached only through setUser() on a server
// session.
class Contract : public PlantDb, public ::testing::WithParamInterface<Motor> {
protected:
    std::shared_ptr<db::Connection> openPlant() override {
        return GetParam() == Motor::Postgres ? serverPlant() : nullptr;
    }
    std::shared_ptr<db::Connection> openPlantAs(const QString& login) override { return serverPlantAs(login); }
};
// The last argument names the instances, so a test can be picked as
// Motores/Contract.SequencesNeverRepeat/postgres instead of by a parameter index.
INSTANTIATE_TEST_SUITE_P(Motores, Contract, ::testing::Values(Motor::Sqlite, Motor::Postgres),
                         [](const ::testing::TestParamInfo<Motor>& i) {
                             return std::string(i.param == Motor::Sqlite ? "sqlite" : "postgres");
                         });

TEST_P(Contract, CurrentCompanyIsOneTheUserMaySee) {
    EXPECT_EQ(scalar("select KAVRO.PKG_KAVRO.GET_EMPRESA from dual").toInt(), 1);
    EXPECT_EQ(errorOf("BEGIN KAVRO.PKG_KAVRO.SET_EMPRESA(:empresa); END;", {{"empresa", 7.0}}),
              QStringLiteral("ORA-20001: Empresa 7 não permitida para o usuário KAVRO."));
    EXPECT_EQ(scalar("select KAVRO.PKG_KAVRO.GET_EMPRESA from dual").toInt(), 1);  // unchanged

    // Permitted companies are per user: another session user sees none of KAVRO's.
    setUser(QStringLiteral("outro"));
    EXPECT_EQ(scalar("select count(*) from kavro.empresas_permitidas").toInt(), 0);
    // Company 1 exists in the plant, but this user has no permission row for it yet, so the choice
    // is refused until the insert below.
    EXPECT_FALSE(errorOf("BEGIN KAVRO.PKG_KAVRO.SET_EMPRESA(1); END;").isEmpty());
    exec("insert into kavro.empresas_permitidas (codigo_empresa) values (1)");  // for the connected user
    EXPECT_EQ(scalar("select count(*) from kavro.empresas_permitidas").toInt(), 1);
    EXPECT_EQ(errorOf("BEGIN KAVRO.PKG_KAVRO.SET_EMPRESA(1); END;"), QString());
    // DELETE without FROM is the Oracle form, which both engines have to accept.
    exec("delete kavro.empresas_permitidas where codigo_empresa = 1");
    EXPECT_EQ(scalar("select count(*) from kavro.empresas_permitidas").toInt(), 0);
    setUser(QStringLiteral("KAVRO"));
    // KAVRO's row for company 1 is still there, although the other user has just deleted company
    // 1. This shows that the delete reached only the rows of the user who ran it.
    EXPECT_EQ(scalar("select count(*) from kavro.empresas_permitidas").toInt(), 1);
}

TEST_P(Contract, NlsParametersOfThePlant) {
    EXPECT_EQ(nlsNumericCharacters(), QStringLiteral(",."));
    EXPECT_EQ(nlsDateFormat(), QStringLiteral("DD/MM/YYYY"));
    // The first character of ",." is the decimal mark and the second the group separator. TO_CHAR
    // without a mask does not group digits, so 1234.5 becomes 1234,5 and not 1.234,5.
    EXPECT_EQ(scalar("select to_char(1234.5) from dual").toString(), QStringLiteral("1234,5"));
}

TEST_P(Contract, SequencesNeverRepeat) {
    // The names come in lower and upper case on purpose of the lookup: a sequence must be found
    // whichever way the statement spells it.
    for (const char* seq :
         {"kavro_pcp.sq_producao_automatica", "kavro_pcp.sq_lote_entrada", "KAVRO_PCP.SQ_NUMERO_CAIXA",
          "KAVRO_PCP.SQ_LOTE_SEPARACAO", "KAVRO_PCP.SQ_LOTE_ENTRADA_LOTE_ABATE"}) {
        const QString sql = QStringLiteral("SELECT %1.NEXTVAL SEQUENCIAL FROM DUAL").arg(QLatin1String(seq));
        const qint64 a = exec(sql).rows[0][0].toInt();
        const qint64 b = exec(sql).rows[0][0].toInt();
        // A step of exactly one can be expected because nothing else draws from this test's plant
        // between the two reads.
        EXPECT_EQ(b, a + 1) << seq;
    }
}

// Calls the translation directly, without a plant. Where the sentence ends in parentheses, the
// name is lifted from the server's text: ORA-00904 loses the quotes around PESOX, while ORA-12899
// keeps those of its three-part column name. An application error such as ORA-20999 drops its code
// and is cut before the ORA-06512 line.
TEST(OperatorMessage, RulesTurnServerTextsIntoSentences) {
    struct Case {
        const char* server;
        const char* shown;
    } cases[] = {
        {"ORA-00001: unique constraint (KAVRO_PCP.LOTE_ENTRADA.ID_LOTE_ENTRADA) violated",
         "Registro já cadastrado: já existe um registro com a mesma chave (KAVRO_PCP.LOTE_ENTRADA.ID_LOTE_ENTRADA)."},
        {"ORA-01400: cannot insert NULL into (KAVRO_PCP.LINHA_PRODUCAO.DESCRICAO)",
         "Campo obrigatório não preenchido (KAVRO_PCP.LINHA_PRODUCAO.DESCRICAO)."},
        {"ORA-02291: integrity constraint violated - parent key not found",
         "Registro relacionado não encontrado: o código informado não existe no cadastro de origem."},
        {"ORA-02292: integrity constraint violated - child record found",
         "O registro não pode ser excluído ou alterado porque existem registros dependentes dele."},
        {"ORA-01722: invalid number", "Número inválido: o valor informado não é um número."},
        {"ORA-12899: value too large for column \"KAVRO_PCP\".\"LINHA\".\"PORTA\" (actual: 81, maximum: 60)",
         "Valor maior que o tamanho do campo (\"KAVRO_PCP\".\"LINHA\".\"PORTA\")."},
        {"ORA-01847: day of month must be between 1 and last day of month",
         "Data inválida: o valor informado não é uma data válida."},
        {"ORA-00942: table or view does not exist: KAVRO_PCP.NAO_EXISTE",
         "Tabela ou visão inexistente no banco de dados (KAVRO_PCP.NAO_EXISTE)."},
        {"ORA-02289: sequence does not exist: KAVRO_PCP.SQ_X",
         "Sequência inexistente no banco de dados (KAVRO_PCP.SQ_X)."},
        {"ORA-00904: \"PESOX\": invalid identifier", "Campo inexistente no banco de dados (PESOX)."},
        {"PLS-00201: identifier 'KAVRO.PKG_X.Y' must be declared",
         "Rotina inexistente no banco de dados (KAVRO.PKG_X.Y)."},
        // Application errors: their own text, without the server's call stack.
        {"ORA-20001: Empresa 7 não permitida para o usuário KAVRO.", "Empresa 7 não permitida para o usuário KAVRO."},
        {"ORA-20999: Produto bloqueado.\nORA-06512: at \"KAVRO.PKG\", line 12", "Produto bloqueado."},
        // Anything else is shown as it came; a server error after other text is still found.
        {"Access violation at address 0040", "Access violation at address 0040"},
        {"Erro ao gravar: ORA-01722: invalid number", "Número inválido: o valor informado não é um número."},
        {"ORA-03113: end-of-file on communication channel", "ORA-03113: end-of-file on communication channel"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plantdb::mensagemErro(QString::fromUtf8(c.server)), QString::fromUtf8(c.shown)) << c.server;
    // A text of blanks counts as no message at all.
    EXPECT_EQ(plantdb::mensagemErro(QStringLiteral("   ")), QString());
}

TEST_P(Contract, OperatorMessageOfARealServerError) {
    // The demo plant already has company 1, so this insert breaks the unique key and yields a
    // message made by the engine itself, not one typed into the test.
    const QString raw = errorOf("insert into kavro_fis.empresa (codigo_empresa, razao_social) values (1, 'X')");
    // An assertion and not an expectation, because the next statement translates this very text.
    ASSERT_TRUE(raw.startsWith(QStringLiteral("ORA-00001"))) << raw.toStdString();
    EXPECT_TRUE(scalar("select kavro.pkg_erro.mensagem_erro(:1) mensagem from dual", {{"1", raw}})
                    .toString()
                    .startsWith(QStringLiteral("Registro já cadastrado")));
    // A NULL message stays NULL when the translation is called from a statement.
    EXPECT_TRUE(scalar("select kavro.pkg_erro.mensagem_erro(null) from dual").isNull());
}

// The accounting inconsistencies of one session are its own: two workstations at once (KAVRO and
// OPERADOR2 on the same plant), each registering and recording, each listing and clearing with the
// module's own statements, never see nor clear the other's.
TEST_P(Contract, AccountingInconsistenciesBelongToTheirSession) {
    std::shared_ptr<db::Connection> kavro = conn, operador;
    QTemporaryDir pasta;
    if (GetParam() == Motor::Sqlite) {
        // Two connections need a plant both reach: a file.
        const QString arquivo = pasta.filePath(QStringLiteral("planta.db"));
        // The folder is new, so the first open creates the plant file and the second joins it.
        // Neither connection goes through SetUp, so they have no demo data and no company; the
        // calls below pass the company themselves.
        kavro = plantdb::open(arquivo, QStringLiteral("KAVRO"));
        operador = plantdb::open(arquivo, QStringLiteral("OPERADOR2"));
    } else {
        operador = serverPlantAs(QStringLiteral("OPERADOR2"));
    }
    const auto executar = [](const std::shared_ptr<db::Connection>& c, const char* sql, Params p = {}) {
        return c->execute(QString::fromUtf8(sql), bind(p));
    };
    // Works in two steps: registra_inconsistencia leaves the entry pending in the session, and
    // grava_inconsistencia moves what is pending into the list that lista() reads.
    const auto registrar = [&](const std::shared_ptr<db::Connection>& c, const char* chave) {
        executar(
            c, "BEGIN KAVRO_FIS.PKG_INCONSISTENCIA_CONTABIL.registra_inconsistencia(1, :c, 'NFE', '000123', :d); END;",
            {{"c", QString::fromLatin1(chave)}, {"d", QStringLiteral("sem conta contábil")}});
        executar(c, "BEGIN  KAVRO_FIS.PKG_INCONSISTENCIA_CONTABIL.grava_inconsistencia;END;");
    };
    // The error window's list and its clean-up, as the module runs them.
    const auto lista = [&](const std::shared_ptr<db::Connection>& c) {
        QStringList chaves;
        for (const auto& r : executar(c,
                                      "SELECT I.*, SUBSTR(I.DESCRICAO_ERRO, 1, 250) DESCRICAO\n"
                                      "  FROM KAVRO_FIS.INCONSISTENCIA_CONTABILIZACAO I\n"
                                      " ORDER BY I.DATA, I.ESPECIE")
                                 .rows)
            chaves << r.at(2).toString();
        // The query orders by date and kind, which can tie for entries recorded together. Sorting
        // the keys here makes the comparisons independent of that order.
        chaves.sort();
        return chaves;
    };
    // zera_inconsistencia drops what is pending and the DELETE drops what is recorded. The DELETE
    // has no WHERE, so only the separation between sessions keeps the other workstation's rows.
    const auto limpar = [&](const std::shared_ptr<db::Connection>& c) {
        executar(c,
                 "BEGIN  KAVRO_FIS.PKG_INCONSISTENCIA_CONTABIL.zera_inconsistencia;"
                 "  DELETE KAVRO_FIS.INCONSISTENCIA_CONTABILIZACAO;END;");
    };

    registrar(operador, "OP2-1");
    registrar(kavro, "KAVRO-1");
    registrar(kavro, "KAVRO-2");
    // Pending but not yet recorded: stays with its session too.
    executar(operador,
             "BEGIN KAVRO_FIS.PKG_INCONSISTENCIA_CONTABIL.registra_inconsistencia(1, 'OP2-P', 'NFE', '1', 'x'); END;");
    EXPECT_EQ(lista(kavro), (QStringList{QStringLiteral("KAVRO-1"), QStringLiteral("KAVRO-2")}));
    EXPECT_EQ(lista(operador), (QStringList{QStringLiteral("OP2-1")}));

    limpar(kavro);
    EXPECT_EQ(lista(kavro), QStringList());
    EXPECT_EQ(lista(operador), (QStringList{QStringLiteral("OP2-1")}));
    // KAVRO has nothing pending after its clean-up. If pending entries were shared between
    // sessions, this call would record OP2-P in KAVRO's list.
    executar(kavro, "BEGIN KAVRO_FIS.PKG_INCONSISTENCIA_CONTABIL.grava_inconsistencia; END;");
    EXPECT_EQ(lista(kavro), QStringList()) << "another session's pending inconsistency was recorded here";
    executar(operador, "BEGIN KAVRO_FIS.PKG_INCONSISTENCIA_CONTABIL.grava_inconsistencia; END;");
    // OP2-P was still pending when KAVRO cleared its own list, and it is recorded now by the
    // session that registered it.
    EXPECT_EQ(lista(operador), (QStringList{QStringLiteral("OP2-1"), QStringLiteral("OP2-P")}));
    limpar(operador);
    EXPECT_EQ(lista(operador), QStringList());

    // Recorded once, with its date: a second call finds nothing pending.
    registrar(kavro, "KAVRO-3");
    // registrar() has already recorded KAVRO-3, so this second call must add no row; the count of
    // one below depends on it.
    executar(kavro, "BEGIN KAVRO_FIS.PKG_INCONSISTENCIA_CONTABIL.grava_inconsistencia; END;");
    const auto rs = executar(kavro, "select chave, data from kavro_fis.inconsistencia_contabilizacao");
    ASSERT_EQ(rs.rows.size(), 1);
    EXPECT_FALSE(rs.rows[0][1].isNull());

    // A session's list goes with it: a new session starts with none.
    kavro.reset();
    if (GetParam() == Motor::Sqlite) {
        kavro = plantdb::open(pasta.filePath(QStringLiteral("planta.db")), QStringLiteral("KAVRO"));
    } else {
        // On the server kavro is a second reference to the fixture's conn, so the old session ends
        // only when both are released. On SQLite conn is a separate plant in memory and can stay
        // open.
        conn.reset();
        kavro = serverPlantAs(QStringLiteral("KAVRO"));
    }
    // KAVRO-3 was in the list of the closed session, so an empty list shows that it was not handed
    // on to the next session of the same user.
    EXPECT_EQ(lista(kavro), QStringList());
}

TEST_P(Contract, OrderVisibilityInTheCurrentShift) {
    // Server clock at 10:00 today: shift A (05:00-13:48) runs, shift C (22:36-05:00) does not.
    const rt::DateTime alvo = rt::dateOf(rt::now()) + rt::encodeTime(10, 0, 0);
    // The offset is a difference in days from the real clock. If the test runs at 16:00, it is
    // 10:00 minus 16:00, or -0.25. This way the result does not depend on the time of day at which
    // the tests run.
    setClockOffsetDays(alvo - rt::now());
    // Order 101 is put in shift 1 and order 102 in shift 3, so that at 10:00 one of them is inside
    // its shift and the other outside.
    exec("update kavro_pcp.tabela_pcp set id_turno = 1 where id_tabela_pcp = 101");
    exec("update kavro_pcp.tabela_pcp set id_turno = 3 where id_tabela_pcp = 102");
    const char* sql = "select kavro_pcp.pkg_linha_producao.visualizaOpTurno(:op, :linha, 'I') from dual";
    // The expected values keep 0 and NULL apart: an order that exists but is hidden gives 0, an
    // unknown order gives NULL.
    struct Case {
        double op, linha;
        Variant expected;
    } cases[] = {
        {101, 1, Variant(qint64(1))},  // its shift runs
        {102, 1, Variant(qint64(0))},  // its shift does not (crosses midnight)
        {201, 2, Variant(qint64(1))},  // no shift: every shift
        {201, 1, Variant(qint64(0))},  // another line's order
        {999, 1, Variant()},           // unknown order
    };
    for (const auto& c : cases)
        EXPECT_EQ(scalar(sql, {{"op", c.op}, {"linha", c.linha}}), c.expected) << c.op << "/" << c.linha;
    // The offset is worked out again from the present time, because the earlier one belonged to
    // another target. 10:00 plus 14 hours is midnight, which falls in the second half of a shift
    // that began at 22:36 the day before.
    setClockOffsetDays(alvo + 14.0 / 24 - rt::now());  // 00:00 next day: shift C
    EXPECT_EQ(scalar(sql, {{"op", 102.0}, {"linha", 1.0}}).toInt(), 1);
}

TEST_P(Contract, OrderRunStateFromItsHistory) {
    const char* sql =
        "select KAVRO_PCP.PKG_HISTORICO_HORAS_TABELA_PCP.situacao_tabela_pcp(:op) s,\n"
        "       KAVRO_PCP.PKG_HISTORICO_HORAS_TABELA_PCP.situacao_historico(:op) h from dual";
    // Joins the order's state and its history's state into one text, so that both are checked
    // together. A NULL gives an empty part: an order with no run ends in a bare slash, and an
    // unknown order gives just "/".
    auto state = [&](double op) {
        const auto rs = exec(sql, {{"op", op}});
        return rs.rows[0][0].toString() + QLatin1Char('/') + rs.rows[0][1].toString();
    };
    EXPECT_EQ(state(101), QStringLiteral("Iniciada/S"));     // open run
    EXPECT_EQ(state(102), QStringLiteral("Não Iniciada/"));  // no run
    // Ends the open run of order 101. With no run open any more, the order goes from Iniciada to
    // Parada, and the history part shows the status just written.
    exec(
        "update kavro_pcp.historico_horas_tabela_pcp set data_fim = sysdate, situacao = 'A' where id_tabela_pcp = 101");
    EXPECT_EQ(state(101), QStringLiteral("Parada/A"));
    // The order's own status now decides: it reads Concluída although its last run still says A,
    // and the history part does not change.
    exec("update kavro_pcp.tabela_pcp set situacao = 'C' where id_tabela_pcp = 101");
    EXPECT_EQ(state(101), QStringLiteral("Concluída/A"));
    EXPECT_EQ(state(999), QStringLiteral("/"));
}

TEST_P(Contract, GrossWeightOfAProductsPackaging) {
    // The result is net weight plus boxes times box weight plus pieces times piece weight. The
    // first case is 0 + 1 x 0.5 + 10 x 0.01 = 0.6. A tare of 1 takes the place of 0.5 and gives
    // 1.1, while a tare of 0 or NULL leaves the packaging's box weight in use. For product 4 two
    // boxes give 1.8, so each weighs 0.9 and the 12 pieces add nothing.
    const char* sql = "select kavro_ven.peso_bruto_produto(:p, :liq, :pc, :cx, :tara) from dual";
    struct Case {
        Variant produto, liquido, pecas, caixas, tara;
        Variant expected;
    } cases[] = {
        {1.0, 0.0, 10.0, 1.0, 0.0, 0.6},             // box 0,5 + 10 pieces of 0,01
        {1.0, 12.0, 10.0, 1.0, 0.0, 12.6},           // with the net weight
        {1.0, 0.0, 10.0, 1.0, 1.0, 1.1},             // the order's box weight replaces the packaging's
        {1.0, 0.0, Variant(), 1.0, Variant(), 0.5},  // no pieces given
        {4.0, 0.0, 12.0, 2.0, 0.0, 1.8},             // no piece packaging; two boxes
        {99.0, 0.0, 1.0, 1.0, 0.0, Variant()},       // unknown product
    };
    for (const auto& c : cases) {
        const Variant v =
            scalar(sql, {{"p", c.produto}, {"liq", c.liquido}, {"pc", c.pecas}, {"cx", c.caixas}, {"tara", c.tara}});
        // NULL is checked apart because it means that the product is unknown, which a comparison
        // of numbers could not tell from a weight of zero.
        if (c.expected.isNull())
            EXPECT_TRUE(v.isNull());
        else
            EXPECT_NEAR(v.toFloat(), c.expected.toFloat(), 1e-9) << c.produto.toString().toStdString();
    }
    // The arguments after the net weight may be left out; the result is then that of one box
    // without pieces, 0.5. The net weight itself is required, as the next check shows.
    EXPECT_NEAR(scalar("select kavro_ven.peso_bruto_produto(1, 0) from dual").toFloat(), 0.5, 1e-9);
    EXPECT_TRUE(errorOf("select kavro_ven.peso_bruto_produto(1) from dual").startsWith(QStringLiteral("PLS-00306")));
}

TEST(SeparationLotLabel, FormatTokens) {
    // The format is read token by token. 14 December is day 348 of 2026, so JJJYY gives 34826.
    // PPPPPP pads the product code 1003 to 001003. The number of S letters is a minimum width: 3
    // under SSS becomes 003, but 1234 is not cut. The quoted S in the last case is copied as a
    // letter and does not take the sequence.
    const rt::DateTime d = rt::encodeDate(2026, 12, 14);
    struct Case {
        const char* format;
        qint64 seq;
        const char* expected;
    } cases[] = {
        {"", 3, "141226-003"},                // the default
        {"DDMMYY-SSS", 1234, "141226-1234"},  // wider sequences keep every digit
        {"YYYYMMDD/SS", 7, "20261214/07"},
        {"JJJYY-PPPPPP-S", 5, "34826-001003-5"},
        {"\"L\"DDMM\"S\"SS", 4, "L1412S04"},  // quoted literals
    };
    for (const auto& c : cases)
        EXPECT_EQ(plantdb::etiquetaLote(d, QStringLiteral("1003"), c.seq, QString::fromLatin1(c.format)),
                  QString::fromLatin1(c.expected))
            << c.format;
}

TEST_P(Contract, SeparationLotLabelInStatements) {
    // The same label made through SQL: 5 January 2026 gives 050126 and sequence 2 under SSS gives
    // 002.
    EXPECT_EQ(scalar("select KAVRO_PCP.PKG_LOTE_SEPARACAO.ETIQUETA_LOTE(:d, '1003', 2, 'DDMMYY-SSS') from dual",
                     {{"d", date(rt::encodeDate(2026, 1, 5))}})
                  .toString(),
              QStringLiteral("050126-002"));
    // A NULL date gives a NULL label, even with the product and the sequence present.
    EXPECT_TRUE(scalar("select KAVRO_PCP.PKG_LOTE_SEPARACAO.ETIQUETA_LOTE(null, '1003', 2, null) from dual").isNull());
}

TEST_P(Contract, LayoutLastUseIsStamped) {
    // Taken from the plant's clock before the call, since the stamp comes from the same clock and
    // not from the test program's.
    const rt::DateTime antes = sysdate();
    // The spaces and line breaks around the block are part of the check: the engine must recognise
    // the call in spite of them.
    exec(" begin \n   kavro_ven.pkg_layout_exp.setar_data_utilizacao(:id_layout_exp); \n end; ",
         {{"id_layout_exp", 3.0}});
    const rt::DateTime quando =
        scalar("select data_utilizacao from kavro_ven.layout_exp where id_layout_exp = 3").toDateTime();
    // Times are counted in days, so the margin of 1e-6 is about 0.09 seconds. It absorbs rounding
    // between the clock and the stored stamp.
    EXPECT_GE(quando, antes - 1e-6);
    // Another layout still has no stamp, so the update was limited to the id passed in.
    EXPECT_TRUE(scalar("select data_utilizacao from kavro_ven.layout_exp where id_layout_exp = 1").isNull());
}

TEST_P(Contract, ScaleItemSerialPort) {
    const char* sql =
        "begin kavro_pcp.pkg_parametro_balanca_item.setar_porta_serial_balanca(:p_id_parametro_balanca_item, "
        ":p_porta); end;";
    // Takes an item that exists in the plant, so that the test does not depend on a fixed id.
    const Variant item = scalar("select min(id_parametro_balanca_item) from kavro_pcp.parametro_balanca_item");
    // The port is passed with a space on each side and must be stored as COM7 without them.
    exec(sql, {{"p_id_parametro_balanca_item", item}, {"p_porta", " COM7 "}});
    EXPECT_EQ(
        scalar("select porta from kavro_pcp.parametro_balanca_item where id_parametro_balanca_item = :i", {{"i", item}})
            .toString(),
        QStringLiteral("COM7"));
    EXPECT_EQ(errorOf(sql, {{"p_id_parametro_balanca_item", 999.0}, {"p_porta", "COM7"}}),
              QStringLiteral("ORA-20001: Item de balança 999 não encontrado."));
    // The item exists here, so the refusal comes from the missing port. With item 999 the port was
    // given and the missing item was reported.
    EXPECT_EQ(errorOf(sql, {{"p_id_parametro_balanca_item", item}, {"p_porta", Variant()}}),
              QStringLiteral("ORA-20002: Porta serial da balança não informada."));
}

// A text longer than its column's declared length (in bytes, as the server's VARCHAR2 counts) is refused
// by both engines with the server's error, by insert and by update, and the row stays as it was.
TEST_P(Contract, TextLongerThanItsColumnIsRefused) {
    const Variant estacao = scalar("select min(estacao) from kavro_pcp.parametro_balanca");
    const char* update = "update kavro_pcp.parametro_balanca set porta = :p where estacao = :e";
    // The limit is 60 bytes and not 60 characters. The letter with code E7 takes two bytes in
    // UTF-8, so 30 of them fill the column exactly and 31 count as 62, although the text has only
    // 31 characters.
    struct Case {
        QString porta;
        const char* recusa;  // nullptr: fits
    } cases[] = {
        {QString(60, QLatin1Char('x')), nullptr},
        {QString(61, QLatin1Char('x')), "(actual: 61, maximum: 60)"},
        {QString(30, QChar(0xE7)), nullptr},  // 30 "ç": 60 bytes
        {QString(31, QChar(0xE7)), "(actual: 62, maximum: 60)"},
    };
    for (const auto& c : cases) {
        const QString erro = errorOf(update, {{"p", c.porta}, {"e", estacao}});
        if (!c.recusa) {
            EXPECT_EQ(erro, QString()) << c.porta.size();
            EXPECT_EQ(
                scalar("select porta from kavro_pcp.parametro_balanca where estacao = :e", {{"e", estacao}}).toString(),
                c.porta);
            // An accepted text is read back and stays in the row; the checks below are for refused
            // texts.
            continue;
        }
        EXPECT_TRUE(erro.startsWith(QStringLiteral("ORA-12899: value too large for column"))) << erro.toStdString();
        EXPECT_TRUE(erro.contains(QString::fromLatin1(c.recusa))) << erro.toStdString();
        // The full quoted column name is asked of the embedded engine only. For the server the
        // test checks the start of the message and the two sizes.
        if (GetParam() == Motor::Sqlite)
            EXPECT_TRUE(erro.contains(QStringLiteral("\"KAVRO_PCP\".\"PARAMETRO_BALANCA\".\"PORTA\"")))
                << erro.toStdString();
        EXPECT_TRUE(scalar("select kavro.pkg_erro.mensagem_erro(:1) from dual", {{"1", erro}})
                        .toString()
                        .startsWith(QStringLiteral("Valor maior que o tamanho do campo")));
    }
    // The fourth case was refused, so the row must still hold the third one, the 30 letters of 60
    // bytes.
    EXPECT_EQ(scalar("select porta from kavro_pcp.parametro_balanca where estacao = :e", {{"e", estacao}}).toString(),
              QString(30, QChar(0xE7)));

    // The same rule on the insert path: a user name of 31 bytes is refused, and the count below
    // confirms that no part of the row was written.
    const QString erro = errorOf(
        "insert into kavro_pcp.producao_automatica (id_producao_automatica, usuario_criacao) values (990001, :u)",
        {{"u", QString(31, QLatin1Char('U'))}});
    EXPECT_TRUE(erro.startsWith(QStringLiteral("ORA-12899"))) << erro.toStdString();
    EXPECT_TRUE(
        scalar("select count(*) from kavro_pcp.producao_automatica where id_producao_automatica = 990001").toInt() ==
        0);
}

class WithBoxLot : public Contract {
protected:
    // The base SetUp has to run first, because it opens the connection on which lot 500 is then
    // inserted.
    void SetUp() override {
        Contract::SetUp();
        exec(
            "insert into kavro_pcp.lote_entrada (id_lote_entrada, numero_caixa, sequencial_produto, peso, quantidade, "
            "id_linha_producao, nome_terminal) values (500, '000500007', 1, 19.6, 10, 1, 'EST')");
    }
};

// GoogleTest does not pass a suite's instances on to a derived fixture, so without this the
// WithBoxLot tests would have no parameters to run with.
INSTANTIATE_TEST_SUITE_P(Motores, WithBoxLot, ::testing::Values(Motor::Sqlite, Motor::Postgres),
                         [](const ::testing::TestParamInfo<Motor>& i) {
                             return std::string(i.param == Motor::Sqlite ? "sqlite" : "postgres");
                         });

TEST_P(WithBoxLot, DeletingWhileCancellingAPrintRecordsTheReason) {
    // A lot removed outside a cancelled print leaves nothing behind.
    exec("insert into kavro_pcp.lote_entrada (id_lote_entrada, numero_caixa) values (501, 'X')");
    exec("delete kavro_pcp.lote_entrada where id_lote_entrada = 501");
    EXPECT_EQ(scalar("select count(*) from kavro_pcp.lote_entrada_cancelado").toInt(), 0);

    // The flag and the reason are set in the same block as the delete, which finds them there when
    // it writes the cancellation row. The last assignment clears the flag, so that later deletes
    // in the session are ordinary ones again.
    exec(
        "BEGIN\n"
        "  kavro_pcp.pkg_lote_entrada.v_cancelando_impressao := 1;\n"
        "  kavro_pcp.pkg_lote_entrada.v_motivo_nao_impressao := :motivo;\n"
        "  DELETE kavro_pcp.lote_entrada WHERE id_lote_entrada = :id_lote_entrada;\n"
        "  kavro_pcp.pkg_lote_entrada.v_cancelando_impressao := 0;\n"
        "END;",
        {{"motivo", "04-Falha na impressão"}, {"id_lote_entrada", 500.0}});
    const auto rs = exec(
        "select id_lote_entrada, numero_caixa, motivo, usuario, data_cancelamento from "
        "kavro_pcp.lote_entrada_cancelado");
    // Must hold before the row is indexed. It also shows that the earlier delete of lot 501 added
    // nothing.
    ASSERT_EQ(rs.rows.size(), 1);
    // The box number comes from the deleted lot, the reason from the package variable and the user
    // from the session; the statement passed only the reason and the lot's id.
    EXPECT_EQ(rs.rows[0][1].toString(), QStringLiteral("000500007"));
    EXPECT_EQ(rs.rows[0][2].toString(), QStringLiteral("04-Falha na impressão"));
    EXPECT_EQ(rs.rows[0][3].toString(), QStringLiteral("KAVRO"));
    EXPECT_FALSE(rs.rows[0][4].isNull());
    EXPECT_EQ(scalar("select count(*) from kavro_pcp.lote_entrada where id_lote_entrada = 500").toInt(), 0);
}

TEST_P(WithBoxLot, LotAccountPostings) {
    // The call names the lot and the kind of posting only; the weight of 19.6 and the quantity of
    // 10 are copied from lot 500.
    exec("BEGIN kavro_pcp.pkg_conta_corrente_lote.lancar_lote(500, 'E'); END;");
    const auto rs = exec(
        "select tipo_lancamento, peso, quantidade, usuario from kavro_pcp.conta_corrente_lote where id_lote_entrada = "
        "500");
    ASSERT_EQ(rs.rows.size(), 1);
    EXPECT_EQ(rs.rows[0][0].toString(), QStringLiteral("E"));
    EXPECT_NEAR(rs.rows[0][1].toFloat(), 19.6, 1e-9);
    EXPECT_EQ(rs.rows[0][2].toInt(), 10);
    // Lot 500 exists, so the refusal is about the kind X. The next call uses kind S with a lot
    // that does not exist, and so gets the other error.
    EXPECT_TRUE(errorOf("BEGIN kavro_pcp.pkg_conta_corrente_lote.lancar_lote(500, 'X'); END;")
                    .startsWith(QStringLiteral("ORA-20003")));
    EXPECT_EQ(errorOf("BEGIN kavro_pcp.pkg_conta_corrente_lote.lancar_lote(777, 'S'); END;"),
              QStringLiteral("ORA-20004: Lote de entrada 777 não encontrado."));
}

// Texts written into NUMBER and DATE columns are converted with the session's NLS settings.
TEST_P(Contract, ClausulaInConvertsTextsLikeTheServer) {
    const char* numero = "INSERT INTO KAVRO.CLAUSULA_IN ( CHAVE , \nNUMERO ) \nVALUES ( :CHAVE , :DADOS )";
    const char* data = "INSERT INTO KAVRO.CLAUSULA_IN ( CHAVE , \nDATA )\nVALUES ( :CHAVE , :DADOS )";
    const char* texto = "INSERT INTO KAVRO.CLAUSULA_IN ( CHAVE , \nCARACTER ) \nVALUES ( :CHAVE , :DADOS )";
    // The value is bound as text in each case, and the target column decides the conversion. With
    // a comma as decimal mark "1,5E3" is 1500, and with the day first "1/2/2026" is 1 February.
    // The same "1,5" goes into the text column unchanged.
    struct Case {
        const char* sql;
        const char* dados;
        Variant stored;     // Null with an error expected
        const char* error;  // start of the server's error
    } cases[] = {
        {numero, "12", Variant(qint64(12)), ""},
        {numero, "1,5", Variant(1.5), ""},
        {numero, "-0,25", Variant(-0.25), ""},
        {numero, " 7 ", Variant(qint64(7)), ""},
        {numero, "1,5E3", Variant(qint64(1500)), ""},
        {numero, "abc", Variant(), "ORA-01722: invalid number"},
        {numero, "1.234,5", Variant(), "ORA-01722: invalid number"},  // no group separators
        {numero, "1,2,3", Variant(), "ORA-01722: invalid number"},
        {data, "14/12/2026", date(rt::encodeDate(2026, 12, 14)), ""},
        {data, "1/2/2026", date(rt::encodeDate(2026, 2, 1)), ""},
        {data, "14/12/2026 08:30:15", date(rt::encodeDateTime(2026, 12, 14, 8, 30, 15)), ""},
        {data, "31/02/2026", Variant(), "ORA-01847"},
        {data, "14/13/2026", Variant(), "ORA-01843"},
        {data, "hoje", Variant(), "ORA-01858"},
        {data, "14/12/2026 xx", Variant(), "ORA-01830"},
        {texto, "1,5", Variant(QStringLiteral("1,5")), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dados);
        // Each case writes with key 9, so the row of the case before has to go first; otherwise
        // the reads below would find two rows.
        exec("DELETE KAVRO.CLAUSULA_IN WHERE CHAVE = :Chave", {{"Chave", 9.0}});
        const QString err = errorOf(c.sql, {{"CHAVE", 9.0}, {"DADOS", c.dados}});
        if (*c.error) {
            EXPECT_TRUE(err.startsWith(QString::fromLatin1(c.error))) << err.toStdString();
            EXPECT_EQ(scalar("select count(*) from kavro.clausula_in where chave = 9").toInt(), 0);  // nothing written
            continue;
        }
        ASSERT_EQ(err, QString());
        const auto rs = exec("select numero, data, caracter from kavro.clausula_in where chave = 9");
        ASSERT_EQ(rs.rows.size(), 1);
        // Compares pointers, not texts: the column is found because each case holds one of the
        // three pointers declared above. A new case must use one of those variables, not a literal
        // of its own.
        const Variant got = c.sql == numero ? rs.rows[0][0] : c.sql == data ? rs.rows[0][1] : rs.rows[0][2];
        // Numbers and dates are compared with a margin, since a date is a fraction of days. 1e-6
        // of a day is under a tenth of a second, so a wrong second in 08:30:15 would still be
        // noticed.
        if (c.stored.isNumeric() || c.stored.type() == rt::VarType::Date)
            EXPECT_NEAR(got.toFloat(), c.stored.toFloat(), 1e-6);
        else
            EXPECT_EQ(got, c.stored);
    }
    // The filter the order search uses.
    exec("INSERT INTO KAVRO.CLAUSULA_IN ( CHAVE , \nNUMERO ) \nVALUES ( :CHAVE , :DADOS )",
         {{"CHAVE", 9.0}, {"DADOS", "101"}});
    EXPECT_EQ(scalar("select count(*) from kavro_pcp.tabela_pcp where id_tabela_pcp in (select numero from "
                     "kavro.clausula_in where chave = 9)")
                  .toInt(),
              1);
}

// A text written into a DATE column is read with the session's mask, but not as TO_DATE reads it: the
// conversion also takes the time of day the module's short format adds, and wants one punctuation mark
// where the mask has one. Each keeps its own rules (see textToDate).
TEST_P(Contract, DateColumnsReadTextsWithTheirOwnRulesNotToDates) {
    const struct {
        const char* texto;
        const char* coluna;  // "" when the column refuses the text
        const char* toDate;  // "" when TO_DATE refuses it
    } cases[] = {
        {"14/12/2026", "14/12/2026 00:00:00", "14/12/2026 00:00:00"},
        {"14/12/2026 08:30:15", "14/12/2026 08:30:15", ""},
        {"14//12/2026", "", "14/12/2026 00:00:00"},
        {"14/ 12/2026", "", "14/12/2026 00:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.texto);
        exec("delete kavro.clausula_in where chave = 9");
        const QString erroColuna =
            errorOf("insert into kavro.clausula_in (chave, data) values (9, :t)", {{"t", c.texto}});
        // Both sides are yes or no: the column must refuse the text exactly when the expected
        // value is empty. Which error it gives is not checked here.
        EXPECT_EQ(erroColuna.isEmpty(), *c.coluna != 0) << erroColuna.toStdString();
        if (*c.coluna) {
            // Written out with a full mask, so that the time shows as well: a text without a time
            // of day must be stored as 00:00:00.
            EXPECT_EQ(scalar("select to_char(data, 'DD/MM/YYYY HH24:MI:SS') from kavro.clausula_in where chave = 9")
                          .toString(),
                      QString::fromLatin1(c.coluna));
        }
        const QString erroToDate = errorOf("select to_date(:t) from dual", {{"t", c.texto}});
        EXPECT_EQ(erroToDate.isEmpty(), *c.toDate != 0) << erroToDate.toStdString();
        if (*c.toDate) {
            EXPECT_EQ(
                scalar("select to_char(to_date(:t), 'DD/MM/YYYY HH24:MI:SS') from dual", {{"t", c.texto}}).toString(),
                QString::fromLatin1(c.toDate));
        }
    }
}

TEST_P(Contract, TextNumbersFollowTheSessionDecimalCharacter) {
    // Before the plant's NLS settings the session uses the server default ".,".
    setNlsNumericCharacters(QStringLiteral(".,"));
    setNlsDateFormat(QStringLiteral("YYYY-MM-DD"));
    // With a point as decimal mark the comma cannot be part of a number, so a text that the
    // plant's settings accept is refused here.
    EXPECT_TRUE(errorOf("INSERT INTO KAVRO.CLAUSULA_IN (CHAVE, NUMERO) VALUES (1, :v)", {{"v", "1,5"}})
                    .startsWith(QStringLiteral("ORA-01722")));
    exec("INSERT INTO KAVRO.CLAUSULA_IN (CHAVE, DATA) VALUES (2, :v)", {{"v", "2026-12-14"}});
    EXPECT_EQ(scalar("select data from kavro.clausula_in where chave = 2").toDateTime(), rt::encodeDate(2026, 12, 14));
    // Updates are converted as well.
    exec("BEGIN KAVRO.SET_NLS_PARAMETERS; END;");
    exec("UPDATE KAVRO.CLAUSULA_IN SET NUMERO = :v WHERE CHAVE = 2", {{"v", "2,75"}});
    EXPECT_NEAR(scalar("select numero from kavro.clausula_in where chave = 2").toFloat(), 2.75, 1e-12);
}

// On a server each user is the login the server authenticated, and the plant's rights come with the
// application role only.
TEST(ServerRoles, RightsComeWithTheApplicationRoleAndUserIsTheLogin) {
    // Has to come first: it makes this test's plant and sets planta, from which the connection
    // text below is built.
    auto plant = serverPlant();
    auto& servidor = kvtest::ServidorPg::instancia();
    const QString base = servidor.conexao(planta);
    auto como = [&](const QString& login) {
        // Works on a copy, because QString::replace changes the text in place and base is used
        // again further down.
        return QString(base).replace(QStringLiteral("user=kavro"), QStringLiteral("user=") + login);
    };
    // Returns the error of opening a session, or an empty text when it opens. The session itself
    // is dropped at once.
    auto erroAoAbrir = [&](const QString& conexao, const QString& user) -> QString {
        try {
            plantdb::open(conexao, user, plantdb::OpenMode::ExistingOnly);
        } catch (const rt::Error& e) {
            return e.message();
        }
        return {};
    };
    {
        // With no user named, the session takes that of its login, reported in upper case as
        // KAVRO.
        db::PostgresEngine admin(base, QString());
        // PostgreSQL roles belong to the whole cluster and not to one database, so this name must
        // not exist yet when the test runs.
        admin.executeNative(QStringLiteral("CREATE ROLE intruso LOGIN"));
        plantdb::grantApplicationRole(admin, QStringLiteral("Operador"));
        EXPECT_EQ(admin.user(), QStringLiteral("KAVRO"));
    }

    // A login without the role reaches nothing of the plant.
    EXPECT_TRUE(erroAoAbrir(como(QStringLiteral("intruso")), QString()).startsWith(QStringLiteral("ORA-01031")))
        << erroAoAbrir(como(QStringLiteral("intruso")), QString()).toStdString();
    // A session user other than the login is refused, whatever the setting claims.
    EXPECT_TRUE(
        erroAoAbrir(como(QStringLiteral("operador")), QStringLiteral("KAVRO")).startsWith(QStringLiteral("ORA-01017")));

    // The login named apart from the connection setting; USER is that login, and no setting changes it.
    auto conn = plantdb::open(base.section(QStringLiteral(" user="), 0, 0), QStringLiteral("OPERADOR"),
                              plantdb::OpenMode::ExistingOnly);
    auto& e = static_cast<db::PostgresEngine&>(conn->engine());
    auto um = [&](const char* sql) { return conn->execute(QString::fromUtf8(sql), {}).rows.value(0).value(0); };
    EXPECT_EQ(um("select user from dual").toString(), QStringLiteral("OPERADOR"));
    // Sent natively, past the translation of statements. USER must still give the login, which
    // shows that it does not come from a setting the session can write.
    e.queryNative(QStringLiteral("select set_config('kv.user', 'KAVRO', false)"));
    EXPECT_EQ(um("select user from dual").toString(), QStringLiteral("OPERADOR"));
    EXPECT_EQ(um("select count(*) from kavro.empresas_permitidas").toInt(), 0);  // KAVRO's companies are not its

    // The module's statements run: the role (its password never reaches the server), sequences, writes.
    conn->execute(QStringLiteral("SET ROLE KAVRO_USER IDENTIFIED BY SENHA0123456789ABCDEFGHIJKLMN"), {});
    EXPECT_GT(um("SELECT KAVRO_PCP.SQ_PRODUCAO_AUTOMATICA.NEXTVAL SEQUENCIAL FROM DUAL").toInt(), 0);
    // Gives OPERADOR its own permission for company 1. The count above was 0, and SET_EMPRESA
    // refuses a company the user has no row for.
    conn->execute(QStringLiteral("insert into kavro.empresas_permitidas (codigo_empresa) values (1)"), {});
    conn->execute(QStringLiteral("BEGIN KAVRO.PKG_KAVRO.SET_EMPRESA(1); END;"), {});
    EXPECT_EQ(um("select KAVRO.PKG_KAVRO.GET_EMPRESA from dual").toInt(), 1);
    // A role it was not granted, and the plant owner's settings, stay out of reach.
    QString erro;
    try {
        conn->execute(QStringLiteral("SET ROLE PAPEL_ALHEIO IDENTIFIED BY X"), {});
    } catch (const rt::Error& x) {
        erro = x.message();
    }
    EXPECT_EQ(erro, QStringLiteral("ORA-01924: role 'PAPEL_ALHEIO' not granted or does not exist"));
    erro.clear();
    try {
        // Moving the plant's clock belongs to the owner, so this login is refused with the
        // server's error for missing rights.
        e.setClockOffsetDays(1);
    } catch (const rt::Error& x) {
        erro = x.message();
    }
    EXPECT_TRUE(erro.startsWith(QStringLiteral("ORA-01031"))) << erro.toStdString();
    // The role is taken again when the session is made anew after a lost connection.
    EXPECT_EQ(e.queryNative(QStringLiteral("select current_user::text")).rows[0][0].toString(),
              QStringLiteral("kavro_user"));
    {
        // The owner ends the session from outside. pg_stat_activity lists it under the login
        // operador, even though it is acting as kavro_user at that moment.
        db::PostgresEngine admin(base, QString());
        admin.queryNative(
            QStringLiteral("select pg_terminate_backend(pid) from pg_stat_activity where usename = 'operador'"));
    }
    try {
        um("select 1 from dual");  // the lost connection is found and reported
    } catch (const rt::Error&) {}
    // No SET ROLE was sent since the session was cut, so finding kavro_user here shows that the
    // engine took the role again by itself.
    EXPECT_EQ(e.queryNative(QStringLiteral("select current_user::text")).rows[0][0].toString(),
              QStringLiteral("kavro_user"));
    EXPECT_EQ(um("select user from dual").toString(), QStringLiteral("OPERADOR"));
}
