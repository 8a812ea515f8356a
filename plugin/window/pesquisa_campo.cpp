/*
 * Builds the search controls of a lookup dialog and turns their state into a condition on one
 * column. A search runs from LinhasWhere through SubstituirWhere, which rewrites only the WHERE
 * part of linhas_, to AplicarSql, which hands the joined text to Query; then the word is bound and
 * the list reopened. linhas_ must already hold both markers before the first search, or
 * SubstituirWhere raises. The field list comes from the columns of the query's result, so it can
 * be filled only once there is one.
 */
#include "pesquisa_campo.h"

#include "GridView.h"

#include <module/application.h>
#include <runtime/text.h>
#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace kv {

// Null and anything that does not convert to a number both give 0, which can stand for "no choice"
// because valid indexes start at 1.
int IndiceVariant(const rt::Variant& v) {
    if (v.isNull()) return 0;
    try {
        return int(v.toInt());
    } catch (const std::exception&) {
        return 0;
    }
}

TFormPesquisaCampo::TFormPesquisaCampo(const QString& nome, const QStringList& operadores, const QString& nomeBotao,
                                       const QString& textoBotao, QWidget* parent)
    : TFormPesquisa(nome, parent) {
    auto* grade = new QGridLayout(Panel1);
    ComboBox1 = new QComboBox(Panel1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setMinimumWidth(160);
    ComboBox2 = new QComboBox(Panel1);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->addItems(operadores);
    rbMaiusculas = new QRadioButton(QStringLiteral("&Maiúsculas"), Panel1);
    rbMaiusculas->setObjectName(QStringLiteral("rbMaiusculas"));
    rbMinusculas = new QRadioButton(QStringLiteral("Mi&núsculas"), Panel1);
    rbMinusculas->setObjectName(QStringLiteral("rbMinusculas"));
    rbIdentico = new QRadioButton(QStringLiteral("&Idêntico"), Panel1);
    rbIdentico->setObjectName(QStringLiteral("rbIdentico"));
    auto* grupo = new QButtonGroup(this);
    for (auto* r : {rbMaiusculas, rbMinusculas, rbIdentico}) grupo->addButton(r);
    rbMaiusculas->setChecked(true);
    BotaoPesquisa = new QPushButton(textoBotao, Panel1);
    BotaoPesquisa->setObjectName(nomeBotao);
    BotaoPesquisa->setAutoDefault(false);
    acPesquisa->setText(textoBotao);
    grade->addWidget(ComboBox1, 0, 0);
    grade->addWidget(ComboBox2, 0, 1);
    grade->addWidget(Word_Search, 0, 2, 1, 2);
    grade->addWidget(BotaoPesquisa, 0, 4);
    grade->addWidget(rbMaiusculas, 1, 1);
    grade->addWidget(rbMinusculas, 1, 2);
    grade->addWidget(rbIdentico, 1, 3);
    grade->setColumnStretch(2, 1);
    connect(BotaoPesquisa, &QPushButton::clicked, this, guarded(this, [this] { Localizar(); }));
}

// Upper case is also the answer when no button is checked, in line with the default set in the
// constructor.
TCaixaPesquisa TFormPesquisaCampo::Caixa() const {
    if (rbMinusculas->isChecked()) return TCaixaPesquisa::Minusculas;
    if (rbIdentico->isChecked()) return TCaixaPesquisa::Identico;
    return TCaixaPesquisa::Maiusculas;
}

void TFormPesquisaCampo::AplicarSql() { Query.setSql(linhas_.join(QLatin1Char('\n'))); }

// Column and word go through the same letter case, or they would not match. With upper case
// chosen, the word abc on column NOME with "Contendo" gives Upper("NOME") LIKE :PALAVRA_PESQUISA
// and valor %ABC%. When the result is empty, valor is left as it was.
QString TFormPesquisaCampo::CondicaoPalavra(QString& valor) const {
    const QString palavra = rt::trim(Word_Search->text());
    // Nothing typed (or no field to search in): the whole list, rows with an empty field included.
    if (palavra.isEmpty() || ComboBox1->currentIndex() < 0 || ComboBox2->currentIndex() < 0) return {};
    const TPredicado p = Predicado(ComboBox2->currentText(), PalavraNaCaixa(palavra, Caixa()));
    valor = p.valor;
    return ExpressaoColuna(ComboBox1->currentText(), Caixa()) + QLatin1Char(' ') + p.condicao;
}

QStringList TFormPesquisaCampo::LinhasWhere(QString& valorPalavra) {
    const QString c = CondicaoPalavra(valorPalavra);
    return c.isEmpty() ? QStringList() : QStringList{QStringLiteral("WHERE ") + c};
}

// The parameter is looked up only after the new text is set, since the placeholder comes with the
// condition. A search without a word writes no placeholder of its own, hence the null check.
void TFormPesquisaCampo::Pesquisar() {
    QString valor;
    const QStringList where = LinhasWhere(valor);
    SubstituirWhere(linhas_, where);
    AplicarSql();
    if (auto* p = Query.findParam(kParametroPalavra)) p->setAsString(valor);
    Reabrir();
    DepoisDaPesquisa();
}

// Clearing the list drops the selection, so SelecionarPadroes has to come after this. Names in
// `fora` are compared without regard to case, and the remaining columns keep the order of the
// result.
void TFormPesquisaCampo::PreencherCampos(const QStringList& fora) {
    ComboBox1->clear();
    for (const auto& c : Query.result().columns) {
        bool excluir = false;
        for (const auto& f : fora) excluir = excluir || c.name.compare(f, Qt::CaseInsensitive) == 0;
        if (!excluir) ComboBox1->addItem(c.name);
    }
}

// Turns 1-based defaults into box positions: a default field of 3 selects position 2 if the list
// has at least three entries. Null, 0 or a number past the end falls back to the first entry, or
// to no selection when the field list is empty. Positions count the listed fields, after any
// exclusions.
void TFormPesquisaCampo::SelecionarPadroes(const rt::Variant& defaultField, const rt::Variant& defaultOperator) {
    const int campo = IndiceVariant(defaultField) - 1;
    const int operador = IndiceVariant(defaultOperator) - 1;
    ComboBox1->setCurrentIndex(campo >= 0 && campo < ComboBox1->count() ? campo : (ComboBox1->count() ? 0 : -1));
    ComboBox2->setCurrentIndex(operador >= 0 && operador < ComboBox2->count() ? operador : 0);
}

void TFormPesquisaCampo::LimparPesquisa() {
    Word_Search->clear();
    rbMaiusculas->setChecked(true);
}

void TFormPesquisaCampo::FocarAoMostrar() {
    if (focoPalavra_) {
        Word_Search->setFocus();
        Word_Search->selectAll();
    } else {
        DBGrid1->setFocus();
    }
}

}  // namespace kv
