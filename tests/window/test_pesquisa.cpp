// The four lookup dialogs as a user drives them, offscreen over the demo plant: searches by word and by
// a condition on one column, title clicks, the single-row confirmation, the active filter, multiple
// selection, cancelling, and statements that fail.
#include "../module/module_fixture.h"

#include <window/C_PesquisaGlobal.h>
#include <window/C_PesquisaGlobal2.h>
#include <window/C_PesquisaGlobal5.h>
#include <window/C_PesquisaGlobal5Report.h>
#include <window/GridView.h>
#include <window/pesquisa_sql.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace kvtest;

namespace {

// No ORDER BY of its own, so each test adds the one it needs. Counted from 1, as the dialogs do,
// the code is column 1 and the description column 2.
const QString kProdutos = QStringLiteral("select codigo_produto, descricao from kavro_ven.produto");

// The widget with the focus once the dialog has had its chance to give it to `esperado` (the window
// becomes active a moment after it is shown, later on a loaded machine).
QWidget* focoDepoisDeMostrar(QWidget* esperado) {
    // Gives up after 100 waits of 20 ms, about two seconds, and returns whatever has the focus, so
    // the caller's comparison shows the wrong widget instead of hanging.
    for (int i = 0; i < 100 && QApplication::focusWidget() != esperado; ++i) QTest::qWait(20);
    return QApplication::focusWidget();
}

// Plays the user while a dialog is up: `passos` run once the dialog is shown (and its first search has
// run); message boxes that appear meanwhile are recorded and answered. A dialog the steps left open is
// cancelled, and that counts as a failure of the test.
class Usuario {
public:
    // Must be created before Open, which does not return until the dialog is closed: the steps can
    // only run from these timers, inside the dialog's event loop. The object has to outlive that
    // call.
    Usuario(QDialog* dialogo, std::function<void()> passos) : dialogo_(dialogo), passos_(std::move(passos)) {
        QObject::connect(&mensagens_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && box->isVisible()) {
                // Text and icon are kept before closing, so the test can check them after Open has
                // returned.
                textos << box->text();
                icones << box->icon();
                box->close();
            }
        });
        QObject::connect(&passo_, &QTimer::timeout, [this] {
            // Waits until the dialog itself is the active modal window; while a message box stands
            // over it, the steps hold back.
            if (feito_ || QApplication::activeModalWidget() != dialogo_ || !dialogo_->isVisible()) return;
            // Set before the steps run, so no later tick plays them again. One Usuario therefore
            // serves one opening of the dialog.
            feito_ = true;
            // Delivers what showing the dialog left in the queue, so the steps start from a
            // settled window.
            QCoreApplication::sendPostedEvents();
            passos_();
            // An ASSERT that fails inside the steps only leaves the lambda and ends up here with
            // the dialog still open. Without the reject, Open would wait forever.
            if (dialogo_->isVisible()) {
                ADD_FAILURE() << "the dialog was left open";
                dialogo_->reject();
            }
        });
        mensagens_.start(10);
        passo_.start(10);
    }
    QStringList textos;
    QVector<QMessageBox::Icon> icones;

private:
    // Not owned: the dialogs under test are used again by other tests.
    QDialog* dialogo_;
    std::function<void()> passos_;
    // Two timers are needed: a message box raised by a step runs its own event loop while passo_'s
    // handler is still busy, so mensagens_ has to be the one that answers it.
    QTimer mensagens_, passo_;
    bool feito_ = false;
};

// The demo plant brings five products, 12345 to 56789. With the three added here the unfiltered
// lists have 8 rows, 7 of them active.
class Pesquisa : public ModuleFixture {
protected:
    void SetUp() override {
        ModuleFixture::SetUp();
        sync();
        // Beside the demo products: one with its description in mixed case, one with a quote, one inactive.
        exec(
            "insert into kavro_ven.produto (sequencial_produto, codigo_produto, descricao, ativo) values "
            "(6, '67890', 'Fraldinha Bovina', 1), (7, '78901', 'PEITO D''ANGUS', 1), (8, '89012', 'CUPIM INATIVO', 0)");
    }

    // The values of one column, top to bottom, as loaded in the model. Columns are counted from 0
    // over the statement, hidden ones included; in the report dialog this differs from the grid's
    // column numbers, which begin with the tick column.
    template <class D>
    static QStringList coluna(D* d, int c) {
        QStringList r;
        for (int l = 0; l < d->Modelo->rowCount(); ++l) r << d->Modelo->valor(l, c).toString();
        return r;
    }
    static void escolher(QComboBox* cb, const QString& texto) {
        const int i = cb->findText(texto);
        // An entry that is not found gives -1, and setting that index would quietly empty the box;
        // the check stops before that.
        ASSERT_GE(i, 0) << texto.toStdString();
        cb->setCurrentIndex(i);
    }
};

// ---- statement pieces ---------------------------------------------------------------------------------

TEST(PesquisaSql, WrappingMarkersAndQuotedNames) {
    // The caller's statement becomes a subquery and two marker comments follow it. Conditions and
    // order are later put under their markers, so the inner text need not be parsed.
    QStringList sql = kv::EmbrulharSql(QStringLiteral("select 1 from dual"), false);
    EXPECT_EQ(sql, (QStringList{"SELECT * FROM (", "select 1 from dual", ")", "/* Clausula WHERE */",
                                "/* Clausula ORDER BY */"}));
    EXPECT_EQ(kv::EmbrulharSql(QStringLiteral("x"), true).first(), QStringLiteral("SELECT T.*  FROM ("));
    EXPECT_EQ(kv::EmbrulharSql(QStringLiteral("x"), true).at(2), QStringLiteral(") T "));

    // The order is placed before any condition here, to show that the two parts do not depend on
    // which comes first: the condition still lands between the markers.
    kv::SubstituirOrderBy(sql, {QStringLiteral("ORDER BY \"A\"")});
    kv::SubstituirWhere(sql, {QStringLiteral("WHERE 1 = 1")});
    kv::SubstituirWhere(sql, {QStringLiteral("WHERE 2 = 2")});  // the earlier condition goes
    EXPECT_EQ(sql.mid(3),
              (QStringList{"/* Clausula WHERE */", "WHERE 2 = 2", "/* Clausula ORDER BY */", "ORDER BY \"A\""}));
    // An empty list takes the order away and leaves its marker for the next one.
    kv::SubstituirOrderBy(sql, {});
    EXPECT_EQ(sql.last(), QStringLiteral("/* Clausula ORDER BY */"));

    // A quote inside a name is doubled, so A"B stays one quoted name.
    EXPECT_EQ(kv::NomeColunaCitado(QStringLiteral("A\"B")), QStringLiteral("\"A\"\"B\""));
    // Text that is more than an operator is refused with an error instead of finding its way into
    // the statement.
    EXPECT_THROW(kv::Predicado(QStringLiteral("= 1 OR 1 ="), QStringLiteral("x")), rt::Error);
}

TEST(PesquisaSql, TitleClickOrderOfTheFirstVariant) {
    // This variant keeps its state in the statement's own text: the comment after the order tells
    // which way it runs, so a second click on the same column turns ASC into DESC and a third
    // turns it back. An order on another column is replaced by an ascending one. The keywords come
    // out in lower case whatever they were, while parameters and conditions stay.
    const struct {
        const char* antes;
        const char* depois;
    } casos[] = {
        {"select a from t", "select a from t order by \"A\" ASC /* ORDER ASC */"},
        {"select a from t where x = :WordSearch",
         "select a from t where x = :WordSearch order by \"A\" ASC /* ORDER ASC */"},
        {"select a from t WHERE x = 1 Order By \"A\" ASC /* ORDER ASC */",
         "select a from t where x = 1 order by \"A\" DESC /* ORDER DESC */"},
        {"select a from t order by \"A\" DESC /* ORDER DESC */", "select a from t order by \"A\" ASC /* ORDER ASC */"},
        {"select a from t order by \"B\" ASC /* ORDER ASC */", "select a from t order by \"A\" ASC /* ORDER ASC */"},
        {"select a from t order by \"A\"", "select a from t"},  // exactly the quoted column: dropped
        {"select nowhere from t", "select nowhere from t order by \"A\" ASC /* ORDER ASC */"},  // whole words only
    };
    for (const auto& c : casos)
        EXPECT_EQ(kv::OrdenarSqlPorColuna(QString::fromUtf8(c.antes), QStringLiteral("A")), QString::fromUtf8(c.depois))
            << c.antes;
}

// ---- TF_PesquisaGlobal2 and 5: searches -----------------------------------------------------------------

TEST_F(Pesquisa, SearchesByFieldOperatorAndCase) {
    // Stands for the case button to tick. Under Mai and Min the typed case does not matter; Ide
    // compares letter by letter, so "Bovina" finds just the product in mixed case.
    enum Caixa { Mai, Min, Ide };
    // Each row names a column, an operator, a case mode and a word, with the codes expected. "
    // bovina " shows that outer spaces are dropped, and the empty word that no condition is
    // applied. The word full of quotes finds nothing because it is compared as plain text.
    const struct {
        const char* campo;
        const char* operador;
        Caixa caixa;
        const char* palavra;
        QStringList codigos;
    } casos[] = {
        {"DESCRICAO", "Contendo", Mai, " bovina ", {"12345", "23456", "34567", "45678", "67890"}},
        {"DESCRICAO", "Contendo", Min, "BOVINA", {"12345", "23456", "34567", "45678", "67890"}},
        {"DESCRICAO", "Contendo", Ide, "Bovina", {"67890"}},
        {"DESCRICAO", "Contendo", Ide, "bovina", {}},
        {"DESCRICAO", "Iniciado", Mai, "pic", {"12345"}},
        {"DESCRICAO", "Iniciado", Ide, "pic", {}},
        {"DESCRICAO", "Finalizado", Mai, "resfriada", {"12345", "23456"}},
        {"DESCRICAO", "Contendo", Mai, "acém", {"56789"}},  // letters outside ASCII change case too
        {"DESCRICAO", "=", Mai, "alcatra bovina resfriada", {"23456"}},
        {"DESCRICAO",
         "<>",
         Ide,
         "ALCATRA BOVINA RESFRIADA",
         {"12345", "34567", "45678", "56789", "67890", "78901", "89012"}},
        {"CODIGO_PRODUTO", "<", Ide, "30000", {"12345", "23456"}},
        {"CODIGO_PRODUTO", "<=", Ide, "23456", {"12345", "23456"}},
        {"CODIGO_PRODUTO", ">", Ide, "78901", {"89012"}},
        {"CODIGO_PRODUTO", ">=", Ide, "78901", {"78901", "89012"}},
        {"DESCRICAO", "Contendo", Mai, "d'an", {"78901"}},  // a quote in the word is just a letter
        {"DESCRICAO", "=", Ide, "x' OR '1'='1", {}},
        {"DESCRICAO", "Contendo", Mai, "", {"12345", "23456", "34567", "45678", "56789", "67890", "78901", "89012"}},
    };
    auto* d = kv::F_PesquisaGlobal2;
    Usuario u(d, [&] {
        EXPECT_EQ(d->ComboBox1->currentText(), QStringLiteral("DESCRICAO"));  // DefaultField 2
        EXPECT_EQ(d->ComboBox2->currentText(), QStringLiteral("Contendo"));   // DefaultOperator 1
        EXPECT_TRUE(d->rbMaiusculas->isChecked());
        for (const auto& c : casos) {
            SCOPED_TRACE(std::string(c.campo) + " " + c.operador + " " + testing::PrintToString(c.caixa) + " [" +
                         c.palavra + "]");
            escolher(d->ComboBox1, QString::fromUtf8(c.campo));
            escolher(d->ComboBox2, QString::fromUtf8(c.operador));
            (c.caixa == Mai ? d->rbMaiusculas : c.caixa == Min ? d->rbMinusculas : d->rbIdentico)->setChecked(true);
            d->Word_Search->setText(QString::fromUtf8(c.palavra));
            QTest::mouseClick(d->B_Pesquisa, Qt::LeftButton);
            QStringList achados = coluna(d, 0);
            // The case is about which rows are found, not their order, so both sides are compared
            // sorted.
            achados.sort();
            EXPECT_EQ(achados, c.codigos);
            // The typed word never reaches the statement's text.
            if (!QString::fromUtf8(c.palavra).trimmed().isEmpty())
                EXPECT_FALSE(d->Query.text().contains(QString::fromUtf8(c.palavra).trimmed(), Qt::CaseInsensitive));
        }
        // Cancelled, which is why Open gives a null value below.
        d->reject();
    });
    EXPECT_TRUE(
        d->Open(kProdutos + QStringLiteral(" order by codigo_produto"), 1, 2, 1, kv::pgStyle::pgWordSearch).isNull());
    // Closing the dialog also closes its query; no result set stays open behind it.
    EXPECT_FALSE(d->Query.active());
    // The table still has its eight products after words that contain quotes and SQL.
    EXPECT_EQ(count("select count(*) from kavro_ven.produto"), 8);
    EXPECT_TRUE(u.textos.isEmpty()) << u.textos.join(" | ").toStdString();
}

TEST_F(Pesquisa, EnterInTheWordFieldSearchesAndEnterInTheGridConfirms) {
    auto* d = kv::F_PesquisaGlobal2;
    Usuario u(d, [&] {
        EXPECT_EQ(focoDepoisDeMostrar(d->Word_Search), d->Word_Search);
        QTest::keyClicks(d->Word_Search, QStringLiteral("costela"));
        QTest::keyClick(d->Word_Search, Qt::Key_Return);
        ASSERT_TRUE(d->isVisible());  // variant 2 waits for the user even on one row
        EXPECT_EQ(coluna(d, 0), QStringList{"45678"});
        // The search moves the focus to the grid, and that is what lets a second Enter confirm the
        // row instead of searching again.
        EXPECT_EQ(QApplication::focusWidget(), d->DBGrid1);
        QTest::keyClick(d->DBGrid1, Qt::Key_Return);
    });
    // The first number after the statement is the result column, counted from 1: 2 gives the
    // description of the chosen row.
    EXPECT_EQ(d->Open(kProdutos, 2, 2, 1, kv::pgStyle::pgWordSearch).toString(),
              QStringLiteral("COSTELA BOVINA CONGELADA"));
}

TEST_F(Pesquisa, TitleClicksOfVariantsTwoAndFiveSortAscending) {
    // The steps use only what the two dialogs share through their base class. Open takes different
    // arguments in each, so the call below goes back to the concrete dialog.
    for (kv::TFormPesquisaCampo* d : {static_cast<kv::TFormPesquisaCampo*>(kv::F_PesquisaGlobal2),
                                      static_cast<kv::TFormPesquisaCampo*>(kv::F_PesquisaGlobal5)}) {
        SCOPED_TRACE(d->objectName().toStdString());
        Usuario u(d, [&] {
            auto* titulos = d->DBGrid1->horizontalHeader();
            // The header takes clicks in its viewport, so the section's position is asked for
            // there. Five pixels in keeps clear of the section's edge, where a press can fall on
            // the resize handle.
            QTest::mouseClick(titulos->viewport(), Qt::LeftButton, {},
                              QPoint(titulos->sectionViewportPosition(1) + 5, 5));
            EXPECT_EQ(coluna(d, 1).first(), QStringLiteral("ACÉM BOVINO RESFRIADO"));
            // The click writes its order under the marker, at the very end of the text.
            EXPECT_TRUE(d->Query.text().endsWith(QStringLiteral("/* Clausula ORDER BY */\nORDER BY \"DESCRICAO\"")));
            // A search keeps the order.
            d->Word_Search->setText(QStringLiteral("bovina"));
            // A search replaces only the part under the WHERE marker, so the order survives. ACÉM
            // BOVINO no longer comes first because it does not contain "bovina".
            d->Localizar();
            EXPECT_EQ(coluna(d, 1).first(), QStringLiteral("ALCATRA BOVINA RESFRIADA"));
            d->reject();
        });
        if (d == kv::F_PesquisaGlobal2)
            kv::F_PesquisaGlobal2->Open(kProdutos, 1, 2, 1, kv::pgStyle::pgWordSearch);
        else
            kv::F_PesquisaGlobal5->Open(kProdutos, 1, 2, 3, kv::pgStyle::pgWordSearch,
                                        QStringLiteral(" codigo_produto "));
    }
}

// ---- TF_PesquisaGlobal5 ---------------------------------------------------------------------------------

TEST_F(Pesquisa, Variant5ClosesByItselfOnASingleRowAndHidesRowid) {
    auto* d = kv::F_PesquisaGlobal5;
    Usuario u(d, [&] {
        // The operators are listed in another order here than in variant 2, so the same number
        // means another operator: Contendo is 3 here and 1 there.
        EXPECT_EQ(d->ComboBox2->itemText(0), QStringLiteral("Iniciado"));
        EXPECT_EQ(d->ComboBox2->currentText(), QStringLiteral("Contendo"));  // DefaultOperator 3 in this order
        // ROWID serves the statement, not the user: it is missing from the search columns and its
        // grid column is hidden.
        EXPECT_EQ(d->ComboBox1->findText(QStringLiteral("ROWID")), -1);
        EXPECT_EQ(d->ComboBox1->currentText(), QStringLiteral("CODIGO_PRODUTO"));  // entry 2 before ROWID left
        EXPECT_TRUE(d->DBGrid1->isColumnHidden(0));
        EXPECT_EQ(coluna(d, 1).first(), QStringLiteral("89012"));  // the initial order, descending
        // Disabled as the dialog opens, and a click on a disabled button does nothing; the steps
        // fill in the search before they use it.
        EXPECT_FALSE(d->B_Localiza->isEnabled());
        EXPECT_EQ(d->B_Localiza->toolTip(), QStringLiteral("Localiza um registro"));
        escolher(d->ComboBox1, QStringLiteral("DESCRICAO"));
        d->Word_Search->setText(QStringLiteral("bovina resfriada"));
        QTest::mouseClick(d->B_Localiza, Qt::LeftButton);  // three rows: the user chooses
        ASSERT_TRUE(d->isVisible());
        EXPECT_EQ(d->LinhaAtual(), 0);
        // Checked again because the search has reloaded the list, which must not bring the hidden
        // column back.
        EXPECT_TRUE(d->DBGrid1->isColumnHidden(0));
        d->Word_Search->setText(QStringLiteral("picanha"));
        QTest::mouseClick(d->B_Localiza, Qt::LeftButton);  // one row: taken at once
        EXPECT_FALSE(d->isVisible());
    });
    // Result column 2 counts the hidden rowid as 1, so the value returned is the product code.
    const auto r = d->Open(
        QStringLiteral("select rowid, codigo_produto, descricao from kavro_ven.produto order by codigo_produto desc"),
        2, 2, 3, kv::pgStyle::pgWordSearch);
    EXPECT_EQ(r.toString(), QStringLiteral("12345"));
}

// The alias C"D checks the quoting from end to end: the click on its title must give a statement
// that the database accepts.
TEST_F(Pesquisa, SingleStyleHasNoSearchAndAColumnNameWithAQuoteIsQuoted) {
    auto* d = kv::F_PesquisaGlobal5;
    Usuario u(d, [&] {
        EXPECT_FALSE(d->Panel1->isVisible());
        EXPECT_FALSE(d->acPesquisa->isEnabled());
        // The action behind the key is disabled along with the panel, so all 8 rows stay.
        QTest::keyClick(d->DBGrid1, Qt::Key_F3);  // nothing to search with
        EXPECT_EQ(d->Modelo->rowCount(), 8);
        auto* titulos = d->DBGrid1->horizontalHeader();
        QTest::mouseClick(titulos->viewport(), Qt::LeftButton, {}, QPoint(titulos->sectionViewportPosition(0) + 5, 5));
        EXPECT_TRUE(d->Query.text().endsWith(QStringLiteral("ORDER BY \"C\"\"D\"")));
        EXPECT_EQ(coluna(d, 0).first(), QStringLiteral("12345"));
        // After the ascending sort by code, row 1 is 23456, the value Open must return.
        d->DBGrid1->setCurrentIndex(d->Modelo->index(1, 0));
        const QPoint p = d->DBGrid1->visualRect(d->Modelo->index(1, 0)).center();
        QTest::mouseClick(d->DBGrid1->viewport(), Qt::LeftButton, {}, p);  // a double click follows a click
        QTest::mouseDClick(d->DBGrid1->viewport(), Qt::LeftButton, {}, p);
    });
    const auto r =
        d->Open(QStringLiteral("select codigo_produto \"C\"\"D\", descricao from kavro_ven.produto order by 2"), 1, 1,
                1, kv::pgStyle::pgSingle);
    EXPECT_EQ(r.toString(), QStringLiteral("23456"));
}

// ---- TF_PesquisaGlobal ---------------------------------------------------------------------------------

class PesquisaGlobal : public Pesquisa {
protected:
    // The shared dialog, fetched again for each test. Query, WordSearch and ResultField are set on
    // it directly before Open.
    kv::TF_PesquisaGlobal* d = nullptr;
    void SetUp() override {
        Pesquisa::SetUp();
        d = kv::F_PesquisaGlobal;
    }
    // Clicks a title as the user does. `coluna` is the grid column, counted from 0.
    void clicarTitulo(int coluna) {
        auto* titulos = d->DBGrid1->horizontalHeader();
        QTest::mouseClick(titulos->viewport(), Qt::LeftButton, {},
                          QPoint(titulos->sectionViewportPosition(coluna) + 5, 5));
    }
};

TEST_F(PesquisaGlobal, WordModesBindTheParameter) {
    // The chosen button decides where the word must stand: anywhere, at the start or at the end.
    // Outer spaces are dropped and the word is turned to upper case, as the statement compares it
    // with upper(descricao): "ma" finds 34567. An empty word lists all eight.
    const struct {
        QRadioButton* kv::TF_PesquisaGlobal::*modo;
        const char* palavra;
        QStringList codigos;
    } casos[] = {
        {&kv::TF_PesquisaGlobal::rbConteudo, " resfriad ", {"12345", "23456", "34567", "56789"}},
        {&kv::TF_PesquisaGlobal::rbIniciado, "ma", {"34567"}},
        {&kv::TF_PesquisaGlobal::rbFinalizado, "inativo", {"89012"}},
        {&kv::TF_PesquisaGlobal::rbConteudo, "d'angus", {"78901"}},
        {&kv::TF_PesquisaGlobal::rbConteudo,
         "",
         {"12345", "23456", "34567", "45678", "56789", "67890", "78901", "89012"}},
    };
    Usuario u(d, [&] {
        EXPECT_TRUE(d->rbConteudo->isChecked());
        EXPECT_EQ(focoDepoisDeMostrar(d->Word_Search), d->Word_Search);
        for (const auto& c : casos) {
            SCOPED_TRACE(c.palavra);
            (d->*c.modo)->setChecked(true);
            d->Word_Search->setText(QString::fromUtf8(c.palavra));
            QTest::mouseClick(d->B_Pesquisa, Qt::LeftButton);
            EXPECT_EQ(coluna(d, 0), c.codigos);
        }
        d->reject();
    });
    // Here the caller writes the condition: the statement must name :WordSearch itself, and the
    // dialog only gives the parameter its value.
    d->Query.setSql(kProdutos + QStringLiteral(" where upper(descricao) like :WordSearch order by codigo_produto"));
    d->WordSearch = true;
    EXPECT_TRUE(d->Open().isNull());
    // Tells a cancelled dialog from one confirmed on a row whose value is null.
    EXPECT_FALSE(d->Confirmado());
}

TEST_F(PesquisaGlobal, TwoTitleClicksSortAscendingThenDescending) {
    Usuario u(d, [&] {
        d->Word_Search->setText(QStringLiteral("resfriad"));
        QTest::mouseClick(d->B_Pesquisa, Qt::LeftButton);
        // The order by codigo_produto is not the clicked column, so the first click replaces it
        // with an ascending one on the description.
        clicarTitulo(1);
        EXPECT_EQ(coluna(d, 1).first(), QStringLiteral("ACÉM BOVINO RESFRIADO"));
        EXPECT_TRUE(d->Query.text().endsWith(QStringLiteral("order by \"DESCRICAO\" ASC /* ORDER ASC */")));
        clicarTitulo(1);
        EXPECT_EQ(coluna(d, 1).first(), QStringLiteral("PICANHA BOVINA RESFRIADA"));
        EXPECT_TRUE(d->Query.text().endsWith(QStringLiteral("order by \"DESCRICAO\" DESC /* ORDER DESC */")));
        EXPECT_EQ(d->Modelo->rowCount(), 4);  // the word's filter stays
        // Descending, the four rows are PICANHA, the one beginning with MA, ALCATRA and ACÉM, so
        // index 2 is ALCATRA, code 23456.
        d->DBGrid1->setCurrentIndex(d->Modelo->index(2, 0));
        QTest::mouseClick(d->B_OK, Qt::LeftButton);
    });
    d->Query.setSql(kProdutos + QStringLiteral(" where upper(descricao) like :WordSearch order by codigo_produto"));
    d->WordSearch = true;
    d->ResultField = 2;
    EXPECT_EQ(d->Open().toString(), QStringLiteral("ALCATRA BOVINA RESFRIADA"));
    EXPECT_TRUE(d->Confirmado());
    // The other columns of the confirmed row can still be read after the dialog has closed,
    // counted from 1; a number past the last column gives null.
    EXPECT_EQ(d->GetResults(1).toString(), QStringLiteral("23456"));
    EXPECT_TRUE(d->GetResults(3).isNull());
}

TEST_F(PesquisaGlobal, AFailingSortShowsTheErrorAndRestoresTheList) {
    // The text is split at the first ORDER BY, here inside a literal: the new statement cannot run.
    const QString sql =
        kProdutos + QStringLiteral(" where descricao <> 'order by' and upper(descricao) like :WordSearch");
    // The click on the title raises the error message in the middle of the steps. The Usuario's
    // other timer closes it, and only then does the click return and the comparison with the list
    // from before begin.
    Usuario u(d, [&] {
        d->Word_Search->setText(QStringLiteral("bovina"));
        QTest::mouseClick(d->B_Pesquisa, Qt::LeftButton);
        d->DBGrid1->setCurrentIndex(d->Modelo->index(2, 0));
        const QStringList antes = coluna(d, 0);
        ASSERT_EQ(antes.size(), 5);
        clicarTitulo(0);
        // The text must be put back whole: were the broken one kept, the next search would fail as
        // well.
        EXPECT_EQ(d->Query.text(), sql);
        EXPECT_EQ(coluna(d, 0), antes);  // the word's parameter is bound again as it was
        // The list is loaded again, yet the user stays on the row chosen before the click.
        EXPECT_EQ(d->LinhaAtual(), 2);
        d->reject();
    });
    d->Query.setSql(sql);
    d->WordSearch = true;
    d->Open();
    EXPECT_EQ(u.textos, QStringList{"Erro no filtro!"});
    EXPECT_EQ(u.icones, QVector<QMessageBox::Icon>{QMessageBox::Critical});
}

// With WordSearch off the statement needs no parameter and runs as it is when the dialog opens.
TEST_F(PesquisaGlobal, WithoutWordSearchThePanelIsHidden) {
    Usuario u(d, [&] {
        EXPECT_FALSE(d->Panel1->isVisible());
        EXPECT_FALSE(d->acPesquisa->isEnabled());
        EXPECT_EQ(d->Modelo->rowCount(), 8);
        QTest::keyClick(d->DBGrid1, Qt::Key_Escape);
    });
    d->Query.setSql(kProdutos);
    d->WordSearch = false;
    EXPECT_TRUE(d->Open().isNull());
    EXPECT_FALSE(d->Query.active());
}

// ---- TF_PesquisaGlobal5Report ---------------------------------------------------------------------------

class PesquisaRelatorio : public Pesquisa {
protected:
    // Shared between the tests as well. A search is described in parametrosPesquisa, and Open
    // takes no arguments.
    kv::TF_PesquisaGlobal5Report* d = nullptr;
    void SetUp() override {
        Pesquisa::SetUp();
        d = kv::F_PesquisaGlobal5Report;
    }
    // Open puts the parameters back to these values however it ends: confirmed, cancelled or
    // failed. Without that, one caller's choices would still apply to the next caller.
    static void esperarPadroes(const kv::TParametrosPesquisa& p) {
        EXPECT_TRUE(p.Sql.isEmpty());
        EXPECT_EQ(p.ResultField, rt::Variant(1));
        EXPECT_EQ(p.DefaultField, rt::Variant(2));
        EXPECT_EQ(p.DefaultOperator, rt::Variant(3));
        EXPECT_TRUE(p.nomeCampoAtivo.isEmpty());
        EXPECT_EQ(p.Style, kv::pgStyle::pgWordSearch);
        EXPECT_FALSE(p.utilizaMultiplasSelecao);
    }
    // The colour the model gives the text of a row, read from grid column 1, the first after the
    // tick column.
    QColor corTexto(int linha) {
        return d->Modelo->data(d->Modelo->index(linha, 1), Qt::ForegroundRole).value<QColor>();
    }
};

// nomeCampoAtivo is left empty: a column called ATIVO in the statement is enough to bring up the
// filter.
TEST_F(PesquisaRelatorio, ActiveRowsFirstThenOnlyTheInactive) {
    d->parametrosPesquisa.Sql =
        QStringLiteral("select codigo_produto, descricao, ATIVO from kavro_ven.produto order by 1");
    Usuario u(d, [&] {
        EXPECT_TRUE(d->pnlAtivo->isVisible());
        EXPECT_FALSE(d->pnlMultiplasSelecao->isVisible());
        EXPECT_TRUE(d->chkAtivos->isChecked());
        EXPECT_FALSE(d->chkInativos->isChecked());
        // The first search already applies the ticked box, so 89012, the inactive product, is
        // missing.
        EXPECT_EQ(coluna(d, 0), (QStringList{"12345", "23456", "34567", "45678", "56789", "67890", "78901"}));
        EXPECT_EQ(d->ComboBox1->findText(QStringLiteral("ATIVO")), -1);
        EXPECT_EQ(d->ComboBox1->currentText(), QStringLiteral("DESCRICAO"));
        EXPECT_EQ(d->ComboBox2->currentText(), QStringLiteral("Contendo"));
        EXPECT_EQ(corTexto(0), QColor(Qt::black));
        d->chkAtivos->setChecked(false);
        d->chkInativos->setChecked(true);
        QTest::keyClick(d->DBGrid1, Qt::Key_F3);  // the one inactive product: taken at once
        EXPECT_FALSE(d->isVisible());
    });
    const auto r = d->Open();
    // Open returns an optional list: without a value it was cancelled, with one it holds a text
    // for each row taken.
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, QStringList{"89012"});
}

TEST_F(PesquisaRelatorio, NeitherBoxTickedShowsTheMessageAndSearchesNothing) {
    d->parametrosPesquisa.Sql =
        QStringLiteral("select codigo_produto, descricao, ATIVO from kavro_ven.produto order by 1");
    Usuario u(d, [&] {
        // Kept to prove that the refused search leaves both the statement and the seven rows as
        // they were.
        const QString sql = d->Query.text();
        d->chkAtivos->setChecked(false);
        d->Word_Search->setText(QStringLiteral("bovina"));
        QTest::mouseClick(d->B_Localiza, Qt::LeftButton);
        EXPECT_EQ(d->Query.text(), sql);
        EXPECT_EQ(d->Modelo->rowCount(), 7);

        d->chkAtivos->setChecked(true);  // both: every row, the inactive one in red
        d->chkInativos->setChecked(true);
        d->Word_Search->clear();
        d->Localizar();
        ASSERT_EQ(d->Modelo->rowCount(), 8);
        // Ordered by code, the inactive 89012 is the last of the eight rows, index 7.
        EXPECT_EQ(corTexto(7), QColor(Qt::red));
        EXPECT_EQ(corTexto(6), QColor(Qt::black));
        EXPECT_EQ(d->DBGrid1->palette().color(QPalette::Highlight), QColor(0x0A, 0x24, 0x6A));
        EXPECT_EQ(d->DBGrid1->palette().color(QPalette::HighlightedText), QColor(Qt::white));

        d->chkAtivos->setChecked(false);  // only the inactive: a single row, taken at once
        d->Localizar();
        EXPECT_FALSE(d->isVisible());
    });
    const auto r = d->Open();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, QStringList{"89012"});
    // Exactly one message: the searches that follow with a box ticked must not repeat it.
    EXPECT_EQ(u.textos, QStringList{"Informe uma das situações, \"Ativo\" ou \"Inativo\" !"});
    EXPECT_EQ(u.icones, QVector<QMessageBox::Icon>{QMessageBox::Information});
    esperarPadroes(d->parametrosPesquisa);
}

TEST_F(PesquisaRelatorio, MultipleSelectionReturnsTheTickedRowsOnly) {
    auto& p = d->parametrosPesquisa;
    // The statement must bring the tick flag itself: the SEL column, 0 for a row not ticked.
    p.Sql = QStringLiteral(
        "select 0 SEL, codigo_produto, descricao from kavro_ven.produto where codigo_produto < '50000' order by 2");
    p.utilizaMultiplasSelecao = true;
    p.ResultField = 1;  // counted after SEL
    p.DefaultField = 1;
    Usuario u(d, [&] {
        EXPECT_FALSE(d->pnlAtivo->isVisible());
        EXPECT_TRUE(d->pnlMultiplasSelecao->isVisible());
        EXPECT_FALSE(d->DBGrid1->isColumnHidden(d->grdColunSelecionado));
        EXPECT_TRUE(d->Modelo->headerData(0, Qt::Horizontal).toString().isEmpty());
        EXPECT_EQ(d->ComboBox1->findText(QStringLiteral("SEL")), -1);
        EXPECT_EQ(d->ComboBox1->currentText(), QStringLiteral("CODIGO_PRODUTO"));
        EXPECT_TRUE(d->DBGrid1->isColumnHidden(4));  // grid columns without a statement column
        EXPECT_TRUE(d->DBGrid1->isColumnHidden(d->grdAtivo));
        ASSERT_EQ(d->Modelo->rowCount(), 4);
        // A current row other than the first, so a jump back to the top after ticking them all
        // would show.
        d->IrParaLinha(2);
        QTest::mouseClick(d->btnSelecionarTodos, Qt::LeftButton);
        // Column 0 of the statement is SEL, so the flags themselves are read here.
        EXPECT_EQ(coluna(d, 0), (QStringList{"1", "1", "1", "1"}));
        EXPECT_EQ(d->LinhaAtual(), 2);
        QTest::mouseClick(d->btnDesmarcarTodos, Qt::LeftButton);
        EXPECT_EQ(coluna(d, 0), (QStringList{"0", "0", "0", "0"}));
        // tick the first row in its check box, then invert: the other three
        d->Modelo->setData(d->Modelo->index(0, d->grdColunSelecionado), Qt::Checked, Qt::CheckStateRole);
        QTest::mouseClick(d->btnInverterSelecao, Qt::LeftButton);
        EXPECT_EQ(coluna(d, 0), (QStringList{"0", "1", "1", "1"}));
        // Leaves the flags 0, 1, 1, 0: rows 1 and 2, codes 23456 and 34567, are what OK must
        // return, whichever row is current.
        d->Modelo->setData(d->Modelo->index(3, d->grdColunSelecionado), Qt::Unchecked, Qt::CheckStateRole);
        QTest::mouseClick(d->B_OK, Qt::LeftButton);
    });
    const auto r = d->Open();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, (QStringList{"23456", "34567"}));
    esperarPadroes(d->parametrosPesquisa);
}

TEST_F(PesquisaRelatorio, DoubleClickTicksTheRowAndConfirms) {
    // ResultField keeps its default of 1, which counted after SEL is the product code.
    auto& p = d->parametrosPesquisa;
    p.Sql = QStringLiteral("select 0 SEL, codigo_produto, descricao from kavro_ven.produto order by 2");
    p.utilizaMultiplasSelecao = true;
    Usuario u(d, [&] {
        d->Modelo->setData(d->Modelo->index(0, d->grdColunSelecionado), Qt::Checked, Qt::CheckStateRole);
        // Row 4 is 56789. The double click lands on a data cell, not on the check box, and must
        // add this row to the one already ticked, not replace it.
        const QPoint p = d->DBGrid1->visualRect(d->Modelo->index(4, 2)).center();
        QTest::mouseClick(d->DBGrid1->viewport(), Qt::LeftButton, {}, p);  // a double click follows a click
        QTest::mouseDClick(d->DBGrid1->viewport(), Qt::LeftButton, {}, p);
    });
    const auto r = d->Open();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, (QStringList{"12345", "56789"}));
}

TEST_F(PesquisaRelatorio, SingleModeReturnsTheCurrentRowsColumn) {
    auto& p = d->parametrosPesquisa;
    p.Sql = kProdutos + QStringLiteral(" order by 1");
    p.ResultField = 2;
    Usuario u(d, [&] {
        EXPECT_FALSE(d->pnlAtivo->isVisible());
        // The tick column stays in the grid but hidden when it is not used, so the statement's
        // first column is still grid column 1.
        EXPECT_TRUE(d->DBGrid1->isColumnHidden(d->grdColunSelecionado));
        EXPECT_EQ(d->Modelo->headerData(1, Qt::Horizontal).toString(), QStringLiteral("CODIGO_PRODUTO"));
        // Without multiple selection the current row is the answer: row 3 by code is 45678, and
        // result column 2 its description.
        d->IrParaLinha(3);
        QTest::keyClick(d->DBGrid1, Qt::Key_Return);
    });
    const auto r = d->Open();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, QStringList{"COSTELA BOVINA CONGELADA"});
}

TEST_F(PesquisaRelatorio, CancelReturnsNothingAndRestoresTheDefaults) {
    // All seven parameters get a value other than their default, so one that Open forgot to
    // restore would show.
    auto& p = d->parametrosPesquisa;
    p.Sql = QStringLiteral("select 0 SEL, codigo_produto, descricao, ativo from kavro_ven.produto");
    p.ResultField = 3;
    p.DefaultField = 1;
    p.DefaultOperator = 4;
    // Given in lower case on purpose: the column is found whatever the case of its name.
    p.nomeCampoAtivo = QStringLiteral("ativo");
    p.Style = kv::pgStyle::pgSingle;
    p.utilizaMultiplasSelecao = true;
    Usuario u(d, [&] {
        EXPECT_TRUE(d->pnlAtivo->isVisible());
        EXPECT_FALSE(d->Panel1->isVisible());
        EXPECT_EQ(d->Modelo->rowCount(), 7);  // the active filter runs without a search panel too
        QTest::mouseClick(d->B_Cancela, Qt::LeftButton);
    });
    // No value at all, which a caller can tell apart from a confirmed list.
    EXPECT_FALSE(d->Open().has_value());
    EXPECT_FALSE(d->Query.active());
    esperarPadroes(d->parametrosPesquisa);
}

TEST_F(PesquisaRelatorio, StatementsThatCannotBeShownAreRefusedAndTheDefaultsRestored) {
    // Three refusals: ten data columns where the grid has room for nine, a status column that the
    // statement does not return, and an error from the database itself.
    const struct {
        const char* sql;
        const char* ativo;
        const char* erro;
    } casos[] = {
        {"select 1 a, 2 b, 3 c, 4 d, 5 e, 6 f, 7 g, 8 h, 9 i, 10 j from dual", "",
         "no máximo 9 colunas de dados; a instrução retorna 10"},
        {"select codigo_produto from kavro_ven.produto", "SITUACAO", "não tem a coluna de situação \"SITUACAO\""},
        {"select codigo_produto from kavro_ven.produto_inexistente", "", "ORA-00942"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.sql);
        d->parametrosPesquisa.Sql = QString::fromUtf8(c.sql);
        d->parametrosPesquisa.nomeCampoAtivo = QString::fromUtf8(c.ativo);
        // Differs from the default of 1, so the check after the failure proves that the restore
        // ran on this path too.
        d->parametrosPesquisa.ResultField = 5;
        // Open must throw before the dialog comes up; no Usuario is waiting here to close one.
        try {
            d->Open();
            ADD_FAILURE() << "no error";
        } catch (const rt::Error& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.erro))) << e.message().toStdString();
        }
        EXPECT_FALSE(d->isVisible());
        EXPECT_FALSE(d->Query.active());
        esperarPadroes(d->parametrosPesquisa);
    }
    // Nine data columns beside the selection flag fit.
    d->parametrosPesquisa.Sql = QStringLiteral("select 0 SEL, 1 a, 2 b, 3 c, 4 d, 5 e, 6 f, 7 g, 8 h, 9 i from dual");
    d->parametrosPesquisa.utilizaMultiplasSelecao = true;
    // The last data column that fits. Counted after SEL, number 9 is column i, whose value is 9.
    d->parametrosPesquisa.ResultField = 9;
    // The steps are empty, but the object still matters: should the dialog stay open, it reports a
    // failure and cancels it instead of letting the test hang.
    Usuario u(d, [&] {});  // one row: taken at once by the first search
    const auto r = d->Open();
    ASSERT_TRUE(r.has_value());
    // The single row is returned although its SEL flag was 0: taking it by itself does not need a
    // tick.
    EXPECT_EQ(*r, QStringList{"9"});
}

}  // namespace
