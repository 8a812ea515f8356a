// The line statistics: the arithmetic on the statements' sums, the figures of a small day of two orders
// on both engines (standard-weight and random-weight items, refusals, events of other lines and days
// around the period), the shift report read back from its PDF, and the window as a supervisor sees it.
#include "../module/module_fixture.h"
#include "../support/servidor_pg.h"

#include <database/database.h>
#include <database/postgres/postgresengine.h>
#include <runtime/errors.h>
#include <runtime/formatsettings.h>
#include <window/U_EstatisticasLinha.h>
#include <window/U_ProducaoAutomatizada.h>
#include <window/relatorio_turno.h>

#include <gtest/gtest.h>
#include <QApplication>
#include <QChartView>
#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

using kv::TFiltroEstatisticas;

// ---- arithmetic -----------------------------------------------------------------------------------

TEST(ContasEstatisticas, MediaDesvioESobrepeso) {
    // The expected deviations fix the divisor at n - 1: for 12.0, 12.5 and 13.0 the squares sum to
    // 469.25, 37.5² / 3 is 468.75, and the remaining 0.5 / 2 = 0.25 has the root 0.5. Dividing by
    // n would give about 0.408.
    const struct {
        qint64 n;
        double soma, quadrados, media, desvio;
    } casos[] = {
        {0, 0, 0, 0, 0},                                        // nothing weighed
        {1, 12.5, 156.25, 12.5, 0},                             // one box: no spread
        {3, 37.5, 12 * 12 + 12.5 * 12.5 + 13 * 13, 12.5, 0.5},  // 12.0, 12.5, 13.0
        {4, 20, 100.0000000000001, 5, 0},                       // equal boxes, sums with rounding noise: not NaN
        {2, 40.0, 800.0 - 1e-9, 20, 0},                         // a sum of squares rounded under the square of the sum
    };
    // The last row has 800 - 1e-9 against 40² / 2 = 800, a negative difference whose plain square
    // root would be NaN. NaN fails EXPECT_NEAR whatever the tolerance, so the function has to
    // return 0 there. The row before leaves about 1e-13, whose root stays under the 1e-6 allowed.
    for (const auto& c : casos) {
        EXPECT_DOUBLE_EQ(kv::MediaPeso(c.n, c.soma), c.media) << c.n;
        EXPECT_NEAR(kv::DesvioPadraoPeso(c.n, c.soma, c.quadrados), c.desvio, 1e-6) << c.n;
    }
    // A day of boxes around 20 kg with a spread of grams: the large sums keep the small spread.
    qint64 n = 0;
    double s = 0, q = 0;
    // The boxes alternate between 19.99 and 20.01 kg. The squares sum to about 8,000,002 and s² /
    // n is 8,000,000, so the spread rests on a difference of 2 between sums of millions: 2 / 19999
    // is about 0.0001, root 0.01.
    for (int i = 0; i < 20000; ++i) {
        const double x = 20.0 + (i % 2 ? 0.01 : -0.01);
        ++n, s += x, q += x * x;
    }
    EXPECT_NEAR(kv::DesvioPadraoPeso(n, s, q), 0.01, 1e-4);

    // The excess is the real weight less boxes × nominal, and the percentage is taken on that
    // nominal total: 20.2 - 4 × 5 = 0.2 kg, and 0.2 / 20 = 1 %. With a zero nominal total the
    // kilograms still count (1.5 kg in the last row), but the percentage must be 0 instead of a
    // division by zero.
    const struct {
        qint64 caixas;
        double nominal, real, kg, pct;
    } sobra[] = {
        {4, 5, 20.2, 0.2, 1.0},   // gave 200 g away on 20 kg
        {2, 5, 9.8, -0.2, -2.0},  // boxes under their nominal weight
        {0, 5, 0, 0, 0},          // nothing shipped
        {3, 0, 1.5, 1.5, 0},      // no nominal weight: no percentage
    };
    for (const auto& c : sobra) {
        const auto r = kv::Sobrepeso(c.caixas, c.nominal, c.real);
        EXPECT_NEAR(r.kg, c.kg, 1e-9) << c.caixas;
        EXPECT_NEAR(r.percentual, c.pct, 1e-9) << c.caixas;
    }
    // The pause is in milliseconds: 60000 / 800 = 75 boxes a minute at the most.
    EXPECT_DOUBLE_EQ(kv::RitmoMaximoPausa(800), 75.0);
    EXPECT_DOUBLE_EQ(kv::CaixasPorMinuto(35, 10), 3.5);
    // A period of no minutes gives a rate of 0, not infinity.
    EXPECT_DOUBLE_EQ(kv::CaixasPorMinuto(35, 0), 0.0);
}

TEST(ContasEstatisticas, HistogramaPoeCadaCaixaNumaClasse) {
    // Each pair is a weight and how many boxes had it. With classes 0.5 wide, the first takes 1 +
    // 2 + 1 = 4 boxes and the second 3 + 1 + 4 = 8. The 10.5 on the inner boundary belongs to the
    // upper class, and all 12 boxes are counted although two of the weights lie outside the range.
    const QVector<QPair<double, qint64>> pesos = {{9.5, 1}, {10.0, 2}, {10.49, 1}, {10.5, 3}, {11.0, 1}, {12.0, 4}};
    // 10 to 11 in two classes: under the range to the first, the upper bound and above to the last.
    EXPECT_EQ(kv::HistogramaPesos(pesos, 10.0, 11.0, 2), (QVector<qint64>{4, 8}));
    // A range without width or a request for no classes gives an empty histogram, so callers have
    // to expect a vector shorter than the number of classes they asked for.
    EXPECT_TRUE(kv::HistogramaPesos(pesos, 10.0, 10.0, 2).isEmpty());
    EXPECT_TRUE(kv::HistogramaPesos(pesos, 10.0, 11.0, 0).isEmpty());
}

TEST(ContasEstatisticas, PeriodoDoTurno) {
    // A DateTime counts in days, so the expected limits are fractions of a day: dia + 0.25 is
    // 06:00 and dia + 1 is the next midnight. An end at or before the start moves to the next day,
    // which makes 05:00 to 05:00 a full 24 hours.
    const rt::DateTime dia = rt::encodeDate(2026, 3, 10);
    const struct {
        const char *de, *ate;
        rt::DateTime inicio, fim;
    } casos[] = {
        {"", "", dia, dia + 1},
        {"06:00", "14:00", dia + 0.25, dia + 14.0 / 24},
        {"22:00", "06:00", dia + 22.0 / 24, dia + 1.25},  // a night shift ends the next day
        {"05:00", "05:00", dia + 5.0 / 24, dia + 1 + 5.0 / 24},
        {"6:30", "23:59", dia + 6.5 / 24, dia + (23 * 60 + 59) / 1440.0},
    };
    for (const auto& c : casos) {
        // The date goes in with a time of day (0.7 is 16:48) while the expected limits count from
        // midnight, so the filter must drop the time before adding the shift's hours.
        const TFiltroEstatisticas f =
            kv::FiltroTurno(dia + 0.7, 2, QString::fromLatin1(c.de), QString::fromLatin1(c.ate));
        EXPECT_EQ(f.linha, 2);
        EXPECT_NEAR(f.inicio, c.inicio, 1e-9) << c.de;
        EXPECT_NEAR(f.fim, c.fim, 1e-9) << c.ate;
    }
    const struct {
        const char *de, *ate, *erro;
    } ruins[] = {
        {"24:00", "06:00", "Hora inicial inválida: \"24:00\" (use HH:MM, de 00:00 a 23:59)."},
        {"06:00", "6h", "Hora final inválida: \"6h\" (use HH:MM, de 00:00 a 23:59)."},
        {"06:00", "", "Informe as duas horas do turno (de e até) ou nenhuma."},
    };
    // The call has to throw. ADD_FAILURE is reached only when it returns, and the message is
    // compared whole because it quotes the rejected text back to the user.
    for (const auto& r : ruins) {
        try {
            kv::FiltroTurno(dia, 1, QString::fromUtf8(r.de), QString::fromUtf8(r.ate));
            ADD_FAILURE() << r.de << " " << r.ate;
        } catch (const rt::Error& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(r.erro));
        }
    }
    EXPECT_EQ(kv::DataDoTexto(QStringLiteral("10/03/2026")), dia);
    // The format is strict: a day missing from the calendar, the ISO order, a month of one digit
    // and an empty text are all refused, with the same message around the text given.
    for (const char* t : {"31/02/2026", "2026-03-10", "10/3/2026", ""}) {
        try {
            kv::DataDoTexto(QString::fromLatin1(t));
            ADD_FAILURE() << t;
        } catch (const rt::Error& e) {
            EXPECT_EQ(e.message(),
                      QStringLiteral("Data inválida: \"%1\" (use DD/MM/AAAA).").arg(QString::fromLatin1(t)));
        }
    }
}

// ---- the figures of a small day, on both engines ---------------------------------------------------

enum class Motor { Sqlite, Postgres };

// The demo plant (orders 101 and 102 of line 1: item 1001 of product 12345, random weight, limits 10 to
// 15 kg; item 1003 of product 34567, standard weight 5 kg ± 0,2; item 1005 of product 12345 in order 102),
// and one production day of boxes and refusals written as the line writes them.
int gArgc = 1;
// QApplication keeps references to argc and argv for as long as it lives, so these have static
// storage. The name is a writable array because argv holds char*, and the list ends in a null
// pointer.
char gArg0[] = "test_estatisticas_linha";
char* gArgv[] = {gArg0, nullptr};

class DiaDaLinha : public ::testing::TestWithParam<Motor> {
protected:
    static void SetUpTestSuite() {
        // Only one application object may exist in a process, so one that is already there is
        // reused. It is not deleted, because later tests of the process go on using it.
        if (!QCoreApplication::instance()) new QApplication(gArgc, gArgv);  // the report measures its fonts
    }
    static rt::DateTime dia() { return rt::encodeDate(2026, 3, 10); }
    // diaMais moves the moment by whole days: as(23, 59, -1) is the last minute of 9 March and
    // as(0, 0, 1) is the first instant of 11 March.
    static rt::DateTime as(int h, int m, int diaMais = 0) { return dia() + diaMais + rt::encodeTime(h, m, 0); }

    void SetUp() override {
        // The format settings are shared by the whole process. They are reset because another test
        // may have changed the separators.
        rt::formatSettings() = rt::FormatSettings{};
        if (GetParam() == Motor::Postgres) {
            // The demo plant made once, copied for each test.
            auto& servidor = kvtest::ServidorPg::instancia();
            // The static local runs the lambda once per process, however many tests ask for
            // PostgreSQL. The engine lives only inside the lambda, since PostgreSQL refuses to
            // copy a template database that still has sessions open.
            static const bool modelo = [&] {
                db::PostgresEngine e(servidor.bancoNovo(QStringLiteral("estatisticas_modelo")),
                                     QStringLiteral("kavro"));
                plantdb::createSchema(e);
                plantdb::loadDemoData(e, QStringLiteral("estacao-teste"));
                return true;
            }();
            (void)modelo;
            {
                // The copy is made from a session on the postgres database, because a session
                // cannot drop the database it is connected to. FORCE ends sessions left over from
                // an earlier test, which would otherwise block the drop.
                db::PostgresEngine admin(servidor.conexao(QStringLiteral("postgres")), QStringLiteral("kavro"));
                admin.executeNative(QStringLiteral("DROP DATABASE IF EXISTS estatisticas WITH (FORCE)"));
                admin.executeNative(QStringLiteral("CREATE DATABASE estatisticas TEMPLATE estatisticas_modelo"));
            }
            conn = plantdb::open(servidor.conexao(QStringLiteral("estatisticas")), QStringLiteral("kavro"),
                                 plantdb::OpenMode::ExistingOnly);
        } else {
            // An in-memory SQLite database belongs to its connection, so each test starts from an
            // empty one and needs no clearing up.
            conn = plantdb::open(QStringLiteral(":memory:"), QStringLiteral("kavro"));
            plantdb::loadDemoData(static_cast<db::SqliteEngine&>(conn->engine()), QStringLiteral("estacao-teste"));
        }
        exec("BEGIN KAVRO.SET_NLS_PARAMETERS; END;");
        // The statistics functions receive only this database's name. It has to share conn's
        // handle for them to see the rows inserted below; an in-memory database cannot be reached
        // through another connection.
        banco.setHandle(conn->handle());

        // Registered boxes: (order, item, product, real net weight, pieces, standard weight's nominal or 0).
        const struct {
            int op, item, produto;
            double peso, nominal;
            int pecas;
            rt::DateTime quando;
        } caixas[] = {
            {101, 1001, 1, 12.0, 0, 10, as(8, 0)},  {101, 1001, 1, 12.5, 0, 10, as(8, 1)},
            {101, 1001, 1, 13.0, 0, 12, as(8, 2)},  {101, 1003, 3, 5.10, 5, 1, as(8, 3)},
            {101, 1003, 3, 4.90, 5, 1, as(8, 4)},   {101, 1003, 3, 5.15, 5, 1, as(8, 5)},
            {101, 1003, 3, 5.05, 5, 1, as(15, 0)},  // after the morning shift
            {102, 1005, 1, 14.0, 0, 11, as(9, 30)},
        };
        int n = 0;
        for (const auto& c : caixas) {
            // Counting from 1 ties the rows together: box 1 has pre-label 5001, lot 7001 and box
            // number 9001. The label failure further down names 5001 and 7001 by hand, so the
            // order of the first entry matters.
            ++n;
            exec(
                "insert into kavro_pcp.pre_etiqueta (id_pre_etiqueta, id_linha_producao, sequencial_produto) "
                "values (:pre, 1, :produto)",
                {{"pre", 5000.0 + n}, {"produto", double(c.produto)}});
            // A standard-weight box is registered at its nominal weight with the scale's reading
            // in peso_padrao_real: box 4 stores 5 and 5.10. A random-weight box stores its reading
            // in peso and leaves the other column Null.
            exec(
                "insert into kavro_pcp.lote_entrada (id_lote_entrada, numero_caixa, id_pre_etiqueta, "
                "sequencial_produto, peso, quantidade, id_tabela_pcp, id_item_tabela_pcp, id_linha_producao, "
                "peso_padrao_real, producao) values (:lote, :caixa, :pre, :produto, :peso, :pecas, :op, :item, 1, "
                ":real, 1)",
                {{"lote", 7000.0 + n},
                 {"caixa", QString::number(9000 + n)},
                 {"pre", 5000.0 + n},
                 {"produto", double(c.produto)},
                 {"peso", c.nominal > 0 ? c.nominal : c.peso},
                 {"pecas", double(c.pecas)},
                 {"op", double(c.op)},
                 {"item", double(c.item)},
                 {"real", c.nominal > 0 ? rt::Variant(c.peso) : rt::Variant()}});
            // The lot is inserted without a time, so this event row is what places the box in the
            // day. It goes in after the pre-label and the lot that it names.
            evento(1, 5000 + n, 7000 + n, c.op, "Gerado Lote Entrada", c.quando);
        }
        // The label of box 7001 failed after its lot was registered: an error, not a second box.
        evento(1, 5001, 7001, 101, "ERROR_9992: Erro na impressão da etiqueta testeira", as(8, 0));
        // Refused boxes: (pre-label with its product, or none), order, message.
        int pre = 6000;
        // Refusals number their pre-labels from 6001, clear of the boxes' 5001 to 5008. Product 0
        // creates no pre-label and op 0 means no order; evento stores both as Null.
        auto recusa = [&](int produto, int op, const char* msg, rt::DateTime quando) {
            int p = 0;
            if (produto) {
                p = ++pre;
                exec(
                    "insert into kavro_pcp.pre_etiqueta (id_pre_etiqueta, id_linha_producao, sequencial_produto) "
                    "values (:pre, 1, :produto)",
                    {{"pre", double(p)}, {"produto", double(produto)}});
            }
            evento(1, p, 0, op, msg, quando);
        };
        recusa(1, 101, "ERROR_0009: Peso acima do permitido", as(9, 0));
        recusa(1, 101, "ERROR_0009: Peso acima do permitido", as(9, 1));
        recusa(1, 101, "ERROR_0008: Peso abaixo do permitido", as(9, 2));
        recusa(3, 101, "ERROR_0015: Utilização de peso padrão fora do limite mínimo e máximo permitidos", as(9, 3));
        recusa(2, 0, "ERROR_0006: Código sem ordem de produção", as(9, 4));
        recusa(0, 0, "ERROR_0004: Código não gerado no encaixotamento (Caixa não existe)", as(9, 5));
        recusa(1, 101, nullptr, as(16, 0));  // an exception row: no text
        // Around the period: another line, the day before, the next day.
        recusa(1, 101, "ERROR_0008: Peso abaixo do permitido", as(23, 59, -1));
        // Midnight of the next day is exactly the end of the whole-day period, so this row shows
        // that the end is excluded. It does count in the night shift from 14:00 to 06:00.
        recusa(1, 101, "ERROR_0008: Peso abaixo do permitido", as(0, 0, 1));
        exec(
            "insert into kavro_pcp.producao_automatica (id_producao_automatica, id_linha_producao, data_criacao, "
            "mensagem_erro) values (99999, 2, :quando, 'ERROR_0009: Peso acima do permitido')",
            {{"quando", rt::Variant::fromDate(as(10, 0))}});
    }

    // Zero for the pre-label, lot or order, and a null msg, are stored as Null and not as 0 or an
    // empty text. A refusal is thus a row without a lot, and an exception row has no message.
    void evento(int linha, int pre, int lote, int op, const char* msg, rt::DateTime quando) {
        exec(
            "insert into kavro_pcp.producao_automatica (id_producao_automatica, id_linha_producao, id_pre_etiqueta, "
            "id_lote_entrada, data_criacao, mensagem_erro, id_tabela_pcp) "
            "values (kavro_pcp.sq_producao_automatica.nextval, :linha, :pre, :lote, :quando, :msg, :op)",
            {{"linha", double(linha)},
             {"pre", pre ? rt::Variant(double(pre)) : rt::Variant()},
             {"lote", lote ? rt::Variant(double(lote)) : rt::Variant()},
             {"quando", rt::Variant::fromDate(quando)},
             {"msg", msg ? rt::Variant(QString::fromUtf8(msg)) : rt::Variant()},
             {"op", op ? rt::Variant(double(op)) : rt::Variant()}});
    }

    db::ResultSet exec(const char* sql, kvtest::Args args = {}) {
        QVector<db::BoundParam> ps;
        // Each parameter is bound with a type taken from its value. A Null carries none, so it
        // falls through to the last branch and is bound as Float.
        for (const auto& [nome, valor] : args) {
            db::ParamType tipo = db::ParamType::Unknown;
            if (valor.type() == rt::VarType::Date)
                tipo = db::ParamType::DateTime;
            else if (valor.type() == rt::VarType::Text)
                tipo = db::ParamType::String;
            else if (valor.isNumeric())
                tipo = db::ParamType::Float;
            else
                tipo = db::ParamType::Float;  // a Null number
            ps.append(kvtest::bound(QString::fromLatin1(nome), tipo, valor));
        }
        return conn->execute(QString::fromUtf8(sql), ps);
    }

    kv::TEstatisticasLinha calcular(int linha, const char* de = "", const char* ate = "") {
        return kv::CalcularEstatisticasLinha(
            kv::FiltroTurno(dia(), linha, QString::fromLatin1(de), QString::fromLatin1(ate)), false,
            banco.databaseName());
    }

    // Writes the refusals as one comparable line. The map iterates in key order, so the text is
    // the same on both engines, and mid(6) cuts "ERROR_": one event without text and two of
    // ERROR_0009 become "-=1 0009=2".
    static QString recusas(const QMap<QString, qint64>& m) {
        QStringList l;
        for (auto it = m.cbegin(); it != m.cend(); ++it)
            l << (it.key().isEmpty() ? QStringLiteral("-") : it.key().mid(6)) + QLatin1Char('=') +
                     QString::number(it.value());
        return l.join(QLatin1Char(' '));
    }

    void TearDown() override {
        // The database lets go of the shared handle before the connection closes, so it is not
        // left holding a closed one.
        banco.setHandle(nullptr);
        conn->close();
    }

    std::shared_ptr<db::Connection> conn;
    db::Database banco{QStringLiteral("Estatisticas")};
};
// Each TEST_P of the suite runs once per engine, with the engine's name ending the test's name, as
// in FigurasPorItemDoDia/sqlite.
INSTANTIATE_TEST_SUITE_P(Motores, DiaDaLinha, ::testing::Values(Motor::Sqlite, Motor::Postgres),
                         [](const ::testing::TestParamInfo<Motor>& i) {
                             return std::string(i.param == Motor::Sqlite ? "sqlite" : "postgres");
                         });

TEST_P(DiaDaLinha, FigurasPorItemDoDia) {
    const kv::TEstatisticasLinha e = calcular(1);
    EXPECT_EQ(e.caixas, 8);
    // Seven refusals and the label failure of a box that was registered all the same. That box
    // counts in both figures, so boxes plus refusals is not the number of boxes that passed the
    // line.
    EXPECT_EQ(e.recusadas, 8);
    // Standard-weight boxes enter at their registered weight, 4 × 5 = 20 kg. With the scale's
    // readings the total would be 71.7 instead of 71.5.
    EXPECT_NEAR(e.pesoLiquido, 37.5 + 20 + 14, 1e-9);
    EXPECT_NEAR(e.pecas, 32 + 4 + 11, 1e-9);
    EXPECT_EQ(recusas(e.recusas), QStringLiteral("-=1 0004=1 0006=1 0008=1 0009=2 0015=1 9992=1"));

    const kv::TEstatisticaItem* aleatorio = e.item(1001);
    ASSERT_TRUE(aleatorio);
    EXPECT_EQ(aleatorio->op, QStringLiteral("101"));
    EXPECT_EQ(aleatorio->codigoProduto, QStringLiteral("12345"));
    EXPECT_FALSE(aleatorio->pesoPadrao);
    EXPECT_EQ(aleatorio->caixas, 3);
    EXPECT_NEAR(aleatorio->pesoLiquido, 37.5, 1e-9);
    EXPECT_NEAR(aleatorio->media, 12.5, 1e-9);
    EXPECT_NEAR(aleatorio->desvio, 0.5, 1e-9);
    EXPECT_NEAR(aleatorio->menor, 12.0, 1e-9);
    EXPECT_NEAR(aleatorio->maior, 13.0, 1e-9);
    EXPECT_NEAR(aleatorio->pesoMinimo, 10, 1e-9);
    EXPECT_NEAR(aleatorio->pesoMaximo, 15, 1e-9);
    // The refusal rows name an order and a pre-label but no item, so the item has to be found from
    // the order and the pre-label's product. Product 12345 is also item 1005 of order 102, and
    // only the order keeps these refusals out of that item.
    EXPECT_EQ(recusas(aleatorio->recusas), QStringLiteral("-=1 0008=1 0009=2 9992=1"));

    const kv::TEstatisticaItem* padrao = e.item(1003);
    ASSERT_TRUE(padrao);
    EXPECT_TRUE(padrao->pesoPadrao);
    EXPECT_EQ(padrao->caixas, 4);
    EXPECT_NEAR(padrao->pesoLiquido, 20, 1e-9);  // registered at the nominal weight
    EXPECT_NEAR(padrao->nominal, 5, 1e-9);
    // The mean comes from the scale's readings: (5.10 + 4.90 + 5.15 + 5.05) / 4 = 5.05. The same
    // 20.20 kg against the registered 20 gives the 0.2 kg of excess, and only the 4.90 box lies
    // under the nominal.
    EXPECT_NEAR(padrao->media, 5.05, 1e-9);  // what the boxes weighed
    EXPECT_NEAR(padrao->sobrepeso.kg, 0.2, 1e-9);
    EXPECT_NEAR(padrao->sobrepeso.percentual, 1.0, 1e-7);
    EXPECT_EQ(padrao->abaixoNominal, 1);
    EXPECT_NEAR(padrao->pesoMinimo, 4.8, 1e-9);
    EXPECT_NEAR(padrao->pesoMaximo, 5.2, 1e-9);
    EXPECT_EQ(recusas(padrao->recusas), QStringLiteral("0015=1"));

    const kv::TEstatisticaItem* outraOrdem = e.item(1005);
    ASSERT_TRUE(outraOrdem);
    EXPECT_EQ(outraOrdem->op, QStringLiteral("102"));
    EXPECT_EQ(outraOrdem->caixas, 1);
    EXPECT_DOUBLE_EQ(outraOrdem->desvio, 0);

    // Refusals that never reached an item keep their product where the pre-label had one.
    int semItem = 0;
    for (const auto& i : e.itens) {
        // Groups without an item have idItem 0. Here they are the refusal of product 23456, which
        // had no order, and the one with no pre-label at all.
        if (i.idItem != 0) continue;
        ++semItem;
        EXPECT_EQ(i.caixas, 0);
        if (i.codigoProduto == QLatin1String("23456"))
            EXPECT_EQ(recusas(i.recusas), QStringLiteral("0006=1"));
        else
            EXPECT_EQ(recusas(i.recusas), QStringLiteral("0004=1")) << i.titulo().toStdString();
    }
    // Without this count the loop would also pass if the groups were missing.
    EXPECT_EQ(semItem, 2);
    // Events per minute: 8:00 has a box and its label failure.
    EXPECT_EQ(e.eventosPorMinuto.value(8 * 60), 2);
    EXPECT_EQ(e.eventosPorMinuto.value(15 * 60), 1);
}

TEST_P(DiaDaLinha, PeriodosELinhas) {
    const struct {
        int linha;
        const char *de, *ate;
        qint64 caixas, recusadas;
        double peso;
        const char* codigos;
    } casos[] = {
        {1, "", "", 8, 8, 71.5, "-=1 0004=1 0006=1 0008=1 0009=2 0015=1 9992=1"},
        {1, "06:00", "14:00", 7, 7, 66.5, "0004=1 0006=1 0008=1 0009=2 0015=1 9992=1"},
        {1, "14:00", "06:00", 1, 2, 5, "-=1 0008=1"},  // the night runs into the next day's 00:00
        {1, "08:00", "08:01", 1, 1, 12, "9992=1"},     // the end is not part of the period
        {2, "", "", 0, 1, 0, "0009=1"},
        {0, "", "", 8, 9, 71.5, "-=1 0004=1 0006=1 0008=1 0009=3 0015=1 9992=1"},
        {3, "", "", 0, 0, 0, ""},
    };
    for (const auto& c : casos) {
        const kv::TEstatisticasLinha e = calcular(c.linha, c.de, c.ate);
        const std::string caso = QStringLiteral("%1 %2-%3")
                                     .arg(c.linha)
                                     .arg(QString::fromLatin1(c.de), QString::fromLatin1(c.ate))
                                     .toStdString();
        EXPECT_EQ(e.caixas, c.caixas) << caso;
        EXPECT_EQ(e.recusadas, c.recusadas) << caso;
        EXPECT_NEAR(e.pesoLiquido, c.peso, 1e-9) << caso;
        EXPECT_EQ(recusas(e.recusas), QString::fromLatin1(c.codigos)) << caso;
    }
}

TEST_P(DiaDaLinha, PesosDoItemParaOHistograma) {
    // Without hours the filter covers the whole day, so the 15:00 box is included. The weights are
    // the scale's, in ascending order; registered weights would give a single 5 with a count of 4.
    const auto pesos = kv::PesosDoItem(kv::FiltroTurno(dia(), 1), 1003, banco.databaseName());
    QStringList vistos;
    for (const auto& p : pesos) vistos << QString::number(p.first) + QLatin1Char('x') + QString::number(p.second);
    // The size is asserted, not just expected, because the next checks index up to 3.
    ASSERT_EQ(pesos.size(), 4) << vistos.join(' ').toStdString();
    EXPECT_NEAR(pesos[0].first, 4.90, 1e-9);
    EXPECT_NEAR(pesos[3].first, 5.15, 1e-9);
    for (const auto& p : pesos) EXPECT_EQ(p.second, 1);
}

// ---- the report and the window -----------------------------------------------------------------------

// Pictures of the window and of the report's first page (for a person to look at), under the build's folder.
QString pastaFotos() {
    const QString p = QDir::currentPath() + QStringLiteral("/fotos");
    QDir().mkpath(p);
    return p;
}

// A missing tool or a timeout is recorded as a failure without leaving the test, since ASSERT
// macros cannot be used in a function that returns a value. The caller then checks whatever text
// came back, perhaps none.
QString textoPdf(const QString& arquivo) {
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
        ADD_FAILURE() << "pdftotext is missing: install poppler-utils (scripts/setup.sh)";
        return {};
    }
    QProcess p;
    // With -layout the cells of a table row stay on one line with spaces between them, which the
    // caller's pattern for item 1003 relies on. The final "-" sends the text to standard output.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), arquivo, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(30000));
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST_P(DiaDaLinha, RelatorioDoTurnoEmPdf) {
    if (GetParam() == Motor::Postgres) GTEST_SKIP() << "the report reads the same figures on both engines";
    const kv::TEstatisticasLinha e = calcular(1, "06:00", "14:00");
    kv::TRelatorioTurno relatorio(e, QStringLiteral("LINHA 1 - DESOSSA (LEITOR E BALANÇA)"));
    QTemporaryDir dir;
    const QString arquivo = dir.filePath(QStringLiteral("turno.pdf"));
    EXPECT_EQ(kv::ExportarPdf(relatorio, arquivo), 1);
    const QString t = textoPdf(arquivo);
    for (const char* esperado :
         {"Relatório do Turno - Estatísticas da Linha", "LINHA 1 - DESOSSA (LEITOR E BALANÇA)", "10/03/2026",
          "06:00 às 14:00", "Caixas registradas: 7", "Caixas recusadas: 7", "Peso líquido: 66,500 kg",
          "Ritmo máximo pela pausa da etiqueta: 75,00 cx/min", "12345 PICANHA BOVINA RESFRIADA", "37,500",
          "10,000 a 15,000", "34567 MAMINHA", "5,000", "0,150", "1,00", "ERROR_0009", "Peso acima do permitido",
          "Página 1 de 1", "Valqenor - Sistemas Coperativos"})
        EXPECT_TRUE(t.contains(QString::fromUtf8(esperado))) << esperado << "\n" << t.toStdString();
    // Item 1003 in the morning: 5,10 + 4,90 + 5,15 on a nominal of 3 × 5 kg gave 0,150 kg away (1 %).
    EXPECT_TRUE(t.contains(QRegularExpression(QStringLiteral("5,000\\s+5,050\\s+0,150\\s+1,00\\s+1"))))
        << t.toStdString();

    // Its first page as a picture, to be looked at.
    if (!QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty()) {
        // The name has no extension because pdftoppm adds .png, and -singlefile keeps it from
        // adding a page number. Without the tool the picture is skipped, whereas a missing
        // pdftotext fails the test.
        const QString foto = pastaFotos() + QStringLiteral("/relatorio_turno");
        QProcess::execute(QStringLiteral("pdftoppm"),
                          {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"), QStringLiteral("-f"),
                           QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                           QStringLiteral("-singlefile"), arquivo, foto});
        EXPECT_TRUE(QFile::exists(foto + QStringLiteral(".png")));
    }
}

class JanelaEstatisticas : public kvtest::ModuleFixture {};

// Follows one statistics window through its life: opened by F9 from the production window,
// refreshed by the grid's reload, kept through a failed read, then closed and deleted while the
// production window goes on reloading.
TEST_F(JanelaEstatisticas, AbreComF9AtualizaComAGradeEMostraOsGraficos) {
    sync();
    kv::TF_ProducaoAutomatizada janela;
    janela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    // A box of the standard-weight item of line 1 today, and a refusal.
    const rt::DateTime agora = engine().sysdate();
    exec(
        "insert into kavro_pcp.lote_entrada (id_lote_entrada, sequencial_produto, peso, quantidade, id_tabela_pcp, "
        "id_item_tabela_pcp, id_linha_producao, peso_padrao_real) values (8001, 3, 5, 1, 101, 1003, 1, 5.12)");
    exec(
        "insert into kavro_pcp.producao_automatica (id_producao_automatica, id_linha_producao, id_lote_entrada, "
        "data_criacao, mensagem_erro, id_tabela_pcp) values (8001, 1, 8001, :agora, 'Gerado Lote Entrada', 101)",
        {{"agora", rt::Variant::fromDate(agora)}});
    int linha1 = -1;
    for (int i = 0; i < janela.DBLookupComboBox1->count(); ++i)
        if (janela.DBLookupComboBox1->itemText(i).startsWith(QStringLiteral("LINHA 1"))) linha1 = i;
    ASSERT_GE(linha1, 0);
    janela.DBLookupComboBox1->setCurrentIndex(linha1);
    QTest::keyClick(&janela, Qt::Key_F9);
    // QPointer turns null when the window is deleted, which the end of the test checks; a plain
    // pointer would be left dangling.
    QPointer<kv::TF_EstatisticasLinha> est = janela.F_EstatisticasLinha;
    ASSERT_TRUE(est);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(est.data()));
    EXPECT_EQ(est->windowTitle(), QStringLiteral("Estatísticas da linha"));
    EXPECT_EQ(est->Estatisticas().caixas, 1);
    EXPECT_TRUE(est->lblRitmo->text().contains(QStringLiteral("1 caixas"))) << est->lblRitmo->text().toStdString();
    EXPECT_TRUE(est->lblRitmo->text().contains(QStringLiteral("75,00 cx/min")));
    EXPECT_FALSE(est->grHistograma->chart()->series().isEmpty());
    EXPECT_FALSE(est->grRitmo->chart()->series().isEmpty());

    // The grid's reload brings the next box along.
    exec(
        "insert into kavro_pcp.producao_automatica (id_producao_automatica, id_linha_producao, data_criacao, "
        "mensagem_erro) values (8002, 1, :agora, 'ERROR_0015: Utilização de peso padrão fora do limite mínimo e "
        "máximo permitidos')",
        {{"agora", rt::Variant::fromDate(agora)}});
    // The slot is called directly. One reload has to refresh both the grid and the open statistics
    // window, which is not touched here.
    janela.btnatualizarClick();
    EXPECT_EQ(est->Estatisticas().recusadas, 1);
    EXPECT_EQ(est->tbRecusas->rowCount(), 1);
    EXPECT_EQ(est->tbRecusas->item(0, 0)->text(), QStringLiteral("ERROR_0015"));
    const int sobrepeso = 13;  // "Sobrepeso (kg)"
    // Checking the header first ties the fixed column number to its meaning, so a moved column
    // fails here and not on a puzzling value. The 0,120 below is 5.12 - 5.
    EXPECT_EQ(est->tbItens->horizontalHeaderItem(sobrepeso)->text(), QStringLiteral("Sobrepeso (kg)"));
    EXPECT_EQ(est->tbItens->item(0, sobrepeso)->text(), QStringLiteral("0,120"));
    // Lets the event loop run for a moment so that the charts are painted before the picture is
    // taken.
    QTest::qWait(200);
    EXPECT_TRUE(est->grab().save(pastaFotos() + QStringLiteral("/estatisticas_linha.png")));

    // Figures that cannot be read (a table gone) leave the grid's reload alone and say why in their window.
    engine().executeNative(QStringLiteral("ALTER TABLE kavro_pcp__item_tabela_pcp RENAME TO item_fora"));
    janela.btnatualizarClick();
    EXPECT_EQ(janela.MainTableModel->rowCount(), 2);
    EXPECT_TRUE(est->lblRitmo->text().contains(QStringLiteral("Estatísticas não atualizadas:")))
        << est->lblRitmo->text().toStdString();
    EXPECT_EQ(est->Estatisticas().recusadas, 1);  // the last figures stay
    // The name is put back before the last reload, so that reload runs on a complete database.
    engine().executeNative(QStringLiteral("ALTER TABLE item_fora RENAME TO kavro_pcp__item_tabela_pcp"));
    est->close();
    // Closing only schedules the deletion. Sending the deferred delete events carries it out now,
    // without returning to the event loop, and the pointer check below then proves that the window
    // was really deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(est);
    // With the window closed, the grid reloads on its own.
    janela.btnatualizarClick();
    janela.close();
}

}  // namespace
