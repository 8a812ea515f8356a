// The PLC line end to end over OPC UA: the host program headless on the demo plant's line 2, our OPC
// client library beside it, and the PLC simulator's real OPC UA server playing the demo PLC scenario
// through the ready/box-ready handshake. The workstation names its server "Tarvo.Esteira.1"; a settings
// file of the test's own says where that server is.
#include "../opcua/servidor_plc.h"

#include <gtest/gtest.h>

#include <database/connection.h>
#include <plantdb/plantdb.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

using kvtest::ServidorPlc;

const QString kEstacao = QStringLiteral("E2E-PLC");

QString codigo(const QString& mensagem) {
    return mensagem.startsWith(QStringLiteral("ERROR_")) ? mensagem.left(10) : mensagem;
}

class LinhaPlcOpcUa : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString banco;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        banco = dir.filePath(QStringLiteral("planta.db"));
        auto c = plantdb::open(banco, QStringLiteral("KAVRO"));
        plantdb::loadDemoData(static_cast<db::SqliteEngine&>(c->engine()), kEstacao);
        // Labels go to a file of the test: this test is about the PLC, not the printer.
        c->execute(QStringLiteral("update kavro_pcp.parametro_balanca set porta_impressora_1 = :p"),
                   {db::BoundParam{QStringLiteral("p"), db::ParamType::String,
                                   rt::Variant(dir.filePath(QStringLiteral("etiquetas.zpl")))}});
        c->close();
    }

    QVector<QVector<rt::Variant>> linhas(const QString& sql) {
        auto c = plantdb::open(banco, QStringLiteral("KAVRO"));
        auto rs = c->execute(sql, {});
        c->close();
        return rs.rows;
    }

    // Starts the host on line 2; it stops once the line has been idle for `ocioso` seconds.
    std::unique_ptr<QProcess> iniciarHost(const ServidorPlc& plc, int ocioso) {
        QFile ini(dir.filePath(QStringLiteral("OPCUA.INI")));
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Tarvo.Esteira.1]\nEndereco=%1\nNamespace=%2\nPausaReconexaoMs=200\n")
                      .arg(plc.url, plc.namespaceUri)
                      .toUtf8());
        ini.close();
        auto host = std::make_unique<QProcess>();
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ClientName"), kEstacao);
        env.insert(QStringLiteral("TMPDIR"), dir.path());
        env.insert(QStringLiteral("KV_OPCUA_INI"), ini.fileName());
        env.remove(QStringLiteral("KV_OPC_PASTA"));
        host->setProcessEnvironment(env);
        host->setProcessChannelMode(QProcess::MergedChannels);
        host->start(QStringLiteral(KV_HOST),
                    {QStringLiteral("--database"), banco, QStringLiteral("--auto-start"), QStringLiteral("--line"),
                     QStringLiteral("2"), QStringLiteral("--stop-after-idle"), QString::number(ocioso)});
        return host;
    }

    QString esperarHost(QProcess& host, int* status) {
        if (!host.waitForFinished(120000)) host.kill(), host.waitForFinished();
        *status = host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1;
        return QString::fromUtf8(host.readAll());
    }

    QString executar(const ServidorPlc& plc, int ocioso, int* status) {
        auto host = iniciarHost(plc, ocioso);
        return esperarHost(*host, status);
    }
};

TEST_F(LinhaPlcOpcUa, TheDemoScenarioRunsThroughTheHandshake) {
    ServidorPlc plc;
    ASSERT_TRUE(plc.iniciar({QStringLiteral(KV_PLC_SCENARIO), QStringLiteral("--intervalo"), QStringLiteral("200")}))
        << plc.erro.toStdString();
    int status = -1;
    const QString saida = executar(plc, 3, &status);
    ASSERT_EQ(status, 0) << saida.toStdString();
    const QStringList diario = plc.linhas();
    ASSERT_TRUE(diario.contains(QStringLiteral("FIM"))) << diario.join(u'\n').toStdString() << saida.toStdString();

    // One event per box, in the scenario's order, each refusal for its own reason.
    const auto eventos = linhas(
        QStringLiteral("select mensagem_erro, id_pre_etiqueta, id_lote_entrada from kavro_pcp.producao_automatica"
                       " order by id_producao_automatica"));
    QStringList codigos;
    for (const auto& e : eventos) codigos << codigo(e[0].toString());
    const QString lote = QStringLiteral("Gerado Lote Entrada");
    EXPECT_EQ(codigos, (QStringList{lote, lote, lote, QStringLiteral("ERROR_0006"), lote, lote,
                                    QStringLiteral("ERROR_0005"), QStringLiteral("ERROR_0010"),
                                    QStringLiteral("ERROR_0002"), lote, QStringLiteral("ERROR_0004"), lote}))
        << saida.toStdString();
    ASSERT_EQ(eventos.size(), 12);
    EXPECT_EQ(eventos[11][1].toInt(), 1111);

    // Each event holds the reading of its own box, character for character as the PLC published it
    // (the box with an empty data slot one character shorter).
    const auto lidas =
        linhas(QStringLiteral("select string_plc from kavro_pcp.producao_automatica order by id_producao_automatica"));
    QStringList publicadas;
    for (const QString& l : diario)
        if (l.startsWith(QStringLiteral("CAIXA "))) publicadas << l.section(u' ', 2);
    ASSERT_EQ(publicadas.size(), 12);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(lidas[i][0].toString(), publicadas[i]) << i;
    EXPECT_EQ(publicadas[10].size(), publicadas[9].size() - 1);

    // The handshake as the PLC saw it: ready, box, busy (box taken), ready … and busy at the stop.
    QStringList troca;
    for (const QString& l : diario)
        if (l.startsWith(QStringLiteral("ESCRITA")) || l.startsWith(QStringLiteral("CAIXA")) ||
            l == QStringLiteral("LIMPA"))
            troca << l.section(u' ', 0, 0) +
                         (l.startsWith(QStringLiteral("ESCRITA")) ? u' ' + l.section(u' ', 2) : QString());
    ASSERT_GE(troca.size(), 12 * 4);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(troca.mid(i * 4, 4), (QStringList{QStringLiteral("ESCRITA 1"), QStringLiteral("CAIXA"),
                                                    QStringLiteral("ESCRITA 0"), QStringLiteral("LIMPA")}))
            << "box " << i + 1 << "\n"
            << troca.join(u'\n').toStdString();
    }
    EXPECT_EQ(troca.last(), QStringLiteral("ESCRITA 0"));
    EXPECT_TRUE(diario.contains(QStringLiteral("SESSAO FECHADA")));
    EXPECT_TRUE(saida.contains(QStringLiteral("Linha de produção: LINHA 2 - EMBALAGEM AUTOMÁTICA TARVO")));
}

// A PLC whose box-ready item is a Boolean reads "True", not "1": no box is taken, nothing is logged,
// and the line keeps asking without an error.
TEST_F(LinhaPlcOpcUa, ABoxReadyOfTrueIsNotABox) {
    ServidorPlc plc;
    ASSERT_TRUE(plc.iniciar({QStringLiteral("--tipo-pronto"), QStringLiteral("Boolean"), QStringLiteral("--intervalo"),
                             QStringLiteral("0")}))
        << plc.erro.toStdString();
    plc.comando(QStringLiteral("caixa 0000123450000001101T1%12%12500g"));
    int status = -1;
    const QString saida = executar(plc, 2, &status);
    ASSERT_EQ(status, 0) << saida.toStdString();
    const QStringList diario = plc.linhas();
    EXPECT_TRUE(diario.contains(QStringLiteral("CAIXA 1 0000123450000001101T1%12%12500g")))
        << diario.join(u'\n').toStdString();
    // Ready once, and busy only at the stop: the box was never taken.
    EXPECT_EQ(diario.filter(QStringLiteral("ESCRITA")), (QStringList{QStringLiteral("ESCRITA Esteira.ErpPronto 1"),
                                                                     QStringLiteral("ESCRITA Esteira.ErpPronto 0")}))
        << diario.join(u'\n').toStdString();
    EXPECT_TRUE(linhas(QStringLiteral("select 1 from kavro_pcp.producao_automatica")).isEmpty()) << saida.toStdString();
}

// No PLC at the configured address: the set-up fails as the line's set-up does (ERROR_9995), the run
// does not start, and the host ends normally.
TEST_F(LinhaPlcOpcUa, AnUnreachablePlcStopsTheSetUp) {
    ServidorPlc plc;
    plc.url = QStringLiteral("opc.tcp://127.0.0.1:1");
    plc.namespaceUri = QStringLiteral("urn:kavro:plc:esteira");
    int status = -1;
    const QString saida = executar(plc, 1, &status);
    EXPECT_TRUE(saida.contains(QStringLiteral("ERROR_9995"))) << saida.toStdString();
    EXPECT_TRUE(linhas(QStringLiteral("select 1 from kavro_pcp.lote_entrada")).isEmpty());
}

// The PLC switched off in the middle of a run and on again: the line logs its failed reads (not one
// per loop pass: it waits longer after each), takes up the PLC again on its own, gives the restarted
// PLC its ready signal again, and the next box is registered. Nothing of the first box is repeated.
TEST_F(LinhaPlcOpcUa, APlcSwitchedOffAndOnAgainIsTakenUpAgain) {
    ServidorPlc plc;
    ASSERT_TRUE(plc.iniciar({QStringLiteral("--intervalo"), QStringLiteral("0")})) << plc.erro.toStdString();
    auto host = iniciarHost(plc, 5);
    plc.comando(QStringLiteral("caixa 0000123450000001101T1%12%12500g"));
    ASSERT_TRUE(plc.esperarLinha(QStringLiteral("LIMPA"), 30000)) << plc.linhas().join(u'\n').toStdString();
    // The ready signal after the first box, then off.
    QElapsedTimer t;
    t.start();
    while (plc.linhas().filter(QStringLiteral("ESCRITA Esteira.ErpPronto 1")).size() < 2 && t.elapsed() < 15000)
        QThread::msleep(50);
    plc.derrubarServidor();
    QThread::msleep(2500);

    ASSERT_TRUE(plc.reiniciar()) << plc.erro.toStdString();
    plc.comando(QStringLiteral("caixa 0000234560000001102T1%06%08250g"));
    EXPECT_TRUE(plc.esperarLinha(QStringLiteral("LIMPA"), 30000)) << plc.linhas().join(u'\n').toStdString();

    int status = -1;
    const QString saida = esperarHost(*host, &status);
    ASSERT_EQ(status, 0) << saida.toStdString();
    const auto eventos = linhas(QStringLiteral(
        "select mensagem_erro, id_pre_etiqueta from kavro_pcp.producao_automatica order by id_producao_automatica"));
    QStringList codigos;
    for (const auto& e : eventos) codigos << codigo(e[0].toString());
    ASSERT_GE(codigos.size(), 3) << saida.toStdString() << plc.linhas().join(u'\n').toStdString();
    const QString lote = QStringLiteral("Gerado Lote Entrada");
    EXPECT_EQ(codigos.first(), lote);
    EXPECT_EQ(codigos.last(), lote);
    const QStringList falhas = codigos.mid(1, codigos.size() - 2);
    EXPECT_EQ(falhas.count(QStringLiteral("ERROR_9996")), falhas.size()) << codigos.join(u',').toStdString();
    // 2.5 s away: a handful of rows, not one per loop pass.
    EXPECT_LE(falhas.size(), 4) << codigos.join(u',').toStdString();
    EXPECT_EQ(eventos.last()[1].toInt(), 1102);
    EXPECT_EQ(linhas(QStringLiteral("select 1 from kavro_pcp.lote_entrada")).size(), 2);
}

}  // namespace
