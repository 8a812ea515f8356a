// A box is written whole or not at all. The access layer's fault injection makes the statement N of the
// box's unit of work fail (in this process) or kills the process right after it (in a child process, as a
// power cut would); for every N the database then holds none of the box, and the same box offered again
// becomes exactly one box lot.
#include "validation_fixture.h"

#include <acquisition/codigos_erro.h>
#include <database/sqlite/sqliteengine.h>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace kvtest {
namespace {

// What the box may change: box lots, separation lots, pre-labels, order items, and the event rows that
// register a lot (an error row written after a rolled-back box is not part of the box).
QString retrato(db::Connection& c) {
    static const char* const consultas[] = {
        "select * from kavro_pcp.lote_entrada order by 1",
        "select * from kavro_pcp.lote_separacao order by 1",
        "select * from kavro_pcp.pre_etiqueta order by 1",
        "select * from kavro_pcp.item_tabela_pcp order by 1",
        "select * from kavro_pcp.producao_automatica where id_lote_entrada is not null order by 1",
    };
    QString r;
    for (const char* sql : consultas) {
        r += QString::fromLatin1(sql) + QLatin1Char('\n');
        for (const auto& linha : c.execute(QString::fromLatin1(sql), {}).rows) {
            QStringList campos;
            for (const rt::Variant& v : linha) campos << v.debugString();
            r += campos.join(QLatin1Char('|')) + QLatin1Char('\n');
        }
    }
    return r;
}

// The box's effect in figures that do not depend on the identifiers and times it drew: how many rows of
// each kind, the booked weight, the pre-label's stamp, the order items' state.
QString resumo(db::Connection& c, qint64 pre) {
    static const char* const consultas[] = {
        "select count(*) from kavro_pcp.lote_entrada",
        "select count(*), sum(peso_produzido), min(situacao), max(situacao) from kavro_pcp.lote_separacao",
        "select count(*) from kavro_pcp.producao_automatica where id_lote_entrada is not null",
        "select count(*) from kavro_pcp.pre_etiqueta where id_lote_separacao is not null",
        "select peso_liquido, tara, pecas, amostra, amostra_automatica, sequencia_etiqueta "
        "  from kavro_pcp.pre_etiqueta where id_pre_etiqueta = :p",
        "select id_item_tabela_pcp, situacao from kavro_pcp.item_tabela_pcp order by 1",
    };
    QString r;
    for (const char* sql : consultas) {
        const QString texto = QString::fromLatin1(sql);
        QVector<db::BoundParam> ps;
        if (texto.contains(QLatin1String(":p")))
            ps.append(bound(QStringLiteral("p"), db::ParamType::Float, rt::Variant(pre)));
        for (const auto& linha : c.execute(texto, ps).rows) {
            QStringList campos;
            for (const rt::Variant& v : linha) campos << v.debugString();
            r += campos.join(QLatin1Char('|')) + QLatin1Char('\n');
        }
    }
    return r;
}

qint64 lotesDaPreEtiqueta(db::Connection& c, qint64 pre) {
    return c
        .execute(QStringLiteral("select count(*) from kavro_pcp.producao_automatica "
                                " where id_pre_etiqueta = :p and id_lote_entrada is not null"),
                 {bound(QStringLiteral("p"), db::ParamType::Float, rt::Variant(pre))})
        .rows.at(0)
        .at(0)
        .toInt();
}

QString ler(qint64 codigo, qint64 pre, const char* pecas, const char* gramas) {
    return leitura(codigo, pre, QString::fromLatin1(pecas), QString::fromLatin1(gramas));
}

struct Cenario {
    const char* nome;
    QStringList anteriores;  // boxes handled before, whole
    QString leitura;
    qint64 pre;
    const char* codigo;  // the box's error code once it goes through; empty: it becomes a box lot
};

void PrintTo(const Cenario& c, std::ostream* os) { *os << c.nome; }

// The demo's export product (45678) goes to a destination with separation lots whose first box is a
// sample: a sample box changes its lot, its pre-label and writes its error row; the next box of the lot
// is a valid box that also updates the lot and stamps its pre-label.
const Cenario kCenarios[] = {
    {"caixa_valida", {}, ler(12345, 1001, "05", "12550"), 1001, ""},
    {"caixa_amostra", {}, ler(45678, 1012, "20", "25000"), 1012, "ERROR_0020"},
    {"caixa_no_lote_de_separacao", {ler(45678, 1012, "20", "25000")}, ler(45678, 1016, "20", "24600"), 1016, ""},
};

class CaixaInteira : public ValidationFixture, public ::testing::WithParamInterface<Cenario> {
protected:
    // A fresh demo plant with the scenario's earlier boxes handled.
    void recomecar() {
        TearDown();
        SetUp();
        for (const QString& anterior : GetParam().anteriores) {
            processar(anterior);
            ASSERT_FALSE(excecao) << textoExcecao.toStdString();
        }
    }
};

TEST_P(CaixaInteira, FalhaEmQualquerInstrucaoNaoDeixaMeiaCaixa) {
    const Cenario& c = GetParam();
    // The box as it goes through whole, without failures.
    ASSERT_NO_FATAL_FAILURE(recomecar());
    const QString resumoAntes = resumo(*conn, c.pre);
    processar(c.leitura);
    ASSERT_FALSE(excecao) << textoExcecao.toStdString();
    EXPECT_EQ(cx.vERRO, *c.codigo ? kv::TextoErro(c.codigo) : QString());
    EXPECT_EQ(lotesDaPreEtiqueta(*conn, c.pre), *c.codigo ? 0 : 1);
    const QString inteira = resumo(*conn, c.pre);
    ASSERT_NE(inteira, resumoAntes);

    // Then a failure after each of its statements in turn, each time on a fresh plant.
    int n = 1;
    for (;; ++n) {
        ASSERT_LT(n, 300) << "the box never went through";
        ASSERT_NO_FATAL_FAILURE(recomecar());
        const QString antes = retrato(*conn);
        conn->injectFault(db::Connection::Fault::Fail, n);
        zerar();
        cx.FRetorno = c.leitura;
        bool excecaoCaixa = false;
        try {
            t->ProcessarCaixa(cx);
        } catch (const std::exception&) {
            excecaoCaixa = true;  // a database error, or a routine's own error about it
        }
        const bool falhou = !conn->faultPending();
        conn->injectFault(db::Connection::Fault::None, 0);
        if (!falhou) break;  // the box has fewer statements
        if (excecaoCaixa) {
            // None of the box stays...
            EXPECT_EQ(retrato(*conn), antes) << "fault after statement " << n;
            // ... and the box offered again goes through whole, once.
            processar(c.leitura);
            EXPECT_FALSE(excecao) << textoExcecao.toStdString();
        } else if (retrato(*conn) != antes) {
            // A rule that tolerates the failure (a missing factory code) let the box go through: whole.
            EXPECT_TRUE(cx.vERRO.isEmpty() || cx.vERRO == kv::TextoErro(c.codigo)) << cx.vERRO.toStdString();
        }
        if (!excecaoCaixa && retrato(*conn) == antes) {
            // Refused by a rule that met the failure (the box number): only its error row, outside the box.
            EXPECT_FALSE(cx.vERRO.isEmpty()) << "fault after statement " << n;
            processar(c.leitura);
        }
        EXPECT_EQ(resumo(*conn, c.pre), inteira) << "fault after statement " << n;
        EXPECT_EQ(lotesDaPreEtiqueta(*conn, c.pre), *c.codigo ? 0 : 1) << "fault after statement " << n;
    }
    EXPECT_GT(n, 5);  // the box took several statements, each of them tried
}

INSTANTIATE_TEST_SUITE_P(DemoPlant, CaixaInteira, ::testing::ValuesIn(kCenarios),
                         [](const auto& info) { return std::string(info.param.nome); });

// ---- a process killed in the middle of a box ---------------------------------------------------------

// The child: handles the boxes of KV_TESTE_LEITURAS (separated by ';') on the plant file KV_TESTE_BANCO,
// with whatever fault KV_DB_FAULT arms. Run only by the test below.
class CaixaInteiraFilho : public ValidationFixture {
protected:
    void SetUp() override {
        arquivoBanco = qEnvironmentVariable("KV_TESTE_BANCO");
        carregarDemo = false;
        ValidationFixture::SetUp();
    }
};

TEST_F(CaixaInteiraFilho, DISABLED_ProcessaAsCaixas) {
    ASSERT_FALSE(arquivoBanco.isEmpty());
    for (const QString& l : qEnvironmentVariable("KV_TESTE_LEITURAS").split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        processar(l);
        ASSERT_FALSE(excecao) << textoExcecao.toStdString();
    }
}

class CaixaInteiraMorte : public ::testing::Test {
protected:
    QTemporaryDir pasta;

    // Runs the child on a plant file; true when it ended normally, false when it was killed.
    bool filho(const QString& banco, const QStringList& leituras, const QString& falha, QString* saida = nullptr) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KV_TESTE_BANCO"), banco);
        env.insert(QStringLiteral("KV_TESTE_LEITURAS"), leituras.join(QLatin1Char(';')));
        if (falha.isEmpty())
            env.remove(QStringLiteral("KV_DB_FAULT"));
        else
            env.insert(QStringLiteral("KV_DB_FAULT"), falha);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=CaixaInteiraFilho.DISABLED_ProcessaAsCaixas")});
        EXPECT_TRUE(p.waitForFinished(60000));
        if (saida) *saida = QString::fromLocal8Bit(p.readAll());
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    static std::shared_ptr<db::Connection> abrir(const QString& banco) {
        db::Connection::Params p;
        p.location = banco;
        p.user = QStringLiteral("KAVRO");
        return db::Connection::open(p);
    }
};

TEST_F(CaixaInteiraMorte, ProcessoMortoNoMeioDaCaixaNaoDeixaMeiaCaixa) {
    // The demo plant in a file, with the export lot's first box (a sample) already handled.
    const QString base = pasta.filePath(QStringLiteral("base.db"));
    {
        auto c = plantdb::open(base, QStringLiteral("KAVRO"));
        plantdb::loadDemoData(static_cast<db::SqliteEngine&>(c->engine()), kv::NomeEstacao());
        c->close();
    }
    QString saida;
    ASSERT_TRUE(filho(base, {ler(45678, 1012, "20", "25000")}, QString(), &saida)) << saida.toStdString();
    const QString caixa = ler(45678, 1016, "20", "24600");
    QString antes;
    {
        auto c = abrir(base);
        antes = retrato(*c);
        c->close();
    }

    int n = 1;
    for (;; ++n) {
        ASSERT_LT(n, 300) << "the box never went through";
        const QString banco = pasta.filePath(QStringLiteral("caixa%1.db").arg(n));
        ASSERT_TRUE(QFile::copy(base, banco));
        const bool terminou = filho(banco, {caixa}, QStringLiteral("kill:%1").arg(n), &saida);
        auto c = abrir(banco);
        if (terminou) {
            // The unit had fewer statements: the box went through whole.
            EXPECT_EQ(lotesDaPreEtiqueta(*c, 1016), 1) << saida.toStdString();
            break;
        }
        EXPECT_EQ(retrato(*c), antes) << "killed after statement " << n;
        c->close();
        // Offered again after the restart, the box becomes exactly one lot.
        EXPECT_TRUE(filho(banco, {caixa, caixa}, QString(), &saida)) << saida.toStdString();
        c = abrir(banco);
        EXPECT_EQ(lotesDaPreEtiqueta(*c, 1016), 1) << "killed after statement " << n;
        c->close();
    }
    EXPECT_GT(n, 5);
}

}  // namespace
}  // namespace kvtest
