#pragma once
// A CUPS scheduler of a test's own, for the whole test program: its own configuration folder, a unix
// socket, no network, no web interface. Programs reach it through CUPS_SERVER (set before libcups's first
// call on any thread). Queues are added with the print service's own tools (lpadmin).
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace kvtest {

const char* const kCupsd = "/usr/sbin/cupsd";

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

    // The raw queue "etiquetas" with device `uri` (e.g. socket://127.0.0.1:9100), made the default
    // destination; the tools' output on failure.
    QString filaPadrao(const QString& uri) {
        QString e = administrar({QStringLiteral("-p"), QStringLiteral("etiquetas"), QStringLiteral("-E"),
                                 QStringLiteral("-v"), uri, QStringLiteral("-m"), QStringLiteral("raw")});
        if (e.isEmpty()) e = administrar({QStringLiteral("-d"), QStringLiteral("etiquetas")});
        return e;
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

// The scheduler of the whole test program, started and made this process's print service (every
// thread's libcups reads the server from the environment, before its first call).
inline ServidorCups* IniciarServidorDoPrograma() {
    auto* servidor = new ServidorCups;
    qputenv("CUPS_SERVER", servidor->caminho(QStringLiteral("cups.sock")).toLocal8Bit());
    qunsetenv("PRINTER");
    qunsetenv("LPDEST");
    servidor->iniciar();
    return servidor;
}

}  // namespace kvtest
