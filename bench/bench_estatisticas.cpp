// The refresh of the line statistics window for one day of one line, on a plant database holding a
// growing event log: the day is the same size whatever the table's, so the time should stay flat.
// Figures: the window's refresh (items, refusals by code, events per minute, the last ten minutes' pace)
// and the histogram's weights of one item, median / p99 / max over the refreshes.
// Usage: bench_estatisticas [--events N ...] [--refreshes N] [--dir PATH | --server CONNECTION]
//   default: 200,000 then 5,000,000 events on the embedded engine's file (a new plant for each);
//   with --server, one plant of the first --events size on that PostgreSQL database.
#include "bench_comum.h"
#include "database/database.h"
#include "plantdb/plantdb.h"
#include "plugin/window/estatisticas_linha.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

namespace {

// Numbers for the figures in the C locale, whatever the workstation's.
QString n3(double v) { return QString::number(v, 'f', 3); }
void linha(const QString& t) { std::fputs((t + QLatin1Char('\n')).toUtf8().constData(), stdout); }

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<int> tamanhos;
    int refreshes = 200;
    QString dirPath, server;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--events")
            tamanhos.push_back(args[++i].toInt());
        else if (args[i] == "--refreshes")
            refreshes = args[++i].toInt();
        else if (args[i] == "--dir")
            dirPath = args[++i];
        else if (args[i] == "--server")
            server = args[++i];
    }
    if (tamanhos.empty()) tamanhos = server.isEmpty() ? std::vector<int>{200000, 5000000} : std::vector<int>{200000};
    if (!server.isEmpty()) tamanhos.resize(1);

    QTemporaryDir tmp;
    for (const int events : tamanhos) {
        const QString file =
            server.isEmpty() ? (dirPath.isEmpty() ? tmp.path() : dirPath) + "/bench_estatisticas.db" : server;
        if (server.isEmpty()) {
            QFile::remove(file);
            QFile::remove(file + "-wal");
            QFile::remove(file + "-shm");
        }
        auto conn = plantdb::open(file, QStringLiteral("KAVRO"));
        db::Database base(QStringLiteral("Data_Base"));
        base.setHandle(conn->handle());

        QElapsedTimer fill;
        fill.start();
        double today = 0;
        if (auto* pg = dynamic_cast<db::PostgresEngine*>(&conn->engine())) {
            today = rt::dateOf(pg->sysdate());
            kvbench::encherPlanta(*pg, events);
            pg->executeNative(QStringLiteral("ANALYZE"));
        } else {
            auto& eng = static_cast<db::SqliteEngine&>(conn->engine());
            today = rt::dateOf(eng.sysdate());
            kvbench::encherPlanta(eng, events);
        }
        // Today's box lots belong to an order item, as the line's do, so the histogram has weights to read.
        conn->execute(QStringLiteral("update kavro_pcp.lote_entrada set id_item_tabela_pcp = 1001 "
                                     "where id_lote_entrada <= 7002000"),
                      {});
        linha(QStringLiteral("%1: filled %2 events in %3 s")
                  .arg(server.isEmpty() ? QStringLiteral("file") : QStringLiteral("server"))
                  .arg(events)
                  .arg(QString::number(fill.elapsed() / 1000.0, 'f', 1)));

        const kv::TFiltroEstatisticas filtro = kv::FiltroTurno(today, 1);
        std::vector<double> refreshMs, pesosMs;
        kv::TEstatisticasLinha e;
        QVector<QPair<double, qint64>> pesos;
        QElapsedTimer t;
        for (int i = 0; i < refreshes; ++i) {
            t.start();
            e = kv::CalcularEstatisticasLinha(filtro, true);
            refreshMs.push_back(t.nsecsElapsed() / 1e6);
            t.start();
            pesos = kv::PesosDoItem(filtro, 1001);
            pesosMs.push_back(t.nsecsElapsed() / 1e6);
        }
        const kvbench::Figures r = kvbench::summarise(refreshMs), p = kvbench::summarise(pesosMs);
        linha(QStringLiteral("statistics refresh, one day of line 1 (%1 boxes, %2 refused) in %3 events: median %4 ms, "
                             "p99 %5 ms, max %6 ms")
                  .arg(e.caixas)
                  .arg(e.recusadas)
                  .arg(events)
                  .arg(n3(r.median), n3(r.p99), n3(r.max)));
        linha(QStringLiteral("histogram weights of one item (%1 weights): median %2 ms, p99 %3 ms, max %4 ms")
                  .arg(pesos.size())
                  .arg(n3(p.median), n3(p.p99), n3(p.max)));
        base.setHandle(nullptr);
        conn->close();
    }
    return 0;
}
