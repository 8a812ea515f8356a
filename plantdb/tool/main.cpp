// plantdb: creates, inspects and queries the plant database from the command line.
#include "plantdb.h"
#include "script.h"
#include "tableprinter.h"

#include <runtime/datetime.h>
#include <runtime/numbers.h>
#include <runtime/text.h>

#include <kv_version.h>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTextStream>
#include <cmath>

namespace {

using plantdb::tool::printTable;

// Created at first use and shared by the commands. It buffers, so main flushes it before
// returning.
QTextStream& out() {
    static QTextStream s(stdout);
    return s;
}

// Written only by the exception handlers in main; the commands report a failure by throwing.
QTextStream& err() {
    static QTextStream s(stderr);
    return s;
}

const char* const kHelp =
    "Uso: plantdb COMANDO [ARGUMENTOS] [OPÇÕES]\n"
    "\n"
    "Banco de dados da planta (SQLite com o dialeto e o contrato do servidor da produção).\n"
    "No lugar de ARQUIVO pode vir a conexão com o servidor PostgreSQL da planta\n"
    "(\"host=127.0.0.1 port=54329 dbname=planta user=kavro\" ou \"postgresql://...\").\n"
    "\n"
    "Comandos:\n"
    "  create ARQUIVO [--demo] [--workstation NOME]\n"
    "        cria o banco (ou completa o esquema); com --demo carrega a planta de demonstração\n"
    "        para a estação NOME (padrão: o nome deste computador)\n"
    "  show ARQUIVO                     empresas, linhas, produtos, ordens, layouts e estações\n"
    "  sql ARQUIVO \"COMANDO\" [nome=valor ...]\n"
    "        executa um comando no dialeto do servidor e mostra as linhas; valores: números\n"
    "        (1234, 12,5), datas (dd/mm/aaaa [hh:mm[:ss]]), null, 'texto' ou texto\n"
    "  script ARQUIVO SCRIPT.sql        executa os comandos do script (separados por linhas \";\" ou \"/\",\n"
    "                                   ou terminados em \";\"); para no primeiro erro\n"
    "  clock ARQUIVO [+HORAS|-HORAS|reset]\n"
    "        mostra o relógio do servidor; com um valor, adianta/atrasa o relógio ou o zera\n"
    "  grant CONEXAO LOGIN              no servidor: cria o login quando falta e lhe concede o papel da\n"
    "                                   aplicação (os direitos sobre a planta)\n"
    "  translate \"COMANDO\"              mostra o comando como o banco embutido o executa\n"
    "\n"
    "Opções:\n"
    "  --user USUARIO     usuário da sessão (padrão: KAVRO; no servidor, o login da conexão)\n"
    "  --empresa CODIGO   empresa atual da sessão (padrão: a primeira permitida ao usuário)\n"
    "  --lock-timeout S   espera no máximo S segundos por um bloqueio de outro usuário do banco\n"
    "                     (padrão: espera enquanto o bloqueio durar)\n"
    "  -h, --help         esta ajuda\n"
    "  -v, --version      mostra a versão e termina\n";

// A mistake in the command line, as opposed to a failure of the work itself. main catches it ahead
// of its base class to add the hint about --help, so the message needs only the mistake.
class UsageError : public rt::Error {
public:
    using rt::Error::Error;
};

struct Options {
    // Holds the command name at index 0; its own arguments start at 1, which is why the commands
    // call need() with 1 and 2.
    QStringList positional;
    bool demo = false;
    QString workstation;
    QString user;  // empty: KAVRO on a file, the login on a server
    QString empresa;
    // In milliseconds, though the option is given in seconds. -1 means no limit was given: a wait
    // lasts as long as the lock does.
    int lockTimeoutMs = -1;  // --lock-timeout SECONDS
};

// Sorts the arguments into options and positionals in one pass, so options may stand before,
// between or after the positionals. Only names starting with "--" are treated as options. An
// argument with a single dash stays positional, which "clock ARQUIVO -3" depends on to reach
// cmdClock.
Options parse(const QStringList& args) {
    Options o;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Takes the argument after the option and moves i past it, so the loop doesn't see it
        // again as a positional. Whatever follows is taken, even if it looks like an option
        // itself. The name in the error still comes from a, which refers to the option and not to
        // the value.
        auto value = [&]() {
            if (i + 1 >= args.size()) throw UsageError(QStringLiteral("a opção %1 precisa de um valor").arg(a));
            return args[++i];
        };
        if (a == QLatin1String("--demo"))
            o.demo = true;
        else if (a == QLatin1String("--workstation"))
            o.workstation = value();
        else if (a == QLatin1String("--user"))
            o.user = value();
        else if (a == QLatin1String("--empresa"))
            o.empresa = value();
        else if (a == QLatin1String("--lock-timeout")) {
            bool ok = false;
            const double segundos = value().toDouble(&ok);
            if (!ok || segundos < 0 || segundos > 86400)
                throw UsageError(QStringLiteral("--lock-timeout precisa de um número de segundos entre 0 e 86400"));
            // 2.5 gives 2500, and a fraction of a millisecond is dropped. The limit of 86400
            // seconds gives 86,400,000, which fits an int.
            o.lockTimeoutMs = int(segundos * 1000);
        } else if (a.startsWith(QLatin1String("--")) && a.size() > 2)
            throw UsageError(QStringLiteral("opção desconhecida: %1").arg(a));
        else
            o.positional << a;
    }
    return o;
}

// Returns a required positional argument or throws with what it stands for. The commands call it
// before opening a database, so an incomplete command line fails without touching one.
QString need(const Options& o, int index, const char* what) {
    if (o.positional.size() <= index) throw UsageError(QStringLiteral("falta %1").arg(QLatin1String(what)));
    return o.positional[index];
}

// Runs f with the connection's engine as its own type: the plant file's, or the database server's.
template <class F>
auto withEngine(const std::shared_ptr<db::Connection>& conn, F&& f) {
    // f is usually a generic lambda, compiled once for each engine type, so its body may use only
    // what both offer, and both calls must return the same type. The static_cast below relies on a
    // connection having one of these two engines; a third kind would need a branch of its own
    // here.
    if (auto* server = dynamic_cast<db::PostgresEngine*>(&conn->engine())) return f(*server);
    return f(static_cast<db::SqliteEngine&>(conn->engine()));
}

// The session user: the one given, else KAVRO on a file; on a server, the login of the connection.
QString userFor(const QString& location, const Options& o) {
    if (!o.user.isEmpty() || db::PostgresEngine::isServerLocation(location)) return o.user;
    return QStringLiteral("KAVRO");
}

// Opens an existing plant database for the commands that use one: nothing is created or changed on
// opening (a typo must not leave an empty database behind, nor another application's file altered).
std::shared_ptr<db::Connection> openExisting(const QString& file, const Options& o) {
    // Only a file can be looked for on disk. A server location goes straight to open, which gets
    // ExistingOnly in either case.
    if (!db::PostgresEngine::isServerLocation(file) && !QFileInfo::exists(file))
        throw rt::Error(QStringLiteral("o banco \"%1\" não existe (crie-o com: plantdb create %1)").arg(file));
    return plantdb::open(file, userFor(file, o), plantdb::OpenMode::ExistingOnly, o.lockTimeoutMs);
}

// The session as a host leaves it: NLS parameters and the current company.
void prepareSession(const std::shared_ptr<db::Connection>& conn, const Options& o) {
    // Runs after opening and before the command's own statements, so that those run with the
    // session's parameters and company already set.
    conn->execute(QStringLiteral("BEGIN KAVRO.SET_NLS_PARAMETERS; END;"), {});
    rt::Variant empresa;
    if (!o.empresa.isEmpty()) {
        double v = 0;
        // Checked only here, after the connection is open, but before a company is set: an
        // unreadable code ends the command and doesn't fall back to the default company.
        if (!rt::tryStrToFloat(o.empresa, v)) throw UsageError(QStringLiteral("empresa inválida: %1").arg(o.empresa));
        empresa = rt::Variant(v);
    } else {
        const auto rs = conn->execute(QStringLiteral("SELECT min(codigo_empresa) FROM kavro.empresas_permitidas"), {});
        // min() over no rows still gives one row, holding NULL. empresa then stays null and the
        // call below is skipped, leaving the session without a company set by this function.
        if (!rs.rows.isEmpty()) empresa = rs.rows.first().first();
    }
    if (!empresa.isNull())
        conn->execute(QStringLiteral("BEGIN KAVRO.PKG_KAVRO.SET_EMPRESA(:empresa); END;"),
                      {db::BoundParam{QStringLiteral("empresa"), db::ParamType::Float, empresa}});
}

// Turns one nome=valor argument into a bound parameter whose type follows from how the value is
// written. The tests run from the most explicit form to the loosest: quoted text, null, number,
// date, and plain text for what is left. Their order matters, since quotes are what lets '123' or
// 'null' be passed as text.
db::BoundParam parseParam(const QString& arg) {
    // Splits at the first "=", so the value may contain more of them: "f=a=b" gives the name f and
    // the value a=b. An eq of 0 would mean a missing name and is refused like a missing "=".
    const int eq = arg.indexOf(QLatin1Char('='));
    if (eq <= 0) throw UsageError(QStringLiteral("parâmetro inválido \"%1\" (use nome=valor)").arg(arg));
    QString name = arg.left(eq).trimmed().toLower();
    // The name may be typed as it stands in the SQL, :id=5, or without the colon; both give id.
    if (name.startsWith(QLatin1Char(':'))) name.remove(0, 1);
    const QString v = arg.mid(eq + 1);
    static const QRegularExpression number(QStringLiteral("^[+-]?\\d+([.,]\\d+)?$"));
    static const QRegularExpression dateTime(QStringLiteral("^\\d{1,2}/\\d{1,2}/\\d{4}( \\d{1,2}:\\d{2}(:\\d{2})?)?$"));
    // The size test keeps a lone quote, which both starts and ends with one, from counting as
    // quoted text; it falls through to the last line as it is.
    if (v.size() >= 2 && v.startsWith(QLatin1Char('\'')) && v.endsWith(QLatin1Char('\'')))
        return {name, db::ParamType::String, rt::Variant(v.mid(1, v.size() - 2))};
    // No type can be told from a null, hence Unknown.
    if (v.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0)
        return {name, db::ParamType::Unknown, rt::Variant()};
    // Comma and point both mark decimals: "12,5" gives 12.5 and "1.234" gives 1.234, not a
    // thousand. Leading zeros are lost, so a code such as 007 needs quotes to stay text.
    if (number.match(v).hasMatch())
        return {name, db::ParamType::Float,
                rt::Variant(QString(v).replace(QLatin1Char(','), QLatin1Char('.')).toDouble())};
    // The pattern checks the shape only. 99/99/2024 passes it too, so judging the date is left to
    // strToDateTime.
    if (dateTime.match(v).hasMatch())
        return {name, db::ParamType::DateTime, rt::Variant::fromDate(rt::strToDateTime(v))};
    return {name, db::ParamType::String, rt::Variant(v)};
}

void printResult(const db::ResultSet& rs) {
    if (rs.isSelect)
        printTable(out(), rs);
    else
        out() << "Comando executado: " << rs.rowsAffected
              << (rs.rowsAffected == 1 ? " linha afetada." : " linhas afetadas.") << '\n';
}

// Opens with CreateIfMissing, the only command to do so, and reports the schema version found
// afterwards. The demonstration data is loaded only on request and after that, into a schema that
// is already in place.
int cmdCreate(const Options& o) {
    const QString file = need(o, 1, "o arquivo do banco");
    auto conn = plantdb::open(file, userFor(file, o), plantdb::OpenMode::CreateIfMissing);
    // Shown in place of the location as typed, because a PostgreSQL connection string can carry a
    // password.
    const QString shown = db::PostgresEngine::redacted(file);
    withEngine(conn, [&](auto& engine) {
        out() << "Banco da planta: " << shown << " (esquema versão " << plantdb::schemaVersion(engine) << ")\n";
        if (o.demo) {
            QString ws = o.workstation.isEmpty() ? QSysInfo::machineHostName() : o.workstation;
            // The name is trimmed and put in upper case whether it was typed or came from the
            // computer, so "pc-01 " and "PC-01" load the data for the same station.
            ws = rt::upperCase(rt::trim(ws));
            // loadDemoData gets the engine in its own type, captured from withEngine; the lambda's
            // parameter is the same connection's engine by its base type and isn't needed.
            conn->locked([&](db::Engine&) {
                plantdb::loadDemoData(engine, ws);
                return 0;
            });
            out() << "Dados de demonstração carregados para a estação " << ws << ".\n";
        }
        return 0;
    });
    return 0;
}

void section(const QString& title) { out() << '\n' << title << '\n'; }

// Prints a fixed series of queries, each under its title. They run through the prepared session in
// the server's dialect, so the same text serves a file and a server. The quoted aliases become the
// column headings.
int cmdShow(const Options& o) {
    const QString file = need(o, 1, "o arquivo do banco");
    auto conn = openExisting(file, o);
    prepareSession(conn, o);
    // Runs one query and prints it at once, so an error in a later one leaves the sections before
    // it in the output. Values longer than width characters are cut to keep the tables readable.
    auto show = [&](const QString& title, const QString& sql, int width = 48) {
        section(title);
        printTable(out(), conn->execute(sql, {}), width);
    };
    show(QStringLiteral("Empresas"),
         QStringLiteral("SELECT e.codigo_empresa \"Empresa\", e.razao_social \"Razão social\", e.sif \"SIF\" "
                        "FROM kavro_fis.empresa e ORDER BY e.codigo_empresa"));
    // The decodes show S only for 1, so a NULL flag reads as N. The counts are subqueries and not
    // joins: joining both tables would multiply their rows and inflate the two figures.
    show(QStringLiteral("Linhas de produção"),
         QStringLiteral(
             "SELECT l.id_linha_producao \"Linha\", l.descricao \"Descrição\", l.codigo_empresa \"Empresa\", "
             "l.fornecedor_esteira_automat \"Esteira\", decode(l.ativa, 1, 'S', 'N') \"Ativa\", "
             "decode(l.utiliza_esteira_automatizada, 1, 'S', 'N') \"Automática\", l.tipo_processo \"Processo\", "
             "l.timeout_pesagem \"Pesagem (ms)\", "
             "(SELECT count(*) FROM kavro_pcp.usuario_linha_producao u WHERE u.id_linha_producao = "
             "l.id_linha_producao) \"Usuários\", "
             "(SELECT count(*) FROM kavro_pcp.pre_etiqueta pe WHERE pe.id_linha_producao = l.id_linha_producao) "
             "\"Pré-etiquetas\" "
             "FROM kavro_pcp.linha_producao l ORDER BY l.id_linha_producao"));
    // The LEFT JOIN keeps products that have no packaging; their column is just empty.
    show(QStringLiteral("Produtos"),
         QStringLiteral(
             "SELECT p.sequencial_produto \"Seq.\", p.codigo_produto \"Código\", p.descricao \"Descrição\", "
             "p.peso_liquido \"Peso líquido\", p.peso_bruto \"Peso bruto\", emb.descricao \"Embalagem\", "
             "decode(p.permite_peso_padrao, 1, 'S', 'N') \"Peso padrão\", p.dias_validade \"Validade (dias)\" "
             "FROM kavro_ven.produto p LEFT JOIN kavro_ven.embalagem emb ON emb.id_embalagem = p.id_embalagem "
             "ORDER BY p.sequencial_produto"));
    // Gives one row per item, so an order with three items appears three times. An order without
    // items still gets one row, its item columns empty.
    show(QStringLiteral("Ordens de produção"),
         QStringLiteral(
             "SELECT t.id_tabela_pcp \"OP\", t.descricao \"Descrição\", t.id_linha_producao \"Linha\", "
             "t.prioridade \"Prior.\", t.situacao \"Sit.\", to_char(t.data_programacao, 'DD/MM/YYYY') \"Programação\", "
             "i.id_item_tabela_pcp \"Item\", p.codigo_produto \"Produto\", i.prioridade_producao \"Prior. item\", "
             "i.situacao \"Sit. item\", i.quantidade_produzir \"A produzir\", "
             "KAVRO_PCP.PKG_HISTORICO_HORAS_TABELA_PCP.situacao_tabela_pcp(t.id_tabela_pcp) \"Execução\", "
             "nvl(kavro_pcp.pkg_linha_producao.visualizaOpTurno(t.id_tabela_pcp, t.id_linha_producao, 'I'), 1) \"No "
             "turno\" "
             "FROM kavro_pcp.tabela_pcp t "
             "LEFT JOIN kavro_pcp.item_tabela_pcp i ON i.id_tabela_pcp = t.id_tabela_pcp "
             "LEFT JOIN kavro_ven.produto p ON p.sequencial_produto = i.sequencial_produto "
             "ORDER BY t.id_linha_producao, t.prioridade, t.id_tabela_pcp, i.prioridade_producao, "
             "i.id_item_tabela_pcp"));
    // The two flags treat NULL differently: a NULL novo_layout reads as Registros, while a NULL
    // ativo reads as S, because only 0 gives N.
    show(
        QStringLiteral("Layouts de etiqueta"),
        QStringLiteral(
            "SELECT l.id_layout_exp \"Layout\", l.descricao \"Descrição\", "
            "decode(nvl(l.novo_layout, 0), 1, 'ZPL', 'Registros') \"Formato\", decode(l.ativo, 0, 'N', 'S') \"Ativo\", "
            "to_char(l.data_utilizacao, 'DD/MM/YYYY HH24:MI:SS') \"Última utilização\" "
            "FROM kavro_ven.layout_exp l ORDER BY l.id_layout_exp"));
    // The test on padrao belongs to the join condition: in a WHERE clause it would drop stations
    // whose items are all non-default. A NULL padrao counts as 1.
    show(QStringLiteral("Estações de trabalho"),
         QStringLiteral(
             "SELECT b.estacao \"Estação\", b.codigo_empresa \"Empresa\", i.porta \"Balança\", i.comunicacao \"Com.\", "
             "b.porta_leitor \"Leitor\", b.porta_impressora_1 \"Impressora 1\", b.resolucao_impressora_zebra "
             "\"Resolução\", "
             "b.plc_tag_server \"Servidor PLC\" "
             "FROM kavro_pcp.parametro_balanca b "
             "LEFT JOIN kavro_pcp.parametro_balanca_item i ON i.id_parametro_balanca = b.id_parametro_balanca "
             "AND nvl(i.padrao, 1) = 1 ORDER BY b.estacao, b.codigo_empresa"),
         60);
    // Selecting from dual gives a single row, with zeros where a table is empty.
    show(QStringLiteral("Movimento"),
         QStringLiteral(
             "SELECT (SELECT count(*) FROM kavro_pcp.producao_automatica) \"Eventos\", "
             "(SELECT count(*) FROM kavro_pcp.producao_automatica WHERE mensagem_erro LIKE 'ERROR%') \"Erros\", "
             "(SELECT count(*) FROM kavro_pcp.lote_entrada) \"Lotes de caixa\", "
             "(SELECT count(*) FROM kavro_pcp.lote_separacao) \"Lotes de separação\", "
             "to_char(SYSDATE, 'DD/MM/YYYY HH24:MI:SS') \"Relógio do servidor\" FROM dual"));
    return 0;
}

int cmdSql(const Options& o) {
    const QString file = need(o, 1, "o arquivo do banco");
    const QString sql = need(o, 2, "o comando");
    QVector<db::BoundParam> params;
    // Parameters start after the file and the command. They are parsed before the database is
    // opened, so a malformed one stops the command with nothing run.
    for (int i = 3; i < o.positional.size(); ++i) params << parseParam(o.positional[i]);
    auto conn = openExisting(file, o);
    prepareSession(conn, o);
    printResult(conn->execute(sql, params));
    return 0;
}

// Reads and splits the whole script before opening the database, then runs the statements one by
// one in the same session. The first error ends the run, and this loop undoes nothing of the
// statements before it.
int cmdScript(const Options& o) {
    const QString file = need(o, 1, "o arquivo do banco");
    const QString scriptFile = need(o, 2, "o arquivo do script");
    QFile f(scriptFile);
    if (!f.open(QIODevice::ReadOnly))
        throw rt::Error(QStringLiteral("não foi possível ler o script \"%1\": %2").arg(scriptFile, f.errorString()));
    const QStringList statements = plantdb::splitScript(QString::fromUtf8(f.readAll()));
    auto conn = openExisting(file, o);
    prepareSession(conn, o);
    for (int i = 0; i < statements.size(); ++i) {
        const QString first = statements[i].section(QLatin1Char('\n'), 0, 0).trimmed();
        // Printed before the statement runs, so the output already shows which one was reached if
        // it fails. Only its first line appears, with "…" when there are more.
        out() << "-- [" << (i + 1) << "] " << first << (statements[i].contains(QLatin1Char('\n')) ? " …" : "") << '\n';
        try {
            printResult(conn->execute(statements[i], {}));
        } catch (const rt::Error& e) {
            // Adds the statement's number, counted from 1 as in the line printed above, since the
            // engine's message alone doesn't tell where in the script it arose.
            throw rt::Error(QStringLiteral("comando %1 do script: %2").arg(i + 1).arg(e.message()));
        }
    }
    out() << statements.size() << (statements.size() == 1 ? " comando executado.\n" : " comandos executados.\n");
    return 0;
}

// Shows the server clock and, given a third positional, changes it first. The engine keeps the
// offset in days while the user gives and sees hours, hence the factor 24 in both directions.
int cmdClock(const Options& o) {
    const QString file = need(o, 1, "o arquivo do banco");
    auto conn = openExisting(file, o);
    return withEngine(conn, [&](auto& engine) {
        if (o.positional.size() > 2) {
            const QString v = o.positional[2].trimmed();
            double days = 0;
            if (v.compare(QLatin1String("reset"), Qt::CaseInsensitive) == 0) {
                days = 0;
            } else {
                // The sign is required because the figure is a change and not a new setting; a
                // bare "5" is refused.
                static const QRegularExpression form(QStringLiteral("^[+-]\\d+([.,]\\d+)?$"));
                if (!form.match(v).hasMatch())
                    throw UsageError(
                        QStringLiteral("ajuste do relógio inválido: \"%1\" (use +HORAS, -HORAS ou reset)").arg(v));
                bool ok = false;
                const double hours = QString(v).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
                if (!ok)  // a figure too long for a number is far outside any date
                    throw rt::Error(QStringLiteral("Ajuste do relógio do servidor recusado: com \"%1\" horas a data do "
                                                   "servidor ficaria fora dos anos 1 a 9999. Nada foi alterado.")
                                        .arg(v));
                // Adds to the offset in force: with 0.5 days (12 h) set, "+6" gives 0.5 + 0.25 =
                // 0.75 days, shown as +18 h. Only reset sets an absolute value.
                days = engine.clockOffsetDays() + hours / 24.0;
            }
            conn->locked([&](db::Engine&) {
                engine.setClockOffsetDays(days);  // refuses, storing nothing, a clock outside the dates
                return 0;
            });
        }
        // Read back from the engine, so it shows the offset in force with or without a change.
        // Rounding to thousandths of an hour hides the residue of dividing by 24 and multiplying
        // back. A negative figure brings its own sign; the "+" is added by hand.
        const double offsetHours = std::round(engine.clockOffsetDays() * 24.0 * 1000.0) / 1000.0;
        out() << "Relógio do servidor: " << rt::formatDateTime(QStringLiteral("dd/mm/yyyy hh:nn:ss"), engine.sysdate())
              << " (ajuste: " << (offsetHours > 0 ? "+" : "") << rt::floatToStr(offsetHours) << " h)\n";
        return 0;
    });
}

int cmdGrant(const Options& o) {
    const QString location = need(o, 1, "a conexão com o servidor");
    const QString login = need(o, 2, "o login");
    // Must come before the cast below, which is unchecked and holds only because a server location
    // is opened with the PostgreSQL engine.
    if (!db::PostgresEngine::isServerLocation(location))
        throw UsageError(QStringLiteral("grant é para um banco no servidor; no arquivo não há logins"));
    auto conn = openExisting(location, o);
    auto& engine = static_cast<db::PostgresEngine&>(conn->engine());
    plantdb::grantApplicationRole(engine, login);
    out() << "Login " << login.toLower() << ": papel " << plantdb::kApplicationRole
          << " concedido (a senha do login é definida no servidor pelo seu administrador).\n";
    return 0;
}

// Needs no plant database: the statement is translated by an engine on an in-memory one and
// printed, not executed.
int cmdTranslate(const Options& o) {
    const QString sql = need(o, 1, "o comando");
    plantdb::registerServerContract();
    db::SqliteEngine engine(QStringLiteral(":memory:"), userFor(QString(), o));
    out() << engine.translate(sql) << '\n';
    return 0;
}

int run(const QStringList& args) {
    // Counts only as the sole argument; next to others, -v is a positional like any other.
    if (args.size() == 1 && (args.first() == QLatin1String("--version") || args.first() == QLatin1String("-v"))) {
        out() << "plantdb " << KV_VERSION << '\n';
        return 0;
    }
    // Looked for in the raw arguments ahead of parse, which would refuse --help as an unknown
    // option. It wins wherever it stands, so "create x --help" creates nothing.
    if (args.isEmpty() || args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h")) ||
        args.first() == QLatin1String("help")) {
        out() << kHelp;
        // Running without arguments prints the same text but counts as a failure, so a calling
        // script notices it.
        return args.isEmpty() ? 1 : 0;
    }
    const Options o = parse(args);
    // value(0) copes with an empty list: options without a command end in the unknown-command
    // error below.
    const QString cmd = o.positional.value(0);
    if (cmd == QLatin1String("create")) return cmdCreate(o);
    if (cmd == QLatin1String("show")) return cmdShow(o);
    if (cmd == QLatin1String("sql")) return cmdSql(o);
    if (cmd == QLatin1String("script")) return cmdScript(o);
    if (cmd == QLatin1String("clock")) return cmdClock(o);
    if (cmd == QLatin1String("grant")) return cmdGrant(o);
    if (cmd == QLatin1String("translate")) return cmdTranslate(o);
    throw UsageError(QStringLiteral("comando desconhecido: %1").arg(cmd));
}

}  // namespace

// Turns exceptions into messages and an exit status: 0 for success, 1 for a failure of whatever
// kind. The handlers go from the derived type to the general one; with rt::Error first, the hint
// for usage errors would never be reached.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    int rc = 1;
    try {
        rc = run(args);
    } catch (const UsageError& e) {
        err() << "plantdb: " << e.message() << "\nUse \"plantdb --help\" para ver os comandos.\n";
        rc = 1;
    } catch (const rt::Error& e) {
        err() << "plantdb: erro: " << e.message() << '\n';
        rc = 1;
    } catch (const std::exception& e) {
        err() << "plantdb: erro: " << e.what() << '\n';
        rc = 1;
    }
    // Results go out before the error text, so on a shared terminal the message follows the output
    // of the statements that succeeded.
    out().flush();
    err().flush();
    return rc;
}
