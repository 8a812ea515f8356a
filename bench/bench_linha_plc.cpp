// Figures of the acquisition thread on a PLC line, on the demo plant held in memory, with the production
// window shown offscreen, against the PLC simulator library (in-process items), or with --opcua against
// the PLC simulator's real OPC UA server (node) through our OPC UA client library:
//  - idle: the worker's processor time per second of wall time while no box comes;
//  - boxes: a box offered every 50 ms (when the ERP is ready), the pickup latency from the moment
//    box-ready is raised to the first data item read (median, 99th percentile, maximum). Against the
//    OPC UA server the benchmark plays the PLC as a second OPC UA client and the server stamps both
//    moments (--tempos); there the whole exchange is given too, up to the ERP's busy signal on the
//    server (the 33 reads of the box and the busy write);
//  - the monitor log after the lines of a simulated idle hour: lines held, characters, resident memory.
// Usage: bench_linha_plc [--opcua] [--idle SECONDS] [--boxes SECONDS] [--interval MS] [--hour-lines N]
#include "../tests/acquisition/plc_simulado.h"
#include "../tests/module/esperar.h"
#include "../tests/opcua/servidor_plc.h"
#include "bench_comum.h"

#include <acquisition/thread_leitura.h>
#include <client.h>
#include <database/connection.h>
#include <database/sqlite/sqliteengine.h>
#include <module/application.h>
#include <module/database_utilities.h>
#include <module/library_main.h>
#include <plantdb/plantdb.h>
#include <runtime/cformat.h>
#include <unistd.h>
#include <window/U_ProducaoAutomatizada.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace {

using kvtest::PlcSimulado;

db::BoundParam bound(const QString& name, db::ParamType type, const rt::Variant& v) {
    db::BoundParam p;
    p.name = name;
    p.type = type;
    p.value = v;
    return p;
}

template <class F>
bool esperar(F cond, int limiteMs = 20000) {
    return kvtest::esperar(cond, limiteMs, 200);
}

void servir(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

// Processor seconds of one thread of this process (from /proc, clock ticks).
double cpuDaThread(pid_t tid) {
    QFile f(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray s = f.readAll();
    const QList<QByteArray> campos = s.mid(s.lastIndexOf(')') + 2).split(' ');
    // after the name: state(0) ... utime is field 14 of the line, index 11 here; stime index 12
    const double ticks = double(campos.value(11).toLongLong() + campos.value(12).toLongLong());
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// The worker's thread id: the thread of this process whose name is the acquisition thread's.
pid_t threadDoTrabalhador() {
    for (const QString& tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
        if (f.open(QIODevice::ReadOnly) && f.readAll().trimmed() == "TThreadLeitura") return pid_t(tid.toInt());
    }
    return 0;
}

double rssMiB() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> v = f.readAll().split(' ');
    return double(v.value(1).toLongLong()) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct Resumo {
    double mediana, p99, maximo;
};
Resumo resumir(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    auto em = [&](double q) { return v[std::min<size_t>(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))]; };
    return {em(0.5), em(0.99), v.back()};
}

}  // namespace

const char* const kUsage =
    R"(Usage: bench_linha_plc [--opcua] [--idle SECONDS] [--boxes SECONDS] [--interval MS] [--hour-lines N]
The acquisition thread on a PLC line: processor time while idle, the pickup latency of boxes offered
every --interval ms, and the monitor log after a simulated idle hour. Against the PLC simulator library,
or with --opcua against the PLC simulator's OPC UA server (node) through our OPC UA client library.
  --opcua            against the OPC UA server
  --idle SECONDS     idle time measured (default 5)
  --boxes SECONDS    time boxes are offered (default 10)
  --interval MS      between two boxes (default 50)
  --hour-lines N     monitor log lines of the simulated hour
)";

int main(int argc, char** argv) {
    if (kvbench::helpAsked(argc, argv, kUsage)) return 0;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("KV_PLC_CAIXAS", "");  // no feeder: the benchmark is the PLC
    QApplication app(argc, argv);
    int ocioso = 5, caixas = 10, intervalo = 50;
    long long linhasHora = -1;
    const QStringList args = app.arguments();
    const bool opcua = args.contains(QLatin1String("--opcua"));
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--idle"))
            ocioso = args[++i].toInt();
        else if (args[i] == QLatin1String("--boxes"))
            caixas = args[++i].toInt();
        else if (args[i] == QLatin1String("--interval"))
            intervalo = args[++i].toInt();
        else if (args[i] == QLatin1String("--hour-lines"))
            linhasHora = args[++i].toLongLong();
    }

    auto conn = plantdb::open(QStringLiteral(":memory:"), QStringLiteral("KAVRO"));
    auto& engine = static_cast<db::SqliteEngine&>(conn->engine());
    plantdb::loadDemoData(engine, kv::NomeEstacao());
    conn->execute(QStringLiteral("BEGIN KAVRO.SET_NLS_PARAMETERS; END;"), {});
    conn->execute(QStringLiteral("BEGIN KAVRO.PKG_KAVRO.SET_EMPRESA(:empresa); END;"),
                  {bound(QStringLiteral("empresa"), db::ParamType::Float, 1.0)});
    // Pre-labels enough for the boxes of the run (product 12345 on the PLC line).
    for (int i = 0; i < 4000; ++i)
        conn->execute(QStringLiteral("insert into kavro_pcp.pre_etiqueta (id_pre_etiqueta, id_linha_producao, "
                                     "sequencial_produto, codigo_empresa, data_geracao, amostra) "
                                     "values (:id, 2, 1, 1, sysdate, 'N')"),
                      {bound(QStringLiteral("id"), db::ParamType::Float, double(100000 + i))});
    kv::IniciarModulo();
    conn->execute(
        QStringLiteral("insert into kavro.kavro_session (name, c_value, n_value) values ('*BDE*LANGUAGE', '1', 1)"),
        {});
    kv::DBSync(conn->handle());

    // The PLC, seen through four operations: the ERP's ready item, box-ready, offering a box (its latency
    // in ms, or a negative number when it was not taken up), and the count of box-ready reads (0 when
    // it cannot be counted).
    std::function<QString()> valorErp, valorPronto;
    std::function<double(const QString&)> oferecer;
    std::function<quint64()> leiturasPronto;
    std::optional<PlcSimulado> sim;
    std::vector<double> trocas;  // OPC UA: box-ready set -> busy signal seen on the server
    kvtest::ServidorPlc servidor;
    QTemporaryDir pasta;
    std::unique_ptr<opcua::Client> cliente;
    if (!opcua) {
        sim.emplace();
        sim->limparAoOcupar(true);
        const QString ident = QString::fromLatin1(PlcSimulado::ident());
        const QString erp = QString::fromLatin1(PlcSimulado::erp());
        valorErp = [&, erp] { return sim->valor(erp); };
        valorPronto = [&, ident] { return sim->valor(ident); };
        leiturasPronto = [&, ident] { return sim->leituras(ident); };
        oferecer = [&](const QString& leitura) {
            const int64_t antes = sim->ultimaLeituraNs(PlcSimulado::dado(0));
            const int64_t t0 = kvbench::nowNs();
            sim->publicarCaixa(leitura);
            if (!esperar([&] { return sim->ultimaLeituraNs(PlcSimulado::dado(0)) > antes; }, 5000)) return -1.0;
            return double(sim->ultimaLeituraNs(PlcSimulado::dado(0)) - t0) / 1e6;
        };
    } else {
        if (!servidor.iniciar({QStringLiteral("--intervalo"), QStringLiteral("0"), QStringLiteral("--tempos")})) {
            rt::cfprint(stderr, "%s\n", qPrintable(servidor.erro));
            return 1;
        }
        QFile ini(pasta.filePath(QStringLiteral("OPCUA.INI")));
        ini.open(QIODevice::WriteOnly);
        ini.write(QStringLiteral("[Tarvo.Esteira.1]\nEndereco=%1\nNamespace=%2\n")
                      .arg(servidor.url, servidor.namespaceUri)
                      .toUtf8());
        ini.close();
        qputenv("KV_OPCUA_INI", ini.fileName().toLocal8Bit());
        kv::TOpcClient::DefinirPastaBiblioteca(QCoreApplication::applicationDirPath());
        // The benchmark plays the PLC: a second OPC UA client on the same server.
        cliente = std::make_unique<opcua::Client>(servidor.url.toStdString(), opcua::ClientOptions());
        cliente->connect();
        const uint16_t ns = uint16_t(cliente->namespaceIndex(servidor.namespaceUri.toStdString()));
        const auto no = [ns](const std::string& nome) { return opcua::NodeId::str(ns, "Esteira." + nome); };
        const auto ler = [&, no](const char* nome) {
            const auto v = cliente->read({{no(nome), opcua::attribute::Value}}).at(0);
            return v.hasValue && v.value.type != opcua::BuiltinType::Null ? QString::number(v.value.i) : QString();
        };
        valorErp = [ler] { return ler("ErpPronto"); };
        valorPronto = [ler] { return ler("CaixaPronta"); };
        leiturasPronto = [] { return quint64(0); };
        oferecer = [&, no, ler](const QString& leitura) {
            std::vector<opcua::WriteValue> dados;
            for (int i = 0; i < 32; ++i) {
                opcua::Variant v;
                if (i < leitura.size()) {
                    v.type = opcua::BuiltinType::Int16;
                    v.i = leitura.at(i).unicode();
                }
                dados.push_back({no("Dados[" + rt::integerText(i) + "]"), v});
            }
            cliente->write(dados);
            opcua::Variant um;
            um.type = opcua::BuiltinType::Int16;
            um.i = 1;
            const int antes = servidor.linhas().size();
            cliente->write({{no("CaixaPronta"), um}});
            // The server stamps box-ready set and the first read of data slot 0 (same monotonic clock
            // as ours); the busy signal is written by the window's thread, this one, which serves its
            // events meanwhile.
            QElapsedTimer t;
            t.start();
            int64_t pronta = 0, lida = 0;
            while (!lida || ler("ErpPronto") != QLatin1String("0")) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                if (t.elapsed() > 5000) return -1.0;
                const QStringList l = servidor.linhas();
                for (int i = antes; i < l.size(); ++i) {
                    if (l[i].startsWith(QLatin1String("PRONTA "))) pronta = l[i].section(u' ', 1).toLongLong();
                    if (l[i].startsWith(QLatin1String("LIDA Esteira.Dados[0] ")))
                        lida = l[i].section(u' ', 2).toLongLong();
                }
            }
            if (!pronta) return -1.0;
            trocas.push_back(double(kvbench::nowNs() - pronta) / 1e6);
            return double(lida - pronta) / 1e6;
        };
    }

    auto* w = kv::Application().createForm<kv::TF_ProducaoAutomatizada>();
    w->show();
    for (int i = 0; i < w->DBLookupComboBox1->count(); ++i)
        if (w->DBLookupComboBox1->itemText(i).contains(QLatin1String("TARVO"))) {
            w->DBLookupComboBox1->setCurrentIndex(i);
            Q_EMIT w->DBLookupComboBox1->activated(i);
        }
    w->btnInicio->click();
    if (!kv::ThreadLeitura) {
        rt::cfprint(stderr, "the PLC line did not start\n");
        return 1;
    }
    esperar([&] { return valorErp() == QLatin1String("1"); });
    esperar([&] { return threadDoTrabalhador() != 0; }, 2000);
    const pid_t tid = threadDoTrabalhador();

    // ---- idle ---------------------------------------------------------------------------------------
    servir(300);
    const double cpu0 = cpuDaThread(tid);
    const quint64 leituras0 = leiturasPronto();
    QElapsedTimer relogio;
    relogio.start();
    servir(ocioso * 1000);
    const double segundos = double(relogio.nsecsElapsed()) / 1e9;
    const double cpuOcioso = (cpuDaThread(tid) - cpu0) / segundos;
    const double passagens = double(leiturasPronto() - leituras0) / segundos;

    // ---- a box every `intervalo` ms -------------------------------------------------------------------
    std::vector<double> latencias;
    int proxima = 100000;
    relogio.restart();
    int64_t devida = kvbench::nowNs();
    while (relogio.elapsed() < caixas * 1000 && proxima < 104000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (kvbench::nowNs() < devida || valorErp() != QLatin1String("1") || valorPronto() == QLatin1String("1")) {
            QThread::usleep(200);
            continue;
        }
        const QString leitura = QStringLiteral("000012345") +
                                QString::number(proxima++).rightJustified(10, QLatin1Char('0')) +
                                QStringLiteral("T1%12%12500g");
        devida = kvbench::nowNs() + int64_t(intervalo) * 1000000;
        const double ms = oferecer(leitura);
        if (ms < 0) break;
        latencias.push_back(ms);
    }
    const double segundosCaixas = double(relogio.nsecsElapsed()) / 1e9;
    esperar([&] { return valorErp() == QLatin1String("1"); }, 5000);
    const qint64 registradas =
        conn->execute(QStringLiteral("select count(*) from kavro_pcp.lote_entrada"), {}).rows.at(0).at(0).toInt();
    const qint64 eventos = conn->execute(QStringLiteral("select count(*) from kavro_pcp.producao_automatica"), {})
                               .rows.at(0)
                               .at(0)
                               .toInt();

    w->btnInicio->click();  // stop
    esperar([&] { return kv::ThreadLeitura == nullptr; });

    // ---- monitor log after an idle hour (against the library only: the log does not depend on the PLC) --
    // An idle pass writes six monitor lines (reset, read start, two box-ready lines, result, reading).
    const long long linhas = opcua ? 0 : linhasHora >= 0 ? linhasHora : (long long)(passagens * 6 * 3600);
    w->cbMonitorar->click();
    servir(200);
    const double rss0 = rssMiB();
    double rssMeio = 0;
    std::atomic<long long> escritas{0};
    std::thread escritor([&] {
        for (long long i = 0; i < linhas; ++i) {
            w->Monitoragem(QStringLiteral("\"Final GetValue result\" : valor retornado ") + QString::number(i));
            escritas = i + 1;
        }
    });
    QElapsedTimer tempoLog;
    tempoLog.start();
    int maiorPausaGuiMs = 0;
    while (escritas < linhas) {
        QElapsedTimer passo;
        passo.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        maiorPausaGuiMs = std::max<int>(maiorPausaGuiMs, int(passo.elapsed()));
        if (rssMeio == 0 && escritas >= linhas / 2) rssMeio = rssMiB();
        QThread::msleep(1);
    }
    escritor.join();
    servir(300);
    const double rss1 = rssMiB();

    if (opcua)
        rt::cprint(
            "PLC line against the PLC simulator's OPC UA server, through our OPC UA client (demo plant in memory)\n");
    else
        rt::cprint("PLC line against the simulator library (demo plant in memory)\n");
    if (opcua)
        rt::cprint("idle: %.1f s, worker CPU %.2f %% of a core\n", segundos, cpuOcioso * 100);
    else
        rt::cprint("idle: %.1f s, %.0f passes/s, worker CPU %.2f %% of a core\n", segundos, passagens, cpuOcioso * 100);
    if (!latencias.empty()) {
        const Resumo r = resumir(latencias);
        rt::cprint("boxes: %zu offered in %.1f s (every %d ms when ready), %lld box lots, %lld events\n",
                   latencias.size(), segundosCaixas, intervalo, registradas, eventos);
        rt::cprint("pickup latency (box-ready set -> first data read): median %.2f ms, p99 %.2f ms, max %.2f ms\n",
                   r.mediana, r.p99, r.maximo);
        if (!trocas.empty()) {
            const Resumo t = resumir(trocas);
            rt::cprint(
                "whole exchange (box-ready set -> 33 reads done and the busy signal on the server): median %.2f ms, "
                "p99 %.2f ms, max %.2f ms\n",
                t.mediana, t.p99, t.maximo);
        }
    } else {
        rt::cprint("boxes: none taken up\n");
    }
    if (!opcua)
        rt::cprint(
            "monitor log: %lld lines of a simulated idle hour written in %.1f s; log holds %d lines (%lld "
            "characters)\n",
            linhas, double(tempoLog.elapsed()) / 1000.0, w->LinhasMonitor(),
            (long long)w->mmMonitorar->document()->characterCount());
    if (!opcua)
        rt::cprint("resident memory: %.1f MiB before, %.1f MiB halfway, %.1f MiB after; longest GUI pass %d ms\n", rss0,
                   rssMeio, rss1, maiorPausaGuiMs);

    delete w;
    kv::LibExit();
    conn->close();
    return 0;
}
