// The numeric field as the operator types into it: keys in, text and value out; the value read from
// any text; the text shown without the focus; the range that keeps the focus.
#include <window/NumEdit.h>

#include <module/application.h>
#include <runtime/formatsettings.h>

#include <gtest/gtest.h>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

using kv::TNumEdit;

namespace {

class NumEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        kv::Application().ensureHandle();
        // The separators are settings shared by the process; fixing them here keeps the expected
        // texts independent of the machine's locale.
        rt::formatSettings().decimalSeparator = QLatin1Char(',');
        rt::formatSettings().thousandSeparator = QLatin1Char('.');
    }
};

// One row of the key table: the state before typing, the keys, and the text, value and number of
// beeps expected afterwards.
struct CasoTeclas {
    const char* nome;
    const char* inicial;
    int decimais;
    int caret;  // -1: the whole text selected
    const char* teclas;
    const char* texto;
    double valor;
    int bips;
};

class NumEditTeclas : public NumEditTest, public ::testing::WithParamInterface<CasoTeclas> {};

TEST_P(NumEditTeclas, TextoEValorDepoisDasTeclas) {
    const CasoTeclas& c = GetParam();
    TNumEdit e;
    // Decimals come before the text because changing them rewrites the value: in the other order
    // "12" would no longer stand as typed.
    e.setDecimals(c.decimais);
    e.setText(QString::fromUtf8(c.inicial));
    if (c.caret < 0)
        e.selectAll();
    else
        e.setCursorPosition(c.caret);
    // Created after the field is prepared, so it counts the beeps of the typed keys alone.
    QSignalSpy bips(&e, &TNumEdit::bipou);
    QTest::keyClicks(&e, QString::fromUtf8(c.teclas));
    EXPECT_EQ(e.text(), QString::fromUtf8(c.texto));
    EXPECT_DOUBLE_EQ(double(e.Value()), c.valor);
    EXPECT_EQ(bips.count(), c.bips);
}

// Some rows traced. ".578" after "12": the point becomes a comma, 5 and 7 fill the two decimals,
// and 8 is refused with one beep. ",9" at the start of "12,50": the comma jumps past the existing
// one, 9 goes in before the 5 and the last 0 drops out, giving "12,95". "-7" with the caret after
// "12": the sign shifts the caret along with the digits, so 7 still lands before the comma.
INSTANTIATE_TEST_SUITE_P(
    Tabela, NumEditTeclas,
    ::testing::Values(CasoTeclas{"MenosTornaNegativo", "12,50", 2, 5, "-", "-12,50", -12.5, 0},
                      CasoTeclas{"MenosDeNovoTornaPositivo", "12,50", 2, 5, "--", "12,50", 12.5, 0},
                      CasoTeclas{"MenosNoZeroNadaMuda", "0,00", 2, 4, "-", "0,00", 0, 0},
                      CasoTeclas{"MenosMantemOCaretEntreOsDigitos", "12,50", 2, 2, "-7", "-127,50", -127.5, 0},
                      CasoTeclas{"DigitoNoFimComDecimaisCompletosBipa", "3,14", 2, 4, "1", "3,14", 3.14, 1},
                      CasoTeclas{"DigitoNoMeioDosDecimaisTiraOUltimo", "3,14", 2, 2, "9", "3,91", 3.91, 0},
                      CasoTeclas{"DigitoAntesDoUltimoDecimal", "3,14", 2, 3, "9", "3,19", 3.19, 0},
                      CasoTeclas{"PontoViraSeparadorEDecimaisLimitados", "12", 2, 2, ".578", "12,57", 12.57, 1},
                      CasoTeclas{"SeparadorCortaOTextoNosDecimais", "1234", 2, 1, ",", "1,23", 1.23, 0},
                      CasoTeclas{"SeparadorExistentePulaParaDepoisDele", "12,50", 2, 0, ",9", "12,95", 12.95, 0},
                      CasoTeclas{"DigitoNoInicioDeNegativoRecusado", "-5,00", 2, 0, "7", "-5,00", -5, 1},
                      CasoTeclas{"LetraRecusada", "12", 2, 2, "a x", "12", 12, 3},
                      CasoTeclas{"SemDecimaisSeparadorBipa", "12", 0, 2, ",.", "12", 12, 2},
                      CasoTeclas{"TudoSelecionadoODigitoSubstitui", "12,50", 2, -1, "7", "7", 7, 0},
                      CasoTeclas{"TudoSelecionadoOMenosSubstitui", "12,50", 2, -1, "-3", "-3", -3, 0},
                      CasoTeclas{"DigitosAntesDoSeparadorEntram", "1,00", 2, 1, "23", "123,00", 123, 0}),
    [](const ::testing::TestParamInfo<CasoTeclas>& i) { return std::string(i.param.nome); });

// Full decimals refuse a further digit but must not refuse an erasure. One spy covers both halves,
// so neither backspace may beep.
TEST_F(NumEditTest, BackspaceNoFimNuncaRecusadoENoMeioApagaSoOCaractere) {
    TNumEdit e;
    e.setText(QStringLiteral("3,14"));
    e.setCursorPosition(4);
    QSignalSpy bips(&e, &TNumEdit::bipou);
    QTest::keyClick(&e, Qt::Key_Backspace);
    EXPECT_EQ(e.text(), QStringLiteral("3,1"));
    e.setText(QStringLiteral("3,14"));
    e.setCursorPosition(3);
    QTest::keyClick(&e, Qt::Key_Backspace);
    EXPECT_EQ(e.text(), QStringLiteral("3,4"));
    EXPECT_EQ(bips.count(), 0);
}

TEST_F(NumEditTest, ValorLidoDoTexto) {
    // Reading does not fail on odd text: points and foreign characters are skipped, a second comma
    // is ignored ("1,2,3" gives 1.23), a minus counts even apart from its digits, and text without
    // digits gives 0.
    const struct {
        const char* texto;
        double valor;
    } casos[] = {{"1.234,56", 1234.56}, {"-0,50", -0.5}, {"abc", 0},      {"-abc", 0},
                 {"1,2,3", 1.23},       {"", 0},         {"R$ 7,5", 7.5}, {"- 12", -12}};
    TNumEdit e;
    for (const auto& c : casos) {
        e.setText(QString::fromUtf8(c.texto));
        EXPECT_DOUBLE_EQ(double(e.Value()), c.valor) << c.texto;
    }
}

// The field is not shown and so has no focus; text() holds the plain value, and TextoExibido tells
// what would be painted.
TEST_F(NumEditTest, SemFocoMostraSeparadoresDeMilharConformeShowSeparator) {
    TNumEdit e;
    e.setValue(1234567.5L);
    EXPECT_EQ(e.text(), QStringLiteral("1234567,50"));  // the value is written without separators
    EXPECT_EQ(e.TextoExibido(), QStringLiteral("1.234.567,50"));
    e.setShowSeparator(false);
    EXPECT_EQ(e.TextoExibido(), QStringLiteral("1234567,50"));
    e.setShowSeparator(true);
    e.setValue(-1234.5L);
    EXPECT_EQ(e.TextoExibido(), QStringLiteral("-1.234,50"));
    e.setDecimals(0);  // the value is written again with the new count
    // Halves round away from zero: -1234.5 becomes -1235, where rounding to even would give -1234.
    EXPECT_EQ(e.text(), QStringLiteral("-1235"));
}

TEST_F(NumEditTest, ForaDoIntervaloOFocoVoltaEBipa) {
    QWidget janela;
    auto* lay = new QVBoxLayout(&janela);
    auto* e = new TNumEdit(&janela);
    auto* outro = new QLineEdit(&janela);
    lay->addWidget(e);
    lay->addWidget(outro);
    e->setMinValue(1);
    e->setMaxValue(10);
    janela.show();
    janela.activateWindow();
    // A widget has the focus only in an active window, so the focus checks mean nothing before
    // this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&janela));
    e->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    ASSERT_TRUE(e->hasFocus());
    // One above the maximum of 10, so leaving the field must fail.
    e->setText(QStringLiteral("11"));
    QSignalSpy bips(e, &TNumEdit::bipou);
    outro->setFocus(Qt::TabFocusReason);
    // Lets the event loop run, so the check sees where the focus settles and not a passing state.
    QTest::qWait(20);
    EXPECT_TRUE(e->hasFocus());
    EXPECT_EQ(bips.count(), 1);
    // The refused value comes back wholly selected, so the next key typed replaces it.
    EXPECT_EQ(e->selectedText(), e->text());

    // With a handler it is told instead of beeping; a value in range lets the focus go.
    int avisos = 0;
    // The handler receives the field itself as sender, and the count rises only for that one.
    e->OnOutOfRange = [&](QObject* s) { avisos += s == e ? 1 : 0; };
    outro->setFocus(Qt::TabFocusReason);
    QTest::qWait(20);
    EXPECT_EQ(avisos, 1);
    EXPECT_EQ(bips.count(), 1);
    EXPECT_TRUE(e->hasFocus());
    // Exactly the maximum: the limits belong to the range.
    e->setText(QStringLiteral("10"));
    outro->setFocus(Qt::TabFocusReason);
    QTest::qWait(20);
    EXPECT_TRUE(outro->hasFocus());

    // Focus gained: the value written plainly and all of it selected.
    e->setText(QStringLiteral("1.234,5"));
    e->setMinValue(0);
    e->setMaxValue(0);
    // "1.234,5" is read as 1234.5 and written back without the thousand point and with both
    // decimals.
    e->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(e->text(), QStringLiteral("1234,50"));
    EXPECT_EQ(e->selectedText(), QStringLiteral("1234,50"));
}

}  // namespace
