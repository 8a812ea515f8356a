/*
 * Runs the caller's wrapped statement, optionally ordered from the start, and returns one value of
 * the chosen row. Open and OrdenarPorColuna both edit linhas_, apply it and rerun; the ROWID
 * column is hidden again after each run. A search that leaves a single row goes straight to
 * Confirmar, which stores resultado_ and ends the exec that Open is waiting in.
 */
#include "C_PesquisaGlobal5.h"

#include "GridView.h"

#include <module/application.h>
#include <runtime/text.h>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace kv {

TF_PesquisaGlobal5* F_PesquisaGlobal5 = nullptr;

TF_PesquisaGlobal5::TF_PesquisaGlobal5(QWidget* parent)
    : TFormPesquisaCampo(QStringLiteral("F_PesquisaGlobal5"), OperadoresPesquisa5(), QStringLiteral("B_Localiza"),
                         QStringLiteral("&Localizar"), parent) {
    B_Localiza = BotaoPesquisa;
    B_Localiza->setToolTip(QStringLiteral("Localiza um registro"));
    connect(Word_Search, &QLineEdit::textChanged, this, [this] { AtualizarBotao(); });
    // The signal fires only on a change, so the initial state for an empty word is set by hand.
    AtualizarBotao();
}

void TF_PesquisaGlobal5::AtualizarBotao() { B_Localiza->setEnabled(!Word_Search->text().isEmpty()); }

rt::Variant TF_PesquisaGlobal5::Open(const QString& SQL, int ResultField, const rt::Variant& DefaultField,
                                     const rt::Variant& DefaultOperator, pgStyle Style, const QString& OrderField) {
    struct Fechar {
        db::Query& q;
        ~Fechar() { q.close(); }
    } fechar{Query};
    this->ResultField = ResultField;
    WordSearch = Style == pgStyle::pgWordSearch;
    resultado_ = rt::Variant();
    LimparPesquisa();
    linhas_ = EmbrulharSql(SQL, false);
    // A blank OrderField adds no line, which leaves the wrapped statement's own order.
    if (!rt::trim(OrderField).isEmpty())
        linhas_ << QStringLiteral("ORDER BY ") + NomeColunaCitado(rt::trim(OrderField));
    AplicarSql();
    Reabrir();
    EsconderRowid();
    MostrarPainelPesquisa(WordSearch);
    B_Localiza->setVisible(WordSearch);
    focoPalavra_ = false;
    if (WordSearch) {
        PreencherCampos();
        SelecionarPadroes(DefaultField, DefaultOperator);
        // ROWID leaves the list only after the defaults are chosen, so SelecionarPadroes still
        // works on the full set of fields.
        const int rowid = ComboBox1->findText(QStringLiteral("ROWID"), Qt::MatchFixedString);
        if (rowid >= 0) ComboBox1->removeItem(rowid);
        focoPalavra_ = true;
    }
    if (exec() != QDialog::Accepted) return {};
    return resultado_;
}

void TF_PesquisaGlobal5::showEvent(QShowEvent* e) {
    TFormPesquisaCampo::showEvent(e);
    FocarAoMostrar();
}

// Sets the state of every grid column, not just ROWID, so a position hidden for one statement
// shows again when the next has another column there.
void TF_PesquisaGlobal5::EsconderRowid() {
    for (int c = 0; c < Modelo->columnCount(); ++c) {
        const int r = Modelo->colunaResultado(c);
        const bool rowid =
            r >= 0 && Modelo->colunas().at(r).name.compare(QLatin1String("ROWID"), Qt::CaseInsensitive) == 0;
        DBGrid1->setColumnHidden(c, rowid);
    }
}

// With no rows the dialog just stays open for another word.
void TF_PesquisaGlobal5::DepoisDaPesquisa() {
    EsconderRowid();
    if (Modelo->rowCount() == 1) {
        Confirmar();
        return;
    }
    if (Modelo->rowCount() > 1) IrParaLinha(0);
}

void TF_PesquisaGlobal5::OrdenarPorColuna(int colunaGrade) {
    const int c = Modelo->colunaResultado(colunaGrade);
    if (c < 0 || c >= Modelo->colunas().size()) return;
    SubstituirOrderBy(linhas_, {QStringLiteral("ORDER BY ") + NomeColunaCitado(Modelo->colunas().at(c).name)});
    AplicarSql();
    Reabrir();
    EsconderRowid();
}

void TF_PesquisaGlobal5::Confirmar() {
    resultado_ = Modelo->valor(LinhaAtual(), ResultField - 1);
    accept();
}

}  // namespace kv
