// The pure rules of a box label: tare, species, dates, lot number, and the filling of ZPL templates
// (placeholder rules, and values that carry printer commands).
#include <labels/regras_etiqueta.h>
#include <runtime/datetime.h>
#include <runtime/errors.h>
#include <runtime/formatsettings.h>

#include <gtest/gtest.h>

namespace {

using kv::TColunaEtiqueta;

TEST(TaraEtiqueta, CadaOperandoECadaDiferencaArredondadosATresCasas) {
    struct Caso {
        double tara, carretilha, gancheira, embalagem, agregada;
        long double esperado;
    } casos[] = {
        {1.2, 0.1, 0.05, 0.02, 0.3, 1.33L}, {1.0004, 0.0004, 0, 0, 0, 1.0L},  // 1.000 - 0.000
        {0.0005, 0.0015, 0, 0, 0, -0.001L},                                   // 0.001 - 0.002: a negative difference
        {0, 0.0005, 0.0005, 0, 0, -0.002L},                                   // -0.001 - 0.001
        {1, 0, 0, 0, 0.12345, 1.123L},  // the aggregated tare rounded, the sum not again
    };
    for (const Caso& c : casos)
        EXPECT_NEAR(static_cast<double>(kv::TaraEtiqueta(c.tara, c.carretilha, c.gancheira, c.embalagem, c.agregada)),
                    static_cast<double>(c.esperado), 1e-9)
            << c.tara << " " << c.carretilha;
}

TEST(EspecieEtiqueta, ReprocessoReclassificacaoEProducao) {
    struct Caso {
        bool reprocessa, reclassifica;
        const char* operacaoLote;
        const char* especieRep;
        rt::Variant paramRep, paramRcl;
        const char* especie;
        double tipo;
    } casos[] = {
        {true, false, "", "", rt::Variant(102.0), rt::Variant(), "REP", 102},
        {true, false, "", "", rt::Variant(), rt::Variant(), "REP", 101},
        {true, false, "", "RPX", rt::Variant(102.0), rt::Variant(), "RPX", 102},
        {false, false, "RP", "", rt::Variant(), rt::Variant(), "REP", 101},
        {false, false, "RC", "", rt::Variant(), rt::Variant(103.0), "RCL", 103},
        {false, true, "", "", rt::Variant(), rt::Variant(), "RCL", 101},
        {false, false, "", "", rt::Variant(102.0), rt::Variant(103.0), "PRD", 101},
    };
    for (const Caso& c : casos) {
        kv::TEspecieEntrada e;
        e.reprocessa = c.reprocessa;
        e.reclassifica = c.reclassifica;
        e.operacao_lote = QString::fromLatin1(c.operacaoLote);
        e.v_especieMovimento = QStringLiteral("PRD");
        e.v_especieReprocessamento = QString::fromLatin1(c.especieRep);
        e.tipo_movimento = 101;
        e.parametroReprocessamento = c.paramRep;
        e.parametroReclassificacao = c.paramRcl;
        const kv::TEspecieEtiqueta r = kv::EspecieEtiqueta(e);
        EXPECT_EQ(r.especieMovimento, QString::fromLatin1(c.especie)) << c.operacaoLote;
        EXPECT_EQ(r.tipoMovimento, c.tipo) << c.operacaoLote;
        EXPECT_EQ(r.v_especieReclassificacao, QStringLiteral("RCL"));
    }
}

class DatasEtiqueta : public ::testing::Test {
protected:
    const rt::DateTime hoje = rt::encodeDate(2026, 12, 15);
    kv::TDatasEntrada base() {
        kv::TDatasEntrada e;
        e.Operacao = QStringLiteral("D");
        e.Origem = QStringLiteral("P");
        e.p_data = hoje;
        e.dias_validade = rt::Variant(60.0);
        e.data_validade = rt::Variant::fromDate(hoje + 30);
        e.data_abate = rt::Variant::fromDate(hoje - 2);
        e.dias_congelamento = rt::Variant(3.0);
        e.sexo = rt::Variant(QStringLiteral("M"));
        e.data_abate_linha = rt::Variant::fromDate(hoje - 5);
        e.diasValidadeProduto = [] { return rt::Variant(90.0); };
        return e;
    }
};

TEST_F(DatasEtiqueta, LinhaComumUsaAsDatasDaOrdem) {
    const auto d = kv::DatasEtiqueta(base());
    EXPECT_EQ(d.dataValidade, hoje + 30);
    EXPECT_EQ(d.dataAbate.toDateTime(), hoje - 2);
    EXPECT_EQ(d.dataCongelamento.toDateTime(), hoje + 3);
    EXPECT_EQ(d.sexo.toString(), QStringLiteral("M"));

    auto e = base();
    e.data_validade = rt::Variant();
    EXPECT_EQ(kv::DatasEtiqueta(e).dataValidade, hoje + 60);
    e.dias_validade = rt::Variant(0.0);
    EXPECT_EQ(kv::DatasEtiqueta(e).dataValidade, hoje + 90);  // the product's own shelf life
    e.dias_congelamento = rt::Variant();
    EXPECT_TRUE(kv::DatasEtiqueta(e).dataCongelamento.isNull());
}

TEST_F(DatasEtiqueta, ReprocessoEOrigemTSoUsamDiasDeValidadeENadaMais) {
    for (const auto& [operacao, origem] : {std::pair{"RE", "P"}, std::pair{"D", "T"}}) {
        auto e = base();
        e.Operacao = QString::fromLatin1(operacao);
        e.Origem = QString::fromLatin1(origem);
        auto d = kv::DatasEtiqueta(e);
        EXPECT_EQ(d.dataValidade, hoje + 60) << operacao;  // never the order's date
        EXPECT_TRUE(d.dataAbate.isNull());
        EXPECT_TRUE(d.dataCongelamento.isNull());
        EXPECT_TRUE(d.sexo.isNull());
        e.v_imprime_data_abate_reprocesso = true;
        EXPECT_EQ(kv::DatasEtiqueta(e).dataAbate.toDateTime(), hoje - 5);  // the line's own
    }
}

TEST_F(DatasEtiqueta, SemValidadeEmLugarNenhumNaoHaEtiqueta) {
    auto e = base();
    e.data_validade = rt::Variant();
    e.dias_validade = rt::Variant();
    e.diasValidadeProduto = [] { return rt::Variant(); };
    EXPECT_THROW(kv::DatasEtiqueta(e), rt::Error);
}

TEST(NumeroLoteEtiqueta, TextoQueNaoENumeroDaZero) {
    EXPECT_EQ(kv::NumeroLoteEtiqueta(QStringLiteral("123")), 123);
    EXPECT_EQ(kv::NumeroLoteEtiqueta(QStringLiteral("A12")), 0);
    EXPECT_EQ(kv::NumeroLoteEtiqueta(QString()), 0);
}

QString preencher(const QString& modelo, const QVector<TColunaEtiqueta>& colunas, bool* unicode = nullptr) {
    bool u = false;
    const QString r = kv::PreencherModeloZPL(modelo, colunas, &u);
    if (unicode) *unicode = u;
    return r;
}

TEST(ModeloZPL, RegrasDosMarcadores) {
    struct Caso {
        const char* modelo;
        QVector<TColunaEtiqueta> colunas;
        const char* esperado;
        bool unicode;
    } casos[] = {
        // exact case triggers, then every case is replaced
        {"^FD<<PESO>>|<<PESO>>|<<peso>>^FS", {{"PESO", "12,5"}}, "^FD12,5|12,5|12,5^FS", false},
        // only lower case in the template: nothing replaced
        {"^FD<<peso>>^FS", {{"PESO", "12,5"}}, "^FD<<peso>>^FS", false},
        // Unicode placeholder: hexadecimal UTF-16 decoded
        {"^FD<<UNICODE TXT>>^FS", {{"TXT", "4100E900"}}, "^FDA\u00e9^FS", true},
        // a value that looks like another column's placeholder stays a value
        {"^FD<<A>>-<<B>>^FS", {{"A", "<<B>>"}, {"B", "x"}}, "^FD<<B>>-x^FS", false},
        // no rows' columns in the template: unchanged
        {"^XA^XZ", {{"A", "1"}}, "^XA^XZ", false},
    };
    for (const Caso& c : casos) {
        bool unicode = false;
        EXPECT_EQ(preencher(QString::fromUtf8(c.modelo), c.colunas, &unicode), QString::fromUtf8(c.esperado))
            << c.modelo;
        EXPECT_EQ(unicode, c.unicode) << c.modelo;
    }
}

TEST(ModeloZPL, ValorComComandosDaImpressoraFicaDadoDoCampo) {
    struct Caso {
        const char* modelo;
        const char* valor;
        const char* esperado;
    } casos[] = {
        // a reset or the end of the label inside a description: the field becomes hexadecimal
        {"^XA^FO10,10^FD<<DESCRICAO>>^FS^XZ", "CARNE ~JR", "^XA^FO10,10^FH^FDCARNE _7EJR^FS^XZ"},
        {"^XA^FO10,10^FD<<DESCRICAO>>^FS^XZ", "A^XZ", "^XA^FO10,10^FH^FDA_5EXZ^FS^XZ"},
        // the field's own underscores are kept as underscores once it is hexadecimal
        {"^XA^FDLOTE_<<DESCRICAO>>^FS^XZ", "A^B", "^XA^FH^FDLOTE_5FA_5EB^FS^XZ"},
        // a field that is hexadecimal already: its indicator is used, and the value's own is escaped
        {"^XA^FH#^FD<<DESCRICAO>>^FS^XZ", "1#2~", "^XA^FH#^FD1#232#7E^FS^XZ"},
        // a plain value is left exactly as it is
        {"^XA^FD<<DESCRICAO>>^FS^XZ", "PICANHA_1", "^XA^FDPICANHA_1^FS^XZ"},
        // outside a field (a command's parameter) the prefixes are dropped
        {"^XA^FO<<DESCRICAO>>,10^FDX^FS^XZ", "10^XZ", "^XA^FO10XZ,10^FDX^FS^XZ"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(preencher(QString::fromUtf8(c.modelo), {{"DESCRICAO", QString::fromUtf8(c.valor)}}),
                  QString::fromUtf8(c.esperado))
            << c.modelo << " / " << c.valor;
}

TEST(ModeloZPL, ColunaZPLDoLayoutEntraComoCodigo) {
    EXPECT_EQ(preencher(QStringLiteral("^XA<<ZPL_LOGO>>^FD<<ZPL_TEXTO>>^FS^XZ"),
                        {{"ZPL_LOGO", "^FO0,0^GB100,2,2^FS"}, {"ZPL_TEXTO", "A^FS^FO1,1^FDB"}}),
              QStringLiteral("^XA^FO0,0^GB100,2,2^FS^FDA^FS^FO1,1^FDB^FS^XZ"));
}

}  // namespace
