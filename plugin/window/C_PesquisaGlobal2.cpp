/*
 * Runs the caller's statement in wrapped form and returns one value of the chosen row. Open builds
 * linhas_, applies and runs it, then blocks in exec; a title click changes the order inside
 * linhas_ and runs it again. Confirmar stores the value in resultado_ before accepting, because
 * Open closes Query on its way out.
 */
#include "C_PesquisaGlobal2.h"

#include "GridView.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace kv {

TF_PesquisaGlobal2* F_PesquisaGlobal2 = nullptr;

TF_PesquisaGlobal2::TF_PesquisaGlobal2(QWidget* parent)
    : TFormPesquisaCampo(QStringLiteral("F_PesquisaGlobal2"), OperadoresPesquisa2(), QStringLiteral("B_Pesquisa"),
                         QStringLiteral("&Pesquisar"), parent) {
    B_Pesquisa = BotaoPesquisa;
}

rt::Variant TF_PesquisaGlobal2::Open(const QString& SQL, int ResultField, const rt::Variant& DefaultField,
                                     const rt::Variant& DefaultOperator, pgStyle Style) {
    struct Fechar {
        db::Query& q;
        ~Fechar() { q.close(); }
    } fechar{Query};
    // The parameter hides the member of the same name, and Confirmar reads the member.
    this->ResultField = ResultField;
    WordSearch = Style == pgStyle::pgWordSearch;
    resultado_ = rt::Variant();
    LimparPesquisa();
    linhas_ = EmbrulharSql(SQL, false);
    AplicarSql();
    Reabrir();
    MostrarPainelPesquisa(WordSearch);
    B_Pesquisa->setVisible(WordSearch);
    if (WordSearch) {
        PreencherCampos();
        SelecionarPadroes(DefaultField, DefaultOperator);
        Word_Search->setFocus();
    } else {
        DBGrid1->setFocus();
    }
    if (exec() != QDialog::Accepted) return {};
    return resultado_;
}

void TF_PesquisaGlobal2::OrdenarPorColuna(int colunaGrade) {
    const int c = Modelo->colunaResultado(colunaGrade);
    if (c < 0 || c >= Modelo->colunas().size()) return;
    SubstituirOrderBy(linhas_, {QStringLiteral("ORDER BY ") + NomeColunaCitado(Modelo->colunas().at(c).name)});
    AplicarSql();
    Reabrir();
}

void TF_PesquisaGlobal2::Confirmar() {
    // ResultField counts from 1 and the model from 0, so ResultField 2 reads column 1.
    resultado_ = Modelo->valor(LinhaAtual(), ResultField - 1);
    accept();
}

}  // namespace kv
