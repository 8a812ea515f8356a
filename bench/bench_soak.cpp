// A shift's worth of boxes through the real module, with the simulators, to see that nothing leaks and
// nothing is lost over a long run: the production window offscreen on a plant database file, its label
// printer the label-printer simulator (kv-printer-sim, raw TCP), first the reader-and-scale line (line 1)
// with the reader and the scale simulators on pseudo-terminals (kv-reader-sim, kv-scale-sim), then the
// PLC line (line 2) on the PLC simulator library. Every tenth box is refused (its pre-label was never
// generated, ERROR_0004), the others are registered and labelled. The line weighs without a window (the
// first string the scale sends after the reading), and the printer's 800 ms pause after each label is
// shortened for the run (--pause MS, 5 by default): a shift of 30,000 boxes takes some 40 minutes here
// instead of seven hours.
// Printed: per line and overall, boxes offered / event rows / box lots / label jobs (each box one row,
// each registered box one lot and one label); resident memory, open file descriptors and threads at the
// start, middle and end of each line's run; per-box time (the box offered to the ready signal of the next
// pass) median, 90th, 99th percentile and maximum.
// Usage: bench_soak [--boxes N] (per line, 15000 by default) [--pause MS] [--dir PATH]
#include "../tests/acquisition/plc_simulado.h"
#include "../tests/module/autocloser.h"
#include "../tests/module/esperar.h"
#include "bench_comum.h"

#include <acquisition/thread_leitura.h>
#include <database/connection.h>
#include <database/sqlite/sqliteengine.h>
#include <labels/U_GeraEtiquetaProducao.h>
#include <module/application.h>
#include <module/database_utilities.h>
#include <module/library_main.h>
#include <plantdb/plantdb.h>
#include <window/U_ProducaoAutomatizada.h>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

using kvbench::nowNs;

db::BoundParam bound(const char* name, db::ParamType type, const rt::Variant& v) {
    return db::BoundParam{QString::fromLatin1(name), type, v};
}

template <class F>
bool waitFor(F cond, int limitMs = 20000) {
    return kvtest::esperar(cond, limitMs, 20);
}

// A figure with one decimal, whatever the process's locale.
QString n(double v, int casas = 1) { return QString::number(v, 'f', casas); }

// What the process holds: resident memory (kB), open file descriptors, threads.
struct Recursos {
    long rssKb = 0;
    int fds = 0, threads = 0;
};
Recursos recursos() {
    Recursos r;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& l : status.readAll().split('\n')) {
            if (l.startsWith("VmRSS:")) r.rssKb = l.mid(6).trimmed().split(' ').first().toLong();
            if (l.startsWith("Threads:")) r.threads = l.mid(8).trimmed().toInt();
        }
    r.fds = int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
    return r;
}
void imprimir(const char* quando, const Recursos& r) {
    std::printf("  %-7s resident %7s MB, %3d file descriptors, %2d threads\n", quando,
                qPrintable(n(double(r.rssKb) / 1024.0)), r.fds, r.threads);
    std::fflush(stdout);
}

// A simulator program; its first line of output is its device path or port. Its output is read as it
// comes (never a full pipe); the label printer's "job ..." lines are counted.
class Simulador {
public:
    bool iniciar(const QString& programa, const QStringList& args) {
        p_.setProgram(programa);
        p_.setArguments(args);
        p_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&p_, &QProcess::readyReadStandardOutput, [this] { ler(); });
        p_.start();
        return p_.waitForStarted(5000) && waitFor([&] { return !primeira_.isEmpty(); }, 5000);
    }
    QString primeira() const { return primeira_; }
    int trabalhos() const { return trabalhos_; }
    void escrever(const QString& linha) { p_.write((linha + QLatin1Char('\n')).toUtf8()); }
    ~Simulador() {
        if (p_.state() == QProcess::NotRunning) return;
        p_.terminate();
        if (!p_.waitForFinished(3000)) p_.kill();
        p_.waitForFinished(1000);
    }

private:
    void ler() {
        pendente_ += p_.readAllStandardOutput();
        for (qsizetype n = pendente_.indexOf('\n'); n >= 0; n = pendente_.indexOf('\n')) {
            const QByteArray l = pendente_.left(n).trimmed();
            pendente_.remove(0, n + 1);
            if (primeira_.isEmpty())
                primeira_ = QString::fromUtf8(l);
            else if (l.startsWith("job "))
                ++trabalhos_;
        }
    }
    QProcess p_;
    QByteArray pendente_;
    QString primeira_;
    int trabalhos_ = 0;
};

QString leitura(qint64 pre, bool comPeso) {
    return QStringLiteral("000012345") + QString::number(pre).rightJustified(10, QLatin1Char('0')) +
           QStringLiteral("T1%12%") + (comPeso ? QStringLiteral("12500g") : QString());
}

struct Contagem {
    qint64 eventos = 0, lotes = 0;
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("KV_PLC_CAIXAS", "");  // no feeder: this program is the PLC
    QApplication app(argc, argv);
    int boxes = 15000, pauseMs = 5;
    QString dirPath;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--boxes"))
            boxes = args[++i].toInt();
        else if (args[i] == QLatin1String("--pause"))
            pauseMs = args[++i].toInt();
        else if (args[i] == QLatin1String("--dir"))
            dirPath = args[++i];
    }
    if (boxes < 10) {
        std::fprintf(stderr, "bench_soak: --boxes needs at least 10 boxes per line\n");
        return 1;
    }
    const QString bin = QCoreApplication::applicationDirPath();
    QTemporaryDir tmp;
    const QString folder = dirPath.isEmpty() ? tmp.path() : dirPath;
    const QString file = folder + QStringLiteral("/bench_soak.db");
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(file + QString::fromLatin1(suffix));

    // ---- the simulators ---------------------------------------------------------------------------------
    Simulador printer, scale, reader;
    const QString labels = folder + QStringLiteral("/bench_soak_labels");
    QDir(labels).removeRecursively();
    if (!printer.iniciar(bin + QStringLiteral("/kv-printer-sim"),
                         {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--dir"), labels}) ||
        !scale.iniciar(bin + QStringLiteral("/kv-scale-sim"), {QStringLiteral("--rate"), QStringLiteral("10"),
                                                               QStringLiteral("--weight"), QStringLiteral("12.5")}) ||
        !reader.iniciar(bin + QStringLiteral("/kv-reader-sim"), {QStringLiteral("--stay")})) {
        std::fprintf(stderr,
                     "bench_soak: the simulators did not start (kv-printer-sim, kv-scale-sim, kv-reader-sim "
                     "beside this program)\n");
        return 1;
    }

    // ---- the plant ----------------------------------------------------------------------------------------
    auto conn = plantdb::open(file, QStringLiteral("KAVRO"));
    auto& engine = static_cast<db::SqliteEngine&>(conn->engine());
    plantdb::loadDemoData(engine, kv::NomeEstacao());
    conn->execute(QStringLiteral("BEGIN KAVRO.SET_NLS_PARAMETERS; END;"), {});
    conn->execute(QStringLiteral("BEGIN KAVRO.PKG_KAVRO.SET_EMPRESA(:empresa); END;"),
                  {bound("empresa", db::ParamType::Float, 1.0)});
    conn->execute(
        QStringLiteral("update kavro_pcp.parametro_balanca set porta = :s, porta_leitor = :r, porta_impressora_1 = :p "
                       "where estacao = :e"),
        {bound("s", db::ParamType::String, scale.primeira()), bound("r", db::ParamType::String, reader.primeira()),
         bound("p", db::ParamType::String, QStringLiteral("tcp://127.0.0.1:%1").arg(printer.primeira())),
         bound("e", db::ParamType::String, kv::NomeEstacao())});
    conn->execute(
        QStringLiteral("update kavro_pcp.parametro_balanca_item set porta = :s where id_parametro_balanca in "
                       "(select id_parametro_balanca from kavro_pcp.parametro_balanca where estacao = :e)"),
        {bound("s", db::ParamType::String, scale.primeira()), bound("e", db::ParamType::String, kv::NomeEstacao())});
    // No weighing window, no error labels (they go through a print spooler this program does not run), and
    // room in the order items for every box.
    conn->execute(QStringLiteral("update kavro_pcp.linha_producao set timeout_pesagem = 0, imprime_etiqueta_erro = 0"),
                  {});
    conn->execute(QStringLiteral("update kavro_pcp.item_tabela_pcp set quantidade_produzir = 10000000"), {});
    // The pre-labels: line 1 from 2,000,000, line 2 from 3,000,000; every tenth box's is never generated.
    for (int linha : {1, 2})
        engine.executeNative(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1 - 1)"
                           " INSERT INTO kavro_pcp__pre_etiqueta (id_pre_etiqueta, id_linha_producao, "
                           "sequencial_produto, codigo_empresa, data_geracao, amostra)"
                           " SELECT %3 + i, %4, 1, 1, %2, 'N' FROM n WHERE i % 10 <> 9")
                .arg(boxes)
                .arg(engine.sysdate(), 0, 'f', 6)
                .arg(linha == 1 ? 2000000 : 3000000)
                .arg(linha));

    kv::IniciarModulo();
    kv::DefinirPausaAposEtiquetaParaMedicao(pauseMs);
    conn->execute(
        QStringLiteral("insert into kavro.kavro_session (name, c_value, n_value) values ('*BDE*LANGUAGE', '1', 1)"),
        {});
    kv::DBSync(conn->handle());
    std::optional<kvtest::PlcSimulado> plc;
    plc.emplace();
    plc->limparAoOcupar(true);

    kvtest::AutoCloser messages;  // a message box would mean the line is not set up as intended
    auto* w = kv::Application().createForm<kv::TF_ProducaoAutomatizada>();
    w->show();
    const QString ready = QStringLiteral("ERP Disponível - Aguardando...");
    int readySignals = 0;
    int64_t readyAt = 0;
    QObject::connect(w->edtprogresso, &QLineEdit::textChanged, [&](const QString& t) {
        if (t == ready) {
            ++readySignals;
            readyAt = nowNs();
        }
    });
    auto contagem = [&] {
        Contagem c;
        c.eventos = conn->execute(QStringLiteral("select count(*) from kavro_pcp.producao_automatica"), {})
                        .rows.at(0)
                        .at(0)
                        .toInt();
        c.lotes =
            conn->execute(QStringLiteral("select count(*) from kavro_pcp.lote_entrada"), {}).rows.at(0).at(0).toInt();
        return c;
    };

    std::printf("soak: %d boxes per line (one in ten refused), label pause %d ms, plant %s\n", boxes, pauseMs,
                qPrintable(file));
    std::vector<double> todas;
    int rc = 0;
    qint64 ofertadas = 0, lotesEsperados = 0;
    for (int linha : {1, 2}) {
        const bool plcLine = linha == 2;
        for (int i = 0; i < w->DBLookupComboBox1->count(); ++i)
            if (int(w->DBLookupComboBox1->itemData(i).toDouble()) == linha) {
                w->DBLookupComboBox1->setCurrentIndex(i);
                Q_EMIT w->DBLookupComboBox1->activated(i);
            }
        // Ready for a box: the status line's ready text on the reader-and-scale line; on the PLC line the
        // ERP's ready item, with no box waiting (the PLC clears box-ready when it sees the ERP busy).
        const QString erp = QString::fromLatin1(kvtest::PlcSimulado::erp());
        const QString ident = QString::fromLatin1(kvtest::PlcSimulado::ident());
        auto plcPronto = [&] {
            return plc->valor(erp) == QStringLiteral("1") && plc->valor(ident) != QStringLiteral("1");
        };
        auto eventos = [&] {
            return conn->execute(QStringLiteral("select count(*) from kavro_pcp.producao_automatica"), {})
                .rows.at(0)
                .at(0)
                .toInt();
        };
        const int antes = readySignals;
        w->btnInicio->click();
        if (!kv::ThreadLeitura || !waitFor([&] { return plcLine ? plcPronto() : readySignals > antes; }, 15000) ||
            !messages.shown().isEmpty()) {
            std::fprintf(stderr, "bench_soak: line %d did not start (%s)\n", linha,
                         messages.shown().isEmpty() ? "" : qPrintable(messages.shown().first().text));
            return 1;
        }
        const Contagem inicio = contagem();
        const int trabalhosAntes = printer.trabalhos();
        std::printf("line %d (%s):\n", linha,
                    plcLine ? "PLC, simulator library" : "reader and scale on pseudo-terminals");
        imprimir("start", recursos());
        std::vector<double> tempos;
        QElapsedTimer relogio;
        relogio.start();
        for (int i = 0; i < boxes; ++i) {
            const qint64 pre = (plcLine ? 3000000 : 2000000) + i;
            const int sinais = readySignals;
            const int linhasAntes = plcLine ? eventos() : 0;
            const int64_t t0 = nowNs();
            if (plcLine)
                plc->publicarCaixa(leitura(pre, true));
            else
                reader.escrever(leitura(pre, false));
            ++ofertadas;
            if (i % 10 != 9) ++lotesEsperados;
            const bool pronto = plcLine ? waitFor([&] { return eventos() > linhasAntes && plcPronto(); }, 30000)
                                        : waitFor([&] { return readySignals > sinais; }, 30000);
            if (plcLine) readyAt = nowNs();
            if (!pronto) {
                std::fprintf(stderr, "bench_soak: line %d, box %d got no ready signal\n", linha, i + 1);
                rc = 1;
                break;
            }
            tempos.push_back(double(readyAt - t0) / 1e6);
            if (i == boxes / 2) imprimir("middle", recursos());
        }
        waitFor([] { return false; }, 1500);  // the last grid reload
        imprimir("end", recursos());
        const Contagem fim = contagem();
        QPointer<kv::TThreadLeitura> t = kv::ThreadLeitura;
        w->btnInicio->click();
        waitFor([&] { return t.isNull(); }, 30000);
        waitFor([&] { return printer.trabalhos() >= trabalhosAntes + int(fim.lotes - inicio.lotes); }, 5000);
        const int trabalhos = printer.trabalhos() - trabalhosAntes;
        const kvbench::Figures f = kvbench::summarise(tempos);
        std::sort(tempos.begin(), tempos.end());
        const double p90 = tempos.empty() ? 0 : tempos[size_t(0.9 * double(tempos.size() - 1))];
        std::printf(
            "  boxes offered %d / event rows %lld / box lots %lld / label jobs %d (expected %d rows, %d lots "
            "and jobs)\n",
            int(tempos.size()), fim.eventos - inicio.eventos, fim.lotes - inicio.lotes, trabalhos, int(tempos.size()),
            boxes - boxes / 10);
        std::printf(
            "  per box (offered -> next ready signal) ms: median %s, p90 %s, p99 %s, max %s; %s boxes a "
            "minute over %s s\n",
            qPrintable(n(f.median)), qPrintable(n(p90)), qPrintable(n(f.p99)), qPrintable(n(f.max)),
            qPrintable(n(60000.0 * double(tempos.size()) / double(relogio.elapsed()))),
            qPrintable(n(double(relogio.elapsed()) / 1000.0, 0)));
        std::fflush(stdout);
        if (fim.eventos - inicio.eventos != qint64(tempos.size()) || fim.lotes - inicio.lotes != boxes - boxes / 10 ||
            trabalhos != fim.lotes - inicio.lotes) {
            std::printf("  MISMATCH: a box without its row, lot or label\n");
            rc = 1;
        }
        todas.insert(todas.end(), tempos.begin(), tempos.end());
        if (rc != 0) break;
    }
    const kvbench::Figures f = kvbench::summarise(todas);
    std::printf("overall: %lld boxes offered, %lld box lots expected; per box median %s ms, p99 %s ms, max %s ms\n",
                ofertadas, lotesEsperados, qPrintable(n(f.median)), qPrintable(n(f.p99)), qPrintable(n(f.max)));
    if (!messages.shown().isEmpty())
        std::printf("operator messages during the run: %d (first: %s)\n", int(messages.shown().size()),
                    qPrintable(messages.shown().first().text));
    w->close();
    delete w;
    plc.reset();
    kv::LibExit();
    conn->close();
    return rc;
}
