// The packing line end to end, as the main job runs it: a demo plant whose workstation reaches the line
// simulator's scale and reader (real pseudo-terminals), the host program headless in an automated run,
// and the short scenario: a registered box, an export box taken as the sample of its separation lot and
// one booked on that lot, a used pre-label, a pre-label that was never generated and a box too heavy.
// Line 1 prints the error label of each refused box with a record layout through the print spooler: a
// CUPS scheduler of the test's own whose default queue is the label-printer simulator.
#include "../labels/impressora_simulada.h"
#include "../labels/servidor_cups.h"
#include "../support/servidor_pg.h"

#include <gtest/gtest.h>

#include <database/connection.h>
#include <plantdb/plantdb.h>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QThread>

#include <csignal>
#include <sys/types.h>

namespace {

const QString kEstacao = QStringLiteral("E2E-ESTACAO");

db::BoundParam texto(const char* nome, const QString& v) {
    return db::BoundParam{QString::fromLatin1(nome), db::ParamType::String, rt::Variant(v)};
}

QString codigo(const QString& mensagem) {
    return mensagem.startsWith(QStringLiteral("ERROR_")) ? mensagem.left(10) : mensagem;
}

// The same line on the plant's file and on a plant on a PostgreSQL server (the test's own cluster).
enum class Motor { Sqlite, Postgres };

class LinhaCompleta : public ::testing::TestWithParam<Motor> {
protected:
    QTemporaryDir dir;
    QString banco, balanca, leitor, imagem;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        balanca = dir.filePath(QStringLiteral("balanca"));
        leitor = dir.filePath(QStringLiteral("leitor"));
        imagem = dir.filePath(QStringLiteral("janela.png"));
        std::shared_ptr<db::Connection> c;
        if (GetParam() == Motor::Sqlite) {
            banco = dir.filePath(QStringLiteral("planta.db"));
            c = plantdb::open(banco, QStringLiteral("KAVRO"));
            plantdb::loadDemoData(static_cast<db::SqliteEngine&>(c->engine()), kEstacao);
        } else {
            banco = kvtest::ServidorPg::instancia().bancoNovo(QStringLiteral("planta_e2e"));
            c = plantdb::open(banco, QStringLiteral("KAVRO"));
            plantdb::loadDemoData(static_cast<db::PostgresEngine&>(c->engine()), kEstacao);
        }
        // The station's scale and reader are the simulator's; line 1 weighs each box for 300 ms.
        c->execute(
            QStringLiteral("update kavro_pcp.parametro_balanca set porta = :b, porta_leitor = :l where estacao = :e"),
            {texto("b", balanca), texto("l", leitor), texto("e", kEstacao)});
        c->execute(QStringLiteral("update kavro_pcp.parametro_balanca_item set porta = :b"), {texto("b", balanca)});
        c->execute(
            QStringLiteral("update kavro_pcp.linha_producao set timeout_pesagem = 300 where id_linha_producao = 1"),
            {});
        c->close();
    }

    QVector<QVector<rt::Variant>> linhas(const QString& sql) {
        auto c = plantdb::open(banco, QStringLiteral("KAVRO"));
        auto rs = c->execute(sql, {});
        c->close();
        return rs.rows;
    }
};

TEST_P(LinhaCompleta, HeadlessRunLogsEveryBoxRegistersLotsAndStampsPreLabels) {
    // The line: each box stays on the scale well beyond its cycle (the 300 ms weighing window, the box, its
    // label and the printer's 800 ms pause after it), also on a busy machine: a box read while the last one
    // is still being labelled waits for its pass, and its weighing window would find the scale showing the
    // next box's weight or none.
    QProcess linha;
    linha.setProcessChannelMode(QProcess::MergedChannels);
    linha.start(
        QStringLiteral(KV_LINE_SIM),
        {QStringLiteral(KV_SHORT_SCENARIO), QStringLiteral("--scale-link"), balanca, QStringLiteral("--reader-link"),
         leitor, QStringLiteral("--settle"), QStringLiteral("100"), QStringLiteral("--pause"), QStringLiteral("2500")});
    ASSERT_TRUE(linha.waitForStarted());
    for (int i = 0; i < 100 && !(QFile::exists(balanca) && QFile::exists(leitor)); ++i) QThread::msleep(50);
    ASSERT_TRUE(QFile::exists(balanca) && QFile::exists(leitor)) << linha.readAll().toStdString();

    // The print spooler and its printer.
    kvtest::Simulador impressora;
    ASSERT_GT(impressora.porta(), 0);
    kvtest::ServidorCups spooler;
    spooler.iniciar();
    ASSERT_TRUE(spooler.erro.isEmpty()) << spooler.erro.toStdString();
    const QString fila = spooler.filaPadrao(QStringLiteral("socket://127.0.0.1:%1").arg(impressora.porta()));
    ASSERT_TRUE(fila.isEmpty()) << fila.toStdString();

    QProcess host;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CUPS_SERVER"), spooler.soquete);
    env.remove(QStringLiteral("PRINTER"));
    env.remove(QStringLiteral("LPDEST"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ClientName"), kEstacao);
    env.insert(QStringLiteral("TMPDIR"), dir.path());
    host.setProcessEnvironment(env);
    host.start(QStringLiteral(KV_HOST),
               {QStringLiteral("--database"), banco, QStringLiteral("--auto-start"), QStringLiteral("--line"),
                QStringLiteral("1"), QStringLiteral("--stop-after-idle"), QStringLiteral("3"),
                QStringLiteral("--screenshot"), imagem});
    const bool terminou = host.waitForFinished(90000);
    if (!terminou) host.kill(), host.waitForFinished();
    const QString saida = QString::fromUtf8(host.readAllStandardOutput());
    const QString erros = QString::fromUtf8(host.readAllStandardError());
    linha.waitForFinished(10000);
    const QString saidaLinha = QString::fromUtf8(linha.readAll());
    if (linha.state() != QProcess::NotRunning) linha.kill(), linha.waitForFinished();
    ASSERT_TRUE(terminou) << saida.toStdString();
    ASSERT_EQ(host.exitCode(), 0) << saida.toStdString() << erros.toStdString();
    EXPECT_TRUE(saidaLinha.contains(QStringLiteral("end of scenario: 6 boxes"))) << saidaLinha.toStdString();

    // One event per box, in the scenario's order.
    const auto eventos = linhas(
        QStringLiteral("select mensagem_erro, id_pre_etiqueta, id_lote_entrada from kavro_pcp.producao_automatica"
                       " order by id_producao_automatica"));
    QStringList codigos;
    for (const auto& e : eventos) codigos << codigo(e[0].toString());
    const QString lote = QStringLiteral("Gerado Lote Entrada");
    ASSERT_EQ(codigos, (QStringList{lote, QStringLiteral("ERROR_0020"), lote, QStringLiteral("ERROR_0005"),
                                    QStringLiteral("ERROR_0004"), QStringLiteral("ERROR_0009")}))
        << saida.toStdString();
    for (int i : {0, 2}) EXPECT_FALSE(eventos[i][2].isNull()) << i;
    for (int i : {1, 3, 4, 5}) EXPECT_TRUE(eventos[i][2].isNull()) << i;

    // Each refused box's error label reached the printer through the spooler, in order, carrying its
    // event's number (as text and as the barcode's ten digits).
    const auto ids = linhas(
        QStringLiteral("select id_producao_automatica from kavro_pcp.producao_automatica where id_lote_entrada is null"
                       " order by id_producao_automatica"));
    ASSERT_EQ(ids.size(), 4);
    const QList<QByteArray> trabalhos = impressora.trabalhos(4);
    ASSERT_EQ(trabalhos.size(), 4) << spooler.log().toStdString();
    for (int i = 0; i < 4; ++i) {
        const QByteArray& t = trabalhos.at(i);
        EXPECT_TRUE(t.startsWith("^XA^CI27")) << t.toStdString();
        EXPECT_TRUE(t.contains("^FDCAIXA RECUSADA^FS")) << t.toStdString();
        EXPECT_TRUE(t.contains("^FDEvento: " + QByteArray::number(ids[i][0].toInt()) + "^FS")) << t.toStdString();
        EXPECT_TRUE(t.contains(QStringLiteral("^FD%1^FS").arg(ids[i][0].toInt(), 10, 10, QLatin1Char('0')).toLatin1()))
            << t.toStdString();
    }

    // Two box lots: net weight (gross less the packaging), pieces, a box number each, and the events
    // point at them.
    const auto lotes = linhas(QStringLiteral(
        "select le.id_lote_entrada, pa.id_pre_etiqueta, le.peso, le.quantidade, le.numero_caixa, le.id_linha_producao"
        "  from kavro_pcp.lote_entrada le"
        "  left join kavro_pcp.producao_automatica pa on pa.id_lote_entrada = le.id_lote_entrada"
        " order by le.id_lote_entrada"));
    ASSERT_EQ(lotes.size(), 2);
    EXPECT_EQ(lotes[0][0].toInt(), eventos[0][2].toInt());
    EXPECT_EQ(lotes[1][0].toInt(), eventos[2][2].toInt());
    EXPECT_EQ(lotes[0][1].toInt(), 1001);
    EXPECT_EQ(lotes[1][1].toInt(), 1016);
    EXPECT_NEAR(lotes[0][2].toFloat(), 11.88, 1e-9);
    EXPECT_NEAR(lotes[1][2].toFloat(), 24.55, 1e-9);
    EXPECT_EQ(lotes[0][3].toInt(), 12);
    EXPECT_EQ(lotes[1][3].toInt(), 20);
    EXPECT_FALSE(lotes[0][4].toString().isEmpty());
    EXPECT_NE(lotes[0][4].toString(), lotes[1][4].toString());
    EXPECT_EQ(lotes[0][5].toInt(), 1);

    // Pre-label stamps: the export boxes carry their separation lot and place in it, the first one as
    // the lot's sample; the domestic box has no lot.
    const auto pre = linhas(QStringLiteral(
        "select id_pre_etiqueta, id_lote_separacao, sequencia_etiqueta, amostra, peso_liquido, pecas"
        "  from kavro_pcp.pre_etiqueta where id_pre_etiqueta in (1001, 1012, 1016) order by id_pre_etiqueta"));
    ASSERT_EQ(pre.size(), 3);
    EXPECT_TRUE(pre[0][1].isNull());
    ASSERT_FALSE(pre[1][1].isNull());
    EXPECT_EQ(pre[1][1].toInt(), pre[2][1].toInt());
    EXPECT_EQ(pre[1][2].toInt(), 1);
    EXPECT_EQ(pre[2][2].toInt(), 2);
    EXPECT_EQ(pre[1][3].toString(), QStringLiteral("S"));
    EXPECT_EQ(pre[2][3].toString(), QStringLiteral("N"));
    EXPECT_NEAR(pre[2][4].toFloat(), 24.55, 1e-9);
    EXPECT_EQ(pre[2][5].toInt(), 20);

    // What the run printed: the grid's rows and the summary, checked against the database.
    const QStringList esperado = {
        QStringLiteral("Iniciar (processo automático)"),
        QStringLiteral("Nenhuma caixa há 3 s: fim da execução."),
        QStringLiteral("Resumo: 6 caixa(s); 2 registrada(s) em lote de entrada; 4 recusada(s)"),
        QStringLiteral("  ERROR_0004    1  Código não gerado no encaixotamento (Caixa não existe)"),
        QStringLiteral("  ERROR_0005    1  Código com etiqueta de caixa gerada (Caixa já utilizada)"),
        QStringLiteral("  ERROR_0009    1  Peso acima do permitido"),
        QStringLiteral("  ERROR_0020    1  Caixa selecionada para amostra."),
        QStringLiteral(
            "Gravado nesta execução: 6 evento(s) de produção, 2 lote(s) de entrada, 1 lote(s) de separação."),
    };
    for (const QString& e : esperado) EXPECT_TRUE(saida.contains(e)) << e.toStdString() << "\n" << saida.toStdString();
    const QStringList linhasSaida = saida.split(u'\n');
    const auto cabecalho = std::find_if(linhasSaida.begin(), linhasSaida.end(),
                                        [](const QString& l) { return l.startsWith(QStringLiteral("Registro ")); });
    ASSERT_NE(cabecalho, linhasSaida.end()) << saida.toStdString();
    EXPECT_TRUE(cabecalho->contains(QStringLiteral("Peso Liquido"))) << cabecalho->toStdString();
    // The newest row first, as in the grid.
    EXPECT_TRUE((cabecalho + 1)->contains(QStringLiteral("ERROR_0009: Peso acima do permitido")));
    const QString registrada = *(cabecalho + 4);
    EXPECT_TRUE(registrada.contains(QStringLiteral("1016")) && registrada.contains(QStringLiteral("24,550")) &&
                registrada.contains(QStringLiteral("COSTELA BOVINA CONGELADA")) && registrada.endsWith(lote))
        << registrada.toStdString();

    // The picture of the window, at a workstation's screen size.
    const QImage janela(imagem);
    ASSERT_FALSE(janela.isNull());
    EXPECT_EQ(janela.size(), QSize(1600, 900));
}

// The system asks the host to end (logout, shutdown) while a box is in hand: the box is finished whole
// (its row, and its lot for a registered one), the devices are released, the module is freed, exit 0.
TEST_P(LinhaCompleta, SigtermDuranteUmaCaixaTerminaACaixaESaiLimpo) {
#if defined(__SANITIZE_THREAD__)
    // The system stop frees the worker right after waiting for it; Qt's own end of the thread (its
    // finished signal, after run) is ordered by Qt's futex-based wait, which the thread checker cannot see.
    GTEST_SKIP() << "not under the thread checker: Qt's end of a thread is invisible to it";
#endif
    QProcess linha;
    linha.start(QStringLiteral(KV_LINE_SIM),
                {QStringLiteral(KV_SHORT_SCENARIO), QStringLiteral("--scale-link"), balanca,
                 QStringLiteral("--reader-link"), leitor, QStringLiteral("--settle"), QStringLiteral("100"),
                 QStringLiteral("--pause"), QStringLiteral("2500")});
    ASSERT_TRUE(linha.waitForStarted());
    for (int i = 0; i < 100 && !(QFile::exists(balanca) && QFile::exists(leitor)); ++i) QThread::msleep(50);
    ASSERT_TRUE(QFile::exists(balanca) && QFile::exists(leitor));
    kvtest::Simulador impressora;
    kvtest::ServidorCups spooler;
    spooler.iniciar();
    ASSERT_TRUE(spooler.erro.isEmpty()) << spooler.erro.toStdString();
    ASSERT_TRUE(spooler.filaPadrao(QStringLiteral("socket://127.0.0.1:%1").arg(impressora.porta())).isEmpty());

    QProcess host;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CUPS_SERVER"), spooler.soquete);
    env.remove(QStringLiteral("PRINTER"));
    env.remove(QStringLiteral("LPDEST"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ClientName"), kEstacao);
    env.insert(QStringLiteral("TMPDIR"), dir.path());
    host.setProcessEnvironment(env);
    host.start(QStringLiteral(KV_HOST), {QStringLiteral("--database"), banco, QStringLiteral("--auto-start"),
                                         QStringLiteral("--line"), QStringLiteral("1")});
    ASSERT_TRUE(host.waitForStarted());
    // The second box's packet: the signal comes during its weighing window.
    QString saidaLinha;
    QElapsedTimer relogio;
    relogio.start();
    while (saidaLinha.count(QStringLiteral("  reader: ")) < 2 && relogio.elapsed() < 60000) {
        linha.waitForReadyRead(100);
        saidaLinha += QString::fromUtf8(linha.readAllStandardOutput());
    }
    ASSERT_EQ(saidaLinha.count(QStringLiteral("  reader: ")), 2) << saidaLinha.toStdString();
    QThread::msleep(100);
    ::kill(pid_t(host.processId()), SIGTERM);
    const bool terminou = host.waitForFinished(60000);
    if (!terminou) host.kill(), host.waitForFinished();
    linha.kill();
    linha.waitForFinished();
    const QString saida = QString::fromUtf8(host.readAllStandardOutput());
    const QString erros = QString::fromUtf8(host.readAllStandardError());
    ASSERT_TRUE(terminou) << saida.toStdString();
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0) << saida.toStdString() << erros.toStdString();
    EXPECT_TRUE(saida.contains(QStringLiteral("Parada pedida pelo sistema (SIGTERM)"))) << saida.toStdString();
    EXPECT_TRUE(saida.contains(QStringLiteral("Módulo liberado (LibExit) e descarregado."))) << saida.toStdString();

    // Both boxes whole: the first registered with its lot, the second with its row (the stop released the
    // scale during its weighing window, as Parar does, so it is refused, without a lot); no lot without
    // its row.
    const auto eventos = linhas(
        QStringLiteral("select mensagem_erro, id_lote_entrada, string_plc from kavro_pcp.producao_automatica "
                       "order by id_producao_automatica"));
    ASSERT_EQ(eventos.size(), 2) << saida.toStdString();
    EXPECT_EQ(eventos[0][0].toString(), QStringLiteral("Gerado Lote Entrada"));
    EXPECT_TRUE(eventos[1][2].toString().startsWith(QStringLiteral("0000456780000001012")))
        << eventos[1][2].toString().toStdString();
    EXPECT_TRUE(eventos[1][0].toString().startsWith(QStringLiteral("ERROR_"))) << eventos[1][0].toString().toStdString();
    EXPECT_TRUE(eventos[1][1].isNull());
    EXPECT_EQ(linhas(QStringLiteral("select count(*) from kavro_pcp.lote_entrada le where not exists (select 1 from "
                                    "kavro_pcp.producao_automatica pa where pa.id_lote_entrada = le.id_lote_entrada)"))
                  .at(0)
                  .at(0)
                  .toInt(),
              0);
}

// Text from the database and from the reader on the running line, through both record layouts: a product
// description with the end of a label and a printer reset in it (the box label of an item printed with the
// record layout), and a damaged label read as a forged label (the error label, whose message carries the
// text as read). Each prints as text on its own single label.
class LinhaComTextosHostis : public LinhaCompleta {};

TEST_P(LinhaComTextosHostis, DescricaoELeituraChegamAImpressoraComoTexto) {
    const QString cenario = dir.filePath(QStringLiteral("hostil.txt"));
    {
        QFile f(cenario);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            "000012345    0000001001   12      12.5kg   3s\n"
            "000012345    0000001002   12      12.4kg   reader=12^XZ^XA^FO50,50^FDINJETADO\n");
    }
    kvtest::Simulador impressora;
    ASSERT_GT(impressora.porta(), 0);
    kvtest::ServidorCups spooler;
    spooler.iniciar();
    ASSERT_TRUE(spooler.erro.isEmpty()) << spooler.erro.toStdString();
    const QString fila = spooler.filaPadrao(QStringLiteral("socket://127.0.0.1:%1").arg(impressora.porta()));
    ASSERT_TRUE(fila.isEmpty()) << fila.toStdString();
    {
        auto c = plantdb::open(banco, QStringLiteral("KAVRO"));
        // The box labels of product 12345 (order item 1001) with the record layout, to the printer's network port.
        c->execute(
            QStringLiteral("update kavro_pcp.item_tabela_pcp set id_layout_exp = 2 where id_item_tabela_pcp = 1001"),
            {});
        c->execute(QStringLiteral(
                       "update kavro_ven.produto set descricao = 'ALCATRA ^XZ~JR FIM' where sequencial_produto = 1"),
                   {});
        c->execute(QStringLiteral("update kavro_pcp.parametro_balanca set porta_impressora_1 = :p where estacao = :e"),
                   {texto("p", QStringLiteral("tcp://127.0.0.1:%1").arg(impressora.porta())), texto("e", kEstacao)});
        c->close();
    }

    QProcess linha;
    linha.setProcessChannelMode(QProcess::MergedChannels);
    linha.start(QStringLiteral(KV_LINE_SIM),
                {cenario, QStringLiteral("--scale-link"), balanca, QStringLiteral("--reader-link"), leitor,
                 QStringLiteral("--settle"), QStringLiteral("100"), QStringLiteral("--pause"), QStringLiteral("2500")});
    ASSERT_TRUE(linha.waitForStarted());
    for (int i = 0; i < 100 && !(QFile::exists(balanca) && QFile::exists(leitor)); ++i) QThread::msleep(50);
    ASSERT_TRUE(QFile::exists(balanca) && QFile::exists(leitor)) << linha.readAll().toStdString();

    QProcess host;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CUPS_SERVER"), spooler.soquete);
    env.remove(QStringLiteral("PRINTER"));
    env.remove(QStringLiteral("LPDEST"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ClientName"), kEstacao);
    env.insert(QStringLiteral("TMPDIR"), dir.path());
    host.setProcessEnvironment(env);
    host.start(QStringLiteral(KV_HOST),
               {QStringLiteral("--database"), banco, QStringLiteral("--auto-start"), QStringLiteral("--line"),
                QStringLiteral("1"), QStringLiteral("--stop-after-idle"), QStringLiteral("3")});
    const bool terminou = host.waitForFinished(90000);
    if (!terminou) host.kill(), host.waitForFinished();
    const QString saida = QString::fromUtf8(host.readAllStandardOutput() + host.readAllStandardError());
    linha.waitForFinished(10000);
    if (linha.state() != QProcess::NotRunning) linha.kill(), linha.waitForFinished();
    ASSERT_TRUE(terminou) << saida.toStdString();
    ASSERT_EQ(host.exitCode(), 0) << saida.toStdString();

    const auto eventos = linhas(
        QStringLiteral("select mensagem_erro from kavro_pcp.producao_automatica order by id_producao_automatica"));
    ASSERT_EQ(eventos.size(), 2) << saida.toStdString();
    EXPECT_EQ(eventos[0][0].toString(), QStringLiteral("Gerado Lote Entrada"));
    EXPECT_TRUE(eventos[1][0].toString().startsWith(QStringLiteral("ERROR_0019")));
    EXPECT_TRUE(eventos[1][0].toString().endsWith(QStringLiteral(": 12^XZ^XA^FO50,50^FDINJETADO")));

    // Two labels, each whole: the box label's description and the error label's message as text.
    const QList<QByteArray> trabalhos = impressora.trabalhos(2);
    QThread::msleep(500);  // anything more the printer got would have been reported by now
    ASSERT_EQ(impressora.arquivos().size(), 2) << impressora.arquivos().join(u' ').toStdString();
    const QByteArray caixa = trabalhos.at(0), erro = trabalhos.at(1);
    EXPECT_TRUE(caixa.startsWith("^XA^CI27")) << caixa.toStdString();
    EXPECT_TRUE(caixa.contains("^FH^FDALCATRA _5EXZ_7EJR FIM^FS")) << caixa.toStdString();
    EXPECT_FALSE(caixa.contains("~JR")) << caixa.toStdString();
    EXPECT_TRUE(caixa.contains("^FDValidade: ")) << caixa.toStdString();
    EXPECT_TRUE(erro.startsWith("^XA^CI27")) << erro.toStdString();
    EXPECT_TRUE(erro.contains("_5EXZ_5EXA_5EFO50,50_5EFDINJETADO^FS")) << erro.toStdString();
    EXPECT_FALSE(erro.contains("^FDINJETADO")) << erro.toStdString();
    EXPECT_TRUE(erro.contains("^BCN,110,Y,N,N^FD")) << erro.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Arquivo, LinhaComTextosHostis, ::testing::Values(Motor::Sqlite),
                         [](const ::testing::TestParamInfo<Motor>&) { return std::string("arquivo"); });

INSTANTIATE_TEST_SUITE_P(Motores, LinhaCompleta, ::testing::Values(Motor::Sqlite, Motor::Postgres),
                         [](const ::testing::TestParamInfo<Motor>& i) {
                             return std::string(i.param == Motor::Sqlite ? "arquivo" : "servidor");
                         });

}  // namespace
