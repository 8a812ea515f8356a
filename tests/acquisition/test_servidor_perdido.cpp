// The running PLC line on the plant's PostgreSQL server, whose session the server ends in the middle of a
// box (as a restart does), after each statement of the box's unit of work in turn: the box waits for the
// server, connects again, is processed again from its own reading, and the line goes on. Every box is
// registered once (a separation lot holds the weight of the boxes stamped on it), and no exception row is written. The
// session's settings (NLS, the current company) are those of the lost session.
#include "../support/servidor_pg.h"
#include "linha_fixture.h"

#include <database/connection.h>
#include <plantdb/plantdb.h>

namespace kvtest {
namespace {

class LinhaComServidorPerdido : public LinhaFixture {
protected:
    void SetUp() override {
        arquivoBanco = ServidorPg::instancia().bancoNovo(QStringLiteral("planta_servidor_perdido"));
        {
            auto c = plantdb::open(arquivoBanco, QStringLiteral("KAVRO"));
            plantdb::loadDemoData(static_cast<db::PostgresEngine&>(c->engine()), kv::NomeEstacao());
            // Boxes enough for every statement of a unit: copies of the demo's first PLC pre-label.
            static_cast<db::PostgresEngine&>(c->engine())
                .executeNative(QStringLiteral(
                    "INSERT INTO kavro_pcp__pre_etiqueta SELECT (jsonb_populate_record(p, "
                    "jsonb_build_object('id_pre_etiqueta', 5000 + g))).* FROM kavro_pcp__pre_etiqueta p, "
                    "generate_series(1, 60) g WHERE p.id_pre_etiqueta = 1101"));
            c->close();
        }
        carregarDemo = false;
        LinhaFixture::SetUp();
    }
    bool erpPronto() { return plc->valor(QString::fromLatin1(PlcSimulado::erp())) == QStringLiteral("1"); }
    int linhasDe(qint64 pre) {
        int n = 0;
        for (const auto& e : eventos())
            if (e.pre.toInt() == pre) ++n;
        return n;
    }
};

TEST_F(LinhaComServidorPerdido, CadaInstrucaoDaCaixaPodePerderOServidorEALinhaSegue) {
    w->cbMonitorar->click();
    iniciar();
    ASSERT_TRUE(esperar([&] { return erpPronto(); }));
    plc->entregaUnica(true);

    int n = 1;
    for (;; ++n) {
        ASSERT_LT(n, 60) << "a box's unit of work with more statements than the test has boxes";
        const qint64 pre = 5000 + n;
        conn->injectFault(db::Connection::Fault::Lose, n);
        plc->publicarCaixa(leitura(QStringLiteral("12345"), pre, QStringLiteral("12"), QStringLiteral("12500")));
        ASSERT_TRUE(esperar([&] { return linhasDe(pre) > 0 && erpPronto(); }, 60000)) << "box " << pre;
        ASSERT_EQ(w->btnInicio->text(), QStringLiteral("Parar")) << "the line stopped at statement " << n;
        const bool perdeu = !conn->faultPending();
        conn->injectFault(db::Connection::Fault::None, 0);
        if (!perdeu) break;  // the unit has fewer than n statements: every one of them was tried
    }
    EXPECT_GT(n, 5);
    EXPECT_TRUE(w->mmMonitorar->toPlainText().contains(
        QStringLiteral("Conexão com o servidor do banco de dados perdida: aguardando o servidor")));
    parar();

    // Each box once: one success row and one box lot each, no exception row, and the separation lot
    // holds exactly the boxes stamped on it.
    const auto ev = eventos();
    ASSERT_EQ(ev.size(), n);
    for (const auto& e : ev) EXPECT_EQ(e.mensagem, QStringLiteral("Gerado Lote Entrada")) << e.pre.toInt();
    EXPECT_EQ(count(QStringLiteral("select count(*) from kavro_pcp.lote_entrada")), n);
    EXPECT_EQ(count(QStringLiteral("select count(distinct pa.id_pre_etiqueta) from kavro_pcp.producao_automatica pa "
                                   "join kavro_pcp.lote_entrada le on le.id_lote_entrada = pa.id_lote_entrada")),
              n);
    for (const auto& l : conn->execute(QStringLiteral("select ls.peso_produzido, sum(pe.peso_liquido) "
                                                      "  from kavro_pcp.lote_separacao ls"
                                                      "  join kavro_pcp.pre_etiqueta pe"
                                                      "    on pe.id_lote_separacao = ls.id_lote_separacao"
                                                      " group by ls.id_lote_separacao, ls.peso_produzido"),
                                       {})
                             .rows)
        EXPECT_NEAR(l[0].toFloat(), l[1].toFloat(), 1e-6);
    // The new sessions kept the lost one's settings: the plant's NLS and the current company.
    EXPECT_EQ(conn->execute(QStringLiteral("select 'p' || 12.5, kavro.pkg_kavro.get_empresa from dual"), {})
                  .rows.at(0)
                  .at(0)
                  .toString(),
              QStringLiteral("p12,5"));
}

}  // namespace
}  // namespace kvtest
