// The spooler path of record layouts against a real print service: a CUPS scheduler of the test's own
// (its own configuration folder, a unix socket, no network) with a raw queue whose device is a loopback
// listener of the test standing in for the label printer. The label must arrive byte for byte, through
// the named queue and through the default one; a queue or a label file that does not exist is shown to
// the operator and queues nothing. A label counts as printed only once the spooler has completed its job:
// a job that is stopped or cancelled before it is printed is a label not printed, with the spooler's word.
#include "autocloser.h"
#include "module_fixture.h"
#include "servidor_cups.h"

#include <labels/U_GeraEtiquetaProducao.h>

#include <cups/cups.h>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

namespace kvtest {
namespace {

ServidorCups* servidor = nullptr;

class ImpressaoSpool : public ModuleFixture {
protected:
    static void SetUpTestSuite() { servidor = IniciarServidorDoPrograma(); }
    static void TearDownTestSuite() {
        delete servidor;
        servidor = nullptr;
    }

    QTemporaryDir pasta;
    QTcpServer impressora;
    QByteArray recebido;
    int conexoes = 0;

    void SetUp() override {
        ModuleFixture::SetUp();
        ASSERT_TRUE(servidor->erro.isEmpty()) << servidor->erro.toStdString();
        // The label printer: collects what each connection sends until the sender closes it.
        ASSERT_TRUE(impressora.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&impressora, &QTcpServer::newConnection, &impressora, [this] {
            while (QTcpSocket* s = impressora.nextPendingConnection()) {
                ++conexoes;
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { recebido += s->readAll(); });
                QObject::connect(s, &QTcpSocket::readChannelFinished, s, [s] { s->disconnectFromHost(); });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        const QString uri = QStringLiteral("socket://127.0.0.1:%1").arg(impressora.serverPort());
        const QString e = servidor->filaPadrao(uri);
        ASSERT_TRUE(e.isEmpty()) << e.toStdString();
    }

    QString rotulo(const QByteArray& conteudo) {
        const QString nome = pasta.filePath(QStringLiteral("etiqueta.txt"));
        QFile f(nome);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(conteudo) == conteudo.size());
        return nome;
    }

    int trabalhos() {
        cups_job_t* jobs = nullptr;
        const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
        cupsFreeJobs(n, jobs);
        return n;
    }

    // ImprimirSpool on a thread of its own, as the label generator runs it, while this thread serves the
    // printer and answers the operator's messages.
    int imprimir(kv::TGeraEtiquetaTesteira& g, const QString& arquivo, const QString& fila,
                 const std::function<void()>& enquantoEspera = {}) {
        std::atomic<int> resultado{-1};
        std::atomic<bool> fim{false};
        std::thread t([&] {
            resultado = g.ImprimirSpool(arquivo, fila);
            fim = true;
        });
        QElapsedTimer relogio;
        relogio.start();
        while (!fim && relogio.elapsed() < 30000) {
            QTest::qWait(20);
            if (enquantoEspera) enquantoEspera();
        }
        t.join();
        return resultado;
    }

    kv::TEtiqueta pedido() {
        kv::TEtiqueta e;
        e.qtdEtiquetas = 1;
        e.imprimeTesteira = true;
        e.usaSpoolImpressora = true;
        return e;
    }
};

TEST_F(ImpressaoSpool, EtiquetaChegaIntactaPelaFilaNomeadaEPelaPadrao) {
    // Record layout output as the generator writes it: Latin-1 text, CR LF lines, a trailing blank line.
    const QByteArray conteudo = QByteArray("^XA\r\n^FDLombo su\xedno \xe0 vapor^FS\r\n^XZ\r\n\r\n");
    for (const char* fila : {"etiquetas", ""}) {
        SCOPED_TRACE(fila);
        recebido.clear();
        conexoes = 0;
        AutoCloser operador;
        kv::TGeraEtiquetaTesteira g(pedido(), false);
        // Printed: the spooler has completed the job, so the printer has it all by the time it returns.
        EXPECT_EQ(imprimir(g, rotulo(conteudo), QString::fromLatin1(fila)), 0);
        EXPECT_EQ(recebido, conteudo) << servidor->log().toStdString();
        EXPECT_EQ(conexoes, 1);
        EXPECT_TRUE(operador.shown().isEmpty());
    }
}

TEST_F(ImpressaoSpool, FilaOuArquivoInexistenteAvisaENadaEnfileira) {
    const QString naoLocalizada = QStringLiteral(
        "Impressora Padrão não localizada !\rCaso não exista impressora Padrão Instale uma ou use impressão "
        "diretamente para porta da Impressora selecionando por exemplo a porta \"LPT1\"!");
    struct Caso {
        const char* fila;
        bool arquivoExiste;
        QString mensagem;
        int codigo;
    } casos[] = {
        {"fila_que_nao_existe", true, naoLocalizada, IPP_STATUS_ERROR_NOT_FOUND},
        {"etiquetas", false,
         QStringLiteral("Problemas ao transferir dados da impressão para fila de Impressão!\r\rCódigo Técnico do "
                        "Erro => 1042"),
         IPP_STATUS_ERROR_DOCUMENT_ACCESS},
    };
    const int antes = trabalhos();
    for (const auto& c : casos) {
        SCOPED_TRACE(c.fila);
        AutoCloser operador;
        kv::TGeraEtiquetaTesteira g(pedido(), false);
        const QString arquivo =
            c.arquivoExiste ? rotulo("^XA^XZ\r\n") : pasta.filePath(QStringLiteral("nao_existe.txt"));
        EXPECT_EQ(imprimir(g, arquivo, QString::fromLatin1(c.fila)), c.codigo);
        ASSERT_EQ(operador.shown().size(), 1);
        EXPECT_EQ(operador.shown().at(0).text, c.mensagem);
        EXPECT_EQ(g.tamanhoFonteMsg, 9);
        EXPECT_TRUE(g.disparaSomErro);
    }
    EXPECT_EQ(trabalhos(), antes);
    QTest::qWait(200);
    EXPECT_EQ(conexoes, 0);
}

TEST_F(ImpressaoSpool, TrabalhoQueNaoChegaAoFimNaoContaComoImpresso) {
    // The queue holds its jobs (the printer is off), and someone takes the label's job out of it.
    const QString desativar = QStringLiteral("cupsdisable -h '%1' -r 'Impressora desligada' etiquetas >/dev/null 2>&1")
                                  .arg(servidor->soquete);
    ASSERT_EQ(std::system(desativar.toLocal8Bit().constData()), 0);
    AutoCloser operador;
    kv::TGeraEtiquetaTesteira g(pedido(), false);
    QElapsedTimer desde;
    desde.start();
    const int r = imprimir(g, rotulo("^XA^XZ\r\n"), QStringLiteral("etiquetas"), [&] {
        if (desde.elapsed() < 300) return;
        cups_job_t* jobs = nullptr;
        const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "etiquetas", 0, CUPS_WHICHJOBS_ACTIVE);
        for (int i = 0; i < n; ++i) cupsCancelJob2(CUPS_HTTP_DEFAULT, "etiquetas", jobs[i].id, 0);
        cupsFreeJobs(n, jobs);
    });
    const QString ativar = QStringLiteral("cupsenable -h '%1' etiquetas").arg(servidor->soquete);
    std::system(ativar.toLocal8Bit().constData());
    EXPECT_EQ(r, IPP_STATUS_ERROR_JOB_CANCELED);
    ASSERT_EQ(operador.shown().size(), 1);
    const QString texto = operador.shown().at(0).text;
    EXPECT_TRUE(texto.startsWith(QStringLiteral("Etiqueta não impressa pela fila de Impressão!\rTrabalho ")))
        << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("da fila \"etiquetas\" cancelado"))) << texto.toStdString();
    // The reason the generator keeps for the box's event row.
    EXPECT_EQ(g.motivoNaoImpressa, texto);
    QTest::qWait(200);
    EXPECT_EQ(conexoes, 0);
}

}  // namespace
}  // namespace kvtest
