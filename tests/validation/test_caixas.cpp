// Box readings through the checks, the separation-lot step and the registration on the demo plant: what
// each leaves in the event log, the box lots, the pre-labels and the separation lots.
#include "validation_fixture.h"

#include <acquisition/codigos_erro.h>

namespace kvtest {
namespace {

struct CenarioCaixa {
    const char* nome;
    bool plc;              // the thread's mode
    const char* preparo;   // statement run before the boxes (may be empty)
    QString anterior;      // a box handled before (may be empty)
    QString leitura;
    const char* codigo;    // expected error code; empty: the box becomes a box lot
    rt::Variant preEtiqueta;  // id_pre_etiqueta of the event row
    rt::Variant linha;        // id_linha_producao of the event row
    double peso;              // net weight of the box lot (when registered)
    double tara;              // its tare
};

QString ler(qint64 codigo, qint64 pre, const char* pecas, const char* gramas) {
    return leitura(codigo, pre, QString::fromLatin1(pecas), QString::fromLatin1(gramas));
}

class Caixas : public ValidationFixture, public ::testing::WithParamInterface<CenarioCaixa> {};

TEST_P(Caixas, LeaveTheirRows) {
    const CenarioCaixa& c = GetParam();
    if (*c.preparo) exec(c.preparo);
    if (!c.anterior.isEmpty()) processar(c.anterior);
    const qint64 lotesAntes = valor("select count(*) from kavro_pcp.lote_entrada").toInt();
    const qint64 eventosAntes = valor("select count(*) from kavro_pcp.producao_automatica").toInt();

    t->vEsteira = c.plc ? QStringLiteral("Tarvo") : QStringLiteral("LEITOR/BALANCA");
    processar(c.leitura);
    ASSERT_FALSE(excecao) << textoExcecao.toStdString();

    // One event row per box, with the reading and the box's pre-label and line.
    EXPECT_EQ(valor("select count(*) from kavro_pcp.producao_automatica").toInt(), eventosAntes + 1);
    const Evento e = ultimoEvento();
    EXPECT_EQ(e.stringPlc, c.leitura);
    EXPECT_EQ(e.preEtiqueta, c.preEtiqueta) << e.preEtiqueta.debugString().toStdString();
    EXPECT_EQ(e.linha, c.linha) << e.linha.debugString().toStdString();

    const qint64 lotes = valor("select count(*) from kavro_pcp.lote_entrada").toInt();
    if (*c.codigo) {
        EXPECT_EQ(e.mensagem, kv::TextoErro(c.codigo));
        EXPECT_TRUE(e.lote.isNull());
        EXPECT_EQ(lotes, lotesAntes);
    } else {
        EXPECT_EQ(e.mensagem, QStringLiteral("Gerado Lote Entrada"));
        ASSERT_EQ(lotes, lotesAntes + 1);
        const auto rs = exec("select id_lote_entrada, peso, tara_total from kavro_pcp.lote_entrada "
                             "order by id_lote_entrada desc");
        const auto& r = rs.rows.first();
        EXPECT_EQ(e.lote.toInt(), r.at(0).toInt());
        EXPECT_NEAR(r.at(1).toFloat(), c.peso, 1e-9);
        EXPECT_NEAR(r.at(2).toFloat(), c.tara, 1e-9);
    }
    // The demo's domestic destination keeps no separation lots.
    EXPECT_EQ(valor("select count(*) from kavro_pcp.lote_separacao").toInt(), 0);
    EXPECT_EQ(valor("select count(*) from kavro_pcp.pre_etiqueta where id_lote_separacao is not null").toInt(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    DemoPlant, Caixas,
    ::testing::Values(
        // Product 12345 on line 1: order 101, box 0.5 kg + 0.01 kg per piece.
        CenarioCaixa{"valida", false, "", {}, ler(12345, 1001, "05", "12550"), "", 1001, 1, 12.0, 0.55},
        CenarioCaixa{"codigo_zerado", false, "", {}, ler(0, 1001, "05", "12550"), "ERROR_0001", {}, {}, 0, 0},
        CenarioCaixa{"caixa_ja_utilizada", false, "", ler(12345, 1001, "05", "12550"),
                     ler(12345, 1001, "05", "12550"), "ERROR_0005", 1001, 1, 0, 0},
        // The previous box came from line 2: the refused box is logged on that line.
        CenarioCaixa{"pre_etiqueta_inexistente", false, "", ler(12345, 1101, "05", "12550"),
                     ler(12345, 9999, "05", "12550"), "ERROR_0004", {}, 2, 0, 0},
        CenarioCaixa{"amostra_nao_coletada_em_linha_inativa", false,
                     "insert into kavro_pcp.pre_etiqueta (id_pre_etiqueta, id_linha_producao, sequencial_produto, "
                     "codigo_empresa, amostra) values (1900, 3, 1, 1, 'S')",
                     {}, ler(12345, 1900, "05", "12550"), "ERROR_0018", 1900, 3, 0, 0},
        CenarioCaixa{"zero_gramas", false, "", {}, ler(12345, 1002, "05", "0"), "ERROR_0002", 1002, 1, 0, 0},
        // 12,345 kg gross, 0,345 kg tare: the net 12 kg meets the item's minimum exactly.
        CenarioCaixa{"tara_0345", false,
                     "update kavro_pcp.item_tabela_pcp set tara_embalagem = 0.345, limite_minimo_peso = 12 "
                     "where id_item_tabela_pcp = 1001",
                     {}, ler(12345, 1003, "05", "12345"), "", 1003, 1, 12.0, 0.345},
        CenarioCaixa{"pecas_00_leitor", false,
                     "update kavro_pcp.item_tabela_pcp set qtd_minima_pecas = 0 where id_item_tabela_pcp = 1001",
                     {}, ler(12345, 1004, "00", "12550"), "", 1004, 1, 12.05, 0.5},
        CenarioCaixa{"pecas_00_plc", true,
                     "update kavro_pcp.item_tabela_pcp set qtd_minima_pecas = 0 where id_item_tabela_pcp = 1001",
                     {}, ler(12345, 1004, "00", "12550"), "ERROR_0010", 1004, 1, 0, 0},
        CenarioCaixa{"sem_ordem", false, "", {}, ler(56789, 1005, "05", "12550"), "ERROR_0006", 1005, 1, 0, 0}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST_F(ValidationFixture, BoxLotCarriesTheBoxAndItsOrder) {
    processar(leitura(12345, 1001, QStringLiteral("05"), QStringLiteral("12550")));
    ASSERT_FALSE(excecao) << textoExcecao.toStdString();
    ASSERT_EQ(cx.vERRO, QString());
    const auto rs = exec(
        "select numero_caixa, sequencial_produto, tipo_movimento, especie_movimento, quantidade, tipo_embalagem, "
        "       estorno, segunda_via, reprocessamento, reimpressao, producao, liberado, codigo_almoxarifado, "
        "       usuario_criacao, origem, nome_terminal, id_tabela_pcp, id_item_tabela_pcp, id_linha_producao, "
        "       codigo_sif, utiliza_processo_producao, id_ordem_venda, peso_padrao_real, id_processo, sexo, "
        "       id_idioma, trunc(data_producao), trunc(data_etiqueta) "
        "  from kavro_pcp.lote_entrada");
    ASSERT_EQ(rs.rows.size(), 1);
    const auto& r = rs.rows.first();
    EXPECT_EQ(r.at(0).toString(), QStringLiteral("000001007"));  // mask 000000 and the line's factory code 7
    EXPECT_EQ(r.at(0).toString(), cx.vNumeroCaixaLote);
    EXPECT_EQ(r.at(1).toInt(), 1);
    EXPECT_EQ(r.at(2).toInt(), 101);
    EXPECT_EQ(r.at(3).toString(), QStringLiteral("PRD"));
    EXPECT_EQ(r.at(4).toInt(), 5);
    EXPECT_EQ(r.at(5).toString(), QStringLiteral("1"));
    for (int i : {6, 7, 8, 9, 11, 20}) EXPECT_EQ(r.at(i).toInt(), 0) << "column " << i;
    EXPECT_EQ(r.at(10).toInt(), 1);
    EXPECT_EQ(r.at(12).toInt(), 10);
    EXPECT_EQ(r.at(13).toString(), QStringLiteral("KAVRO"));
    EXPECT_EQ(r.at(14).toString(), QStringLiteral("P"));
    EXPECT_EQ(r.at(15).toString(), kv::NomeEstacao());
    EXPECT_EQ(r.at(16).toInt(), 101);
    EXPECT_EQ(r.at(17).toInt(), 1001);
    EXPECT_EQ(r.at(18).toInt(), 1);
    EXPECT_EQ(r.at(19).toInt(), 4321);
    EXPECT_EQ(r.at(21).toInt(), 1);
    EXPECT_TRUE(r.at(22).isNull());  // no standard weight
    EXPECT_EQ(r.at(23).toInt(), 1);
    EXPECT_EQ(r.at(24).toString(), QStringLiteral("M"));
    EXPECT_EQ(r.at(25).toInt(), 1);
    EXPECT_EQ(r.at(26).toDateTime(), hoje());
    EXPECT_EQ(r.at(27).toDateTime(), hoje());

    const Evento e = ultimoEvento();
    EXPECT_EQ(e.op.toInt(), 101);
}

// A failure while the box lot is being written ends the box in the exception path, and a box whose
// number cannot be made is refused; either way nothing of the box stays, its row does not mark the
// pre-label as used, and the box is accepted once the cause is gone.
struct FalhaRegistro {
    const char* nome;
    const char* provoca;
    const char* desfaz;
    bool nativo;         // the statements are the engine's own (triggers)
    const char* codigo;  // the box's error code; empty: the box ends in an exception
};

class FalhasRegistro : public ValidationFixture, public ::testing::WithParamInterface<FalhaRegistro> {};

TEST_P(FalhasRegistro, LeaveOneExceptionRowAndThePreLabelFree) {
    const FalhaRegistro& f = GetParam();
    const auto run = [&](const char* sql) {
        if (f.nativo)
            engine().executeNative(QString::fromUtf8(sql));
        else
            exec(sql);
    };
    run(f.provoca);
    const QString caixa = leitura(12345, 1001, QStringLiteral("05"), QStringLiteral("12550"));
    processar(caixa);
    if (*f.codigo) {
        EXPECT_FALSE(excecao) << textoExcecao.toStdString();
        EXPECT_TRUE(ultimoEvento().mensagem.startsWith(kv::TextoErro(f.codigo) + QStringLiteral(": ")))
            << ultimoEvento().mensagem.toStdString();
    } else {
        EXPECT_TRUE(excecao);
        EXPECT_FALSE(textoExcecao.isEmpty());
    }
    EXPECT_EQ(valor("select count(*) from kavro_pcp.producao_automatica").toInt(), 1);
    EXPECT_EQ(valor("select count(*) from kavro_pcp.pre_etiqueta where id_pre_etiqueta = 1001 and peso_liquido is not null")
                  .toInt(),
              0);
    const Evento e = ultimoEvento();
    EXPECT_TRUE(e.lote.isNull());
    EXPECT_EQ(e.preEtiqueta.toInt(), 1001);
    EXPECT_EQ(e.stringPlc, caixa);
    EXPECT_EQ(valor("select count(*) from kavro_pcp.lote_entrada").toInt(), 0);

    run(f.desfaz);
    processar(caixa);
    ASSERT_FALSE(excecao) << textoExcecao.toStdString();
    EXPECT_EQ(ultimoEvento().mensagem, QStringLiteral("Gerado Lote Entrada"));
    EXPECT_EQ(valor("select count(*) from kavro_pcp.lote_entrada").toInt(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    DemoPlant, FalhasRegistro,
    ::testing::Values(
        FalhaRegistro{"insercao_recusada",
                      "CREATE TRIGGER teste_falha BEFORE INSERT ON kavro_pcp__lote_entrada "
                      "BEGIN SELECT RAISE(ABORT, 'disco cheio'); END",
                      "DROP TRIGGER teste_falha", true, ""},
        // Every statement of the box went through, and its commit is refused (a deferred constraint).
        FalhaRegistro{"confirmacao_recusada",
                      "CREATE TABLE teste_pai (id INTEGER PRIMARY KEY);"
                      "CREATE TABLE teste_filho (pai INTEGER REFERENCES teste_pai (id) DEFERRABLE INITIALLY DEFERRED);"
                      "CREATE TRIGGER teste_falha AFTER INSERT ON kavro_pcp__lote_entrada "
                      "BEGIN INSERT INTO teste_filho VALUES (999); END",
                      "DROP TRIGGER teste_falha; DROP TABLE teste_filho; DROP TABLE teste_pai", true, ""},
        // The company prints its factory code and the line has none: no box number can be made.
        FalhaRegistro{"sem_numero_de_caixa",
                      "update kavro_pcp.linha_producao set codigo_fabrica = null where id_linha_producao = 1",
                      "update kavro_pcp.linha_producao set codigo_fabrica = '7' where id_linha_producao = 1", false,
                      "ERROR_9999"}),
    [](const auto& info) { return std::string(info.param.nome); });

// A damaged or misprinted label is device input: a field that is no number refuses the box with the
// code that names the field, the raw reading is kept, and the line goes on.
TEST_F(ValidationFixture, DamagedFieldsAreRefusedWithTheirCode) {
    const struct {
        bool plc;
        QString leitura;
        const char* codigo;
    } casos[] = {
        {false, QStringLiteral("0000A2345" "0000001001" "00%05%12550g"), "ERROR_0001"},
        {false, leitura(12345, 1001, QStringLiteral("05"), QStringLiteral("12x50")), "ERROR_0002"},
        {false, leitura(12345, 1001, QStringLiteral("AB"), QStringLiteral("12550")), "ERROR_0010"},
        {true, leitura(12345, 1001, QStringLiteral("A5"), QStringLiteral("12550")), "ERROR_0010"},
        {false, leitura(12345, 1001, QStringLiteral("  "), QStringLiteral("12550")), "ERROR_0010"},
    };
    for (const auto& c : casos) {
        t->vEsteira = c.plc ? QStringLiteral("Tarvo") : QStringLiteral("LEITOR/BALANCA");
        processar(c.leitura);
        EXPECT_FALSE(excecao) << c.leitura.toStdString() << ": " << textoExcecao.toStdString();
        EXPECT_EQ(ultimoEvento().mensagem, kv::TextoErro(c.codigo)) << c.leitura.toStdString();
        EXPECT_EQ(ultimoEvento().stringPlc, c.leitura);
    }
    EXPECT_EQ(valor("select count(*) from kavro_pcp.lote_entrada").toInt(), 0);
    // The next box is registered.
    t->vEsteira = QStringLiteral("LEITOR/BALANCA");
    processar(leitura(12345, 1001, QStringLiteral("05"), QStringLiteral("12550")));
    EXPECT_EQ(ultimoEvento().mensagem, QStringLiteral("Gerado Lote Entrada"));
}

}  // namespace
}  // namespace kvtest
