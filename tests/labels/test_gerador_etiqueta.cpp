// The label generator on the demo plant, printing to a file: how many labels a request prints and with
// which box numbers, the layouts (resolution, rows, parameters, Unicode, secondary layout), the port
// lock and the completion signal under every way a run can end. Messages to the operator are answered
// by the test.
#include "autocloser.h"
#include "module_fixture.h"
#include "qstring_printer.h"

#include <labels/U_GeraEtiquetaProducao.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace kvtest {
namespace {

class GeradorEtiqueta : public ModuleFixture {
protected:
    QTemporaryDir pasta;
    QString porta;

    void SetUp() override {
        ModuleFixture::SetUp();
        sync();
        porta = pasta.filePath(QStringLiteral("impressora.prn"));
        // Layouts of the tests: the box number (one template per resolution), three rows, a parameter
        // that is not in the table, a Unicode column, a record layout.
        layout(900, "select :NUMERO_CAIXA CAIXA from dual", "^XA^FD<<CAIXA>>^FS^XZ");
        layout(901, "select 1 N from dual union all select 2 N from dual union all select 3 N from dual",
               "^XA^FDlinha <<N>>^FS^XZ");
        layout(902, "select :LOTE L from dual", "^XA^FD<<L>>^FS^XZ");
        layout(903, "select '4100E900' TXT from dual", "^XA^CI28^FD<<UNICODE TXT>>^FS^XZ");
        exec(
            "update kavro_ven.layout_exp set layout_etiqueta_300dpi = '^XA^FD300 <<CAIXA>>^FS^XZ' "
            " where id_layout_exp = 900");
    }

    void layout(int id, const char* sql, const char* zpl) {
        exec(
            "insert into kavro_ven.layout_exp (id_layout_exp, descricao, sql, ativo, novo_layout, layout_etiqueta, "
            "  layout_etiqueta_300dpi, layout_etiqueta_600dpi) values (:id, 'TESTE', :sql, 1, 1, :z, :z, :z)",
            {{"id", id}, {"sql", QString::fromUtf8(sql)}, {"z", QString::fromUtf8(zpl)}});
    }

    void resolucao(const char* codigo) {
        exec("update kavro_pcp.parametro_balanca set resolucao_impressora_zebra = :r",
             {{"r", QString::fromLatin1(codigo)}});
    }

    kv::TEtiqueta pedido(double idLayout, int qtd = 1) {
        kv::TEtiqueta e;
        e.qtdEtiquetas = qtd;
        e.imprimeTesteira = true;
        e.idLayoutImpressao = idLayout;
        e.portaImpressora = porta;
        e.idLinhaProducao = 1;
        e.numeroCaixa = QStringLiteral("123");
        return e;
    }

    // Runs a request to its end, the operator answering every message.
    bool rodar(const kv::TEtiqueta& e) {
        AutoCloser proprio;
        auto conclusao = std::make_shared<kv::TConclusaoEtiqueta>();
        auto g = kv::TGeraEtiquetaTesteira::CriarEtq(e, false, conclusao);
        QElapsedTimer t;
        t.start();
        while (!conclusao->FprocessoTerminado() && t.elapsed() < 60000) QTest::qWait(10);
        const bool terminou = conclusao->FprocessoTerminado();
        if (terminou)
            g.reset();
        else
            g.release();  // a stuck generator must not hang the test program too
        mensagens = proprio.shown();
        return terminou;
    }
    QVector<ShownWindow> mensagens;

    // Every label the printer received, one per CR LF ended text.
    QStringList etiquetas() const {
        QFile f(porta);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    QStringList textos() const {
        QStringList r;
        for (const auto& m : mensagens) r << m.text;
        return r;
    }
    bool travaLivre() {
        kv::TFixCriticalSection* s = kv::SecaoCriticaImpressao();
        if (!s->TryEnter()) return false;
        s->Leave();
        return true;
    }
};

QString campo(const QString& etiqueta) {
    const int i = etiqueta.indexOf(QStringLiteral("^FD")) + 3;
    return etiqueta.mid(i, etiqueta.indexOf(QStringLiteral("^FS")) - i);
}

TEST_F(GeradorEtiqueta, QuantidadeENumeracaoDasCaixas) {
    struct Caso {
        int qtd;
        const char* numero;
        int etiquetas;
        bool numerosNovos;  // labels after the first carry new box numbers
    } casos[] = {{0, "123", 1, false}, {-2, "123", 1, false}, {3, "123", 3, true}, {2, "isento", 2, false}};
    for (const Caso& c : casos) {
        QFile::remove(porta);
        kv::TEtiqueta e = pedido(900, c.qtd);
        e.numeroCaixa = QString::fromLatin1(c.numero);
        ASSERT_TRUE(rodar(e));
        const QStringList l = etiquetas();
        ASSERT_EQ(l.size(), c.etiquetas) << c.qtd << " " << c.numero;
        EXPECT_EQ(campo(l.first()), QString::fromLatin1(c.numero));
        for (int i = 1; i < l.size(); ++i) {
            if (c.numerosNovos) {
                EXPECT_FALSE(campo(l.at(i)).isEmpty());
                EXPECT_FALSE(l.mid(0, i).contains(l.at(i))) << "número repetido: " << l.at(i).toStdString();
            } else {
                EXPECT_EQ(campo(l.at(i)), QString::fromLatin1(c.numero));
            }
        }
        EXPECT_TRUE(mensagens.isEmpty()) << textos().join(QStringLiteral(" | ")).toStdString();
    }
}

TEST_F(GeradorEtiqueta, LayoutsZPL) {
    struct Caso {
        double layout;
        const char* resolucao;
        QStringList esperadas;
        const char* mensagem;  // empty: none
    } casos[] = {
        {900, "1", {QStringLiteral("^XA^FD123^FS^XZ")}, ""},
        {900, "2", {QStringLiteral("^XA^FD300 123^FS^XZ")}, ""},
        {900, "4", {}, ""},  // no template for that resolution: nothing sent, no error
        {901,
         "1",
         {QStringLiteral("^XA^FDlinha 1^FS^XZ"), QStringLiteral("^XA^FDlinha 2^FS^XZ"),
          QStringLiteral("^XA^FDlinha 3^FS^XZ")},
         ""},
        {903, "1", {QStringLiteral("^XA^CI28^FDA\u00e9^FS^XZ")}, ""},
        {902,
         "1",
         {},
         "Parâmetro (LOTE) informado no SQL do Layout de Etiqueta (902) não previsto na Rotina de Impressão"},
    };
    for (const Caso& c : casos) {
        QFile::remove(porta);
        resolucao(c.resolucao);
        ASSERT_TRUE(rodar(pedido(c.layout)));
        EXPECT_EQ(etiquetas(), c.esperadas) << c.layout << " " << c.resolucao;
        EXPECT_EQ(textos(), *c.mensagem ? QStringList{QString::fromUtf8(c.mensagem)} : QStringList())
            << c.layout << " " << c.resolucao;
    }
    // Each printed row stamps the layout's last use; a layout that printed nothing is not stamped.
    EXPECT_FALSE(valor("select data_utilizacao from kavro_ven.layout_exp where id_layout_exp = 901").isNull());
    EXPECT_TRUE(valor("select data_utilizacao from kavro_ven.layout_exp where id_layout_exp = 902").isNull());
}

TEST_F(GeradorEtiqueta, SegundaEtiquetaSoDepoisDaPrimeira) {
    kv::TEtiqueta e = pedido(900);
    e.idLayoutImpressaoSecundaria = 901;
    ASSERT_TRUE(rodar(e));
    EXPECT_EQ(etiquetas().size(), 4);

    QFile::remove(porta);
    e.idLayoutImpressao = 902;  // fails
    ASSERT_TRUE(rodar(e));
    EXPECT_TRUE(etiquetas().isEmpty());
    EXPECT_EQ(mensagens.size(), 1);

    QFile::remove(porta);
    e.idLayoutImpressao = 900;
    e.idLayoutImpressaoSecundaria = 0.9;  // no second label
    ASSERT_TRUE(rodar(e));
    EXPECT_EQ(etiquetas().size(), 1);
}

TEST_F(GeradorEtiqueta, CadaFimDaExecucaoSinalizaELiberaATrava) {
    // A layout that does not exist: the message, and the run ends (no second label).
    ASSERT_TRUE(rodar(pedido(999, 3)));
    EXPECT_EQ(textos(), QStringList{QStringLiteral("Verifique a existência do Layout Informado(999)!")});
    EXPECT_TRUE(travaLivre());

    // A printer that cannot be opened.
    kv::TEtiqueta e = pedido(900);
    e.portaImpressora = pasta.filePath(QStringLiteral("nao/existe.prn"));
    ASSERT_TRUE(rodar(e));
    EXPECT_EQ(textos(), QStringList{QStringLiteral("Problemas ao abrir conexão com a porta ") + e.portaImpressora +
                                    QStringLiteral(" da impressora !")});
    EXPECT_TRUE(travaLivre());

    // An error that escapes the label (its statements cannot run): told to the operator, the run ends.
    e = pedido(900, 2);
    e.dataBaseName = QStringLiteral("banco_que_nao_existe");
    ASSERT_TRUE(rodar(e));
    ASSERT_EQ(mensagens.size(), 1);
    EXPECT_TRUE(mensagens.first().text.startsWith(QStringLiteral("Problemas ao gerar Etiqueta Testeira!")));
    EXPECT_TRUE(travaLivre());
}

TEST_F(GeradorEtiqueta, TravaDaPortaSerializaOsPedidosMenosOsDoSpooler) {
    kv::TFixCriticalSection* trava = kv::SecaoCriticaImpressao();
    ASSERT_NE(trava, nullptr);
    trava->Enter();

    // A spooler request does not wait for the port lock.
    kv::TEtiqueta spool = pedido(900);
    spool.usaSpoolImpressora = true;
    auto c1 = std::make_shared<kv::TConclusaoEtiqueta>();
    auto g1 = kv::TGeraEtiquetaTesteira::CriarEtq(spool, false, c1);
    EXPECT_TRUE(c1->Aguardar(30000));
    g1.reset();

    // A port request waits for it; asked to stop meanwhile, it prints nothing and still ends.
    QFile::remove(porta);
    auto c2 = std::make_shared<kv::TConclusaoEtiqueta>();
    auto g2 = kv::TGeraEtiquetaTesteira::CriarEtq(pedido(900), false, c2);
    EXPECT_FALSE(c2->Aguardar(300));
    g2->Terminate();
    trava->Leave();
    EXPECT_TRUE(c2->Aguardar(30000));
    g2.reset();
    EXPECT_TRUE(etiquetas().isEmpty());

    // And one that is let through prints.
    trava->Enter();
    auto c3 = std::make_shared<kv::TConclusaoEtiqueta>();
    auto g3 = kv::TGeraEtiquetaTesteira::CriarEtq(pedido(900), false, c3);
    EXPECT_FALSE(c3->Aguardar(300));
    trava->Leave();
    EXPECT_TRUE(c3->Aguardar(30000));
    g3.reset();
    EXPECT_EQ(etiquetas().size(), 1);
    EXPECT_TRUE(travaLivre());
}

TEST_F(GeradorEtiqueta, PausaDepoisDeCadaEtiquetaImpressa) {
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(rodar(pedido(900, 2)));
    EXPECT_GE(t.elapsed(), 1600);
}

TEST_F(GeradorEtiqueta, FalhaDoBancoAoDesfazerAEtiquetaSobeAoChamador) {
    kv::TEtiqueta e = pedido(900);
    e.reprocessamento = 1;
    e.dataBaseName = QStringLiteral("banco_que_nao_existe");
    kv::TGeraEtiquetaTesteira g(e, false);
    EXPECT_ANY_THROW(g.CancelarEtiqueta(QStringLiteral("04-Falha na impressão")));
}

TEST_F(GeradorEtiqueta, ArquivoDeEtiquetaParaAPorta) {
    struct Caso {
        const char* nome;
        QByteArray conteudo;  // null: no file
        const char* porta;    // null: the test's file port
        QByteArray recebido;  // what the port holds afterwards (null: not even created)
        int resultado;
        const char* mensagem;  // %1: the port
    } casos[] = {
        {"três linhas", "^XA\r\n^FDPE\xc7A^FS\r\n^XZ\r\n", nullptr, "^XA^FDPE\xc7A^FS^XZ\r\n", 0, ""},
        {"arquivo vazio", "", nullptr, QByteArray(), 0, ""},
        {"sem arquivo", QByteArray(), nullptr, QByteArray(), 1, ""},
        {"porta inexistente", "^XA^XZ", "LPT9", QByteArray(), 1, "Problemas ao abrir a porta %1 da impressora !"},
        {"porta sem sentido", "^XA^XZ", "impressora:0", QByteArray(), 1,
         "Problemas ao abrir conexão com a porta %1 da impressora !"},
    };
    for (const Caso& c : casos) {
        QFile::remove(porta);
        const QString arquivo = pasta.filePath(QStringLiteral("etiqueta.txt"));
        QFile::remove(arquivo);
        if (!c.conteudo.isNull()) {
            QFile f(arquivo);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.conteudo);
        }
        const QString destino = c.porta ? QString::fromLatin1(c.porta) : porta;
        AutoCloser operador;
        kv::TGeraEtiquetaTesteira g(pedido(900), false);
        EXPECT_EQ(g.ImprimirPorta(arquivo, destino), c.resultado) << c.nome;
        EXPECT_EQ(g.disparaSomErro, c.resultado == 1) << c.nome;
        QFile recebido(porta);
        if (c.recebido.isNull())
            EXPECT_FALSE(recebido.exists()) << c.nome;
        else if (recebido.open(QIODevice::ReadOnly))
            EXPECT_EQ(recebido.readAll(), c.recebido) << c.nome;
        else
            ADD_FAILURE() << c.nome << ": nada chegou à porta";
        QStringList esperadas;
        if (*c.mensagem) esperadas << QString::fromUtf8(c.mensagem).arg(destino);
        QStringList vistas;
        for (const auto& m : operador.shown()) vistas << m.text;
        EXPECT_EQ(vistas, esperadas) << c.nome;
    }
}

}  // namespace
}  // namespace kvtest
