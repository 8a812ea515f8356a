// The running line and its labels: the PLC line of the demo plant, its workstation printing to the
// label-printer simulator over TCP. A registered box gets exactly one label, checked as the dock checks
// it (rendered, its barcode scanned, compared with the box lot); a refused box gets its error label,
// which carries its event row's number; a printer that is off is told to the operator and the line goes
// on; a label request that cannot be filled gives the box its ERROR_9992 rows. The error label as the
// window requests it: its language, its count, a line without an error layout.
#include "../acquisition/linha_fixture.h"
#include "etiqueta_renderizada.h"
#include "impressora_simulada.h"

#include <acquisition/codigos_erro.h>
#include <acquisition/thread_leitura.h>
#include <configuracao_teste.h>
#include <runtime/datetime.h>
#include <runtime/numbers.h>

#include <QTcpServer>
#include <atomic>
#include <thread>

namespace kvtest {
namespace {

class LinhaEtiquetas : public LinhaFixture {
protected:
    QVector<qint64> pre;  // unused pre-labels of the PLC line for product 12345

    void SetUp() override {
        LinhaFixture::SetUp();
        for (const auto& r : exec("select pe.id_pre_etiqueta from kavro_pcp.pre_etiqueta pe "
                                  "  join kavro_ven.produto p on p.sequencial_produto = pe.sequencial_produto "
                                  " where pe.id_linha_producao = 2 and p.codigo_produto = '12345' "
                                  " order by pe.id_pre_etiqueta")
                                 .rows)
            pre << r.at(0).toInt();
        ASSERT_GE(pre.size(), 3);
    }

    void impressora(const QString& porta) {
        exec("update kavro_pcp.parametro_balanca set porta_impressora_1 = :p", {{"p", porta}});
        // The window read the workstation's peripherals when it was shown: as a technician would, the
        // workstation is configured first and the window opened afterwards.
        w->Q_ParametrosProducao.close();
        w->Q_ParametrosProducao.open();
    }

    // The ERP is ready and the PLC has no box waiting (it clears its box-ready item when the ERP reads one).
    bool pronto() {
        return plc->valor(QString::fromLatin1(PlcSimulado::erp())) == QStringLiteral("1") &&
               plc->valor(QString::fromLatin1(PlcSimulado::ident())) != QStringLiteral("1");
    }
    // Publishes a box and waits until its rows are written and the line is ready for the next one.
    void caixa(qint64 preEtiqueta, const char* gramas, int linhasEsperadas) {
        ASSERT_TRUE(esperar([&] { return pronto(); }));
        plc->publicarCaixa(
            leitura(QStringLiteral("12345"), preEtiqueta, QStringLiteral("12"), QString::fromLatin1(gramas)));
        ASSERT_TRUE(esperar([&] { return eventos().size() >= linhasEsperadas; }, 30000)) << eventos().size();
        ASSERT_TRUE(esperar([&] { return pronto(); }));
    }
};

TEST_F(LinhaEtiquetas, CaixaRegistradaTemUmaEtiquetaComOsDadosDoLoteERecusadaNenhuma) {
    Simulador sim;
    ASSERT_GT(sim.porta(), 0);
    impressora(QStringLiteral("tcp://127.0.0.1:%1").arg(sim.porta()));
    AutoCloser operador;
    iniciar();
    caixa(pre.at(0), "12500", 1);
    caixa(pre.at(0), "12500", 2);  // the same pre-label again: refused (ERROR_0005)
    parar();

    const auto ev = eventos();
    QStringList linhas;
    for (const auto& e : ev) linhas << e.mensagem;
    for (const auto& m : operador.shown()) linhas << QStringLiteral("mensagem: ") + m.text;
    ASSERT_EQ(ev.size(), 2) << linhas.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ev.at(0).mensagem, QStringLiteral("Gerado Lote Entrada"));
    EXPECT_TRUE(ev.at(1).mensagem.startsWith(QStringLiteral("ERROR_0005")));
    EXPECT_TRUE(operador.shown().isEmpty()) << linhas.join(QLatin1Char('\n')).toStdString();

    // The box label, then the refused box's error label (line 2 asks for them).
    const QList<QByteArray> trabalhos = sim.trabalhos(2);
    ASSERT_EQ(trabalhos.size(), 2) << sim.arquivos().join(QLatin1Char(' ')).toStdString();
    QTemporaryDir pasta;
    const auto lidas = etiquetas::lerEtiquetas({{trabalhos.at(0), 203}, {trabalhos.at(1), 203}}, pasta.path());
    ASSERT_EQ(lidas.size(), 2);
    ASSERT_EQ(lidas[0].erro, QString());
    ASSERT_EQ(lidas[1].erro, QString());
    // The error label's barcode is the number of the refused box's event row.
    ASSERT_EQ(lidas[1].codigos.size(), 1) << lidas[1].png.toStdString();
    EXPECT_FALSE(lidas[1].codigos[0].gs1);
    EXPECT_EQ(
        lidas[1].codigos[0].dados,
        QStringLiteral("%1").arg(valor("select max(id_producao_automatica) from kavro_pcp.producao_automatica").toInt(),
                                 10, 10, QLatin1Char('0')));
    ASSERT_EQ(lidas[0].codigos.size(), 1) << lidas[0].png.toStdString();
    ASSERT_TRUE(lidas[0].codigos[0].gs1);

    const auto lote = exec(
        "select p.gtin, le.peso, le.data_producao, le.data_validade, le.numero_caixa from kavro_pcp.lote_entrada le "
        "  join kavro_ven.produto p on p.sequencial_produto = le.sequencial_produto");
    ASSERT_EQ(lote.rows.size(), 1);
    const auto& r = lote.rows[0];
    const auto esperado = etiquetas::elementosDoLote(r[0], r[1], r[2], r[3], r[4]);
    QString erro;
    EXPECT_EQ(etiquetas::elementosGs1(lidas[0].codigos[0].dados, &erro), esperado);
    EXPECT_EQ(erro, QString());
}

TEST_F(LinhaEtiquetas, ImpressoraDesligadaAvisaOOperadorEALinhaSegue) {
    // A port where nothing listens (a printer that is off).
    quint16 porta = 0;
    {
        QTcpServer s;
        ASSERT_TRUE(s.listen(QHostAddress::LocalHost));
        porta = s.serverPort();
    }
    const QString nome = QStringLiteral("tcp://127.0.0.1:%1").arg(porta);
    impressora(nome);
    AutoCloser operador;
    iniciar();
    caixa(pre.at(0), "12500", 1);
    caixa(pre.at(1), "12400", 2);
    parar();

    // Both boxes are registered; each label's failure was shown and answered.
    const auto ev = eventos();
    ASSERT_EQ(ev.size(), 2);
    for (const auto& e : ev) EXPECT_EQ(e.mensagem, QStringLiteral("Gerado Lote Entrada"));
    EXPECT_EQ(valor("select count(*) from kavro_pcp.lote_entrada").toInt(), 2);
    ASSERT_EQ(operador.shown().size(), 2);
    for (const auto& m : operador.shown())
        EXPECT_EQ(m.text, QStringLiteral("Problemas ao abrir conexão com a porta ") + nome +
                              QStringLiteral(" da impressora !"));
}

TEST_F(LinhaEtiquetas, PedidoQueNaoPodeSerPreenchidoDaERROR_9992) {
    // A product with no shelf life anywhere: its label cannot be made.
    exec("update kavro_ven.produto set dias_validade = null where codigo_produto = '12345'");
    exec("update kavro_pcp.item_tabela_pcp set dias_validade = null");
    Simulador sim;
    impressora(QStringLiteral("tcp://127.0.0.1:%1").arg(sim.porta()));
    AutoCloser operador;
    iniciar();
    caixa(pre.at(0), "12500", 3);
    parar();

    // The box lot stays; the request's own row and the error path's row follow its success row.
    const auto ev = eventos();
    ASSERT_EQ(ev.size(), 3);
    EXPECT_EQ(ev.at(0).mensagem, QStringLiteral("Gerado Lote Entrada"));
    EXPECT_EQ(ev.at(1).mensagem, kv::TextoErro("ERROR_9992"));
    EXPECT_EQ(ev.at(2).mensagem, kv::TextoErro("ERROR_9992"));
    const auto lote = valor("select id_lote_entrada from kavro_pcp.lote_entrada");
    EXPECT_FALSE(lote.isNull());
    EXPECT_EQ(
        valor("select count(*) from kavro_pcp.producao_automatica where id_lote_entrada = :l", {{"l", lote}}).toInt(),
        3);
    // Only the error label of the box's error path was printed.
    EXPECT_EQ(sim.arquivos().size(), 1);
    EXPECT_TRUE(operador.shown().isEmpty());
}

TEST_F(LinhaEtiquetas, EtiquetaDeErroPedidaPelaJanela) {
    Simulador sim;
    ASSERT_GT(sim.porta(), 0);
    impressora(QStringLiteral("tcp://127.0.0.1:%1").arg(sim.porta()));
    exec(
        "insert into kavro_ven.layout_exp (id_layout_exp, descricao, sql, ativo, novo_layout, layout_etiqueta) "
        "values (960, 'ERRO TESTE', 'select :NUMERO_CAIXA N, :ID_IDIOMA I from dual', 1, 1, "
        "'^XA^FD<<N>>|<<I>>^FS^XZ')");
    // The run whose box was refused (not started: only its statements and configuration are read).
    auto rodada = [this] {
        auto t = std::make_unique<kv::TThreadLeitura>(nullptr, configuracaoDaLinha(2));
        t->CriarQuerys();
        t->Q_LinhaProducao->paramByName(QStringLiteral("id_linha_producao")).setAsFloat(2);
        t->Q_LinhaProducao->open();
        return t;
    };
    struct Caso {
        const char* layout;  // the line's error layout
        int qtd;
        double idioma;
        int trabalhos;
        const char* primeiro;  // the first label's text
        const char* mensagem;  // empty: none
    } casos[] = {
        {"960", 1, 0, 1, "^XA^FD77|14^FS^XZ", ""},
        {"960", 1, 3, 1, "^XA^FD77|3^FS^XZ", ""},
        {"960", 2, 0, 2, "^XA^FD77|14^FS^XZ", ""},
        {"null", 1, 0, 0, "", "Verifique a existência do Layout Informado(0)!"},
    };
    int vistos = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.layout + testing::PrintToString(c.qtd) + " " + testing::PrintToString(c.idioma));
        exec(QStringLiteral(
                 "update kavro_pcp.linha_producao set id_layout_pre_etq_erro = %1 where id_linha_producao = 2")
                 .arg(QLatin1String(c.layout))
                 .toUtf8()
                 .constData());
        auto t = rodada();
        kv::ThreadLeitura = t.get();
        AutoCloser operador;
        // Called from a thread of its own, as the acquisition thread calls it (the window's thread stays
        // free for the messages).
        std::atomic<int> resultado{-1};
        std::thread chamador([&] { resultado = w->ImpressaoErro(c.qtd, c.idioma, QStringLiteral("77")) ? 1 : 0; });
        if (!esperar([&] { return resultado >= 0; }, 60000)) {
            chamador.detach();  // a stuck request must not hang the test program too
            FAIL() << "a impressão da etiqueta de erro não terminou";
        }
        chamador.join();
        EXPECT_EQ(resultado, 1);
        kv::ThreadLeitura = nullptr;
        QStringList textos;
        for (const auto& m : operador.shown()) textos << m.text;
        EXPECT_EQ(textos, *c.mensagem ? QStringList{QString::fromUtf8(c.mensagem)} : QStringList());
        const QList<QByteArray> todos = sim.trabalhos(c.trabalhos);
        ASSERT_EQ(todos.size(), vistos + c.trabalhos);
        const QList<QByteArray> novos = todos.mid(vistos);
        vistos = todos.size();
        if (c.trabalhos == 0) continue;
        EXPECT_EQ(novos.first().trimmed(), QByteArray(c.primeiro));
        if (c.trabalhos == 2) {
            // The second label has a box number of its own, drawn by the generator.
            const QByteArray segundo = novos.at(1).trimmed();
            EXPECT_TRUE(segundo.startsWith("^XA^FD") && segundo.endsWith("|14^FS^XZ")) << segundo.toStdString();
            EXPECT_NE(segundo, novos.first().trimmed());
            EXPECT_NE(segundo, QByteArray("^XA^FD|14^FS^XZ"));
        }
    }
}

}  // namespace
}  // namespace kvtest
