// The database utility routines on the shared connection: exact statements, results and failures.
#include "module_fixture.h"

#include <QBuffer>
#include <QImage>
#include <database/query.h>
#include <runtime/datetime.h>
#include <runtime/formatsettings.h>

using namespace kvtest;

namespace {

// Recording starts after the hand-over, so the statements of start-up and sync do not count. The
// tests clear the record before the call they examine, then compare the exact text that was sent.
class Utilities : public ModuleFixture {
protected:
    void SetUp() override {
        ModuleFixture::SetUp();
        sync();
        conn->setRecording(true);
        conn->clearRecorded();
    }
    // Expects a single statement since the last clear. With none it returns an empty one, so the
    // caller's comparisons fail without a crash; it does not clear the record itself.
    db::Connection::RecordedStatement only() {
        const auto rec = conn->recorded();
        EXPECT_EQ(rec.size(), 1);
        return rec.isEmpty() ? db::Connection::RecordedStatement{} : rec.last();
    }
};

// Zero and negative codes mean all companies and are answered without a statement. A code with no
// row gives an empty name.
TEST_F(Utilities, NomeEmpresa) {
    EXPECT_EQ(kv::NomeEmpresa(0), QStringLiteral("<Todas>"));
    EXPECT_EQ(kv::NomeEmpresa(-3), QStringLiteral("<Todas>"));
    EXPECT_TRUE(conn->recorded().isEmpty());

    const QString razao = conn->execute(QStringLiteral("select razao_social from kavro_fis.empresa where codigo_empresa = 1"), {})
                              .rows.at(0).at(0).toString();
    // The test's own query for the expected name was recorded too and would spoil the count.
    conn->clearRecorded();
    EXPECT_EQ(kv::NomeEmpresa(1), razao.toUpper());
    const auto st = only();
    EXPECT_EQ(st.sql, QStringLiteral("select RAZAO_SOCIAL NOME from KAVRO_FIS.EMPRESA WHERE Codigo_Empresa=:empresa"));
    EXPECT_EQ(st.param(QStringLiteral("empresa")), rt::Variant(1.0));
    EXPECT_EQ(kv::NomeEmpresa(987654), QString());
}

// Spaces and tabs around the name are cut before it goes into the statement and into the error
// text. The second call must give a + 1, so the two calls draw from the same sequence.
TEST_F(Utilities, ProximoSequencial) {
    const double a = kv::ProximoSequencial(QStringLiteral("  KAVRO_PCP.SQ_NUMERO_CAIXA \t"));
    EXPECT_EQ(only().sql, QStringLiteral("SELECT KAVRO_PCP.SQ_NUMERO_CAIXA.NEXTVAL SEQUENCIAL FROM DUAL"));
    EXPECT_EQ(kv::ProximoSequencial(QStringLiteral("KAVRO_PCP.SQ_NUMERO_CAIXA")), a + 1);
    try {
        kv::ProximoSequencial(QStringLiteral(" KAVRO_PCP.SQ_NAO_EXISTE "));
        FAIL() << "no error";
    } catch (const rt::Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Sequence KAVRO_PCP.SQ_NAO_EXISTE não existe!"));
    }
}

TEST_F(Utilities, ClausulaIn) {
    // The value 12.5 is sent as text, and this separator makes it "12,5".
    rt::formatSettings().decimalSeparator = u',';
    const double dia = rt::encodeDate(2026, 12, 14);
    // The type of the value picks the column: numbers go to NUMERO, dates to DATA and texts to
    // CARACTER. A boolean, a null and 2^40, which does not fit in 32 bits, are refused. The column
    // lines are compared exactly, down to the trailing space that the DATA line lacks.
    const struct {
        rt::Variant value;
        const char* columnLine;  // nullptr: refused
        const char* dados;
    } cases[] = {
        {rt::Variant(5), "NUMERO ) ", "5"},
        {rt::Variant(12.5), "NUMERO ) ", "12,5"},
        {rt::Variant::fromDate(dia), "DATA )", "14/12/2026"},
        {rt::Variant(QStringLiteral("L-01")), "CARACTER ) ", "L-01"},
        {rt::Variant(true), nullptr, nullptr},
        {rt::Variant(), nullptr, nullptr},
        {rt::Variant(qint64(1) << 40), nullptr, nullptr},
    };
    kv::LimparClausulaIn(9);
    auto st = only();
    EXPECT_EQ(st.sql, QStringLiteral("DELETE KAVRO.CLAUSULA_IN WHERE CHAVE = :Chave"));
    EXPECT_EQ(st.param(QStringLiteral("Chave")), rt::Variant(9));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.debugString().toStdString());
        conn->clearRecorded();
        if (!c.columnLine) {
            try {
                kv::InserirClausulaIn(9, c.value);
                ADD_FAILURE() << "accepted";
            } catch (const rt::Error& e) {
                EXPECT_EQ(e.message(), QStringLiteral("Tipo de dado inválido!"));
            }
            // A refused value must fail before a statement is sent, so no partial row can be left.
            EXPECT_TRUE(conn->recorded().isEmpty());
            continue;
        }
        kv::InserirClausulaIn(9, c.value);
        st = only();
        EXPECT_EQ(st.sql, QStringLiteral("INSERT INTO KAVRO.CLAUSULA_IN ( CHAVE , \n") +
                              QString::fromLatin1(c.columnLine) + QStringLiteral("\nVALUES ( :CHAVE , :DADOS )"));
        EXPECT_EQ(st.param(QStringLiteral("CHAVE")), rt::Variant(9));
        // The value is bound as text even for numbers and dates; the date arrives as
        // day/month/year.
        EXPECT_EQ(st.param(QStringLiteral("DADOS")), rt::Variant(QString::fromLatin1(c.dados)));
    }
    // The server converted the texts into the columns' types.
    auto rs = conn->execute(QStringLiteral("select numero, data, caracter from kavro.clausula_in where chave = 9 "
                                           "order by numero, caracter"), {});
    // Seven cases less three refused leave four rows. The date and the text have no number and
    // sort first, which puts 5 and 12.5 at positions 2 and 3.
    ASSERT_EQ(rs.rows.size(), 4);
    EXPECT_EQ(rs.rows[2][0], rt::Variant(5));
    EXPECT_EQ(rs.rows[3][0], rt::Variant(12.5));
    bool dateFound = false;
    // Looks through the rows for the date, so its place among those without a number does not
    // matter.
    for (const auto& r : rs.rows) dateFound = dateFound || (!r[1].isNull() && r[1].toDateTime() == dia);
    EXPECT_TRUE(dateFound);
    kv::LimparClausulaIn(9);
    EXPECT_EQ(count(QStringLiteral("select count(*) from kavro.clausula_in where chave = 9")), 0);
}

// The key value is bound as text under the name "1". An extra condition is added in parentheses on
// a line of its own, and an empty one adds nothing.
TEST_F(Utilities, BuscarValorCampo) {
    const auto linha = conn->execute(QStringLiteral("select id_linha_producao, codigo_empresa from kavro_pcp.linha_producao "
                                                    "order by id_linha_producao"), {}).rows.at(0);
    conn->clearRecorded();
    rt::Variant v = kv::BuscarValorCampo(QStringLiteral("KAVRO_PCP.LINHA_PRODUCAO"), QStringLiteral("CODIGO_EMPRESA"),
                                         QStringLiteral("ID_LINHA_PRODUCAO"), QString(), linha[0]);
    EXPECT_EQ(v, linha[1]);
    auto st = only();
    EXPECT_EQ(st.sql, QStringLiteral("SELECT CODIGO_EMPRESA FROM KAVRO_PCP.LINHA_PRODUCAO WHERE ID_LINHA_PRODUCAO = :1"));
    EXPECT_EQ(st.param(QStringLiteral("1")), rt::Variant(linha[0].toString()));

    conn->clearRecorded();
    v = kv::BuscarValorCampo(QStringLiteral("KAVRO_PCP.LINHA_PRODUCAO"), QStringLiteral("CODIGO_EMPRESA"),
                             QStringLiteral("ID_LINHA_PRODUCAO"), QStringLiteral("ATIVA = 2"), linha[0]);
    // The condition matches no row, and that gives null instead of an error.
    EXPECT_TRUE(v.isNull());
    EXPECT_EQ(only().sql, QStringLiteral("SELECT CODIGO_EMPRESA FROM KAVRO_PCP.LINHA_PRODUCAO WHERE ID_LINHA_PRODUCAO = :1\n"
                                         "AND (ATIVA = 2)"));
}

// The column name goes into the statement exactly as written, here in lower case.
TEST_F(Utilities, BuscarConfiguracao) {
    const rt::Variant stored = conn->execute(QStringLiteral("select utiliza_rendimento from kavro.config_kavro"), {}).rows.at(0).at(0);
    conn->clearRecorded();
    EXPECT_EQ(kv::BuscarConfiguracao(QStringLiteral("utiliza_rendimento")), stored);
    EXPECT_EQ(only().sql, QStringLiteral("SELECT utiliza_rendimento FROM KAVRO.CONFIG_KAVRO"));
    // With the row gone the result must be null. The database is in memory and made anew for each
    // test, so the deletion stays here.
    conn->execute(QStringLiteral("delete kavro.config_kavro"), {});
    EXPECT_TRUE(kv::BuscarConfiguracao(QStringLiteral("utiliza_rendimento")).isNull());
}

TEST_F(Utilities, SessionValues) {
    kv::DataModule_Library->SetEmpresa(1);
    EXPECT_EQ(only().sql, QStringLiteral("BEGIN KAVRO.PKG_KAVRO.SET_EMPRESA(:empresa); END;"));
    conn->clearRecorded();
    const rt::Variant empresa = kv::EmpresaAtual();
    // The company was bound as a Float but must come back as an integer; the type is checked apart
    // from the value.
    EXPECT_EQ(empresa.type(), rt::VarType::Int);
    EXPECT_EQ(empresa, rt::Variant(1));
    EXPECT_EQ(only().sql, QStringLiteral("select KAVRO.PKG_KAVRO.Get_Empresa EMPRESA from dual"));

    conn->clearRecorded();
    EXPECT_EQ(kv::UsuarioBanco(), QStringLiteral("KAVRO"));
    EXPECT_EQ(only().sql, QStringLiteral("select user \"USER\" from dual"));

    // Moves the server's clock two and a half days back, so a routine that read the computer's
    // clock would be caught. The tolerance is two seconds, written as a fraction of a day.
    engine().setClockOffsetDays(-2.5);
    conn->clearRecorded();
    const double servidor = kv::DataServidor();
    EXPECT_EQ(only().sql, QStringLiteral("SELECT SYSDATE \"Data\" FROM DUAL"));
    EXPECT_NEAR(servidor, rt::now() - 2.5, 2.0 / 86400);
}

TEST_F(Utilities, SetarDataUtilizacaoLayout) {
    const double id = conn->execute(QStringLiteral("select min(id_layout_exp) from kavro_ven.layout_exp"), {}).rows.at(0).at(0).toFloat();
    conn->clearRecorded();
    // The lower-case name must find the connection known elsewhere as Data_Base, while an unknown
    // name has to throw.
    kv::SetarDataUtilizacaoLayout(QStringLiteral("data_base"), id);
    const auto st = only();
    EXPECT_EQ(st.sql, QStringLiteral(" begin \n   kavro_ven.pkg_layout_exp.setar_data_utilizacao(:id_layout_exp); \n end; "));
    EXPECT_EQ(st.param(QStringLiteral("id_layout_exp")), rt::Variant(id));
    EXPECT_THROW(kv::SetarDataUtilizacaoLayout(QStringLiteral("Outro_Banco"), id), rt::Error);
}

// No logo and an unreadable logo both give a null pointer, not an error, so callers have to check
// for it.
TEST_F(Utilities, LogotipoEmpresa) {
    conn->execute(QStringLiteral("update kavro_fis.empresa set logotipo = null"), {});
    EXPECT_EQ(kv::LogotipoEmpresa(), nullptr);
    const auto rec = conn->recorded();
    // The update above is in the record as well, so the last statement is taken instead of using
    // only().
    EXPECT_EQ(rec.last().sql, QStringLiteral("SELECT LOGOTIPO FROM KAVRO_FIS.EMPRESA\n WHERE CODIGO_EMPRESA = KAVRO.PKG_KAVRO.GET_EMPRESA"));

    // Unequal sides let the size check notice swapped dimensions.
    QImage img(7, 5, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray bmp;
    QBuffer buf(&bmp);
    buf.open(QIODevice::WriteOnly);
    ASSERT_TRUE(img.save(&buf, "BMP"));
    // Goes to the SQLite engine in its own dialect, hence the table name with a double underscore
    // and the ?1 placeholder.
    engine().queryNative(QStringLiteral("update kavro_fis__empresa set logotipo = ?1 where codigo_empresa = 1"),
                         {bound(QStringLiteral("1"), db::ParamType::Unknown, rt::Variant(bmp))});
    auto logo = kv::LogotipoEmpresa();
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->size(), QSize(7, 5));

    engine().queryNative(QStringLiteral("update kavro_fis__empresa set logotipo = ?1 where codigo_empresa = 1"),
                         {bound(QStringLiteral("1"), db::ParamType::Unknown, rt::Variant(QByteArray("not a picture")))});
    EXPECT_EQ(kv::LogotipoEmpresa(), nullptr);
}

// Four hex digits make one character, low byte first: "41004200" is 0x0041 and 0x0042, so "AB". An
// incomplete group at the end is dropped, as in "410042", which gives "A". Decoding stops at the
// first bad digit and keeps what came before, so "4100zz4200" is also "A".
TEST(HexParaUnicode, Cases) {
    const struct {
        const char* hex;
        QString expected;
    } cases[] = {
        {"410042", QStringLiteral("A")},       {"41004200", QStringLiteral("AB")}, {"", QString()},
        {"4", QString()},                      {"410042004", QStringLiteral("AB")}, {"e900", QStringLiteral("é")},
        {"E900", QStringLiteral("é")},         {"zz41", QString()},                {"4100zz4200", QStringLiteral("A")},
        {"41004", QStringLiteral("A")},
    };
    for (const auto& c : cases) EXPECT_EQ(kv::HexParaUnicode(QString::fromLatin1(c.hex)), c.expected) << c.hex;
}

// A client name is used in upper case if it passes the rules, otherwise the computer's name stands
// in. "ABC" is too short, while " ab " passes because its spaces count towards the four characters
// and are kept. "Console" is refused in exactly that spelling, so "console" is accepted.
TEST(NomeEstacao, ClientNameRules) {
    const QString computador = kv::NomeComputador();
    ASSERT_FALSE(computador.isEmpty());
    EXPECT_LE(computador.size(), 15);
    EXPECT_EQ(computador, computador.toUpper());
    const struct {
        const char* client;  // nullptr: not set
        QString expected;    // empty: the computer's name
    } cases[] = {
        {nullptr, {}},           {"", {}},           {"   ", {}},
        {"Console", {}},         {"MS Sans Serif", {}}, {"ABC", {}},
        {"AB?CD", {}},           {"ABCD", QStringLiteral("ABCD")}, {"posto-07", QStringLiteral("POSTO-07")},
        {"console", QStringLiteral("CONSOLE")}, {" ab ", QStringLiteral(" AB ")},
    };
    const QByteArray saved = qgetenv("ClientName");
    // Tells an unset variable from an empty one, so the end of the test can restore either state.
    const bool had = qEnvironmentVariableIsSet("ClientName");
    for (const auto& c : cases) {
        if (c.client) qputenv("ClientName", c.client);
        else qunsetenv("ClientName");
        EXPECT_EQ(kv::NomeEstacao(), c.expected.isEmpty() ? computador : c.expected) << (c.client ? c.client : "(unset)");
    }
    // A letter outside plain ASCII also makes the name fall back to the computer's.
    qputenv("ClientName", QStringLiteral("ABÿD").toLocal8Bit());
    EXPECT_EQ(kv::NomeEstacao(), computador);
    if (had) qputenv("ClientName", saved);
    else qunsetenv("ClientName");
}

}  // namespace
