// The plant's PostgreSQL server restarted while a workstation's line runs (the host program headless, the
// line simulator's scale and reader, the printer simulator):
// - between two boxes, by a fast stop or by killing the server: the same run goes on with the next box;
// - while a box is being registered (its unit of work waits for a row another user holds), by killing the
//   server: the box waits for the server, is processed again from its reading once the server is back,
//   and the same run goes on; every box is registered once, nothing half-written.
#include "../labels/impressora_simulada.h"
#include "../support/estacao_linha.h"
#include "../support/servidor_pg.h"

#include <gtest/gtest.h>

#include <database/connection.h>
#include <plantdb/plantdb.h>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <functional>

namespace {

using kvtest::CaixaCenario;
using kvtest::EstacaoLinha;

const QString kEstacao = QStringLiteral("ESTACAO-1");

class ReinicioServidor : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString banco;
    std::unique_ptr<kvtest::Simulador> impressora;
    std::unique_ptr<EstacaoLinha> estacao;

    // The demo plant with the workstation; line 1 prints no error labels here.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        impressora = std::make_unique<kvtest::Simulador>();
        ASSERT_GT(impressora->porta(), 0);
        estacao = std::make_unique<EstacaoLinha>(kEstacao, dir.path());
        banco = kvtest::ServidorPg::instancia().bancoNovo(QStringLiteral("planta_reinicio"));
        auto c = plantdb::open(banco, QStringLiteral("KAVRO"));
        plantdb::loadDemoData(static_cast<db::PostgresEngine&>(c->engine()), kEstacao);
        estacao->configurar(*c, QStringLiteral("tcp://127.0.0.1:%1").arg(impressora->porta()));
        c->execute(
            QStringLiteral("update kavro_pcp.linha_producao set imprime_etiqueta_erro = 0 where id_linha_producao = 1"),
            {});
        c->close();
    }

    QVector<CaixaCenario> caixas(int quantas, int desde) {
        auto c = plantdb::open(banco, QStringLiteral("KAVRO"));
        auto r = kvtest::caixasDaLinha(*c, quantas, desde);
        c->close();
        return r;
    }
    QVector<QVector<rt::Variant>> linhas(const QString& sql) {
        auto c = plantdb::open(banco, QStringLiteral("KAVRO"));
        auto rs = c->execute(sql, {});
        c->close();
        return rs.rows;
    }
    qint64 eventos() {
        return linhas(QStringLiteral("select count(*) from kavro_pcp.producao_automatica")).at(0).at(0).toInt();
    }
    bool aguardar(const std::function<bool()>& condicao, int ms) {
        QElapsedTimer t;
        t.start();
        while (!condicao()) {
            if (t.elapsed() > ms) return false;
            QThread::msleep(100);
        }
        return true;
    }

    // The box lot of each pre-label (0: none), from the events that name a lot that exists.
    QMap<qint64, int> lotesPorPreEtiqueta() {
        QMap<qint64, int> r;
        for (const auto& l :
             linhas(QStringLiteral("select pa.id_pre_etiqueta, count(*) from kavro_pcp.producao_automatica pa"
                                   "  join kavro_pcp.lote_entrada le on le.id_lote_entrada = pa.id_lote_entrada"
                                   " group by pa.id_pre_etiqueta")))
            r.insert(l[0].toInt(), int(l[1].toInt()));
        return r;
    }

    // No box half-written: every box lot has its success event and its label; every separation lot holds
    // the weight of the pre-labels stamped on it, numbered without a gap.
    void semCaixaPelaMetade() {
        const auto soltos = linhas(QStringLiteral(
            "select (select count(*) from kavro_pcp.lote_entrada le where not exists"
            "         (select 1 from kavro_pcp.producao_automatica pa where pa.id_lote_entrada = le.id_lote_entrada"
            "             and pa.mensagem_erro = 'Gerado Lote Entrada')),"
            "       (select count(*) from kavro_pcp.producao_automatica pa where pa.id_lote_entrada is not null"
            "           and not exists (select 1 from kavro_pcp.lote_entrada le"
            "                            where le.id_lote_entrada = pa.id_lote_entrada)),"
            "       (select count(*) from kavro_pcp.lote_entrada)"
            "  from dual"));
        EXPECT_EQ(soltos[0][0].toInt(), 0) << "box lots without their event";
        EXPECT_EQ(soltos[0][1].toInt(), 0) << "events naming a box lot that is not there";
        EXPECT_EQ(impressora->arquivos().size(), soltos[0][2].toInt()) << "labels printed against box lots";
        for (const auto& l : linhas(
                 QStringLiteral("select ls.id_lote_separacao, ls.peso_produzido, nvl(sum(pe.peso_liquido), 0),"
                                "       count(pe.id_pre_etiqueta), nvl(max(pe.sequencia_etiqueta), 0)"
                                "  from kavro_pcp.lote_separacao ls"
                                "  left join kavro_pcp.pre_etiqueta pe on pe.id_lote_separacao = ls.id_lote_separacao"
                                " group by ls.id_lote_separacao, ls.peso_produzido"))) {
            EXPECT_NEAR(l[1].toFloat(), l[2].toFloat(), 1e-6) << "separation lot " << l[0].toInt();
            EXPECT_EQ(l[3].toInt(), l[4].toInt()) << "separation lot " << l[0].toInt();
        }
    }
};

TEST_F(ReinicioServidor, EntreDuasCaixasAMesmaExecucaoSegueComAProxima) {
    auto& servidor = kvtest::ServidorPg::instancia();
    struct Caso {
        const char* nome;
        std::function<bool()> parar;
    };
    const Caso casos[] = {
        {"fast stop", [&] { return servidor.script(QStringLiteral("stop")).isEmpty(); }},
        {"server killed", [&] { return servidor.matar(); }},
    };
    int desde = 0;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Five domestic boxes; the second stays 6 s on the scale, time for the restart after its label.
        QVector<CaixaCenario> cx = caixas(5, desde);
        desde += 5;
        ASSERT_EQ(cx.size(), 5);
        cx[1].pausaMs = 6000;
        const QString cenario = dir.filePath(QStringLiteral("cenario-%1.txt").arg(desde));
        ASSERT_TRUE(kvtest::gravarCenario(cenario, cx));
        EstacaoLinha e(kEstacao, dir.path());
        ASSERT_TRUE(e.iniciarLinha(cenario, 100, 2000)) << e.saidaLinha().toStdString();
        const qint64 antes = eventos();
        e.iniciarHost(banco, 8);

        // The second box's event is in, then its label is printed: the server goes away and comes back.
        ASSERT_TRUE(aguardar([&] { return eventos() >= antes + 2; }, 60000)) << e.relatorio().toStdString();
        QThread::msleep(1500);
        ASSERT_TRUE(caso.parar());
        QThread::msleep(500);
        ASSERT_EQ(servidor.script(QStringLiteral("start")), QString());

        ASSERT_TRUE(e.aguardarFim(90000)) << e.relatorio().toStdString();
        EXPECT_EQ(e.host().exitCode(), 0) << e.relatorio().toStdString();
        EXPECT_TRUE(
            e.relatorio().contains(QStringLiteral("Gravado nesta execução: 5 evento(s) de produção, 5 lote(s)")))
            << e.relatorio().toStdString();
        const auto lotes = lotesPorPreEtiqueta();
        for (const CaixaCenario& c : cx) EXPECT_EQ(lotes.value(c.preEtiqueta), 1) << c.preEtiqueta;
        EXPECT_EQ(eventos(), antes + 5);
        semCaixaPelaMetade();
    }
}

TEST_F(ReinicioServidor, DuranteORegistroDeUmaCaixaACaixaEsperaOServidorEALinhaSegue) {
    auto& servidor = kvtest::ServidorPg::instancia();
    // Domestic boxes, the export lot's sample, then an export box booked on that lot: its unit of work
    // books the lot's weight and then waits to stamp its pre-label, whose row another user holds.
    const QVector<CaixaCenario> cx = caixas(8, 9);
    ASSERT_EQ(cx.size(), 8);
    const int presa = 5;
    ASSERT_EQ(cx[presa].produto, QStringLiteral("45678"));
    ASSERT_EQ(cx[2].produto, QStringLiteral("45678"));
    const QString cenario = dir.filePath(QStringLiteral("cenario.txt"));
    ASSERT_TRUE(kvtest::gravarCenario(cenario, cx));

    db::PostgresEngine outro(banco, QStringLiteral("kavro"));
    outro.executeNative(QStringLiteral("BEGIN; SELECT 1 FROM kavro_pcp__pre_etiqueta WHERE id_pre_etiqueta = %1 "
                                       "FOR UPDATE")
                            .arg(cx[presa].preEtiqueta));
    db::PostgresEngine observador(banco, QStringLiteral("kavro"));
    const auto esperando = [&] {
        return observador.queryNative(QStringLiteral("SELECT count(*) FROM pg_locks WHERE NOT granted"), {})
                   .rows.at(0)
                   .at(0)
                   .toInt() > 0;
    };

    ASSERT_TRUE(estacao->iniciarLinha(cenario, 100, 2000)) << estacao->saidaLinha().toStdString();
    estacao->iniciarHost(banco, 4);
    ASSERT_TRUE(aguardar(esperando, 60000)) << estacao->relatorio().toStdString();
    QThread::msleep(300);
    ASSERT_TRUE(servidor.matar());
    QThread::msleep(500);
    ASSERT_EQ(servidor.script(QStringLiteral("start")), QString());

    // The box in hand waits for the server and is taken again; the line does not stop. Every box has
    // exactly one row, the box in hand is registered once, and no box twice.
    ASSERT_TRUE(estacao->aguardarFim(90000)) << estacao->relatorio().toStdString();
    EXPECT_EQ(estacao->host().exitCode(), 0) << estacao->relatorio().toStdString();
    const QString saidaLinha = estacao->saidaLinha();
    EXPECT_TRUE(saidaLinha.contains(QStringLiteral("end of scenario: 8 boxes"))) << saidaLinha.toStdString();
    const auto lotes = lotesPorPreEtiqueta();
    EXPECT_EQ(lotes.value(cx[presa].preEtiqueta), 1) << estacao->relatorio().toStdString();
    // A box read while the box in hand waited is weighed by what the scale showed for it, never by the
    // weight of a box that came after it (the products of neighbouring boxes weigh differently).
    for (int i = 0; i < cx.size(); ++i) {
        const auto rows =
            linhas(QStringLiteral("select string_plc from kavro_pcp.producao_automatica where id_pre_etiqueta = %1")
                       .arg(cx[i].preEtiqueta));
        EXPECT_EQ(rows.size(), 1) << cx[i].preEtiqueta << "\n" << estacao->relatorio().toStdString();
        EXPECT_LE(lotes.value(cx[i].preEtiqueta), 1) << cx[i].preEtiqueta;
        const QString gramas =
            QString::number(qRound(QString(cx[i].peso).remove(QStringLiteral("kg")).toDouble() * 1000)) +
            QLatin1Char('g');
        for (const auto& r : rows) {
            const QString lido = r.at(0).toString();
            if (lido.endsWith(QLatin1Char('g')))
                EXPECT_TRUE(lido.endsWith(gramas)) << lido.toStdString() << " (" << gramas.toStdString() << ")";
        }
    }
    semCaixaPelaMetade();
}

}  // namespace
