// Production day of a box (the plant's day-start hour, the item's own dates) and its box number.
#include "production_fixture.h"
#include "qstring_printer.h"

using namespace kvtest;

namespace {

// Checks how the acquisition thread dates a box and builds its number, by calling
// DefinirDataProducao and GerarNumeroCaixa directly. The date tests change the company's
// parameters or the order item, reopen the statement that reads the changed row, call the rule and
// look at the fields it set in cx. The number tests change the numbering row, the line's factory
// code and the sequence, then compare the returned text. A new case must make its changes before
// the call, in that same order.
class DataProducao : public ProductionFixture {
protected:
    void SetUp() override {
        // The base SetUp deletes all orders and items, so it has to run before this order and its
        // item are inserted.
        ProductionFixture::SetUp();
        ordem(101, 1, rt::Variant::fromDate(hoje()));
        item(1001, 101, 1);
    }
};

TEST_F(DataProducao, DayStartHourDecidesTheProductionDay) {
    // With the day starting at 06:00, a box at 05:59 belongs to the day before and one at 06:00 to
    // the current day. With no start hour, or 00:00, even the first minutes of the day count as
    // the current day.
    const struct {
        const char* inicio;  // nullptr: no day-start hour
        int hora, minuto;
        int dias;  // production day relative to the server's day
    } casos[] = {
        {"06:00", 5, 59, -1}, {"06:00", 6, 0, 0}, {"06:00", 23, 59, 0}, {nullptr, 0, 30, 0}, {"00:00", 0, 0, 0}};
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.inicio ? c.inicio : "(none)") + " at " + testing::PrintToString(c.hora) + ":" +
                     testing::PrintToString(c.minuto));
        // Stays Null when the case has no start hour, which clears the column left by the case
        // before.
        rt::Variant inicio;
        if (c.inicio) {
            const QString s = QString::fromLatin1(c.inicio);
            // A time alone is a fraction of a day: "06:00" gives hour 6 and minute 0, stored as
            // 0.25.
            inicio = rt::Variant::fromDate(rt::encodeTime(s.left(2).toInt(), s.mid(3, 2).toInt(), 0));
        }
        exec("update kavro_pcp.parametros set hora_inicio_dia = :h where codigo_empresa = 1", {{"h", inicio}});
        relogio(c.hora, c.minuto);
        // SetUp opened the parameters before this update, so they are reopened for the rule to
        // work with the case's start hour.
        abrirParametros();
        abrirDetalhes(101, 1001.0, QStringLiteral("12345"));

        t->DefinirDataProducao(cx);

        const rt::DateTime esperado = hoje() + c.dias;
        EXPECT_EQ(cx.data_producao, rt::Variant::fromDate(esperado));
        EXPECT_EQ(cx.p_data, esperado);
        EXPECT_EQ(cx.data_impressa, rt::Variant::fromDate(esperado));
        EXPECT_EQ(cx.tipo_movimento, 101);
        // No slaughter date on the item: the server's date and time.
        ASSERT_EQ(cx.data_abate.type(), rt::VarType::Date);
        // Dates count in days, so 2.0 / 86400 is two seconds, room for the clock to advance
        // between the rule's reading and this one.
        EXPECT_NEAR(cx.data_abate.toDateTime(), engine().sysdate(), 2.0 / 86400);
    }
}

TEST_F(DataProducao, ItemDatesOverrideTheComputedOnes) {
    // Three different days, so that a date taken from the wrong column shows. The slaughter date
    // also carries 14:30, about 0.604 of a day, which must not be cut off.
    const rt::DateTime producao = hoje() - 3, abate = hoje() - 5 + rt::encodeTime(14, 30, 0), etiqueta = hoje() - 2;
    exec(
        "update kavro_pcp.item_tabela_pcp set data_producao = :p, data_abate = :a, data_etiqueta = :e "
        "where id_item_tabela_pcp = 1001",
        {{"p", rt::Variant::fromDate(producao)},
         {"a", rt::Variant::fromDate(abate)},
         {"e", rt::Variant::fromDate(etiqueta)}});
    abrirDetalhes(101, 1001.0, QStringLiteral("12345"));

    t->DefinirDataProducao(cx);

    EXPECT_EQ(cx.data_producao, rt::Variant::fromDate(producao));
    EXPECT_EQ(cx.p_data, producao);
    EXPECT_EQ(cx.data_abate, rt::Variant::fromDate(abate));
    EXPECT_EQ(cx.data_impressa, rt::Variant::fromDate(etiqueta));

    // Only the production date on the item: it is also the printed date.
    exec("update kavro_pcp.item_tabela_pcp set data_etiqueta = null where id_item_tabela_pcp = 1001");
    abrirDetalhes(101, 1001.0, QStringLiteral("12345"));
    t->DefinirDataProducao(cx);
    EXPECT_EQ(cx.data_impressa, rt::Variant::fromDate(producao));
}

TEST_F(DataProducao, ClosedProductStatementRaises) {
    // Without an open product statement the rule has no item to read, and it must raise instead of
    // dating the box.
    t->Q_DetalhesProduto->close();
    EXPECT_THROW(t->DefinirDataProducao(cx), std::exception);
}

class NumeroCaixa : public ProductionFixture {
protected:
    // The table holds the last value given out, so n - 1 is stored: 1233 makes the next box number
    // 1234.
    void proximaSequencia(qint64 n) {
        exec("update kv_sequence set last_value = :v where name = 'kavro_pcp.sq_numero_caixa'", {{"v", n - 1}});
    }
};

TEST_F(NumeroCaixa, MaskAndFactoryCode) {
    // Without a mask the number is filled to eight digits. When the company is printed, the
    // factory code follows in three digits: 1234 with mask 000000 and code 15 gives 001234 and
    // 015. An empty text means that no number could be made.
    const struct {
        const char* mascara;  // nullptr: the company has no numbering-parameters row
        int imprimeEmpresa;
        const char* fabrica;  // nullptr: no factory code on the line
        bool sequencia;       // false: the sequence is missing
        const char* esperado;
    } casos[] = {
        {"", 0, "7", true, "00001234"},
        {nullptr, 0, "7", true, "00001234"},
        {"", 1, "7", true, "00001234007"},
        {"000000", 1, "15", true, "001234015"},
        {"000000", 0, "15", true, "001234"},
        {"000", 0, "7", true, "1234"},  // wider than the mask: every digit
        {"#,##0", 0, "7", true, "1.234"},
        {"", 1, nullptr, true, ""},  // the number must carry a factory code it cannot have
        {"", 1, "A7", true, ""},
        {"", 0, "7", false, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.mascara ? c.mascara : "(no row)") + " / " +
                     testing::PrintToString(c.imprimeEmpresa) + " / " + (c.fabrica ? c.fabrica : "(none)") +
                     (c.sequencia ? "" : " / no sequence"));
        // Removes the row of the case before, so that a case without a mask really runs with no
        // row.
        exec("delete from kavro_pcp.parametro_numero_etiqueta");
        if (c.mascara)
            exec(
                "insert into kavro_pcp.parametro_numero_etiqueta (codigo_empresa, formato_numero_caixa, "
                "imprime_empresa) "
                "values (1, :m, :i)",
                {{"m", QString::fromLatin1(c.mascara)}, {"i", c.imprimeEmpresa}});
        exec("update kavro_pcp.linha_producao set codigo_fabrica = :f where id_linha_producao = 1",
             {{"f", c.fabrica ? rt::Variant(QString::fromLatin1(c.fabrica)) : rt::Variant()}});
        if (!c.sequencia)
            engine().executeNative(QStringLiteral("DELETE FROM kv_sequence WHERE name = 'kavro_pcp.sq_numero_caixa'"));
        else {
            // The sequence must exist before its value is set, because an update of a missing row
            // changes nothing. The value is set again in each case, as a generated number uses one
            // up.
            engine().createSequence(QStringLiteral("kavro_pcp.sq_numero_caixa"));
            proximaSequencia(1234);
        }

        EXPECT_EQ(t->GerarNumeroCaixa(), QString::fromLatin1(c.esperado));
    }
}

TEST_F(NumeroCaixa, StatementsOfTheLineAndItsCompany) {
    proximaSequencia(1234);
    // Recording starts after the sequence is set, so the list holds the statements of
    // GerarNumeroCaixa and not the test's own update.
    conn->setRecording(true);
    const QString numero = t->GerarNumeroCaixa();
    const auto rec = conn->recorded();
    conn->setRecording(false);

    EXPECT_EQ(numero, QStringLiteral("001234007"));  // the demo company: mask 000000, factory code 7
    QStringList marcadas;
    for (const auto& r : rec)
        if (r.sql.contains(QLatin1String("/*PRG #8214*/"))) marcadas << r.sql;
    // Fatal on a mismatch, because the next lines index both entries. The order counts too: the
    // factory code is read before the numbering parameters.
    ASSERT_EQ(marcadas.size(), 2);
    EXPECT_TRUE(marcadas[0].startsWith(QLatin1String("select /*PRG #8214*/ lp.codigo_fabrica")));
    EXPECT_TRUE(marcadas[1].startsWith(QLatin1String("select /*PRG #8214*/ p.*, e.sif, p.imprime_empresa")));
    // Goes through all recorded statements, not just the two marked ones: wherever a line or
    // company parameter appears, it must hold the thread's own line and company, both 1 here.
    for (const auto& r : rec) {
        if (r.sql.contains(QLatin1String(":id_linha_producao")))
            EXPECT_EQ(r.param(QStringLiteral("id_linha_producao")), rt::Variant(1.0));
        if (r.sql.contains(QLatin1String(":codigo_empresa")))
            EXPECT_EQ(r.param(QStringLiteral("codigo_empresa")), rt::Variant(1.0));
    }
}

}  // namespace
