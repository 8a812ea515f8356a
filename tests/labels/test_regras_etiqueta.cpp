// The pure rules of a box label: tare, species, dates, lot number, the filling of ZPL templates
// (placeholder rules, and values that carry printer commands), and record layouts (field expressions,
// lines, the label file's name).
#include <labels/regras_etiqueta.h>
#include <labels/regras_registros.h>
#include <runtime/datetime.h>
#include <runtime/errors.h>
#include <runtime/formatsettings.h>

#include <gtest/gtest.h>

namespace {

using kv::TColunaEtiqueta;

// The tare is worked out stepwise: each operand is rounded to three places, each subtraction is
// rounded again, and the aggregated tare is added last. The first row gives 1.2 - 0.1 - 0.05 -
// 0.02 = 1.03, then + 0.3 = 1.33. The fourth row is the one that proves the operands are rounded
// first: the raw values would end at -0.001, while two halves rounded up to 0.001 give -0.002.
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
    // The tolerance of 1e-9 is far below the 0.001 step, so a rounding that is dropped or moved
    // shows up as a failure instead of being absorbed.
    for (const Caso& c : casos)
        EXPECT_NEAR(static_cast<double>(kv::TaraEtiqueta(c.tara, c.carretilha, c.gancheira, c.embalagem, c.agregada)),
                    static_cast<double>(c.esperado), 1e-9)
            << c.tara << " " << c.carretilha;
}

// Reprocessing is chosen by the flag or by lot operation "RP", reclassification by the flag or by
// "RC". Each branch reads only its own parameter for the movement type: 102 or 103 replaces the
// type when set, and a null parameter keeps the entry's 101. The last row sets both parameters
// with neither branch chosen, so the production species and 101 must come through unchanged.
TEST(EspecieEtiqueta, ReprocessoReclassificacaoEProducao) {
    struct Caso {
        bool reprocessa, reclassifica;
        const char* operacaoLote;
        // A filled reprocessing species is printed as given, which is why the "RPX" row does not
        // come out as "REP".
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
        // Species and type start with the production values in every row, so an expected "PRD" or
        // 101 means that the rule left the input alone.
        e.v_especieMovimento = QStringLiteral("PRD");
        e.v_especieReprocessamento = QString::fromLatin1(c.especieRep);
        e.tipo_movimento = 101;
        e.parametroReprocessamento = c.paramRep;
        e.parametroReclassificacao = c.paramRcl;
        const kv::TEspecieEtiqueta r = kv::EspecieEtiqueta(e);
        EXPECT_EQ(r.especieMovimento, QString::fromLatin1(c.especie)) << c.operacaoLote;
        EXPECT_EQ(r.tipoMovimento, c.tipo) << c.operacaoLote;
        // The reclassification species is filled in on every path, including production and
        // reprocessing, so it does not tell which branch was taken.
        EXPECT_EQ(r.v_especieReclassificacao, QStringLiteral("RCL"));
    }
}

// Every possible source of a date has its own distance from `hoje`, so the expected value alone
// tells which one was used: +30 is the order's expiry date, +60 its shelf-life days, +90 the
// product's days, -2 the order's slaughter date and -5 the line's. Keep these offsets distinct
// when adding a source, or the tests can no longer tell two of them apart.
class DatasEtiqueta : public ::testing::Test {
protected:
    const rt::DateTime hoje = rt::encodeDate(2026, 12, 15);
    // Returns a fresh entry each time with all sources filled, so a test removes just what it
    // wants absent and its changes do not reach other tests.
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
        // The product's shelf life is handed over as a function, not as a value. Its 90 days show
        // up in a result only after the order's date and days have both failed to give an expiry.
        e.diasValidadeProduto = [] { return rt::Variant(90.0); };
        return e;
    }
};

TEST_F(DatasEtiqueta, LinhaComumUsaAsDatasDaOrdem) {
    // With everything filled, the order's explicit expiry date wins over its shelf-life days: +30
    // is expected, not +60. Freezing is counted forward from `p_data`, 3 days here.
    const auto d = kv::DatasEtiqueta(base());
    EXPECT_EQ(d.dataValidade, hoje + 30);
    EXPECT_EQ(d.dataAbate.toDateTime(), hoje - 2);
    EXPECT_EQ(d.dataCongelamento.toDateTime(), hoje + 3);
    EXPECT_EQ(d.sexo.toString(), QStringLiteral("M"));

    auto e = base();
    // The fallbacks are removed one at a time on the same entry, so the order of these steps
    // matters: without the date the 60 days count, and zero days are then treated like no days at
    // all, which leads to the product's 90 and not to a label expiring today.
    e.data_validade = rt::Variant();
    EXPECT_EQ(kv::DatasEtiqueta(e).dataValidade, hoje + 60);
    e.dias_validade = rt::Variant(0.0);
    EXPECT_EQ(kv::DatasEtiqueta(e).dataValidade, hoje + 90);  // the product's own shelf life
    // Null freezing days give a null date, not `hoje` itself, so a label can tell "not frozen"
    // from "frozen today".
    e.dias_congelamento = rt::Variant();
    EXPECT_TRUE(kv::DatasEtiqueta(e).dataCongelamento.isNull());
}

TEST_F(DatasEtiqueta, ReprocessoEOrigemTSoUsamDiasDeValidadeENadaMais) {
    // Each pair meets only one of the two conditions, "RE" with a normal origin and "T" with a
    // normal operation, which proves that either is enough by itself.
    for (const auto& [operacao, origem] : {std::pair{"RE", "P"}, std::pair{"D", "T"}}) {
        // The base entry still carries an order expiry, a slaughter date, freezing days and a sex,
        // so the null results below show that these are ignored and not merely absent.
        auto e = base();
        e.Operacao = QString::fromLatin1(operacao);
        e.Origem = QString::fromLatin1(origem);
        auto d = kv::DatasEtiqueta(e);
        EXPECT_EQ(d.dataValidade, hoje + 60) << operacao;  // never the order's date
        EXPECT_TRUE(d.dataAbate.isNull());
        EXPECT_TRUE(d.dataCongelamento.isNull());
        EXPECT_TRUE(d.sexo.isNull());
        // The flag brings back only a slaughter date, and takes it from the line (-5), not from
        // the order (-2).
        e.v_imprime_data_abate_reprocesso = true;
        EXPECT_EQ(kv::DatasEtiqueta(e).dataAbate.toDateTime(), hoje - 5);  // the line's own
    }
}

// All three sources of an expiry have to be null to reach the error. The rule raises it instead of
// returning an empty date, so callers must be ready for an `rt::Error` when a product has no shelf
// life registered.
TEST_F(DatasEtiqueta, SemValidadeEmLugarNenhumNaoHaEtiqueta) {
    auto e = base();
    e.data_validade = rt::Variant();
    e.dias_validade = rt::Variant();
    e.diasValidadeProduto = [] { return rt::Variant(); };
    EXPECT_THROW(kv::DatasEtiqueta(e), rt::Error);
}

// The text must be a number as a whole: "A12" gives 0, not 12, and nothing is thrown. A result of
// 0 therefore also stands for a lot that has no numeric form.
TEST(NumeroLoteEtiqueta, TextoQueNaoENumeroDaZero) {
    EXPECT_EQ(kv::NumeroLoteEtiqueta(QStringLiteral("123")), 123);
    EXPECT_EQ(kv::NumeroLoteEtiqueta(QStringLiteral("A12")), 0);
    EXPECT_EQ(kv::NumeroLoteEtiqueta(QString()), 0);
}

// Passes its own flag to the rule every time and copies it out only if the caller asked, so tests
// that look just at the text can leave the argument out.
QString preencher(const QString& modelo, const QVector<TColunaEtiqueta>& colunas, bool* unicode = nullptr) {
    bool u = false;
    const QString r = kv::PreencherModeloZPL(modelo, colunas, &u);
    if (unicode) *unicode = u;
    return r;
}

// A placeholder in the column's exact case must be present before anything is replaced, and from
// then on other spellings are replaced too. The Unicode row reads its hexadecimal digits as
// little-endian pairs: 4100 is U+0041 "A" and E900 is U+00E9. The "<<B>>" row forbids replacing
// column after column over the growing text, as that would turn "<<B>>-x" into "x-x".
TEST(ModeloZPL, RegrasDosMarcadores) {
    struct Caso {
        const char* modelo;
        QVector<TColunaEtiqueta> colunas;
        const char* esperado;
        // Tells the caller that a Unicode placeholder was filled; only the row with "<<UNICODE
        // TXT>>" expects it.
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
        // The literals are read as UTF-8 because the accented character takes two bytes there;
        // read as Latin-1 it would become two characters.
        EXPECT_EQ(preencher(QString::fromUtf8(c.modelo), c.colunas, &unicode), QString::fromUtf8(c.esperado))
            << c.modelo;
        EXPECT_EQ(unicode, c.unicode) << c.modelo;
    }
}

// The same label through both layout paths: a template with "<<DESCRICAO>>", and a record layout whose
// line is the constant before it, the data column and the constant after it.
QString pelosRegistros(const QString& modelo, const QString& valor) {
    const QString marcador = QStringLiteral("<<DESCRICAO>>");
    // Cuts the template around its marker. In "^XA^FD<<DESCRICAO>>^FS^XZ" the marker starts at 6
    // and is 13 long, so the parts are "^XA^FD" and "^FS^XZ". The template must hold the marker
    // exactly once; a second one would remain in the last part as plain layout text.
    const int i = modelo.indexOf(marcador);
    using O = kv::OrigemCampoLayout;
    QVector<kv::TTrechoZPL> trechos;
    // The three column names share the alias X1, so the pieces join into one line. The origins
    // keep them apart for the escaping: only the middle piece is data, and the commands in the two
    // constants have to stay commands.
    kv::AcrescentarLinhasDoRegistro(
        trechos, {QStringLiteral("X1"), QStringLiteral("X1_1"), QStringLiteral("X1_2")},
        {rt::Variant(modelo.left(i)), rt::Variant(valor), rt::Variant(modelo.mid(i + marcador.size()))},
        {O::Layout, O::Coluna, O::Layout});
    return kv::MontarTextoZPL(trechos);
}

// In a field, "^" and "~" are written as the indicator plus their hexadecimal code, 5E and 7E, and
// ^FH goes in front of ^FD to announce it. From then on the indicator itself must be escaped
// across the whole field, or the printer would decode it: "LOTE_" with "A^B" becomes
// "LOTE_5FA_5EB". With "#" as indicator, "1#2~" becomes "1", "#23", "2", "#7E". A value without
// prefixes needs none of this, so "PICANHA_1" keeps its underscore.
TEST(ModeloZPL, ValorComComandosDaImpressoraFicaDadoDoCampo) {
    struct Caso {
        const char* modelo;
        const char* valor;
        const char* esperado;
    } casos[] = {
        // a reset or the end of the label inside a description: the field becomes hexadecimal
        {"^XA^FO10,10^FD<<DESCRICAO>>^FS^XZ", "CARNE ~JR", "^XA^FO10,10^FH^FDCARNE _7EJR^FS^XZ"},
        {"^XA^FO10,10^FD<<DESCRICAO>>^FS^XZ", "A^XZ", "^XA^FO10,10^FH^FDA_5EXZ^FS^XZ"},
        {"^XA^FO30,30^A0N,40,40^FD<<DESCRICAO>>^FS^XZ", "ALCATRA ^XZ~JR FIM",
         "^XA^FO30,30^A0N,40,40^FH^FDALCATRA _5EXZ_7EJR FIM^FS^XZ"},
        // a damaged reading in the error label's message: one label, the reading as its text
        {"^XA^FO30,180^FB740,4,4,L^FD<<DESCRICAO>>^FS^XZ", "ERROR_0019: 12^XZ^XA^FO50,50^FDINJETADO",
         "^XA^FO30,180^FB740,4,4,L^FH^FDERROR_5F0019: 12_5EXZ_5EXA_5EFO50,50_5EFDINJETADO^FS^XZ"},
        // the field's own underscores are kept as underscores once it is hexadecimal
        {"^XA^FDLOTE_<<DESCRICAO>>^FS^XZ", "A^B", "^XA^FH^FDLOTE_5FA_5EB^FS^XZ"},
        // a field that is hexadecimal already: its indicator is used, and the value's own is escaped
        {"^XA^FH#^FD<<DESCRICAO>>^FS^XZ", "1#2~", "^XA^FH#^FD1#232#7E^FS^XZ"},
        // a plain value is left exactly as it is
        {"^XA^FD<<DESCRICAO>>^FS^XZ", "PICANHA_1", "^XA^FDPICANHA_1^FS^XZ"},
        {"^XA^FO30,150^FDCaixa: <<DESCRICAO>>^FS^XZ", "000123 D'ÁGUA \"x\"",
         "^XA^FO30,150^FDCaixa: 000123 D'ÁGUA \"x\"^FS^XZ"},
        // outside a field (a command's parameter) the prefixes are dropped
        {"^XA^FO<<DESCRICAO>>,10^FDX^FS^XZ", "10^XZ", "^XA^FO10XZ,10^FDX^FS^XZ"},
        {"^XA<<DESCRICAO>>^XZ", "~JR^XZ^XA^FDX^FS",
         "^XA"
         "JRXZXAFDXFS^XZ"},
    };
    for (const Caso& c : casos) {
        const QString modelo = QString::fromUtf8(c.modelo), valor = QString::fromUtf8(c.valor),
                      esperado = QString::fromUtf8(c.esperado);
        // Both layout paths are held to one expected text, so a change to the escaping in just one
        // of them fails here. The record path differs only in the CR LF that ends each of its
        // lines.
        EXPECT_EQ(preencher(modelo, {{"DESCRICAO", valor}}), esperado) << c.modelo << " / " << c.valor;
        EXPECT_EQ(pelosRegistros(modelo, valor), esperado + QStringLiteral("\r\n")) << c.modelo << " / " << c.valor;
    }
}

// A column whose name starts with "ZPL_" is inserted as it stands, even inside a field.
// "A^FS^FO1,1^FDB" therefore closes the field and opens another, where an ordinary column would
// have had its prefixes escaped. The name alone makes this choice.
TEST(ModeloZPL, ColunaZPLDoLayoutEntraComoCodigo) {
    EXPECT_EQ(preencher(QStringLiteral("^XA<<ZPL_LOGO>>^FD<<ZPL_TEXTO>>^FS^XZ"),
                        {{"ZPL_LOGO", "^FO0,0^GB100,2,2^FS"}, {"ZPL_TEXTO", "A^FS^FO1,1^FDB"}}),
              QStringLiteral("^XA^FO0,0^GB100,2,2^FS^FDA^FS^FO1,1^FDB^FS^XZ"));
}

// ---- record layouts ------------------------------------------------------------------------------

TEST(RegistrosLayout, ExpressaoDeCadaTipoDeCampo) {
    using kv::TipoCampoLayout;
    // The quotes are doubled because this is a literal inside SQL. Oracle reads
    // NLS_NUMERIC_CHARACTERS=',.', comma for decimals and period for groups, so the number's text
    // does not depend on the session's settings.
    const QString n = QStringLiteral("'NLS_NUMERIC_CHARACTERS='',.'''");
    // Removing blanks wins over fixed width: with both flags set there is a TRIM and no RPAD.
    // Fixed numbers are trimmed before they are padded, since TO_CHAR leaves room for a sign on
    // the left that would shift the field. The comparison is on the exact text, so even the spaces
    // around the calls are part of what is expected.
    struct Caso {
        TipoCampoLayout tipo;
        bool fixo, elimina;
        QString esperado;
    } casos[] = {
        {TipoCampoLayout::Constante, true, false, QStringLiteral(" RPAD('A''B', 8) AS X2")},
        {TipoCampoLayout::Constante, true, true, QStringLiteral(" TRIM('A''B') AS X2")},
        {TipoCampoLayout::Constante, false, false, QStringLiteral("'A''B' AS X2")},
        {TipoCampoLayout::Constante, false, true, QStringLiteral(" TRIM('A''B') AS X2")},
        {TipoCampoLayout::Numero, true, false,
         QStringLiteral(" RPAD(TRIM(TO_CHAR(\"A'B\", '990D00', %1)), 8) AS X2").arg(n)},
        {TipoCampoLayout::Numero, true, true, QStringLiteral(" TRIM(TO_CHAR(\"A'B\", '990D00', %1)) AS X2").arg(n)},
        {TipoCampoLayout::Numero, false, false, QStringLiteral(" TO_CHAR(\"A'B\", '990D00', %1) AS X2").arg(n)},
        {TipoCampoLayout::Numero, false, true, QStringLiteral(" TRIM( TO_CHAR(\"A'B\", '990D00', %1)) AS X2").arg(n)},
        {TipoCampoLayout::Data, true, false, QStringLiteral(" RPAD(TO_CHAR(\"A'B\" , '990D00'), 8) AS X2")},
        {TipoCampoLayout::Data, true, true, QStringLiteral(" TRIM(TO_CHAR(\"A'B\" , '990D00')) AS X2")},
        {TipoCampoLayout::Data, false, false, QStringLiteral(" TO_CHAR(\"A'B\" , '990D00') AS X2")},
        {TipoCampoLayout::Data, false, true, QStringLiteral(" TRIM( TO_CHAR(\"A'B\" , '990D00')) AS X2")},
        {TipoCampoLayout::Texto, true, false, QStringLiteral(" RPAD(\"A'B\", 8) AS X2")},
        {TipoCampoLayout::Texto, true, true, QStringLiteral(" TRIM(\"A'B\") AS X2")},
        {TipoCampoLayout::Texto, false, false, QStringLiteral(" \"A'B\" AS X2")},
        {TipoCampoLayout::Texto, false, true, QStringLiteral(" TRIM(\"A'B\") AS X2")},
        {TipoCampoLayout::Nenhum, true, false, QString()},
    };
    for (const Caso& c : casos) {
        kv::TCampoLayout campo;
        campo.ordemRegistro = QStringLiteral("2");
        campo.tipo = c.tipo == TipoCampoLayout::Constante ? QStringLiteral("C") : QStringLiteral("V");
        campo.formato = QStringLiteral("990D00");
        campo.tamanho = QStringLiteral("8");
        // The same content is quoted in two ways: as a constant its apostrophe is doubled, 'A''B',
        // while as a column name it sits in double quotes and the apostrophe stays single.
        campo.conteudo = QStringLiteral("A'B");
        campo.fixo = c.fixo;
        campo.eliminaEspacoVazio = c.elimina;
        EXPECT_EQ(kv::ExpressaoCampoLayout(campo, c.tipo), c.esperado) << int(c.tipo) << c.fixo << c.elimina;
    }
    // A name with a double quote stays one identifier; a "U" field gets its suffix.
    kv::TCampoLayout u;
    // The record order makes the alias, X3 here, and type "U" adds the UNICODE suffix.
    // `AcrescentarTextoUnicodeDoRegistro` later recognizes by that suffix which columns to decode.
    u.ordemRegistro = QStringLiteral("3");
    u.tipo = QStringLiteral("U");
    u.conteudo = QStringLiteral("A\"B");
    EXPECT_EQ(kv::ExpressaoCampoLayout(u, TipoCampoLayout::Texto), QStringLiteral(" \"A\"\"B\" AS X3UNICODE"));
}

// Type "C" decides before the column is looked at, so a constant stays one even against a Float
// column. "V" and "U" both follow the column's type. A Blob has no text form: it yields `Nenhum`,
// for which `ExpressaoCampoLayout` gives an empty expression.
TEST(RegistrosLayout, TipoDoCampoPelaColuna) {
    using db::FieldType;
    using kv::TipoCampoLayout;
    EXPECT_EQ(kv::TipoDoCampo(QStringLiteral("C"), FieldType::Float), TipoCampoLayout::Constante);
    EXPECT_EQ(kv::TipoDoCampo(QString(), FieldType::Unknown), TipoCampoLayout::Constante);
    EXPECT_EQ(kv::TipoDoCampo(QStringLiteral("V"), FieldType::Integer), TipoCampoLayout::Numero);
    EXPECT_EQ(kv::TipoDoCampo(QStringLiteral("U"), FieldType::Float), TipoCampoLayout::Numero);
    EXPECT_EQ(kv::TipoDoCampo(QStringLiteral("V"), FieldType::DateTime), TipoCampoLayout::Data);
    EXPECT_EQ(kv::TipoDoCampo(QStringLiteral("V"), FieldType::Memo), TipoCampoLayout::Texto);
    EXPECT_EQ(kv::TipoDoCampo(QStringLiteral("V"), FieldType::Blob), TipoCampoLayout::Nenhum);
}

TEST(RegistrosLayout, ListaESqlFinal) {
    QString lista;
    // A blank expression is not added, so a field without a usable type leaves no stray comma in
    // the SELECT. With nothing in the list the final SQL selects NULL, which keeps the statement
    // valid.
    kv::AcrescentarExpressao(lista, QStringLiteral("  "));
    EXPECT_EQ(kv::SqlFinalRegistros(lista, QStringLiteral("select 1 from dual")),
              QStringLiteral("SELECT NULL LINHA FROM (select 1 from dual)"));
    kv::AcrescentarExpressao(lista, QStringLiteral("'A' AS X1"));
    // Two expressions may carry the same alias on purpose: fields of one record share it, and the
    // tests below see such repeats as X1 and X1_1, which are put together again into one line.
    kv::AcrescentarExpressao(lista, QStringLiteral(" B AS X1"));
    EXPECT_EQ(kv::SqlFinalRegistros(lista, QStringLiteral("Q")),
              QStringLiteral("SELECT 'A' AS X1, \r B AS X1   FROM (Q)"));
}

TEST(RegistrosLayout, ColunasDeUmAliasFormamUmaLinhaAparada) {
    using O = kv::OrigemCampoLayout;
    const QStringList colunas = {QStringLiteral("X1"), QStringLiteral("X1_1"), QStringLiteral("X2"),
                                 QStringLiteral("X3"), QStringLiteral("X3_1")};
    // The values are joined before the line is trimmed: "  ^FD" and "12,50   " give "^FD12,50",
    // while "a " and " b" keep both inner spaces. The null X2 still yields a line of its own, an
    // empty one.
    const QVector<rt::Variant> valores = {rt::Variant(QStringLiteral("  ^FD")), rt::Variant(QStringLiteral("12,50   ")),
                                          rt::Variant(), rt::Variant(QStringLiteral("a ")),
                                          rt::Variant(QStringLiteral(" b"))};
    // The pieces are collected with their origins and turned into text only by `MontarTextoZPL`,
    // because the escaping needs the whole field. The functions append to this vector, hence the
    // clear before each new scenario.
    QVector<kv::TTrechoZPL> trechos;
    kv::AcrescentarLinhasDoRegistro(trechos, colunas, valores, {O::Layout, O::Coluna, O::Coluna, O::Coluna, O::Coluna});
    EXPECT_EQ(kv::MontarTextoZPL(trechos), QStringLiteral("^FD12,50\r\n\r\na  b\r\n"));

    // Unicode mode: no line breaks, "UNICODE" columns decoded, the decoded text data as well.
    const auto decodificar = [](const QString& v) { return QStringLiteral("<") + v + QStringLiteral(">"); };
    trechos.clear();
    // The space after "^FDa" survives, as this mode does not trim. Escaping comes after decoding:
    // "~42" is first decoded to "<~42>" and only then becomes "<_7E42>". The "_1" of a repeated
    // column does not hide its UNICODE suffix.
    kv::AcrescentarTextoUnicodeDoRegistro(
        trechos, {QStringLiteral("X1"), QStringLiteral("X1UNICODE"), QStringLiteral("X1UNICODE_1")},
        {rt::Variant(QStringLiteral("^FDa ")), rt::Variant(QStringLiteral("41")), rt::Variant(QStringLiteral("~42"))},
        {O::Layout, O::Coluna, O::Coluna}, decodificar);
    EXPECT_EQ(kv::MontarTextoZPL(trechos), QStringLiteral("^FH^FDa <41><_7E42>"));

    // A column named ZPL_... is the query's own code; a field's origin comes from its type and column.
    trechos.clear();
    kv::AcrescentarLinhasDoRegistro(trechos, {QStringLiteral("X1"), QStringLiteral("X1_1")},
                                    {rt::Variant(QStringLiteral("^XA")), rt::Variant(QStringLiteral("^FDA^FS^XZ"))},
                                    {O::Layout, O::ColunaZPL});
    EXPECT_EQ(kv::MontarTextoZPL(trechos), QStringLiteral("^XA^FDA^FS^XZ\r\n"));
    kv::TCampoLayout campo;
    campo.tipo = QStringLiteral("C");
    // The name "ZPL_X" counts only when the field refers to a column. Under type "C" it is just
    // constant text, so the origin stays `Layout`; the same content under "V" becomes `ColunaZPL`.
    campo.conteudo = QStringLiteral("ZPL_X");
    EXPECT_EQ(kv::OrigemDoCampo(campo), O::Layout);
    campo.tipo = QStringLiteral("V");
    EXPECT_EQ(kv::OrigemDoCampo(campo), O::ColunaZPL);
    campo.tipo = QStringLiteral("U");
    campo.conteudo = QStringLiteral("DESCRICAO");
    EXPECT_EQ(kv::OrigemDoCampo(campo), O::Coluna);
}

// The plain name is tried first and then up to eleven stamped ones, twelve attempts in all; if
// every one is taken the result is an empty name, which callers have to check. The stamp is day,
// month, two-digit year and time, joined straight to the box number: "12_3" plus
// "170326_08_05_01".
TEST(RegistrosLayout, NomeDoArquivoComCarimboEOnzeTentativas) {
    // The clock moves one second per reading; the names in `ocupados` are taken before the call.
    struct Caso {
        int ocupadosComCarimbo;  // -1: not even the plain name is taken
        QString esperado;
    } casos[] = {
        {-1, QStringLiteral("/p/etiqueta_12_3")},
        {0, QStringLiteral("/p/etiqueta_12_3170326_08_05_01")},
        {10, QStringLiteral("/p/etiqueta_12_3170326_08_05_11")},
        {11, QString()},
    };
    for (const Caso& c : casos) {
        int segundo = 0;
        // Counts up before returning, so the first reading is second 01. The second row expects
        // exactly that stamp, which means that the clock is not read for the plain name.
        auto agora = [&segundo] { return rt::encodeDateTime(2026, 3, 17, 8, 5, ++segundo); };
        QStringList ocupados;
        if (c.ocupadosComCarimbo >= 0) ocupados << QStringLiteral("/p/etiqueta_12_3");
        for (int i = 1; i <= c.ocupadosComCarimbo; ++i)
            ocupados << QStringLiteral("/p/etiqueta_12_3170326_08_05_%1").arg(i, 2, 10, QLatin1Char('0'));
        QStringList tentados;
        const QString nome =
            kv::CriarArquivoEtiqueta(QStringLiteral("/p"), QStringLiteral("12/3"), agora, [&](const QString& n) {
                // The callback stands for creating the file: false means the name is taken and the
                // next one is tried. Recording each call lets the test count the attempts.
                tentados << n;
                return !ocupados.contains(n);
            });
        EXPECT_EQ(nome, c.esperado) << c.ocupadosComCarimbo;
        // One attempt if the plain name is free. Otherwise it is the plain name, the taken stamps
        // and the one that succeeds: 10 taken give 12. With 11 taken the formula would say 13, but
        // the limit stops it at 12.
        EXPECT_EQ(tentados.size(), c.ocupadosComCarimbo < 0 ? 1 : std::min(c.ocupadosComCarimbo + 2, 12));
    }
    // Slashes, backslashes and spaces become underscores while dots stay, so a box number cannot
    // add a directory level to the path.
    EXPECT_EQ(kv::NumeroCaixaParaArquivo(QStringLiteral("../a b\\c")), QStringLiteral(".._a_b_c"));
}

}  // namespace
