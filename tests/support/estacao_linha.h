#pragma once
// A workstation on a plant, as scripts/run-server.sh sets one up: for line 1 its own scale and reader (the
// line simulator's pseudo-terminals, replaying a scenario), the plant's printer at a TCP port, and the host
// program headless in an automated run of its line. The test program defines KV_HOST and KV_LINE_SIM.
#include <database/connection.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QThread>
#include <csignal>

namespace kvtest {

// A scenario file for the line simulator: one box per line (product, pre-label, pieces, weight).
struct CaixaCenario {
    QString produto;  // product code, e.g. "12345"
    qint64 preEtiqueta = 0;
    int pecas = 0;
    QString peso;      // as the scale shows it, e.g. "12.5kg"
    int pausaMs = -1;  // how long the box stays after its reading; < 0: the simulator's --pause
};

inline bool gravarCenario(const QString& arquivo, const QVector<CaixaCenario>& caixas) {
    QFile f(arquivo);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) return false;
    for (const CaixaCenario& c : caixas)
        f.write(QStringLiteral("%1 %2 %3 %4")
                    .arg(c.produto, 9, QLatin1Char('0'))
                    .arg(c.preEtiqueta, 10, 10, QLatin1Char('0'))
                    .arg(c.pecas)
                    .arg(c.peso)
                    .append(c.pausaMs >= 0 ? QStringLiteral(" %1ms\n").arg(c.pausaMs) : QStringLiteral("\n"))
                    .toUtf8());
    return true;
}

// Line 1's pre-labels in order, from the `desde`-th on, of the products whose boxes the demo plant's line
// takes as they come: two domestic ones (12,5 kg with 12 pieces, 8,2 kg with 6) and the export one (24,6 kg
// with 20; separation lots whose first box is a sample).
inline QVector<CaixaCenario> caixasDaLinha(db::Connection& c, int quantas, int desde = 0) {
    const QMap<QString, CaixaCenario> tipo = {
        {QStringLiteral("12345"), {QStringLiteral("12345"), 0, 12, QStringLiteral("12.5kg")}},
        {QStringLiteral("23456"), {QStringLiteral("23456"), 0, 6, QStringLiteral("8.2kg")}},
        {QStringLiteral("45678"), {QStringLiteral("45678"), 0, 20, QStringLiteral("24.6kg")}},
    };
    const auto pre = c.execute(QStringLiteral("select pe.id_pre_etiqueta, p.codigo_produto"
                                              "  from kavro_pcp.pre_etiqueta pe join kavro_ven.produto p"
                                              "    on p.sequencial_produto = pe.sequencial_produto"
                                              " where pe.id_linha_producao = 1 order by pe.id_pre_etiqueta"),
                               {});
    QVector<CaixaCenario> caixas;
    for (const auto& r : pre.rows) {
        if (!tipo.contains(r[1].toString()) || desde-- > 0) continue;
        CaixaCenario cx = tipo.value(r[1].toString());
        cx.preEtiqueta = r[0].toInt();
        caixas << cx;
        if (caixas.size() == quantas) break;
    }
    return caixas;
}

class EstacaoLinha {
public:
    EstacaoLinha(const QString& nome, const QString& pasta)
        : nome_(nome),
          balanca_(QDir(pasta).filePath(nome + QStringLiteral("-balanca"))),
          leitor_(QDir(pasta).filePath(nome + QStringLiteral("-leitor"))),
          pasta_(pasta) {
        linha_.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~EstacaoLinha() {
        for (QProcess* p : {&host_, &linha_}) {
            if (p->state() == QProcess::NotRunning) continue;
            if (p->processId() > 0) ::kill(pid_t(p->processId()), SIGCONT);
            p->kill();
            p->waitForFinished(5000);
        }
    }

    const QString& nome() const { return nome_; }
    QProcess& host() { return host_; }
    QProcess& linha() { return linha_; }

    // The workstation's scale and reader are the simulator's links, its first printer the given address;
    // line 1 weighs each box for 300 ms.
    void configurar(db::Connection& c, const QString& impressora) {
        auto texto = [](const char* nome, const QString& v) {
            return db::BoundParam{QString::fromLatin1(nome), db::ParamType::String, rt::Variant(v)};
        };
        c.execute(QStringLiteral("update kavro_pcp.parametro_balanca set porta = :b, porta_leitor = :l, "
                                 "porta_impressora_1 = :i where estacao = :e"),
                  {texto("b", balanca_), texto("l", leitor_), texto("i", impressora), texto("e", nome_)});
        c.execute(
            QStringLiteral("update kavro_pcp.parametro_balanca_item set porta = :b where id_parametro_balanca "
                           "in (select id_parametro_balanca from kavro_pcp.parametro_balanca where estacao = :e)"),
            {texto("b", balanca_), texto("e", nome_)});
        c.execute(
            QStringLiteral("update kavro_pcp.linha_producao set timeout_pesagem = 300 where id_linha_producao = 1"),
            {});
    }

    // The line simulator on the scenario; true once its scale and reader links exist.
    bool iniciarLinha(const QString& cenario, int settleMs, int pauseMs) {
        linha_.start(QStringLiteral(KV_LINE_SIM),
                     {cenario, QStringLiteral("--scale-link"), balanca_, QStringLiteral("--reader-link"), leitor_,
                      QStringLiteral("--settle"), QString::number(settleMs), QStringLiteral("--pause"),
                      QString::number(pauseMs)});
        if (!linha_.waitForStarted()) return false;
        for (int i = 0; i < 200 && !(QFile::exists(balanca_) && QFile::exists(leitor_)); ++i) QThread::msleep(25);
        return QFile::exists(balanca_) && QFile::exists(leitor_);
    }
    // Holds the line (the simulator stops where it is) and lets it go again.
    void suspenderLinha() { ::kill(pid_t(linha_.processId()), SIGSTOP); }
    void continuarLinha() { ::kill(pid_t(linha_.processId()), SIGCONT); }

    // The host headless on a line of the plant (line 1 unless told), stopping after `ocioso` seconds
    // without a box; `ambiente`: more variables for it (the PLC line's KV_OPCUA_INI).
    void iniciarHost(const QString& banco, int ocioso, int linha = 1, const QMap<QString, QString>& ambiente = {}) {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ClientName"), nome_);
        env.insert(QStringLiteral("TMPDIR"), pasta_);
        env.remove(QStringLiteral("PRINTER"));
        env.remove(QStringLiteral("LPDEST"));
        for (auto it = ambiente.begin(); it != ambiente.end(); ++it) env.insert(it.key(), it.value());
        host_.setProcessEnvironment(env);
        host_.start(QStringLiteral(KV_HOST),
                    {QStringLiteral("--database"), banco, QStringLiteral("--auto-start"), QStringLiteral("--line"),
                     QString::number(linha), QStringLiteral("--stop-after-idle"), QString::number(ocioso)});
    }
    // Waits until the host has pressed "Iniciar" (its report says so); false when it ended or took too long.
    bool aguardarInicio(int ms) {
        for (int espera = 0; espera < ms; espera += 50) {
            saida_ += QString::fromUtf8(host_.readAllStandardOutput());
            if (saida_.contains(QStringLiteral("Iniciar (processo automático)"))) return true;
            if (host_.state() == QProcess::NotRunning) return false;
            host_.waitForReadyRead(50);
        }
        return false;
    }
    // Waits for the host to end; its report (standard output, then standard error).
    bool aguardarFim(int ms) {
        const bool terminou = host_.waitForFinished(ms);
        if (!terminou) host_.kill(), host_.waitForFinished();
        saida_ += QString::fromUtf8(host_.readAllStandardOutput());
        erros_ += QString::fromUtf8(host_.readAllStandardError());
        return terminou;
    }
    QString relatorio() const { return saida_ + erros_; }
    // The line simulator's output once it has ended (it is stopped after 10 s).
    QString saidaLinha() {
        if (linha_.state() != QProcess::NotRunning && !linha_.waitForFinished(10000)) {
            continuarLinha();
            linha_.kill();
            linha_.waitForFinished(5000);
        }
        return QString::fromUtf8(linha_.readAll());
    }

private:
    QString nome_, balanca_, leitor_, pasta_;
    QProcess linha_, host_;
    QString saida_, erros_;
};

}  // namespace kvtest
