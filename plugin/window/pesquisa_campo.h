#pragma once
// Base of the lookup dialogs that search by a condition on one column (TF_PesquisaGlobal2, 5 and
// 5Report): the field list, the operator list, the word field, the case buttons and the search button.
// The search writes its own WHERE part behind the wrapped statement's marker, the word always bound as
// a parameter.
#include "form_pesquisa.h"
#include "pesquisa_sql.h"

#include <QPointer>

#include <runtime/variant.h>

class QComboBox;
class QRadioButton;

namespace kv {

class TFormPesquisaCampo : public TFormPesquisa {
    Q_OBJECT
public:
    // operadores: the operator list in this dialog's order; botao: object name and caption of the
    // search button.
    TFormPesquisaCampo(const QString& nome, const QStringList& operadores, const QString& nomeBotao,
                       const QString& textoBotao, QWidget* parent = nullptr);

    QComboBox* ComboBox1 = nullptr;  // field list
    QComboBox* ComboBox2 = nullptr;  // operator list
    QRadioButton* rbMaiusculas = nullptr;
    QRadioButton* rbMinusculas = nullptr;
    QRadioButton* rbIdentico = nullptr;
    QPushButton* BotaoPesquisa = nullptr;  // B_Pesquisa or B_Localiza

    TCaixaPesquisa Caixa() const;

protected:
    // The statement as the dialog runs it (wrapped, with its WHERE and ORDER BY parts).
    QStringList linhas_;
    void AplicarSql();
    // The WHERE part for the current search (empty when nothing restricts the list) and the word to
    // bind, if any.
    virtual QStringList LinhasWhere(QString& valorPalavra);
    // The word condition ("" when no field is chosen or no word typed), the word to bind in valor.
    QString CondicaoPalavra(QString& valor) const;
    void Pesquisar() override;
    // After a search has reopened the list.
    virtual void DepoisDaPesquisa() {}

    // Refills the field list with the result's columns, less those in `fora`; selects DefaultField and
    // DefaultOperator (1-based) when they are in range.
    void PreencherCampos(const QStringList& fora = {});
    void SelecionarPadroes(const rt::Variant& defaultField, const rt::Variant& defaultOperator);
    // Word field emptied, default case button.
    void LimparPesquisa();

    // Where the focus goes when the dialog shows: the word field (its text selected) or the grid.
    bool focoPalavra_ = false;
    void FocarAoMostrar();
};

// A 1-based index held in a Variant, as an int (0 when Null or not a number).
int IndiceVariant(const rt::Variant& v);

}  // namespace kv
