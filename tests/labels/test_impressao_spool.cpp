// The spooler path of record layouts against a real print service: a CUPS scheduler of the test's own
// (its own configuration folder, a unix socket, no network) with a raw queue whose device is a loopback
// listener of the test standing in for the label printer. The label must arrive byte for byte, through
// the named queue and through the default one; a queue or a label file that does not exist is shown to
// the operator and queues nothing.
#include "autocloser.h"
#include "module_fixture.h"

#include <labels/U_GeraEtiquetaProducao.h>

#include <cups/cups.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstring>

extern char** environ;

namespace kvtest {
namespace {

const char* const kCupsd = "/usr/sbin/cupsd";

// A scheduler living in a temporary folder for the whole test program.
struct ServidorCups {
    QTemporaryDir pasta;
    pid_t pid = -1;
    QString soquete;
    QString erro;  // why it could not start; empty when it runs

    QString caminho(const QString& nome) const { return pasta.filePath(nome); }
    QString log() const {
        QFile f(caminho(QStringLiteral("cupsd.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }

    bool escrever(const QString& nome, const QString& texto) {
        QFile f(caminho(nome));
        return f.open(QIODevice::WriteOnly) && f.write(texto.toUtf8()) > 0;
    }

    // A command of the print service's own tools, aimed at this scheduler; its output on failure.
    QString administrar(const QStringList& args) {
        QString linha = QStringLiteral("lpadmin -h '%1'").arg(soquete);
        for (const auto& a : args) linha += QStringLiteral(" '") + a + QLatin1Char('\'');
        linha += QStringLiteral(" >'%1' 2>&1").arg(caminho(QStringLiteral("lpadmin.txt")));
        if (std::system(linha.toLocal8Bit().constData()) == 0) return {};
        QFile f(caminho(QStringLiteral("lpadmin.txt")));
        f.open(QIODevice::ReadOnly);
        return QStringLiteral("lpadmin %1 falhou: %2").arg(args.join(' '), QString::fromLocal8Bit(f.readAll()));
    }

    void iniciar() {
        if (!pasta.isValid()) return void(erro = QStringLiteral("pasta temporária não criada"));
        if (access(kCupsd, X_OK) != 0)
            return void(erro = QStringLiteral("%1 não encontrado (pacote cups-daemon)").arg(kCupsd));
        soquete = caminho(QStringLiteral("cups.sock"));
        for (const char* d : {"spool", "cache", "state", "tmp", "log"}) QDir(pasta.path()).mkpath(d);
        QFile::setPermissions(pasta.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                                QFileDevice::ReadOther | QFileDevice::ExeOther);
        const QString p = pasta.path();
        escrever(QStringLiteral("cupsd.conf"), QStringLiteral("Listen %1\nLogLevel warn\nWebInterface No\n"
                                                              "Browsing No\nDefaultAuthType None\n"
                                                              "<Location />\n  Order allow,deny\n  Allow all\n"
                                                              "</Location>\n<Policy default>\n  <Limit All>\n"
                                                              "    Order deny,allow\n  </Limit>\n</Policy>\n")
                                                   .arg(soquete));
        // The scheduler refuses to run its jobs as root: under root they run as the print system's user.
        const QString usuario = geteuid() == 0 ? QStringLiteral("User lp\nGroup lp\nSystemGroup root\n") : QString();
        escrever(QStringLiteral("cups-files.conf"),
                 usuario + QStringLiteral("Sandboxing Relaxed\nFileDevice No\nServerRoot %1\n"
                                          "ServerBin /usr/lib/cups\nDataDir /usr/share/cups\n"
                                          "RequestRoot %1/spool\nCacheDir %1/cache\nStateDir %1/state\n"
                                          "TempDir %1/tmp\nAccessLog %1/log/access_log\nErrorLog stderr\n"
                                          "PageLog %1/log/page_log\n")
                               .arg(p));

        const QByteArray conf = caminho(QStringLiteral("cupsd.conf")).toLocal8Bit();
        const QByteArray arquivos = caminho(QStringLiteral("cups-files.conf")).toLocal8Bit();
        const QByteArray saida = caminho(QStringLiteral("cupsd.log")).toLocal8Bit();
        posix_spawn_file_actions_t acoes;
        posix_spawn_file_actions_init(&acoes);
        posix_spawn_file_actions_addopen(&acoes, 1, saida.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&acoes, 1, 2);
        const char* argv[] = {kCupsd, "-f", "-c", conf.constData(), "-s", arquivos.constData(), nullptr};
        const int r = posix_spawn(&pid, kCupsd, &acoes, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&acoes);
        if (r != 0) {
            pid = -1;
            return void(erro = QStringLiteral("cupsd não iniciou: %1").arg(QString::fromLocal8Bit(strerror(r))));
        }
        // Ready when it answers on its socket.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return void(erro = QStringLiteral("cupsd terminou ao iniciar:\n") + log());
            }
            if (atende()) break;
            usleep(50000);
        }
        if (t.elapsed() >= 10000) erro = QStringLiteral("cupsd não respondeu em 10 s:\n") + log();
    }

    bool atende() const {
        const QByteArray nome = soquete.toLocal8Bit();
        sockaddr_un end{};
        end.sun_family = AF_UNIX;
        if (static_cast<size_t>(nome.size()) >= sizeof end.sun_path) return false;
        memcpy(end.sun_path, nome.constData(), static_cast<size_t>(nome.size()));
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&end), sizeof end) == 0;
        if (fd >= 0) close(fd);
        return ok;
    }

    ~ServidorCups() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
        }
    }
};

ServidorCups* servidor = nullptr;

class ImpressaoSpool : public ModuleFixture {
protected:
    static void SetUpTestSuite() {
        servidor = new ServidorCups;
        // Every thread's libcups reads the server from the environment, before its first call.
        qputenv("CUPS_SERVER", servidor->caminho(QStringLiteral("cups.sock")).toLocal8Bit());
        qunsetenv("PRINTER");
        qunsetenv("LPDEST");
        servidor->iniciar();
    }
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
        const QString e1 =
            servidor->administrar({QStringLiteral("-p"), QStringLiteral("etiquetas"), QStringLiteral("-E"),
                                   QStringLiteral("-v"), uri, QStringLiteral("-m"), QStringLiteral("raw")});
        ASSERT_TRUE(e1.isEmpty()) << e1.toStdString();
        const QString e2 = servidor->administrar({QStringLiteral("-d"), QStringLiteral("etiquetas")});
        ASSERT_TRUE(e2.isEmpty()) << e2.toStdString();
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
        EXPECT_EQ(g.ImprimirSpool(rotulo(conteudo), QString::fromLatin1(fila)), 0);
        QElapsedTimer t;
        t.start();
        while (recebido.size() < conteudo.size() && t.elapsed() < 10000) QTest::qWait(20);
        QTest::qWait(100);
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
        EXPECT_EQ(g.ImprimirSpool(arquivo, QString::fromLatin1(c.fila)), c.codigo);
        ASSERT_EQ(operador.shown().size(), 1);
        EXPECT_EQ(operador.shown().at(0).text, c.mensagem);
        EXPECT_EQ(g.tamanhoFonteMsg, 9);
        EXPECT_TRUE(g.disparaSomErro);
    }
    EXPECT_EQ(trabalhos(), antes);
    QTest::qWait(200);
    EXPECT_EQ(conexoes, 0);
}

}  // namespace
}  // namespace kvtest
