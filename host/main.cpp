// kavro-host: the ERP's stand-in that runs the automated production module. It opens the plant
// database with a session user, hands its connection over to the module and opens the production window.
#include "hostsession.h"
#include "hostwindow.h"
#include "modulelibrary.h"

#include <QApplication>
#include <QGuiApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QTextStream>
#include <QTimer>
#include <QWidget>
#include <runtime/errors.h>

namespace {

QTextStream& out() {
    static QTextStream s(stdout);
    return s;
}

// Automation: after `ms` milliseconds, close whatever the module and the host have open (a modal window
// or message box first), until nothing is left.
void closeEverythingAfter(int ms) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(100);
    QObject::connect(timer, &QTimer::timeout, qApp, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            out() << "Fechando: " << modal->windowTitle() << Qt::endl;
            modal->close();
            return;
        }
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) w->close();
    });
    QTimer::singleShot(ms, timer, qOverload<>(&QTimer::start));
}

int parseInt(const QCommandLineParser& p, const QString& name, int fallback, int min, int max) {
    if (!p.isSet(name)) return fallback;
    bool ok = false;
    const int v = p.value(name).toInt(&ok);
    if (!ok || v < min || v > max)
        throw rt::Error(QStringLiteral("Valor inválido para --%1: \"%2\" (esperado um número de %3 a %4).")
                            .arg(name, p.value(name))
                            .arg(min)
                            .arg(max));
    return v;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kavro-host"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Programa hospedeiro do módulo de produção automatizada: abre o banco da planta, entrega a conexão ao "
        "módulo e abre a janela de produção."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("database"),
         QStringLiteral("Arquivo do banco da planta (padrão: banco de demonstração na pasta de dados do usuário, "
                        "criado com dados de demonstração quando não existe)."),
         QStringLiteral("FILE")},
        {QStringLiteral("settings"),
         QStringLiteral("Arquivo de configuração da instalação (INI: [Database] Server, Login; [Role] Name, Password)."),
         QStringLiteral("FILE")},
        {QStringLiteral("user"), QStringLiteral("Usuário da sessão (padrão: o login da configuração, ou KAVRO)."),
         QStringLiteral("NAME")},
        {QStringLiteral("modal"), QStringLiteral("Abre a janela de produção de imediato, modal, e termina ao fechá-la.")},
        {QStringLiteral("language"), QStringLiteral("Idioma do usuário: 1 português, 2 espanhol, 3 inglês (padrão 1)."),
         QStringLiteral("N")},
        {QStringLiteral("company"), QStringLiteral("Empresa atual da sessão (padrão 1)."), QStringLiteral("N")},
        {QStringLiteral("close-after"),
         QStringLiteral("Automação: fecha as janelas abertas depois de MS milissegundos (sem tela: 2000 por "
                        "padrão, pois ninguém pode fechá-las)."),
         QStringLiteral("MS")},
        {QStringLiteral("version"), QStringLiteral("Mostra a versão do módulo e termina.")},
    });
    parser.process(app);

    if (parser.isSet(QStringLiteral("version"))) {
        try {
            host::ModuleLibrary m;
            m.load();
            out() << "kavro-host; módulo producao_automatizada " << m.version() << Qt::endl;
            m.unload();
            return 0;
        } catch (const rt::Error& e) {
            QTextStream(stderr) << "kavro-host: " << e.message() << Qt::endl;
            return 1;
        }
    }

    host::HostSession session;
    host::ModuleLibrary module;
    try {
        host::SessionOptions options;
        options.database = parser.value(QStringLiteral("database"));
        options.settingsFile = parser.value(QStringLiteral("settings"));
        options.user = parser.value(QStringLiteral("user"));
        options.language = parseInt(parser, QStringLiteral("language"), 1, 1, 3);
        options.company = parseInt(parser, QStringLiteral("company"), 1, 1, 999999);
        const bool headless = QGuiApplication::platformName() == QStringLiteral("offscreen");
        const int closeAfter = parseInt(parser, QStringLiteral("close-after"), headless ? 2000 : -1, 0, 86400000);
        if (headless && !parser.isSet(QStringLiteral("close-after")))
            out() << "Sem tela: as janelas são abertas sem exibição e fechadas após " << closeAfter << " ms." << Qt::endl;

        session.open(options);
        out() << "Banco da planta: " << session.location() << (session.createdDemo() ? " (criado com dados de demonstração)" : "")
              << Qt::endl;
        out() << "Usuário da sessão: " << session.user() << "; estação: " << host::HostSession::workstationName()
              << Qt::endl;
        session.writeHandOver();
        module.load();
        out() << "Módulo carregado: " << host::ModuleLibrary::defaultPath() << Qt::endl;
        module.dbSync(session.handle());
        out() << "Sessão entregue ao módulo (DBSync)." << Qt::endl;
        if (closeAfter >= 0) closeEverythingAfter(closeAfter);

        if (parser.isSet(QStringLiteral("modal"))) {
            module.exProducaoAutomatizada(true);
            out() << "Janela de produção fechada." << Qt::endl;
        } else {
            const QString info = QStringLiteral("Banco: %1\nUsuário: %2").arg(session.location(), session.user());
            host::HostWindow window([&module](bool modal) { module.exProducaoAutomatizada(modal); }, info);
            window.show();
            app.exec();
        }
        module.libExit();
        module.unload();
        session.close();
        out() << "Módulo liberado (LibExit) e descarregado." << Qt::endl;
        return 0;
    } catch (const rt::Error& e) {
        QTextStream(stderr) << "kavro-host: " << e.message() << Qt::endl;
    } catch (const std::exception& e) {
        QTextStream(stderr) << "kavro-host: " << e.what() << Qt::endl;
    }
    try {
        module.unload();
    } catch (...) {
    }
    return 1;
}
