// Figures of the plant database, on the embedded engine's file in WAL with full synchronisation or, with
// --server CONNECTION, on a PostgreSQL server (the plant is created there when missing):
//  - one event write: the identifier drawn from its sequence, then the insert of a production event;
//  - the event grid's select for one day and one line on a table of 200,000 events.
// Usage: bench_database [--events N] [--writes N] [--selects N] [--dir PATH | --server CONNECTION]
#include <runtime/cformat.h>
#include "bench_comum.h"
#include "database/database.h"
#include "database/query.h"
#include "database/sqlite/sqliteengine.h"
#include "plantdb/plantdb.h"
#include "plugin/window/sql_eventos.h"
#include "runtime/datetime.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

const char* const kUsage =
    R"(Usage: bench_database [--events N] [--writes N] [--selects N] [--dir PATH | --server CONNECTION]
Figures of the plant database: one production event written (its identifier drawn from the sequence,
then the insert), and the event grid's select for one day and one line, on a table of --events events
(default 200000). On the embedded engine's file (in --dir, default a temporary folder) or, with --server,
on a PostgreSQL server (the plant is created there when missing).
  --events N         events in the table (default 200000)
  --writes N         event writes timed (default 2000)
  --selects N        grid selects timed (default 200)
  --dir PATH         folder of the database file
  --server CONN      a PostgreSQL connection ("host=... port=... dbname=... user=...")
)";

int main(int argc, char** argv) {
    if (kvbench::helpAsked(argc, argv, kUsage)) return 0;
    QCoreApplication app(argc, argv);
    int events = 200000, writes = 2000, selects = 200;
    QString dirPath, server;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--events")
            events = args[++i].toInt();
        else if (args[i] == "--writes")
            writes = args[++i].toInt();
        else if (args[i] == "--selects")
            selects = args[++i].toInt();
        else if (args[i] == "--dir")
            dirPath = args[++i];
        else if (args[i] == "--server")
            server = args[++i];
    }
    QTemporaryDir tmp;
    const QString file = server.isEmpty() ? (dirPath.isEmpty() ? tmp.path() : dirPath) + "/bench_plant.db" : server;
    if (server.isEmpty()) QFile::remove(file);

    auto conn = plantdb::open(file, QStringLiteral("KAVRO"));
    db::Database base(QStringLiteral("Data_Base"));
    base.setHandle(conn->handle());

    // 200,000 events on two lines, today's 4,000 and the rest over the year before; half of them registered
    // as box lots.
    QElapsedTimer fill;
    fill.start();
    double today = 0;
    if (auto* pg = dynamic_cast<db::PostgresEngine*>(&conn->engine())) {
        today = rt::dateOf(pg->sysdate());
        kvbench::encherPlanta(*pg, events);
    } else {
        auto& eng = static_cast<db::SqliteEngine&>(conn->engine());
        today = rt::dateOf(eng.sysdate());
        kvbench::encherPlanta(eng, events);
    }
    rt::cprint("%s: filled %d events in %.1f s\n", server.isEmpty() ? "file" : "server", events,
               fill.elapsed() / 1000.0);

    // Event write: identifier, then the insert (two statements, each committed by itself).
    db::Query aux, ins;
    aux.setSql(QStringLiteral(" select kavro_pcp.sq_producao_automatica.nextval id_producao_automatica from dual"));
    ins.setSql(QStringLiteral(
        "insert into kavro_pcp.producao_automatica\n"
        "  (id_producao_automatica, id_linha_producao, id_pre_etiqueta, id_lote_entrada, data_producao,\n"
        "   data_criacao, usuario_criacao, string_plc, mensagem_erro, id_tabela_pcp)\n"
        "values (:id_producao_automatica, :id_linha_producao, :id_pre_etiqueta, :id_lote_entrada, :data_producao,\n"
        "   sysdate, user, :string_plc, :mensagem_erro, :id_tabela_pcp)"));
    std::vector<double> writeMs;
    QElapsedTimer t;
    for (int i = 0; i < writes; ++i) {
        t.start();
        aux.open();
        ins.paramByName("id_producao_automatica").setAsFloat(aux.fieldByName("id_producao_automatica").asFloat());
        ins.paramByName("id_linha_producao").setAsFloat(1);
        ins.paramByName("id_pre_etiqueta").setAsFloat(8000000000.0 + (i % events) + 1);
        ins.paramByName("id_lote_entrada").setAsString(QString());
        ins.paramByName("data_producao").setAsDateTime(today);
        ins.paramByName("string_plc").setAsString(QStringLiteral("0009000018000000001 0N 10 20500g"));
        ins.paramByName("mensagem_erro").setAsString(QStringLiteral("Gerado Lote Entrada"));
        ins.paramByName("id_tabela_pcp").setAsString(QStringLiteral("1234"));
        ins.execSQL();
        writeMs.push_back(t.nsecsElapsed() / 1e6);
    }

    db::Query grid;
    grid.setSql(QString::fromUtf8(kv::kMainTable));  // as the production window sends it
    std::vector<double> selectMs;
    int rows = 0;
    for (int i = 0; i < selects; ++i) {
        t.start();
        grid.close();
        grid.paramByName("data_criacao").setAsDate(today - 3 - (i % 20));
        grid.paramByName("id_linha_producao").setAsFloat(1 + i % 2);
        grid.open();
        rows = grid.recordCount();
        selectMs.push_back(t.nsecsElapsed() / 1e6);
    }

    const kvbench::Figures w = kvbench::summarise(writeMs), s = kvbench::summarise(selectMs);
    rt::cprint("event write (sequence + insert), %d writes: median %.3f ms, p99 %.3f ms, max %.3f ms\n", writes,
               w.median, w.p99, w.max);
    rt::cprint("event grid select, one day and line of %d events (%d rows): median %.3f ms, p99 %.3f ms, max %.3f ms\n",
               events, rows, s.median, s.p99, s.max);
    return 0;
}
