// Figures of a reader-and-scale line on a plant database that has been in use for a while: a file in WAL
// with full synchronisation, holding 200,000 production events and 100,000 box lots (--events 5000000 for
// a year of two lines: 5,000,000 events and 2,500,000 box lots; the day's own events are as many either
// way, so the figures of the two sizes compare). The production window runs offscreen with its devices on
// real pseudo-terminals; line 1 weighs with a 10 ms window (a box is weighed only by what the scale sends
// during its own window; the scale repeats its string every millisecond). Every registered box gets its
// label, as on the line: the workstation's first printer port is the label-printer simulator
// (kv-printer-sim beside this program, a raw TCP network printer on a free port), and after each printed
// label the generator pauses its fixed 800 ms. What is measured is the module's own work per labelled box:
//  - time per box, from the reading complete (the reader's packet in the window's buffer) to the ready
//    signal ("ERP Disponível - Aguardando..." in the status line), the weighing window and the 800 ms
//    pause taken off: median, 99th percentile, maximum. The same time is then cut in parts by the engine's
//    own statement trace (when each statement ended, on this program's clock):
//      registration: reading -> the box's commit ended (window taken off);
//      the label's own share: commit -> ready signal (pause taken off), in four steps: the request filled
//        from the box with its layout, the generator started and the layout and its data read; the ZPL
//        filled and sent over TCP; the layout's date of use written; the pause's overshoot, the
//        completion signal and the ready signal.
//    The first box is left out of the figures (it prepares the loop's and the label's statements, once per
//    run) and shown apart; so is a box that was refused (no label, no pause), with its error;
//  - the boxes per minute sustained with labels (labelled boxes over the sum of their cycles: window,
//    pause and module time) against the limit the pause and the window set, 60,000 / (800 + window). The
//    aims (module time p99 under 30 ms; at least 98 % of that limit) are printed with whether they were
//    met, never turned into a failure;
//  - the label jobs the printer simulator stored: as many as the registered boxes, or the program ends
//    with an error (the figures would not be of one label per box);
//  - statements per box sent to the database (the grid reloads of the window counted apart);
//  - the time to reload the event grid for the day (the refresh button), median and 99th percentile.
// Each labelled box costs at least 0.81 s: the default run is 40 boxes (about 35 s and the database's
// filling); with so few boxes the 99th percentile is the slowest box.
//
// Figures on the development machine (2 cores shared with a build, ordinary disk, 200,000 events; 40 boxes
// by default, see the README for a longer run): module time per labelled box median 14 ms, p99 44 to 78 ms
// (the slowest boxes wait for the disk's flush of their commit, 37 ms in the worst one traced); the label's
// own share median 4 to 6 ms (request and queries 1, ZPL and send 1, date of use 1, signals 1); 72.5 boxes
// a minute against the limit's 74.1 (98 %).
// With --workstations 2, two workstations of line 1 (ESTACAO-1 and ESTACAO-2) register their boxes at the
// same time, each a process of this program with its own window, devices, printer simulator and database
// connection, on one plant (one file, or the server); the figures above are printed for each.
// Usage: bench_line [--boxes N] [--events N] [--reloads N] [--dir PATH] [--printer-sim PATH]
//                   [--server CONNECTION] [--workstations 1|2]
// BENCH_LINE_STATEMENTS=1 lists the statements per box; BENCH_LINE_TRACE=1 prints the slowest box's trace.
#include "../tests/module/autocloser.h"
#include "../tests/module/esperar.h"
#include "bench_comum.h"

#include <acquisition/thread_leitura.h>
#include <database/connection.h>
#include <database/postgres/postgresengine.h>
#include <database/sqlite/sqliteengine.h>
#include <devices/fonte_leitor_balanca.h>
#include <fcntl.h>
#include <module/application.h>
#include <module/database_utilities.h>
#include <module/library_main.h>
#include <plantdb/plantdb.h>
#include <pty.h>
#include <runtime/cformat.h>
#include <runtime/datetime.h>
#include <sqlite3.h>
#include <unistd.h>
#include <window/U_ProducaoAutomatizada.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <numeric>
#include <vector>

namespace {

constexpr int kJanelaMs = 10;               // the line's weighing window
constexpr double kPausaEtiquetaMs = 800;    // the generator's fixed pause after each printed label
constexpr double kAlvoP99Ms = 30;           // aim: the module's own time per labelled box, 99th percentile
constexpr double kAlvoFracaoLimite = 0.98;  // aim: boxes per minute against the limit the pause sets

using kvbench::Figures;
using kvbench::nowNs;
using kvbench::summarise;

db::BoundParam bound(const char* name, db::ParamType type, const rt::Variant& v) {
    return db::BoundParam{QString::fromLatin1(name), type, v};
}

template <class F>
bool waitFor(F cond, int limitMs = 20000) {
    return kvtest::esperar(cond, limitMs, 50);
}

// A pseudo-terminal standing for a device of the workstation; the program keeps the master side.
struct Pty {
    int master = -1;
    QString path;
    bool open() {
        int slave = -1;
        char name[256] = {0};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return false;
        ::close(slave);
        path = QString::fromLocal8Bit(name);
        return true;
    }
    ~Pty() {
        if (master >= 0) ::close(master);
    }
};

// The engine's own record of the statements it ran, whatever thread ran them: when each ended (this
// program's clock; the engine's own durations are whole milliseconds, too coarse here). It cuts a box's
// time into its registration and the steps of its label.
class RastroMotor {
public:
    enum class Tipo { Commit, Savepoint, LayoutDaEtiqueta, UsoDoLayout, Grade, Outro };
    struct Comando {
        int64_t fimNs;
        Tipo tipo;
        QByteArray sql;  // kept only when asked for (comTexto)
    };

    explicit RastroMotor(bool comTexto) : comTexto_(comTexto) {}
    void ligar(sqlite3* db) { sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, &RastroMotor::aoTerminar, this); }
    void desligar(sqlite3* db) { sqlite3_trace_v2(db, 0, nullptr, nullptr); }
    // The server engine's statements as they end. The layout's date of use is a procedure call there.
    void ligar(db::PostgresEngine& e) {
        e.setStatementObserver([this](const QString& sql) { registrar(sql.toUtf8(), true); });
    }
    void desligar(db::PostgresEngine& e) { e.setStatementObserver(nullptr); }
    std::vector<Comando> comandos() const {
        std::lock_guard<std::mutex> g(m_);
        return comandos_;
    }

private:
    static int aoTerminar(unsigned, void* ctx, void* p, void*) {
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(p));
        static_cast<RastroMotor*>(ctx)->registrar(QByteArray(sql ? sql : ""), false);
        return 0;
    }

    void registrar(const QByteArray& sql, bool servidor) {
        const int64_t fim = nowNs();
        const QByteArray texto = sql.simplified();
        const QByteArray minusculo = texto.toLower();
        Tipo tipo = Tipo::Outro;
        if (minusculo.startsWith("commit"))
            tipo = Tipo::Commit;
        else if (minusculo.startsWith("savepoint"))  // a block of statements begins
            tipo = Tipo::Savepoint;
        else if (minusculo.contains("novo_layout"))  // the generator's first statement: the label's layout
            tipo = Tipo::LayoutDaEtiqueta;
        else if (minusculo.contains("set data_utilizacao") ||  // the layout's date of use, once the label is sent
                 (servidor && minusculo.contains("setar_data_utilizacao")))
            tipo = Tipo::UsoDoLayout;
        else if (minusculo.contains("id_producao_automatica desc"))  // the window's grid reload
            tipo = Tipo::Grade;
        std::lock_guard<std::mutex> g(m_);
        comandos_.push_back({fim, tipo, comTexto_ ? texto : QByteArray()});
    }

    const bool comTexto_;
    mutable std::mutex m_;
    std::vector<Comando> comandos_;
};

// One box's time cut by the statement trace (ms); ok is false when the box's label statements were not
// found. The statements of a box and its label run one after another on the worker's and the
// generator's threads (the window's grid reloads in between are left out of the cut points):
//   reading ... box's COMMIT | request, layout and data queries | ZPL filled and sent |
//   [SAVEPOINT ... date of use of the layout] pause ... ready signal
struct Partes {
    bool ok = false;
    double registro = 0;     // reading -> box committed, window taken off
    double consultas = 0;    // commit -> the label's data read
    double envio = 0;        // data read -> label sent (the next statement begins)
    double uso = 0;          // -> the layout's date of use written (its block's last statement)
    double finalizacao = 0;  // -> ready signal, pause taken off: the pause's overshoot, the signals
};

Partes partesDaCaixa(const std::vector<RastroMotor::Comando>& cs, int64_t t0, int64_t pronto) {
    using T = RastroMotor::Tipo;
    Partes p;
    auto dentro = [&](const RastroMotor::Comando& c) { return c.fimNs > t0 && c.fimNs < pronto; };
    const auto layout =
        std::find_if(cs.begin(), cs.end(), [&](const auto& c) { return c.tipo == T::LayoutDaEtiqueta && dentro(c); });
    if (layout == cs.end()) return p;
    const auto uso =
        std::find_if(layout, cs.end(), [&](const auto& c) { return c.tipo == T::UsoDoLayout && dentro(c); });
    if (uso == cs.end()) return p;
    int64_t commit = 0;
    for (auto it = cs.begin(); it != layout; ++it)
        if (it->tipo == T::Commit && dentro(*it)) commit = it->fimNs;
    // The block that writes the date of use begins with its savepoint; the data query is the last
    // statement before it.
    auto bloco = uso;
    for (auto it = layout; it != uso; ++it)
        if (it->tipo == T::Savepoint) bloco = it;
    int64_t dados = 0;
    for (auto it = layout; it != bloco; ++it)
        if (it->tipo != T::Grade) dados = it->fimNs;
    // The block ends with the statement after its update (its release).
    const int64_t fimPausa = pronto - int64_t(kPausaEtiquetaMs * 1e6);
    int64_t fimBloco = uso->fimNs;
    for (auto it = uso + 1; it != cs.end() && it->fimNs < fimPausa; ++it)
        if (it->tipo != T::Grade) {
            fimBloco = it->fimNs;
            break;
        }
    if (commit == 0 || dados == 0) return p;
    p.ok = true;
    p.registro = double(commit - t0) / 1e6 - kJanelaMs;
    p.consultas = double(dados - commit) / 1e6;
    p.envio = double(bloco->fimNs - dados) / 1e6;
    p.uso = double(fimBloco - bloco->fimNs) / 1e6;
    p.finalizacao = double(pronto - fimBloco) / 1e6 - kPausaEtiquetaMs;
    return p;
}

// The label-printer simulator, a process of its own, listening on a free port of this machine.
class SimuladorImpressora {
public:
    bool iniciar(const QString& programa, const QString& pasta, QString* erro) {
        proc_.setProgram(programa);
        proc_.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--dir"), pasta});
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Its output is read as it comes, so that it never waits for a full pipe.
        QObject::connect(&proc_, &QProcess::readyReadStandardOutput, [this] { ler(); });
        proc_.start();
        if (!proc_.waitForStarted(5000)) {
            *erro = QStringLiteral("cannot start %1: %2").arg(programa, proc_.errorString());
            return false;
        }
        if (!waitFor([&] { return porta_ > 0 || proc_.state() != QProcess::Running; }, 5000) || porta_ <= 0) {
            *erro = QStringLiteral("%1 gave no port").arg(programa);
            return false;
        }
        return true;
    }
    int porta() const { return porta_; }
    int trabalhosAnunciados() const { return trabalhos_; }
    ~SimuladorImpressora() {
        if (proc_.state() == QProcess::NotRunning) return;
        proc_.terminate();
        if (!proc_.waitForFinished(3000)) proc_.kill();
        proc_.waitForFinished(1000);
    }

private:
    void ler() {
        pendente_ += proc_.readAllStandardOutput();
        for (qsizetype n = pendente_.indexOf('\n'); n >= 0; n = pendente_.indexOf('\n')) {
            const QByteArray linha = pendente_.left(n).trimmed();
            pendente_.remove(0, n + 1);
            if (porta_ == 0)
                porta_ = linha.toInt();  // the first line: the port it took
            else if (linha.startsWith("job "))
                ++trabalhos_;
        }
    }

    QProcess proc_;
    QByteArray pendente_;
    int porta_ = 0;
    int trabalhos_ = 0;
};

// The workstations whose peripherals the plant is given: this one, or the two of a pair.
QStringList stationsToLoad(int workstations) {
    if (workstations == 2) return {QStringLiteral("ESTACAO-1"), QStringLiteral("ESTACAO-2")};
    return {kv::NomeEstacao()};
}

// Two workstations of line 1 registering boxes at once: each a process of this program (its own window,
// worker thread, devices, printer simulator and database connection, as two workstations of a plant
// are), on the plant this run filled. Each starts its line, says "ready" and waits; both are let go
// together. Their figures are printed one after the other.
int runPair(const QString& program, const QStringList& common, const QString& folder) {
    std::vector<std::unique_ptr<QProcess>> procs;
    for (int k = 1; k <= 2; ++k) {
        auto proc = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ClientName"), QStringLiteral("ESTACAO-%1").arg(k));
        proc->setProcessEnvironment(env);
        const QString dir = folder + QStringLiteral("/estacao%1").arg(k);
        QDir().mkpath(dir);
        proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc->start(program, QStringList(common) << QStringLiteral("--prepared") << QStringLiteral("--dir") << dir
                                                 << QStringLiteral("--first-pre-label") << QString::number(100000 * k));
        procs.push_back(std::move(proc));
    }
    QByteArray out[2];
    auto ready = [&](int k) { return out[k].startsWith("ready\n") || out[k].contains("\nready\n"); };
    QElapsedTimer t;
    t.start();
    while (!(ready(0) && ready(1)) && t.elapsed() < 180000) {
        for (int k = 0; k < 2; ++k) {
            procs[k]->waitForReadyRead(50);
            out[k] += procs[k]->readAllStandardOutput();
        }
        if (procs[0]->state() == QProcess::NotRunning || procs[1]->state() == QProcess::NotRunning) break;
    }
    const bool go = ready(0) && ready(1);
    // Without "go" a waiting workstation ends by itself (and stops its printer simulator); one that never
    // said "ready" is killed.
    for (auto& proc : procs) {
        if (go) proc->write("go\n");
        proc->closeWriteChannel();
        if (!go && !proc->waitForFinished(30000)) proc->kill();
    }
    int rc = go ? 0 : 1;
    for (int k = 0; k < 2; ++k) {
        procs[k]->waitForFinished(900000);
        out[k] += procs[k]->readAllStandardOutput();
        const QString station = QStringLiteral("ESTACAO-%1").arg(k + 1);
        for (const QByteArray& line : out[k].split('\n'))
            if (!line.isEmpty() && line != "ready") rt::cprint("%s | %s\n", qPrintable(station), line.constData());
        if (procs[k]->exitStatus() != QProcess::NormalExit || procs[k]->exitCode() != 0) {
            rt::cfprint(stderr, "bench_line: workstation %s ended with %d\n", qPrintable(station),
                        procs[k]->exitCode());
            rc = std::max(rc, std::max(1, procs[k]->exitCode()));
        }
    }
    if (!go) rt::cfprint(stderr, "bench_line: the two workstations did not both start their line\n");
    return rc;
}

}  // namespace

const char* const kUsage = R"(Usage: bench_line [--boxes N] [--events N] [--reloads N] [--dir PATH] [--printer-sim PATH]
                  [--server CONNECTION] [--workstations 1|2]
A reader-and-scale line end to end on a plant database in use, every box labelled at the label-printer
simulator: module time per box (median, p99, max) and its parts, boxes per minute against the label
pause's limit, statements per box, the event grid's reload.
  --boxes N          boxes registered (default 40; each takes at least 0.81 s)
  --events N         events already in the plant (default 200000)
  --reloads N        grid reloads timed (default 30)
  --dir PATH         folder of the database file (default a temporary folder)
  --printer-sim PATH the label-printer simulator (default kv-printer-sim beside this program)
  --server CONN      on a PostgreSQL server instead of the file
  --workstations 2   two workstations of line 1 at once on one plant
BENCH_LINE_STATEMENTS=1 lists the statements per box; BENCH_LINE_TRACE=1 prints the slowest box's trace.
)";

int main(int argc, char** argv) {
    if (kvbench::helpAsked(argc, argv, kUsage)) return 0;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int boxes = 40, events = 200000, reloads = 30, workstations = 1;
    qint64 firstPreLabel = 100000;
    bool prepared = false;
    QString dirPath, server, filePath,
        printerSim = QCoreApplication::applicationDirPath() + QStringLiteral("/kv-printer-sim");
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--boxes"))
            boxes = args[++i].toInt();
        else if (args[i] == QLatin1String("--events"))
            events = args[++i].toInt();
        else if (args[i] == QLatin1String("--reloads"))
            reloads = args[++i].toInt();
        else if (args[i] == QLatin1String("--dir"))
            dirPath = args[++i];
        else if (args[i] == QLatin1String("--printer-sim"))
            printerSim = args[++i];
        else if (args[i] == QLatin1String("--server"))
            server = args[++i];
        else if (args[i] == QLatin1String("--workstations"))
            workstations = args[++i].toInt();
        else if (args[i] == QLatin1String("--file"))  // a workstation of --workstations 2: the shared file
            filePath = args[++i];
        else if (args[i] == QLatin1String("--first-pre-label"))
            firstPreLabel = args[++i].toLongLong();
    }
    prepared = args.contains(QStringLiteral("--prepared"));  // the plant was filled by the parent run
    if (boxes < 1) {
        rt::cfprint(stderr, "bench_line: --boxes needs at least one box\n");
        return 1;
    }
    if (workstations != 1 && workstations != 2) {
        rt::cfprint(stderr, "bench_line: --workstations is 1 or 2\n");
        return 1;
    }
    QTemporaryDir tmp;
    const QString folder = dirPath.isEmpty() ? tmp.path() : dirPath;
    const QString file = !server.isEmpty()     ? server
                         : !filePath.isEmpty() ? filePath
                                               : folder + QStringLiteral("/bench_line.db");
    if (server.isEmpty() && !prepared)
        for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(file + QString::fromLatin1(suffix));

    // ---- the label printer --------------------------------------------------------------------------------
    const QString labelDir = folder + QStringLiteral("/bench_line_labels");
    QDir(labelDir).removeRecursively();
    SimuladorImpressora printer;
    QString printerError;
    if (!printer.iniciar(printerSim, labelDir, &printerError)) {
        rt::cfprint(stderr, "bench_line: the label-printer simulator: %s (--printer-sim PATH)\n",
                    qPrintable(printerError));
        return 1;
    }
    const QString printerPort = QStringLiteral("tcp://127.0.0.1:%1").arg(printer.porta());

    // ---- the plant database -----------------------------------------------------------------------------
    auto conn = plantdb::open(file, QStringLiteral("KAVRO"));
    // On a database server (--server) the plant is the server's; the statements are traced by the server
    // engine's observer there, by the embedded engine's own trace on the file.
    auto* serverEngine = dynamic_cast<db::PostgresEngine*>(&conn->engine());
    db::SqliteEngine* fileEngine = serverEngine ? nullptr : static_cast<db::SqliteEngine*>(&conn->engine());
    QElapsedTimer clock;
    if (prepared) {
        // a workstation of a pair: the parent filled the plant
    } else if (serverEngine) {
        for (const QString& station : stationsToLoad(workstations)) plantdb::loadDemoData(*serverEngine, station);
        clock.start();
        kvbench::encherPlanta(*serverEngine, events);
        serverEngine->executeNative(
            QStringLiteral("DELETE FROM kavro_pcp__producao_automatica WHERE id_pre_etiqueta >= 100000 "
                           "AND id_pre_etiqueta < 1000000; DELETE FROM kavro_pcp__lote_entrada "
                           "WHERE id_pre_etiqueta >= 100000 AND id_pre_etiqueta < 1000000; "
                           "DELETE FROM kavro_pcp__pre_etiqueta WHERE id_pre_etiqueta >= 100000 "
                           "AND id_pre_etiqueta < 1000000"));
        rt::cprint("database server %s: %d events and %d box lots written in %.1f s\n",
                   qPrintable(db::PostgresEngine::redacted(file)), events, events / 2,
                   double(clock.elapsed()) / 1000.0);
    } else {
        for (const QString& station : stationsToLoad(workstations)) plantdb::loadDemoData(*fileEngine, station);
        clock.start();
        kvbench::encherPlanta(*fileEngine, events);
        rt::cprint("database %s: %d events and %d box lots written in %.1f s (WAL, synchronous=FULL)\n",
                   qPrintable(file), events, events / 2, double(clock.elapsed()) / 1000.0);
    }
    if (workstations == 2) {
        conn->close();
        QStringList common{QStringLiteral("--boxes"), QString::number(boxes),          QStringLiteral("--reloads"),
                           QString::number(reloads),  QStringLiteral("--printer-sim"), printerSim};
        common << (serverEngine ? QStringLiteral("--server") : QStringLiteral("--file")) << file;
        rt::cprint("two workstations of line 1 at once (ESTACAO-1 and ESTACAO-2, a process each), %d boxes each\n",
                   boxes);
        std::fflush(stdout);
        return runPair(QCoreApplication::applicationFilePath(), common, folder);
    }

    Pty scale, reader;
    if (!scale.open() || !reader.open()) {
        rt::cfprint(stderr, "bench_line: no pseudo-terminal available\n");
        return 1;
    }
    conn->execute(QStringLiteral("BEGIN KAVRO.SET_NLS_PARAMETERS; END;"), {});
    conn->execute(QStringLiteral("BEGIN KAVRO.PKG_KAVRO.SET_EMPRESA(:empresa); END;"),
                  {bound("empresa", db::ParamType::Float, 1.0)});
    conn->execute(
        QStringLiteral("update kavro_pcp.parametro_balanca set porta = :s, porta_leitor = :r, porta_impressora_1 = :p "
                       "where estacao = :e"),
        {bound("s", db::ParamType::String, scale.path), bound("r", db::ParamType::String, reader.path),
         bound("p", db::ParamType::String, printerPort), bound("e", db::ParamType::String, kv::NomeEstacao())});
    conn->execute(
        QStringLiteral("update kavro_pcp.parametro_balanca_item set porta = :s where id_parametro_balanca in "
                       "(select id_parametro_balanca from kavro_pcp.parametro_balanca where estacao = :e)"),
        {bound("s", db::ParamType::String, scale.path), bound("e", db::ParamType::String, kv::NomeEstacao())});
    // Line 1 weighs with a short window; its order item for 12345 has room for every box.
    conn->execute(
        QStringLiteral("update kavro_pcp.linha_producao set timeout_pesagem = :t where id_linha_producao = 1"),
        {bound("t", db::ParamType::Float, double(kJanelaMs))});
    conn->execute(QStringLiteral("update kavro_pcp.item_tabela_pcp set quantidade_produzir = 10000000 "
                                 "where id_item_tabela_pcp = 1001"),
                  {});
    // Pre-labels of the boxes (product 12345 on line 1).
    if (serverEngine)
        serverEngine->executeNative(
            QStringLiteral(
                "INSERT INTO kavro_pcp__pre_etiqueta (id_pre_etiqueta, id_linha_producao, sequencial_produto, "
                "codigo_empresa, data_geracao, amostra) SELECT %3 + i, 1, 1, 1, %2, 'N' "
                "FROM generate_series(0, %1 - 1) i")
                .arg(boxes)
                .arg(serverEngine->sysdate(), 0, 'f', 6)
                .arg(firstPreLabel));
    else
        fileEngine->executeNative(
            QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1 - 1)"
                " INSERT INTO kavro_pcp__pre_etiqueta (id_pre_etiqueta, id_linha_producao, sequencial_produto, "
                "codigo_empresa,"
                "   data_geracao, amostra) SELECT %3 + i, 1, 1, 1, %2, 'N' FROM n")
                .arg(boxes)
                .arg(fileEngine->sysdate(), 0, 'f', 6)
                .arg(firstPreLabel));

    kv::IniciarModulo();
    conn->execute(
        QStringLiteral("insert into kavro.kavro_session (name, c_value, n_value) values ('*BDE*LANGUAGE', '1', 1)"),
        {});
    kv::DBSync(conn->handle());

    kvtest::AutoCloser messages;  // a message box would mean the line is not set up as intended
    auto* w = kv::Application().createForm<kv::TF_ProducaoAutomatizada>();
    w->show();
    for (int i = 0; i < w->DBLookupComboBox1->count(); ++i)
        if (w->DBLookupComboBox1->itemText(i).startsWith(QLatin1String("LINHA 1"))) {
            w->DBLookupComboBox1->setCurrentIndex(i);
            Q_EMIT w->DBLookupComboBox1->activated(i);
        }
    const QString ready = QStringLiteral("ERP Disponível - Aguardando...");
    int64_t readyAt = 0;
    int readySignals = 0;
    QObject::connect(w->edtprogresso, &QLineEdit::textChanged, [&](const QString& t) {
        if (t == ready) {
            readyAt = nowNs();
            ++readySignals;
        }
    });
    w->btnInicio->click();
    if (!kv::ThreadLeitura || w->btnInicio->text() != QStringLiteral("Parar") ||
        !waitFor([&] { return readySignals > 0; }, 10000) || !messages.shown().isEmpty()) {
        rt::cfprint(stderr, "bench_line: the line did not start (%s)\n",
                    messages.shown().isEmpty() ? "" : qPrintable(messages.shown().first().text));
        return 1;
    }

    // ---- the boxes ----------------------------------------------------------------------------------------
    // The scale repeats its string (12,5 kg, stable), as a scale does, into the window's buffer.
    const QString scaleString = QStringLiteral("S 012500 kg");
    QTimer scaleRepeats;
    // The running worker's device buffers stand for the devices.
    QPointer<kv::TThreadLeitura> worker = kv::ThreadLeitura;
    auto* devices = static_cast<kv::TFonteLeituraLeitorBalanca*>(worker->fonte());
    QObject::connect(&scaleRepeats, &QTimer::timeout, [&] {
        if (worker) devices->vRetornoComPortBalanca.chegou(scaleString);
    });
    scaleRepeats.start(1);
    const qint64 eventsBefore = conn->execute(QStringLiteral("select nvl(max(id_producao_automatica), 0) from "
                                                             "kavro_pcp.producao_automatica"),
                                              {})
                                    .rows.at(0)
                                    .at(0)
                                    .toInt();
    // Box lots of this run's own pre-labels (with --workstations 2 the other workstation registers too).
    auto lotsOfThisRun = [&] {
        return conn
            ->execute(QStringLiteral("select count(*) from kavro_pcp.producao_automatica where id_lote_entrada "
                                     "is not null and id_pre_etiqueta >= :a and id_pre_etiqueta < :b"),
                      {bound("a", db::ParamType::Float, double(firstPreLabel)),
                       bound("b", db::ParamType::Float, double(firstPreLabel + boxes))})
            .rows.at(0)
            .at(0)
            .toInt();
    };
    const qint64 lotsBefore = lotsOfThisRun();
    conn->setRecording(true);
    // BENCH_LINE_TRACE: the engine's statements of the slowest box are printed, with their times.
    const bool showTrace = qEnvironmentVariableIsSet("BENCH_LINE_TRACE");
    RastroMotor trace(showTrace);
    if (fileEngine)
        trace.ligar(fileEngine->handle());
    else
        trace.ligar(*serverEngine);
    if (prepared) {
        // a workstation of a pair: its line is running; both begin their boxes together
        rt::cprint("ready\n");
        std::fflush(stdout);
        char go[16];
        if (!std::fgets(go, sizeof go, stdin)) return 1;
    }
    std::vector<int64_t> readAt, readyAtBox;
    for (int i = 0; i < boxes; ++i) {
        // The worker has signalled ready and gone back to wait for the reader (its per-box reset done).
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 3) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const int before = readySignals;
        const QString text = QStringLiteral("000012345") +
                             QString::number(firstPreLabel + i).rightJustified(10, QLatin1Char('0')) +
                             QStringLiteral("00%12%");
        const int64_t t0 = nowNs();
        devices->vRetornoComPortLeitor.chegou(text);
        if (!waitFor([&] { return readySignals > before; }, 20000)) {
            rt::cfprint(stderr, "bench_line: box %d got no ready signal\n", i + 1);
            return 1;
        }
        readAt.push_back(t0);
        readyAtBox.push_back(readyAt);
    }
    waitFor([] { return false; }, 1200);  // the last grid reload asked by the thread
    const auto recorded = conn->recorded();
    conn->setRecording(false);
    if (fileEngine)
        trace.desligar(fileEngine->handle());
    else
        trace.desligar(*serverEngine);
    const auto statements = trace.comandos();

    if (showTrace) {
        // The slowest box: where its time went.
        size_t k = 0;
        for (size_t i = 1; i < readAt.size(); ++i)
            if (readyAtBox[i] - readAt[i] > readyAtBox[k] - readAt[k]) k = i;
        const int64_t t0 = readAt[k];
        rt::cprint("engine statements of the slowest box, %zu (ms from its reading complete, statement end):\n", k + 1);
        for (const auto& c : statements)
            if (c.fimNs > t0 && c.fimNs <= readyAtBox[k] && !c.sql.startsWith("PRAGMA"))
                rt::cprint("  %8.2f  %s\n", double(c.fimNs - t0) / 1e6, c.sql.left(110).constData());
        rt::cprint("  %8.2f  ready signal\n", double(readyAtBox[k] - t0) / 1e6);
    }

    // Per labelled box: the whole of the module's time, and its parts. The first box of the run is apart:
    // it prepares the statements of the loop and of the label (once per run of the line). A box without
    // its label statements was refused (no label, no pause) and is counted apart too.
    std::vector<double> perBox, registration, labelQueries, labelSend, labelUse, labelEnd, labelShare;
    double cycles = 0, firstBox = -1;
    int unlabelled = 0;
    for (int i = 0; i < boxes; ++i) {
        const double cycle = double(readyAtBox[i] - readAt[i]) / 1e6;
        Partes p = partesDaCaixa(statements, readAt[i], readyAtBox[i]);
        if (!p.ok) {
            ++unlabelled;
            continue;
        }
        if (firstBox < 0) {
            firstBox = cycle - kJanelaMs - kPausaEtiquetaMs;
            continue;
        }
        cycles += cycle;
        perBox.push_back(cycle - kJanelaMs - kPausaEtiquetaMs);
        registration.push_back(p.registro);
        labelQueries.push_back(p.consultas);
        labelSend.push_back(p.envio);
        labelUse.push_back(p.uso);
        labelEnd.push_back(p.finalizacao);
        labelShare.push_back(p.consultas + p.envio + p.uso + p.finalizacao);
    }
    int gridStatements = 0, writes = 0;
    QMap<QString, int> kinds;
    for (const auto& s : recorded) {
        if (s.sql.contains(QLatin1String("order by id_producao_automatica desc"))) {
            ++gridStatements;
            continue;
        }
        const QString first = s.sql.trimmed().section(QRegularExpression(QStringLiteral("\\s+")), 0, 0).toLower();
        if (first != QLatin1String("select") && first != QLatin1String("with")) ++writes;
        if (qEnvironmentVariableIsSet("BENCH_LINE_STATEMENTS")) ++kinds[s.sql.simplified().left(90)];
    }
    for (auto it = kinds.cbegin(); it != kinds.cend(); ++it)
        rt::cprint("  %6.2f x %s\n", double(it.value()) / boxes, qPrintable(it.key()));
    const qint64 lots = lotsOfThisRun() - lotsBefore;

    w->btnInicio->click();  // stop
    waitFor([] { return kv::ThreadLeitura == nullptr; }, 10000);

    // ---- the event grid of the day ------------------------------------------------------------------------
    // The whole reload (the refresh button: the select, then the rows shown), and the select alone.
    std::vector<double> reloadMs, selectMs;
    for (int i = 0; i < reloads; ++i) {
        int64_t t0 = nowNs();
        w->btnatualizar->click();
        // The grid's delayed layout (column widths, row heights) and one paint belong to the reload.
        QCoreApplication::processEvents();
        w->cxGrid1->viewport()->repaint();
        reloadMs.push_back(double(nowNs() - t0) / 1e6);
        t0 = nowNs();
        w->MainTable.close();
        w->MainTable.open();
        selectMs.push_back(double(nowNs() - t0) / 1e6);
    }
    const int gridRows = w->MainTableModel->rowCount();

    // The jobs the printer received: every label was sent before its pause, so each is stored by now.
    auto jobFiles = [&] { return int(QDir(labelDir).entryList(QDir::Files | QDir::NoDotAndDotDot).size()); };
    waitFor([&] { return jobFiles() >= lots && printer.trabalhosAnunciados() >= lots; }, 3000);
    const int jobs = jobFiles();

    const Figures b = summarise(perBox), g = summarise(reloadMs), q = summarise(selectMs);
    const Figures r = summarise(registration), lq = summarise(labelQueries), ls = summarise(labelSend),
                  lu = summarise(labelUse), le = summarise(labelEnd), l = summarise(labelShare);
    const double limit = 60000.0 / (kPausaEtiquetaMs + kJanelaMs);
    const double sustained = cycles > 0 ? 60000.0 * double(perBox.size()) / cycles : 0;
    rt::cprint("boxes: %d read, %lld registered as box lots, %d operator messages\n", boxes, lots,
               int(messages.shown().size()));
    rt::cprint(
        "label jobs stored by the printer simulator (%s, files in %s): %d (%d announced), for %lld "
        "registered boxes\n",
        qPrintable(printerPort), qPrintable(labelDir), jobs, printer.trabalhosAnunciados(), lots);
    rt::cprint(
        "module time per labelled box (reading complete -> ready signal, the %d ms weighing window and the "
        "%.0f ms pause after the label taken off): median %.2f ms, p99 %.2f ms, max %.2f ms\n",
        kJanelaMs, kPausaEtiquetaMs, b.median, b.p99, b.max);
    auto part = [](const char* name, const Figures& f) {
        rt::cprint("  %-62s median %6.2f ms, p99 %6.2f ms, max %6.2f ms\n", name, f.median, f.p99, f.max);
    };
    part("registration (reading -> box committed, window taken off):", r);
    part("label's own share (box committed -> ready, pause taken off):", l);
    part("  request, layout and data queries (-> label's data read):", lq);
    part("  ZPL filled and sent to the printer (-> next statement):", ls);
    part("  layout's date of use written:", lu);
    part("  pause overshoot, completion and ready signals (-> ready):", le);
    rt::cprint("  (%zu labelled boxes after the first; the first box, which prepares the statements: %.2f ms)\n",
               perBox.size(), firstBox);
    if (unlabelled > 0) {
        rt::cprint("  (%d box(es) left out: refused, no label printed:", unlabelled);
        const auto refused =
            conn->execute(QStringLiteral("select mensagem_erro, count(*) from kavro_pcp.producao_automatica "
                                         "where id_producao_automatica > :before and id_lote_entrada is null "
                                         "group by mensagem_erro"),
                          {bound("before", db::ParamType::Float, double(eventsBefore))});
        for (const auto& row : refused.rows)
            rt::cprint(" %lld x %s;", row.at(1).toInt(), qPrintable(row.at(0).toString().left(60)));
        rt::cprint(")\n");
    }
    rt::cprint(
        "boxes per minute sustained with labels: %.1f (limit set by the pause and the window, 60000 / "
        "(%.0f + %d): %.1f; %.1f %% of it; at the p99 box time %.1f %%)\n",
        sustained, kPausaEtiquetaMs, kJanelaMs, limit, 100.0 * sustained / limit,
        100.0 * (kPausaEtiquetaMs + kJanelaMs) / (kPausaEtiquetaMs + kJanelaMs + b.p99));
    rt::cprint(
        "aim: module time p99 under %.0f ms -> %s (%.2f ms); boxes per minute at least %.0f %% of the limit "
        "-> %s (%.1f %%)\n",
        kAlvoP99Ms, b.p99 < kAlvoP99Ms ? "met" : "NOT met", b.p99, 100.0 * kAlvoFracaoLimite,
        sustained >= kAlvoFracaoLimite * limit ? "met" : "NOT met", 100.0 * sustained / limit);
    rt::cprint(
        "statements per box: %.1f, of which %.1f write: the box's committed together once per box, the label's "
        "(its layout's date of use) apart (plus %d grid reloads of the window during the run)\n",
        double(recorded.size() - gridStatements) / boxes, double(writes) / boxes, gridStatements);
    rt::cprint(
        "event grid reload for the day (%d rows, line 1): median %.1f ms, p99 %.1f ms, max %.1f ms; "
        "its select alone: median %.1f ms, p99 %.1f ms\n",
        gridRows, g.median, g.p99, g.max, q.median, q.p99);
    delete w;
    kv::LibExit();
    conn->close();
    if (jobs != lots) {
        rt::cfprint(stderr,
                    "bench_line: the printer simulator stored %d label job(s) for %lld registered boxes: the "
                    "figures above are not of one label per box\n",
                    jobs, lots);
        return 3;
    }
    return lots == boxes ? 0 : 2;
}
