// kavro-host: the ERP's stand-in that runs the automated production module. It opens the plant
// database with a session user, hands its connection over to the module and opens the production window.
#include "automatedrun.h"
#include "hostsession.h"
#include "hostwindow.h"
#include "modulelibrary.h"
#include "qttexts.h"
#include "searchrun.h"
#include "systemstop.h"

#include <kv_version.h>
#include <runtime/errors.h>
#include <runtime/installation.h>
#include <QApplication>
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTextStream>
#include <QTimer>
#include <QWidget>
#include <memory>

namespace {

// One stream for the whole program, built at the first call, so that the host, the automated run
// and the search driver write through the same buffer in order.
QTextStream& out() {
    static QTextStream s(stdout);
    return s;
}

// Automation: after `ms` milliseconds, close whatever the module and the host have open (a modal window
// or message box first), until nothing is left.
void closeEverythingAfter(int ms) {
    // Owned by the application object, so it ends with it. It fires repeatedly because closing one
    // window can bring up another, for instance a question about closing.
    auto* timer = new QTimer(qApp);
    timer->setInterval(100);
    QObject::connect(timer, &QTimer::timeout, qApp, [] {
        // A modal window blocks the ones beneath it, so it goes first and alone. The next round,
        // 100 ms later, looks again for another modal window before turning to the rest.
        if (QWidget* modal = QApplication::activeModalWidget()) {
            out() << "Fechando: " << modal->windowTitle() << Qt::endl;
            modal->close();
            return;
        }
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) w->close();
    });
    // The first close comes one interval after the delay: with 2000 ms, at about 2100 ms.
    // qOverload picks the start() without arguments, which keeps the interval set above. Nothing
    // happens until an event loop runs.
    QTimer::singleShot(ms, timer, qOverload<>(&QTimer::start));
}

// How long a stop asked by the system may take (the box in hand, its label, the devices) before the host
// ends without waiting.
constexpr int kSystemStopBoundMs = 30000;

// The fallback is returned without a range check, so a caller can use a value outside min and max
// to mean "not given", as --close-after does with -1. Text that is no integer, or one too large
// for int, raises the same error as a value out of range.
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

// A number of seconds (fraction allowed, "." or ","), returned in milliseconds.
int parseSeconds(const QCommandLineParser& p, const QString& name) {
    // Callers test isSet() first, since a missing option reads as empty text and would raise the
    // error below.
    bool ok = false;
    const double v = QString(p.value(name)).replace(u',', u'.').toDouble(&ok);
    if (!ok || v < 0 || v > 86400)
        throw rt::Error(
            QStringLiteral("Valor inválido para --%1: \"%2\" (esperado um número de segundos de 0 a 86400).")
                .arg(name, p.value(name)));
    // Rounds to the nearest millisecond: "2,5" is read as 2.5 and gives 2500. The upper limit of
    // 86400 seconds gives 86400000, which fits an int.
    return int(v * 1000 + 0.5);
}

}  // namespace

// Works in a fixed order: read and check the options, open the session, load the module and hand
// it the connection, run one of the modes, then release everything. A report, a reprint, an error
// window or a search returns from its own branch; the production window comes last. The exit code
// is 0 for success, 1 for an error or a failed run or reprint, and 2 when a search yields nothing
// or a requested error picture was not made.
int main(int argc, char* argv[]) {
    // Must happen before QApplication is built, because its constructor picks the platform plugin.
    // A platform already chosen through QT_QPA_PLATFORM is kept, even with no display.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Installed ahead of QApplication so that messages written while it starts pass through the
    // filter too.
    host::installQtMessageFilter();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kavro-host"));
    QApplication::setApplicationVersion(QStringLiteral(KV_VERSION));
    // Has to precede parser.process(), which can print the help or an error and end the program by
    // itself.
    host::installPortugueseCommandLineTexts(app);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Programa hospedeiro do módulo de produção automatizada: abre o banco da planta, entrega a conexão ao "
        "módulo e abre a janela de produção.\n"
        "Execução automática (sem operador): --auto-start --line ID --stop-after-idle SECONDS [--screenshot FILE].\n"
        "Código de saída: 0 quando a execução terminou normalmente; 1 em erro, ou quando a execução automática "
        "não pôde iniciar o processo, o processo parou sozinho ou o módulo precisou do operador (mensagens)."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("database"),
         QStringLiteral("Arquivo do banco da planta (padrão: o da configuração da instalação; sem ela, banco de "
                        "demonstração na pasta de dados do usuário, criado com dados de demonstração quando não "
                        "existe), ou a conexão com o servidor "
                        "PostgreSQL da planta (\"host=... port=... dbname=...\" ou \"postgresql://...\")."),
         QStringLiteral("FILE")},
        {QStringLiteral("settings"),
         QStringLiteral(
             "Arquivo de configuração da instalação (INI: [Database] Server, Login; [Role] Name, Password). "
             "Padrão: $KAVRO_SETTINGS, ou o primeiro que existir de ~/.config/kavro/kavro.ini, kavro.ini ao lado "
             "do programa e /etc/kavro/kavro.ini."),
         QStringLiteral("FILE")},
        {QStringLiteral("user"),
         QStringLiteral("Usuário da sessão (padrão: o login da configuração, ou KAVRO). No servidor "
                        "PostgreSQL o usuário é o login da conexão; um outro nome é recusado."),
         QStringLiteral("NAME")},
        {QStringLiteral("modal"),
         QStringLiteral("Abre a janela de produção de imediato, modal, e termina ao fechá-la.")},
        {QStringLiteral("language"), QStringLiteral("Idioma do usuário: 1 português, 2 espanhol, 3 inglês (padrão 1)."),
         QStringLiteral("N")},
        {QStringLiteral("company"), QStringLiteral("Empresa atual da sessão (padrão 1)."), QStringLiteral("N")},
        {QStringLiteral("close-after"),
         QStringLiteral("Automação: fecha as janelas abertas depois de MS milissegundos (sem tela: 2000 por "
                        "padrão, pois ninguém pode fechá-las)."),
         QStringLiteral("MS")},
        {QStringLiteral("auto-start"),
         QStringLiteral("Automação: abre a janela de produção (como --modal) e inicia o processo como o operador, "
                        "pelo botão Iniciar, na linha de --line.")},
        {QStringLiteral("line"),
         QStringLiteral("Automação: linha de produção (ID_LINHA_PRODUCAO) escolhida na janela antes de iniciar "
                        "(padrão: a linha que a janela mostra ao abrir)."),
         QStringLiteral("ID")},
        {QStringLiteral("stop-after-idle"),
         QStringLiteral(
             "Automação: quando nenhuma caixa chega por SECONDS segundos, para o processo, mostra os eventos "
             "do dia como a grade os mostra, com um resumo, fecha a janela e termina."),
         QStringLiteral("SECONDS")},
        {QStringLiteral("screenshot"),
         QStringLiteral("Grava a imagem da janela de produção (PNG) em FILE antes de fechá-la."),
         QStringLiteral("FILE")},
        {QStringLiteral("workstation-name"),
         QStringLiteral("Mostra o nome desta estação de trabalho (a chave dos seus parâmetros de balança e leitor) e "
                        "termina.")},
        {QStringLiteral("lock-timeout"),
         QStringLiteral(
             "Quanto tempo uma instrução espera por um bloqueio do banco mantido por outro usuário antes de "
             "falhar (padrão: espera enquanto o bloqueio durar, como um servidor de banco de dados; a espera "
             "aparece no log de monitoramento após 3 s)."),
         QStringLiteral("SECONDS")},
        {QStringLiteral("version"), QStringLiteral("Mostra a versão do programa e a do módulo e termina.")},
        {QStringLiteral("pesquisa"),
         QStringLiteral("Abre a pesquisa VARIANTE (1, 2, 5 ou 5report) sobre a instrução dada como argumento, em vez "
                        "da janela de produção, e mostra o resultado escolhido. Sem tela, o hospedeiro escolhe a "
                        "primeira linha (após --palavra) e confirma."),
         QStringLiteral("VARIANTE")},
        {QStringLiteral("palavra"), QStringLiteral("Pesquisa: digita TEXTO no campo de pesquisa e pesquisa."),
         QStringLiteral("TEXTO")},
        {QStringLiteral("campo-resultado"), QStringLiteral("Pesquisa: coluna do resultado (1 = a primeira; padrão 1)."),
         QStringLiteral("N")},
        {QStringLiteral("report"),
         QStringLiteral("Abre o relatório NOME (erros: a tabela de códigos de erro; turno: as estatísticas da linha "
                        "num dia, com --data, --linha, --de e --ate) na visualização, em vez da janela "
                        "de produção; com --pdf grava-o num arquivo PDF sem abrir janela; com --screenshot grava a "
                        "imagem da visualização e a fecha."),
         QStringLiteral("NOME")},
        {QStringLiteral("pdf"), QStringLiteral("Relatório: grava o relatório de --report no arquivo PDF FILE."),
         QStringLiteral("FILE")},
        {QStringLiteral("data"),
         QStringLiteral("Relatório turno: o dia de produção DD/MM/AAAA (obrigatório com --report turno)."),
         QStringLiteral("DD/MM/AAAA")},
        {QStringLiteral("linha"),
         QStringLiteral("Relatório turno: a linha de produção (ID_LINHA_PRODUCAO; padrão 0, todas as linhas)."),
         QStringLiteral("N")},
        {QStringLiteral("de"),
         QStringLiteral("Relatório turno: hora inicial do turno (com --ate; sem as duas, o dia inteiro)."),
         QStringLiteral("HH:MM")},
        {QStringLiteral("ate"),
         QStringLiteral("Relatório turno: hora final do turno; igual ou anterior à inicial, termina no dia seguinte."),
         QStringLiteral("HH:MM")},
        {QStringLiteral("erro"),
         QStringLiteral("Entrega TEXTO ao tratamento de erros do módulo, como um erro da janela, e mostra a janela de "
                        "erro (ou, com CTB_ONLINE no texto, as inconsistências contábeis); com --screenshot grava a "
                        "imagem da janela e a fecha."),
         QStringLiteral("TEXTO")},
        {QStringLiteral("reimprimir"),
         QStringLiteral("Reimprime a etiqueta da caixa NUMERO_CAIXA (um lote de entrada registrado pela produção "
                        "automática) com o mesmo layout e os mesmos dados, sem abrir a janela de produção; a "
                        "reimpressão fica no log de eventos. Código de saída 0 quando a etiqueta foi impressa."),
         QStringLiteral("NUMERO_CAIXA")},
        {QStringLiteral("multipla"),
         QStringLiteral("Pesquisa 5report: seleção múltipla (a primeira coluna da instrução é SEL, \"0\" ou \"1\"); "
                        "sem tela, todas as linhas são marcadas.")},
    });
    parser.addPositionalArgument(QStringLiteral("instrucao"), QStringLiteral("Pesquisa: a instrução SELECT."));
    // Does not return for --help, an unknown option or a missing option value: Qt prints the text
    // and exits. From here on the options are known, but their values are still unchecked text.
    parser.process(app);

    // Handled by hand instead of with Qt's own version option, because the module's version is
    // wanted as well and the library must be loaded to ask for it. No database is opened.
    if (parser.isSet(QStringLiteral("version"))) {
        out() << "kavro-host " << KV_VERSION << Qt::endl;
        try {
            host::ModuleLibrary m;
            m.load();
            out() << "módulo producao_automatizada " << m.version() << " (" << host::ModuleLibrary::defaultPath() << ")"
                  << Qt::endl;
            m.unload();
            return 0;
        } catch (const rt::Error& e) {
            // The host's own version has already been printed by now; a module that cannot be
            // loaded still makes the exit code 1.
            QTextStream(stderr) << "kavro-host: " << e.message() << Qt::endl;
            return 1;
        }
    }

    // Answered before the banner and before a session opens, so the output is the bare name and no
    // demo database is created for it.
    if (parser.isSet(QStringLiteral("workstation-name"))) {
        out() << host::HostSession::workstationName() << Qt::endl;
        return 0;
    }

    out() << "kavro-host " << KV_VERSION << Qt::endl;
    // These three live outside the try block so that the module can still be unloaded after an
    // error. They are destroyed in reverse order: the run first, then the module, then the session
    // whose connection both use.
    host::HostSession session;
    host::ModuleLibrary module;
    std::unique_ptr<host::AutomatedRun> run;
    try {
        host::AutomationOptions automation;
        automation.autoStart = parser.isSet(QStringLiteral("auto-start"));
        if (parser.isSet(QStringLiteral("line"))) {
            bool ok = false;
            const double line = parser.value(QStringLiteral("line")).toDouble(&ok);
            // 0 is accepted and only negative numbers or other text are refused. Without the
            // option the value stays unset, which keeps the line the window shows.
            if (!ok || line < 0)
                throw rt::Error(
                    QStringLiteral("Valor inválido para --line: \"%1\" (esperado o número da linha de produção).")
                        .arg(parser.value(QStringLiteral("line"))));
            automation.line = line;
        }
        // Unset, the value stays -1 and means never. "--stop-after-idle 0" gives 0, which already
        // counts as driving the window.
        if (parser.isSet(QStringLiteral("stop-after-idle")))
            automation.stopAfterIdleMs = parseSeconds(parser, QStringLiteral("stop-after-idle"));
        // An option that was not given reads as empty text, and empty means no picture here and in
        // the branches below.
        automation.screenshot = parser.value(QStringLiteral("screenshot"));
        // An automated run is always modal, whether or not --modal was given, so the call that
        // opens the window returns when the run is over and its result can be collected.
        const bool modal = parser.isSet(QStringLiteral("modal")) || automation.drivesTheWindow();

        host::SessionOptions options;
        options.database = parser.value(QStringLiteral("database"));
        options.settingsFile = parser.value(QStringLiteral("settings"));
        // Neither named: the installation's own file, when the workstation has one.
        if (options.database.isEmpty() && options.settingsFile.isEmpty())
            options.settingsFile = rt::findInstallationSettings(QCoreApplication::applicationDirPath());
        options.user = parser.value(QStringLiteral("user"));
        options.language = parseInt(parser, QStringLiteral("language"), 1, 1, 3);
        options.company = parseInt(parser, QStringLiteral("company"), 1, 1, 999999);
        if (parser.isSet(QStringLiteral("lock-timeout")))
            options.lockTimeoutMs = parseSeconds(parser, QStringLiteral("lock-timeout"));
        // Asks Qt for the platform really in use, so this covers both the setting made at the
        // start of main() and one chosen by the user.
        const bool headless = QGuiApplication::platformName() == QStringLiteral("offscreen");
        const bool search = parser.isSet(QStringLiteral("pesquisa"));
        const bool report = parser.isSet(QStringLiteral("report"));
        // The checks from here to the opening of the session come first on purpose: a wrong
        // command line ends with a message before a database is opened or a demo file created.
        if (parser.isSet(QStringLiteral("pdf")) && !report)
            throw rt::Error(QStringLiteral("--pdf acompanha --report (o relatório a gravar)."));
        if (parser.isSet(QStringLiteral("reimprimir")) &&
            (report || search || parser.isSet(QStringLiteral("erro")) || automation.drivesTheWindow()))
            throw rt::Error(QStringLiteral("--reimprimir não se combina com --report, --erro, --pesquisa nem com a "
                                           "execução automática da janela de produção."));
        // Reports, error windows and searches each replace the production window, so they cannot
        // be joined with a run that has to drive it.
        if ((report || parser.isSet(QStringLiteral("erro"))) && (search || automation.drivesTheWindow()))
            throw rt::Error(
                QStringLiteral("--report e --erro não se combinam com --pesquisa nem com a execução automática da "
                               "janela de produção."));
        // Case and outer blanks do not matter: " Turno " selects the shift report as well.
        const bool turno = report && parser.value(QStringLiteral("report")).trimmed().toLower() == QLatin1String("turno");
        // These four options are read by the shift report alone. With another mode they raise an
        // error instead of being silently ignored.
        for (const char* o : {"data", "linha", "de", "ate"})
            if (parser.isSet(QString::fromLatin1(o)) && !turno)
                throw rt::Error(QStringLiteral("--%1 acompanha --report turno.").arg(QString::fromLatin1(o)));
        if (turno && !parser.isSet(QStringLiteral("data")))
            throw rt::Error(QStringLiteral("--report turno pede o dia de produção: --data DD/MM/AAAA."));
        // Not the same as --line: this one filters the shift report, with 0 for all lines, while
        // --line picks the line for a production run.
        const int reportLine = parseInt(parser, QStringLiteral("linha"), 0, 0, 999999999);
        // The statement has to arrive as one argument. Without quotes the shell splits "select a
        // from b" into four, and the size test refuses it.
        if (search && parser.positionalArguments().size() != 1)
            throw rt::Error(QStringLiteral("--pesquisa pede a instrução SELECT como um argumento (entre aspas)."));
        if (search && automation.drivesTheWindow())
            throw rt::Error(
                QStringLiteral("--pesquisa não se combina com a execução automática da janela de produção."));
        if (!search && !parser.positionalArguments().isEmpty())
            throw rt::Error(QStringLiteral("Argumento inesperado: \"%1\".").arg(parser.positionalArguments().first()));
        const int resultField = parseInt(parser, QStringLiteral("campo-resultado"), 1, 1, 1000);
        // Headless, someone must close the window: the automated run does, or else a timer.
        const int closeAfter = parseInt(parser, QStringLiteral("close-after"),
                                        headless && !automation.drivesTheWindow() ? 2000 : -1, 0, 86400000);
        // A closeAfter of -1 means no timer. The notice is meant for the default of 2000 ms, so it
        // is left out when the user gave --close-after, and also for searches and PDF output.
        if (headless && !search && !parser.isSet(QStringLiteral("pdf")) && closeAfter >= 0 &&
            !parser.isSet(QStringLiteral("close-after")))
            out() << "Sem tela: as janelas são abertas sem exibição e fechadas após " << closeAfter << " ms."
                  << Qt::endl;

        session.open(options);
        out() << "Banco da planta: " << session.location()
              << (session.createdDemo() ? " (criado com dados de demonstração)" : "") << Qt::endl;
        out() << "Usuário da sessão: " << session.user() << "; estação: " << host::HostSession::workstationName()
              << Qt::endl;
        // The rows must be in the table before dbSync() hands the connection over, so that the
        // module can find its parameters there.
        session.writeHandOver();
        module.load();
        out() << "Módulo carregado: " << host::ModuleLibrary::defaultPath() << " (versão " << module.version() << ")"
              << Qt::endl;
        // The module receives the raw handle of the session's connection, not one of its own. The
        // session therefore has to stay open until the module has been released.
        module.dbSync(session.handle());
        out() << "Sessão entregue ao módulo (DBSync)." << Qt::endl;
        if (report) {
            // The timer is needed only for a preview that nobody can close: a PDF opens no window,
            // and with --screenshot the preview is closed after its picture is taken.
            if (parser.value(QStringLiteral("pdf")).isEmpty() && headless && automation.screenshot.isEmpty())
                closeEverythingAfter(closeAfter < 0 ? 2000 : closeAfter);
            // Both calls return the number of pages. An empty PDF name selects the preview, and
            // empty times for the shift report mean the whole day.
            const int pages =
                turno ? module.shiftReport(parser.value(QStringLiteral("data")), reportLine,
                                           parser.value(QStringLiteral("de")), parser.value(QStringLiteral("ate")),
                                           parser.value(QStringLiteral("pdf")), automation.screenshot)
                      : module.report(parser.value(QStringLiteral("report")), parser.value(QStringLiteral("pdf")),
                                      automation.screenshot);
            if (!parser.value(QStringLiteral("pdf")).isEmpty())
                out() << "Relatório gravado: " << parser.value(QStringLiteral("pdf")) << " (" << pages << " página(s))."
                      << Qt::endl;
            else
                out() << "Visualização fechada." << Qt::endl;
            // The release order is the same in each mode: libExit() while the module is loaded and
            // its connection open, then unload(), and the session last.
            module.libExit();
            module.unload();
            session.close();
            return 0;
        }
        if (parser.isSet(QStringLiteral("reimprimir"))) {
            // No production window opens here, but a message box shown during the reprint would
            // wait for an answer that cannot come without a screen.
            if (headless) closeEverythingAfter(closeAfter < 0 ? 2000 : closeAfter);
            // Lines from the module are printed as they arrive. The result is kept in a variable
            // because the module is released before it becomes the exit code.
            const bool printed = module.reprint(parser.value(QStringLiteral("reimprimir")),
                                                [](const QString& line) { out() << line << Qt::endl; });
            module.libExit();
            module.unload();
            session.close();
            return printed ? 0 : 1;
        }
        if (parser.isSet(QStringLiteral("erro"))) {
            // With --screenshot the error window is closed once its picture is saved, so the timer
            // is left out.
            if (headless && automation.screenshot.isEmpty()) closeEverythingAfter(closeAfter < 0 ? 2000 : closeAfter);
            const int pictures = module.showError(parser.value(QStringLiteral("erro")), automation.screenshot);
            module.libExit();
            module.unload();
            session.close();
            // The number of pictures matters only when one was asked for. None taken gives exit
            // code 2, which sets this case apart from the 1 used for errors.
            if (!automation.screenshot.isEmpty() && pictures == 0) {
                // An accounting error with no inconsistencies to list shows no window at all.
                QTextStream(stderr) << "kavro-host: nenhuma janela foi exibida"
                                    << (parser.value(QStringLiteral("erro")).contains(QStringLiteral("CTB_ONLINE"))
                                            ? " (não há inconsistências contábeis a listar)"
                                            : "")
                                    << "; a imagem " << automation.screenshot << " não foi gravada." << Qt::endl;
                return 2;
            }
            out() << "Janela de erro fechada." << Qt::endl;
            return 0;
        }
        if (search) {
            host::SearchOptions so;
            so.word = parser.value(QStringLiteral("palavra"));
            so.screenshot = automation.screenshot;
            // Without a screen the driver chooses and confirms a row itself; with one, the choice
            // is left to the user.
            so.choose = headless;
            so.multiple = parser.isSet(QStringLiteral("multipla"));
            // Not used again by name, yet it must be built before module.search() and outlive it,
            // since that call returns only when the search window has been answered.
            host::SearchRun driver(so, out());
            QStringList values;
            // The chosen values come back through the last argument; the return value tells
            // whether there was a choice. A cancelled search is reported as 2, not as an error.
            const bool chosen = module.search(parser.value(QStringLiteral("pesquisa")),
                                              parser.positionalArguments().first(), resultField, so.multiple, values);
            if (chosen) {
                out() << "Resultado (" << values.size() << "):" << Qt::endl;
                for (const auto& v : values) out() << v << Qt::endl;
            } else {
                out() << "Nenhum resultado (pesquisa cancelada, ou confirmada sem linha)." << Qt::endl;
            }
            module.libExit();
            module.unload();
            session.close();
            return chosen ? 0 : 2;
        }
        // Here the timer also applies with a screen, when --close-after was given. An automated
        // run without that option gets none, because it closes the window itself.
        if (closeAfter >= 0) closeEverythingAfter(closeAfter);
        // A picture alone is reason enough for the run object: it then watches for the window and
        // saves the image, while starting and stopping stay with the operator. It shares the
        // connection with the session.
        if (automation.drivesTheWindow() || !automation.screenshot.isEmpty()) {
            run = std::make_unique<host::AutomatedRun>(automation, out(), session.connection());
            run->begin();
        }
        // SIGTERM / SIGINT: the line stops as with "Parar", the windows close, and the module is released
        // below as at any other end.
        host::SystemStop systemStop(
            [&run](const QString& signal) {
                // The handler holds run by reference and looks at it when the signal comes.
                // Without a run, or after run.reset() below, the text is only printed.
                const QString why = QStringLiteral("Parada pedida pelo sistema (%1): a caixa em mãos termina e a "
                                                   "linha para.")
                                        .arg(signal);
                if (run)
                    run->stopBySystem(why);
                else
                    out() << why << Qt::endl;
            },
            kSystemStopBoundMs, run ? 1000 : 0);

        if (modal) {
            // Returns once the window has closed. finish() comes after it because it compares what
            // the database holds for the run with the grid, and needs the final rows.
            module.exProducaoAutomatizada(true);
            out() << "Janela de produção fechada." << Qt::endl;
            if (run) run->finish();
        } else {
            const QString info = QStringLiteral("Banco: %1\nUsuário: %2\nVersão: %3")
                                     .arg(session.location(), session.user(), QStringLiteral(KV_VERSION));
            // The bool is the choice made by the button pressed, not the variable of the same name
            // outside. The lambda refers to the module, which is unloaded only after this window
            // has been destroyed at the end of the block.
            host::HostWindow window([&module](bool modal) { module.exProducaoAutomatizada(modal); }, info);
            window.show();
            // By Qt's default the loop ends when the last visible window is closed, and the
            // release below follows.
            app.exec();
        }
        // Read now because the run is destroyed on the next line. It has to go before the module
        // is released, as it points into the module's window and shares the connection.
        const bool failed = run && run->failed();
        run.reset();
        module.libExit();
        module.unload();
        session.close();
        out() << "Módulo liberado (LibExit) e descarregado." << Qt::endl;
        // A failed run is released in the same way as a good one; only the message and the exit
        // code differ.
        if (failed) {
            QTextStream(stderr) << "kavro-host: a execução automática falhou." << Qt::endl;
            return 1;
        }
        return 0;
    } catch (const rt::Error& e) {
        // The handlers only print. Both continue to the shared clean-up below and end with exit
        // code 1.
        QTextStream(stderr) << "kavro-host: " << e.message() << Qt::endl;
    } catch (const std::exception& e) {
        QTextStream(stderr) << "kavro-host: " << e.what() << Qt::endl;
    }
    // Reached after any error caught above, even one raised before the module was loaded. unload()
    // gets its own try block so that a second failure cannot hide the message already printed or
    // change the exit code.
    try {
        module.unload();
    } catch (...) {}
    return 1;
}
