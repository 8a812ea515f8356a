// The two kinds of lines of a plant on one PostgreSQL server, as ./run.sh --server runs them: a workstation
// of line 1 (its simulated scale and reader) and one of line 2 (the conveyor's PLC over OPC UA, the PLC
// simulator's real server) at once, each under its own operator's login and with its own label printer.
// Line 2 is given an item of the export order here, so that both lines book their export boxes on the same
// separation lots of the day at the same time.
#include "../opcua/servidor_plc.h"
#include "../support/estacao_linha.h"
#include "../support/servidor_pg.h"

#include <gtest/gtest.h>

#include <database/connection.h>
#include <plantdb/plantdb.h>
#include <QDirIterator>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

namespace {

using kvtest::CaixaCenario;
using kvtest::EstacaoLinha;
using kvtest::ServidorPlc;

QVector<QVector<rt::Variant>> linhas(const QString& banco, const QString& sql) {
    auto c = plantdb::open(banco, QStringLiteral("KAVRO"));
    auto rs = c->execute(sql, {});
    c->close();
    return rs.rows;
}

// A printer simulator writing one file per label into `pasta`; its port, or 0.
int iniciarImpressora(QProcess& p, const QString& pasta) {
    p.start(QStringLiteral(KV_PRINTER_SIM),
            {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--dir"), pasta});
    if (!p.waitForStarted() || !p.waitForReadyRead(10000)) return 0;
    return QString::fromUtf8(p.readLine()).trimmed().toInt();
}

// The label files a printer simulator wrote, their contents.
QStringList etiquetas(const QString& pasta) {
    QStringList conteudos;
    QDirIterator it(pasta, QDir::Files);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly)) conteudos << QString::fromUtf8(f.readAll());
    }
    return conteudos;
}

TEST(DuasLinhas, UmaLinhaDeLeitorEUmaDeClpNoMesmoServidor) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString banco = kvtest::ServidorPg::instancia().bancoNovo(QStringLiteral("planta_linhas"));
    EstacaoLinha e1(QStringLiteral("ESTACAO-1"), dir.path()), e2(QStringLiteral("ESTACAO-2"), dir.path());

    QProcess impressora1, impressora2;
    const QString etiquetas1 = dir.filePath(QStringLiteral("etiquetas1"));
    const QString etiquetas2 = dir.filePath(QStringLiteral("etiquetas2"));
    const int porta1 = iniciarImpressora(impressora1, etiquetas1);
    const int porta2 = iniciarImpressora(impressora2, etiquetas2);
    ASSERT_TRUE(porta1 > 0 && porta2 > 0);

    QVector<CaixaCenario> caixas1;
    {
        auto c = plantdb::open(banco, QStringLiteral("KAVRO"));
        auto& pg = static_cast<db::PostgresEngine&>(c->engine());
        for (EstacaoLinha* e : {&e1, &e2}) plantdb::loadDemoData(pg, e->nome());
        e1.configurar(*c, QStringLiteral("tcp://127.0.0.1:%1").arg(porta1));
        c->execute(QStringLiteral("update kavro_pcp.parametro_balanca set porta_impressora_1 = 'tcp://127.0.0.1:%1'"
                                  " where estacao = 'ESTACAO-2'")
                       .arg(porta2),
                   {});
        // Line 1's error labels go through the spooler, which this test has not: the refusals are counted
        // on the server. Line 2 prints its own at its printer.
        c->execute(
            QStringLiteral("update kavro_pcp.linha_producao set imprime_etiqueta_erro = 0 where id_linha_producao = 1"),
            {});
        // The export product on line 2's order of the day too.
        c->execute(QStringLiteral("insert into kavro_pcp.item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp,"
                                  " sequencial_produto, situacao, prioridade_producao, quantidade_produzir,"
                                  " tipo_unidade_medida, id_processo, id_idioma, id_layout_exp, qtd_minima_pecas,"
                                  " qtd_maxima_pecas, limite_minimo_peso, limite_maximo_peso, sexo, id_ordem_venda)"
                                  " values (2005, 201, 4, 'A', 1, 10000, 'P', null, 1, 1, 1, 30, 0, 0, 'M', 2)"),
                   {});
        // Each workstation's operator: a login of its own, with the plant's rights through the application
        // role, its line and the demo company only.
        for (int i : {1, 2}) {
            plantdb::grantApplicationRole(pg, QStringLiteral("operador%1").arg(i));
            c->execute(QStringLiteral("insert into kavro_pcp.usuario_linha_producao (id_linha_producao, usuario)"
                                      " values (%1, 'OPERADOR%1')")
                           .arg(i),
                       {});
            c->execute(QStringLiteral("insert into kavro.empresa_usuario (usuario, codigo_empresa)"
                                      " values ('OPERADOR%1', 1)")
                           .arg(i),
                       {});
        }
        // Line 1: the pre-labels after the demo scenario's first nine, two of them export boxes.
        caixas1 = kvtest::caixasDaLinha(*c, 6, 9);
        c->close();
    }
    ASSERT_EQ(caixas1.size(), 6);
    const QString cenario1 = dir.filePath(QStringLiteral("cenario1.txt"));
    ASSERT_TRUE(kvtest::gravarCenario(cenario1, caixas1));
    // Line 2: its own pre-labels as the PLC publishes them, an export box every other one.
    const QString cenario2 = dir.filePath(QStringLiteral("cenario2.txt"));
    {
        QFile f(cenario2);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Text));
        f.write(
            "000012345 0000001101 12 12.5kg temp=T line=1\n"
            "000045678 0000001104 20 24.6kg temp=T line=1\n"
            "000034567 0000001103 1 5.4kg temp=T line=1\n"
            "000045678 0000001108 20 24.8kg temp=T line=1\n"
            "000012345 0000001105 12 12.45kg temp=T line=1\n"
            "000045678 0000001112 20 24.4kg temp=T line=1\n"
            "000012345 0000001109 12 12.6kg temp=T line=1\n"
            "000045678 0000001116 20 24.7kg temp=T line=1\n");
    }
    ServidorPlc plc;
    ASSERT_TRUE(plc.iniciar({cenario2, QStringLiteral("--intervalo"), QStringLiteral("1000")}))
        << plc.erro.toStdString();
    const QString ini = dir.filePath(QStringLiteral("OPCUA.INI"));
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[Tarvo.Esteira.1]\nEndereco=%1\nNamespace=%2\nPausaReconexaoMs=200\n")
                    .arg(plc.url, plc.namespaceUri)
                    .toUtf8());
    }

    // Line 1 waits, held, while the hosts start; the PLC publishes once its workstation says it is ready.
    ASSERT_TRUE(e1.iniciarLinha(cenario1, 100, 2000)) << e1.saidaLinha().toStdString();
    e1.suspenderLinha();
    auto login = [&](int i) {
        return QString(banco).replace(QStringLiteral("user=kavro"), QStringLiteral("user=operador%1").arg(i));
    };
    e1.iniciarHost(login(1), 4);
    e2.iniciarHost(login(2), 3, 2, {{QStringLiteral("KV_OPCUA_INI"), ini}});
    for (EstacaoLinha* e : {&e1, &e2}) ASSERT_TRUE(e->aguardarInicio(60000)) << e->relatorio().toStdString();
    QThread::msleep(1000);  // the worker opens the scale and the reader
    e1.continuarLinha();

    for (EstacaoLinha* e : {&e1, &e2}) {
        ASSERT_TRUE(e->aguardarFim(120000)) << e->relatorio().toStdString();
        EXPECT_EQ(e->host().exitCode(), 0) << e->relatorio().toStdString();
    }
    const QString saidaLinha = e1.saidaLinha();
    EXPECT_TRUE(saidaLinha.contains(QStringLiteral("end of scenario: 6 boxes"))) << saidaLinha.toStdString();
    EXPECT_TRUE(plc.linhas().contains(QStringLiteral("FIM"))) << plc.linhas().join(u'\n').toStdString();
    impressora1.kill();
    impressora2.kill();
    impressora1.waitForFinished();
    impressora2.waitForFinished();

    // Events: one per box on each line, each of a pre-label of its own line, under its workstation's
    // operator; a box without a box lot only when its separation lot took it as a sample.
    const auto eventos =
        linhas(banco, QStringLiteral("select pa.id_linha_producao, pe.id_linha_producao, pa.usuario_criacao,"
                                     "       nvl(substr(pa.mensagem_erro, 1, 10), '-'), pa.id_lote_entrada, pe.amostra,"
                                     "       pa.id_pre_etiqueta"
                                     "  from kavro_pcp.producao_automatica pa"
                                     "  join kavro_pcp.pre_etiqueta pe on pe.id_pre_etiqueta = pa.id_pre_etiqueta"
                                     " order by pa.id_producao_automatica"));
    QMap<int, int> porLinha;
    for (const auto& ev : eventos) {
        const int linha = int(ev[0].toInt());
        ++porLinha[linha];
        EXPECT_EQ(ev[1].toInt(), linha) << "pre-label " << ev[6].toInt();
        EXPECT_EQ(ev[2].toString(), QStringLiteral("OPERADOR%1").arg(linha)) << "pre-label " << ev[6].toInt();
        EXPECT_TRUE(!ev[4].isNull() || ev[5].toString() == QStringLiteral("S"))
            << "pre-label " << ev[6].toInt() << ": " << ev[3].toString().toStdString();
    }
    EXPECT_EQ(porLinha, (QMap<int, int>{{1, 6}, {2, 8}}))
        << e1.relatorio().toStdString() << e2.relatorio().toStdString();

    // Box lots: on each line by its own workstation and operator, one per pre-label (a box lot belongs to
    // its pre-label through the event that registered it).
    const auto lotes = linhas(
        banco, QStringLiteral("select le.id_linha_producao, le.nome_terminal, le.usuario_criacao,"
                              "       count(*), count(distinct pa.id_pre_etiqueta)"
                              "  from kavro_pcp.lote_entrada le"
                              "  join kavro_pcp.producao_automatica pa on pa.id_lote_entrada = le.id_lote_entrada"
                              " group by le.id_linha_producao, le.nome_terminal, le.usuario_criacao"
                              " order by 1"));
    ASSERT_EQ(lotes.size(), 2);
    QMap<int, int> lotesPorLinha;
    for (const auto& l : lotes) {
        const int linha = int(l[0].toInt());
        EXPECT_EQ(l[1].toString(), QStringLiteral("ESTACAO-%1").arg(linha));
        EXPECT_EQ(l[2].toString(), QStringLiteral("OPERADOR%1").arg(linha));
        EXPECT_EQ(l[3].toInt(), l[4].toInt()) << "line " << linha << ": a pre-label with two box lots";
        lotesPorLinha[linha] = int(l[3].toInt());
    }

    // Labels: each line's box labels at its own printer, each naming a box of that line only.
    QMap<int, QSet<QString>> caixasPorLinha;
    for (const auto& r :
         linhas(banco, QStringLiteral("select id_linha_producao, numero_caixa from kavro_pcp.lote_entrada")))
        caixasPorLinha[int(r[0].toInt())].insert(r[1].toString());
    const QMap<int, QString> pastas{{1, etiquetas1}, {2, etiquetas2}};
    for (int linha : {1, 2}) {
        int deCaixa = 0;
        for (const QString& etiqueta : etiquetas(pastas[linha])) {
            for (int outra : {1, 2})
                for (const QString& caixa : caixasPorLinha[outra])
                    if (etiqueta.contains(caixa)) {
                        EXPECT_EQ(outra, linha) << "box " << caixa.toStdString() << " printed on line " << linha;
                        ++deCaixa;
                    }
        }
        EXPECT_EQ(deCaixa, lotesPorLinha[linha]) << "box labels of line " << linha;
    }

    // Separation lots: the export boxes of both lines on the same lots of the day; the weight booked on a
    // lot is that of its box lots and its samples (refused boxes that left the line), each pre-label
    // stamped on it being one or the other. Each line numbers its boxes on a lot after its own order's
    // boxes, so the numbers are not compared here.
    const auto separacao = linhas(
        banco, QStringLiteral("select ls.id_lote_separacao, ls.peso_produzido,"
                              "       nvl(sum(le.peso), 0) + nvl(sum(case when pe.amostra = 'S'"
                              "                                           then pe.peso_liquido end), 0),"
                              "       count(pe.id_pre_etiqueta), count(le.id_lote_entrada)"
                              "         + sum(case when pe.amostra = 'S' then 1 else 0 end),"
                              "       count(distinct pe.id_linha_producao)"
                              "  from kavro_pcp.lote_separacao ls"
                              "  join kavro_pcp.pre_etiqueta pe on pe.id_lote_separacao = ls.id_lote_separacao"
                              "  left join kavro_pcp.producao_automatica pa on pa.id_pre_etiqueta = pe.id_pre_etiqueta"
                              "   and pa.id_lote_entrada is not null"
                              "  left join kavro_pcp.lote_entrada le on le.id_lote_entrada = pa.id_lote_entrada"
                              " group by ls.id_lote_separacao, ls.peso_produzido order by 1"));
    ASSERT_FALSE(separacao.isEmpty());
    int compartilhados = 0;
    for (const auto& l : separacao) {
        EXPECT_NEAR(l[1].toFloat(), l[2].toFloat(), 1e-6) << "separation lot " << l[0].toInt();
        EXPECT_EQ(l[3].toInt(), l[4].toInt()) << "separation lot " << l[0].toInt();
        compartilhados += l[5].toInt() == 2;
    }
    // Every export box lot sits on a lot.
    EXPECT_TRUE(
        linhas(banco, QStringLiteral("select 1 from kavro_pcp.lote_entrada le"
                                     "  join kavro_pcp.producao_automatica pa"
                                     "    on pa.id_lote_entrada = le.id_lote_entrada"
                                     "  join kavro_pcp.pre_etiqueta pe on pe.id_pre_etiqueta = pa.id_pre_etiqueta"
                                     " where le.sequencial_produto = 4 and pe.id_lote_separacao is null"))
            .isEmpty());
    EXPECT_GE(compartilhados, 1) << "no separation lot holds boxes of both lines";
}

}  // namespace
