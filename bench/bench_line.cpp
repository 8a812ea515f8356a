// Figures of a reader-and-scale line on a plant database that has been in use for a while: a file in WAL
// with full synchronisation, holding 200,000 production events and 100,000 box lots (--events 5000000 for
// a year of two lines: 5,000,000 events and 2,500,000 box lots; the day's own events are as many either
// way, so the figures of the two sizes compare). The production window runs offscreen with its devices on
// real pseudo-terminals; line 1 weighs with a 10 ms window (a box is weighed only by what the scale sends
// during its own window; the scale repeats its string every millisecond) and no label is printed, so what
// is measured is the module's own work per box:
//  - time per box, from the reading complete (the reader's packet in the window's buffer) to the ready
//    signal ("ERP Disponível - Aguardando..." in the status line), the weighing window taken off:
//    median, 99th percentile, maximum, and the boxes per minute that makes;
//  - statements per box sent to the database (the grid reloads of the window counted apart);
//  - the time to reload the event grid for the day (the refresh button), median and 99th percentile.
// Usage: bench_line [--boxes N] [--events N] [--reloads N] [--dir PATH]
#include "../tests/module/autocloser.h"
#include "../tests/module/esperar.h"
#include "bench_comum.h"

#include <acquisition/thread_leitura.h>
#include <database/connection.h>
#include <database/sqlite/sqliteengine.h>
#include <devices/fonte_leitor_balanca.h>
#include <fcntl.h>
#include <module/application.h>
#include <module/database_utilities.h>
#include <module/library_main.h>
#include <plantdb/plantdb.h>
#include <pty.h>
#include <runtime/datetime.h>
#include <unistd.h>
#include <window/U_ProducaoAutomatizada.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int kJanelaMs = 10;  // the line's weighing window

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

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int boxes = 1000, events = 200000, reloads = 30;
    QString dirPath;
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
    }
    QTemporaryDir tmp;
    const QString file = (dirPath.isEmpty() ? tmp.path() : dirPath) + QStringLiteral("/bench_line.db");
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(file + QString::fromLatin1(suffix));

    // ---- the plant database -----------------------------------------------------------------------------
    auto conn = plantdb::open(file, QStringLiteral("KAVRO"));
    auto& engine = static_cast<db::SqliteEngine&>(conn->engine());
    plantdb::loadDemoData(engine, kv::NomeEstacao());
    QElapsedTimer clock;
    clock.start();
    kvbench::encherPlanta(engine, events);
    std::printf("database %s: %d events and %d box lots written in %.1f s (WAL, synchronous=FULL)\n", qPrintable(file),
                events, events / 2, double(clock.elapsed()) / 1000.0);

    Pty scale, reader;
    if (!scale.open() || !reader.open()) {
        std::fprintf(stderr, "bench_line: no pseudo-terminal available\n");
        return 1;
    }
    conn->execute(QStringLiteral("BEGIN KAVRO.SET_NLS_PARAMETERS; END;"), {});
    conn->execute(QStringLiteral("BEGIN KAVRO.PKG_KAVRO.SET_EMPRESA(:empresa); END;"),
                  {bound("empresa", db::ParamType::Float, 1.0)});
    conn->execute(
        QStringLiteral("update kavro_pcp.parametro_balanca set porta = :s, porta_leitor = :r where estacao = :e"),
        {bound("s", db::ParamType::String, scale.path), bound("r", db::ParamType::String, reader.path),
         bound("e", db::ParamType::String, kv::NomeEstacao())});
    conn->execute(QStringLiteral("update kavro_pcp.parametro_balanca_item set porta = :s"),
                  {bound("s", db::ParamType::String, scale.path)});
    // Line 1 weighs with a short window; its order item for 12345 has room for every box.
    conn->execute(
        QStringLiteral("update kavro_pcp.linha_producao set timeout_pesagem = :t where id_linha_producao = 1"),
        {bound("t", db::ParamType::Float, double(kJanelaMs))});
    conn->execute(QStringLiteral("update kavro_pcp.item_tabela_pcp set quantidade_produzir = 10000000 "
                                 "where id_item_tabela_pcp = 1001"),
                  {});
    // Pre-labels of the boxes (product 12345 on line 1).
    engine.executeNative(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1 - 1)"
                       " INSERT INTO kavro_pcp__pre_etiqueta (id_pre_etiqueta, id_linha_producao, sequencial_produto, "
                       "codigo_empresa,"
                       "   data_geracao, amostra) SELECT 100000 + i, 1, 1, 1, %2, 'N' FROM n")
            .arg(boxes)
            .arg(engine.sysdate(), 0, 'f', 6));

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
        std::fprintf(stderr, "bench_line: the line did not start (%s)\n",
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
        if (worker) devices->vRetornoComPortBalanca.set(scaleString);
    });
    scaleRepeats.start(1);
    const qint64 lotsBefore =
        conn->execute(QStringLiteral("select count(*) from kavro_pcp.lote_entrada"), {}).rows.at(0).at(0).toInt();
    conn->setRecording(true);
    std::vector<double> perBox;
    for (int i = 0; i < boxes; ++i) {
        // The worker has signalled ready and gone back to wait for the reader (its per-box reset done).
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 3) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const int before = readySignals;
        const QString text = QStringLiteral("000012345") +
                             QString::number(100000 + i).rightJustified(10, QLatin1Char('0')) +
                             QStringLiteral("00%12%");
        const int64_t t0 = nowNs();
        devices->vRetornoComPortLeitor.set(text);
        if (!waitFor([&] { return readySignals > before; }, 20000)) {
            std::fprintf(stderr, "bench_line: box %d got no ready signal\n", i + 1);
            return 1;
        }
        perBox.push_back(double(readyAt - t0) / 1e6 - kJanelaMs);
    }
    waitFor([] { return false; }, 1200);  // the last grid reload asked by the thread
    const auto recorded = conn->recorded();
    conn->setRecording(false);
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
        std::printf("  %6.2f x %s\n", double(it.value()) / boxes, qPrintable(it.key()));
    const qint64 lots =
        conn->execute(QStringLiteral("select count(*) from kavro_pcp.lote_entrada"), {}).rows.at(0).at(0).toInt() -
        lotsBefore;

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

    const Figures b = summarise(perBox), g = summarise(reloadMs), q = summarise(selectMs);
    std::printf("boxes: %d read, %lld registered as box lots, %d operator messages\n", boxes, lots,
                int(messages.shown().size()));
    std::printf(
        "module time per box (reading complete -> ready signal, the %d ms weighing window taken off, no label): "
        "median %.2f ms, p99 %.2f ms, max %.2f ms\n",
        kJanelaMs, b.median, b.p99, b.max);
    std::printf("boxes per minute the module sustains: %.0f at the median, %.0f at the p99\n", 60000.0 / b.median,
                60000.0 / b.p99);
    std::printf(
        "statements per box: %.1f, of which %.1f write, committed together once per box (plus %d grid reloads of "
        "the window during the run)\n",
        double(recorded.size() - gridStatements) / boxes, double(writes) / boxes, gridStatements);
    std::printf(
        "event grid reload for the day (%d rows, line 1): median %.1f ms, p99 %.1f ms, max %.1f ms; "
        "its select alone: median %.1f ms, p99 %.1f ms\n",
        gridRows, g.median, g.p99, g.max, q.median, q.p99);
    delete w;
    kv::LibExit();
    conn->close();
    return lots == boxes ? 0 : 2;
}
