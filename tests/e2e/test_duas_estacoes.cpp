// Two workstations of line 1 on one PostgreSQL server, as ./run.sh --server runs them: two host programs
// headless at once, each with its own simulated scale and reader, both reading the same pre-labels in the
// same order at the same moment (the two simulators are held until both hosts run, then let go together).
// Whatever the timing, each pre-label ends with one box lot and one "used" refusal between the two lines,
// no box number is drawn twice, and the separation lots hold exactly the boxes stamped on them.
#include "../support/estacao_linha.h"
#include "../support/servidor_pg.h"

#include <gtest/gtest.h>

#include <database/connection.h>
#include <plantdb/plantdb.h>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

namespace {

using kvtest::CaixaCenario;
using kvtest::EstacaoLinha;

QVector<QVector<rt::Variant>> linhas(const QString& banco, const QString& sql) {
    auto c = plantdb::open(banco, QStringLiteral("KAVRO"));
    auto rs = c->execute(sql, {});
    c->close();
    return rs.rows;
}

TEST(DuasEstacoes, CadaPreEtiquetaDisputadaGeraUmLoteEUmaRecusaDeCaixaUtilizada) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString banco = kvtest::ServidorPg::instancia().bancoNovo(QStringLiteral("planta_duas"));
    EstacaoLinha e1(QStringLiteral("ESTACAO-1"), dir.path()), e2(QStringLiteral("ESTACAO-2"), dir.path());

    // The printer simulator of the plant (kv-printer-sim), shared by both workstations.
    QProcess impressora;
    impressora.start(QStringLiteral(KV_PRINTER_SIM),
                     {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--dir"), dir.filePath("labels")});
    ASSERT_TRUE(impressora.waitForStarted() && impressora.waitForReadyRead(10000));
    const int portaImpressora = QString::fromUtf8(impressora.readLine()).trimmed().toInt();
    ASSERT_GT(portaImpressora, 0);

    // The demo plant with both workstations. Line 1 prints no error labels here: the refusals are
    // counted on the server.
    QVector<CaixaCenario> caixas;
    {
        auto c = plantdb::open(banco, QStringLiteral("KAVRO"));
        for (EstacaoLinha* e : {&e1, &e2}) {
            plantdb::loadDemoData(static_cast<db::PostgresEngine&>(c->engine()), e->nome());
            e->configurar(*c, QStringLiteral("tcp://127.0.0.1:%1").arg(portaImpressora));
        }
        c->execute(
            QStringLiteral("update kavro_pcp.linha_producao set imprime_etiqueta_erro = 0 where id_linha_producao = 1"),
            {});
        caixas = kvtest::caixasDaLinha(*c, 22);
        // The second workstation's operator has a login of its own, with the plant's rights through the
        // application role only (the first one runs as the plant's administrator).
        plantdb::grantApplicationRole(static_cast<db::PostgresEngine&>(c->engine()), QStringLiteral("operador2"));
        c->execute(QStringLiteral("insert into kavro_pcp.usuario_linha_producao (id_linha_producao, usuario) "
                                  "values (1, 'OPERADOR2')"),
                   {});
        c->execute(
            QStringLiteral("insert into kavro.empresa_usuario (usuario, codigo_empresa) values ('OPERADOR2', 1)"), {});
        c->close();
    }
    const QString bancoOperador2 =
        QString(banco).replace(QStringLiteral("user=kavro"), QStringLiteral("user=operador2"));
    ASSERT_EQ(caixas.size(), 22);
    // The same boxes on both lines. The second line's boxes stay a little longer or shorter in turn, so
    // that it runs from 200 ms behind the first line to 200 ms ahead of it and back: the line that reads
    // a pre-label first is not always the same one.
    QVector<CaixaCenario> caixas2 = caixas;
    for (int i = 0; i < caixas2.size(); ++i) caixas2[i].pausaMs = (i / 4) % 4 == 0 || (i / 4) % 4 == 3 ? 2050 : 1950;
    const QString cenario1 = dir.filePath(QStringLiteral("cenario1.txt"));
    const QString cenario2 = dir.filePath(QStringLiteral("cenario2.txt"));
    ASSERT_TRUE(kvtest::gravarCenario(cenario1, caixas) && kvtest::gravarCenario(cenario2, caixas2));

    // Both lines wait, held, while the hosts start; then they go at once. Each box stays on the scale
    // well beyond its cycle on a busy machine (weighing, registration, its label and the printer's pause).
    for (EstacaoLinha* e : {&e1, &e2}) {
        ASSERT_TRUE(e->iniciarLinha(e == &e1 ? cenario1 : cenario2, 100, 2000)) << e->saidaLinha().toStdString();
        e->suspenderLinha();
    }
    for (EstacaoLinha* e : {&e1, &e2}) e->iniciarHost(e == &e1 ? banco : bancoOperador2, 5);
    for (EstacaoLinha* e : {&e1, &e2}) ASSERT_TRUE(e->aguardarInicio(60000)) << e->relatorio().toStdString();
    QThread::msleep(1000);  // the workers open the scale and the reader
    for (EstacaoLinha* e : {&e1, &e2}) e->continuarLinha();

    for (EstacaoLinha* e : {&e1, &e2}) {
        ASSERT_TRUE(e->aguardarFim(180000)) << e->relatorio().toStdString();
        EXPECT_EQ(e->host().exitCode(), 0) << e->relatorio().toStdString();
        const QString saidaLinha = e->saidaLinha();
        EXPECT_TRUE(saidaLinha.contains(QStringLiteral("end of scenario: 22 boxes"))) << saidaLinha.toStdString();
    }

    // Per pre-label: its events on both lines (their codes) and its box lots.
    const auto todos =
        linhas(banco, QStringLiteral("select pa.id_pre_etiqueta, nvl(substr(pa.mensagem_erro, 1, 10), '-'),"
                                     "       (select count(*) from kavro_pcp.lote_entrada le"
                                     "         where le.id_lote_entrada = pa.id_lote_entrada)"
                                     "  from kavro_pcp.producao_automatica pa order by 1, 2"));
    QMap<qint64, QStringList> eventos;
    QMap<qint64, int> lotesEntrada;
    for (const auto& r : todos) {
        QString codigo = r[1].toString();
        if (!codigo.startsWith(QStringLiteral("ERROR_"))) codigo = r[2].toInt() == 1 ? QStringLiteral("lote") : codigo;
        eventos[r[0].toInt()] << codigo;
        lotesEntrada[r[0].toInt()] += r[2].toInt();
    }
    // A box taken as its separation lot's sample gets no box lot: the other line finds the sample
    // still to be collected (ERROR_0018).
    QSet<qint64> amostras;
    for (const auto& r : linhas(banco, QStringLiteral("select id_pre_etiqueta from kavro_pcp.pre_etiqueta"
                                                      " where amostra = 'S'")))
        amostras.insert(r[0].toInt());
    EXPECT_FALSE(amostras.isEmpty());
    for (const CaixaCenario& cx : caixas) {
        const QStringList e = eventos.value(cx.preEtiqueta);
        const bool amostra = amostras.contains(cx.preEtiqueta);
        const QStringList esperado = amostra ? QStringList{QStringLiteral("ERROR_0018"), QStringLiteral("ERROR_0020")}
                                             : QStringList{QStringLiteral("ERROR_0005"), QStringLiteral("lote")};
        EXPECT_EQ(e, esperado) << "pre-label " << cx.preEtiqueta << ": " << e.join(QStringLiteral(", ")).toStdString();
        EXPECT_EQ(lotesEntrada.value(cx.preEtiqueta), amostra ? 0 : 1) << "box lots of pre-label " << cx.preEtiqueta;
    }
    EXPECT_EQ(eventos.size(), caixas.size());

    // No number drawn twice: box lots, box numbers, and each box lot has one event.
    const auto repetidos = linhas(
        banco, QStringLiteral("select (select count(*) - count(distinct numero_caixa) from kavro_pcp.lote_entrada),"
                              "       (select count(*) - count(distinct id_lote_entrada)"
                              "          from kavro_pcp.producao_automatica where id_lote_entrada is not null),"
                              "       (select count(*) from kavro_pcp.lote_entrada le where not exists"
                              "         (select 1 from kavro_pcp.producao_automatica pa"
                              "           where pa.id_lote_entrada = le.id_lote_entrada))"
                              "  from dual"));
    ASSERT_EQ(repetidos.size(), 1);
    EXPECT_EQ(repetidos[0][0].toInt(), 0) << "box numbers drawn twice";
    EXPECT_EQ(repetidos[0][1].toInt(), 0) << "box lots with two events";
    EXPECT_EQ(repetidos[0][2].toInt(), 0) << "box lots without their event";

    // Separation lots: the weight booked on each is the weight of the pre-labels stamped on it, and its
    // boxes are numbered 1, 2, ... without a gap or a repeat.
    const auto lotes = linhas(
        banco, QStringLiteral("select ls.id_lote_separacao, ls.peso_produzido, nvl(sum(pe.peso_liquido), 0),"
                              "       count(pe.id_pre_etiqueta), count(distinct pe.sequencia_etiqueta),"
                              "       nvl(max(pe.sequencia_etiqueta), 0)"
                              "  from kavro_pcp.lote_separacao ls"
                              "  left join kavro_pcp.pre_etiqueta pe on pe.id_lote_separacao = ls.id_lote_separacao"
                              " group by ls.id_lote_separacao, ls.peso_produzido order by 1"));
    EXPECT_FALSE(lotes.isEmpty());
    for (const auto& l : lotes) {
        EXPECT_NEAR(l[1].toFloat(), l[2].toFloat(), 1e-6) << "separation lot " << l[0].toInt();
        EXPECT_EQ(l[3].toInt(), l[4].toInt()) << "separation lot " << l[0].toInt();
        EXPECT_EQ(l[3].toInt(), l[5].toInt()) << "separation lot " << l[0].toInt();
    }

    // Each workstation's events carry its own session user: the login it connected with.
    QMap<QString, int> porUsuario;
    for (const auto& r :
         linhas(banco, QStringLiteral("select usuario_criacao, count(*) from kavro_pcp.producao_automatica"
                                      " group by usuario_criacao")))
        porUsuario[r[0].toString()] = int(r[1].toInt());
    EXPECT_EQ(porUsuario, (QMap<QString, int>{{QStringLiteral("KAVRO"), 22}, {QStringLiteral("OPERADOR2"), 22}}));

    // How the pre-labels fell between the two workstations (shown, not checked: it is the race's).
    for (const auto& r : linhas(banco, QStringLiteral("select nome_terminal, count(*) from kavro_pcp.lote_entrada"
                                                      " group by nome_terminal order by 1")))
        std::printf("%s: %d box lot(s)\n", qPrintable(r[0].toString()), int(r[1].toInt()));

    impressora.kill();
    impressora.waitForFinished();
}

}  // namespace
