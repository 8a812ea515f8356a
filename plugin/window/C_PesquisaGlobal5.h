#pragma once
// Lookup dialog TF_PesquisaGlobal5: one instance (F_PesquisaGlobal5) lives for the module's whole life and is reused by
// every search. As TF_PesquisaGlobal2, with its own operator order, an optional initial order, a ROWID
// column kept out of sight, and a search that finds exactly one row confirming it at once.
#include "pesquisa_campo.h"

namespace kv {

class TF_PesquisaGlobal5 : public TFormPesquisaCampo {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal5(QWidget* parent = nullptr);

    QPushButton* B_Localiza = nullptr;
    int ResultField = 1;
    bool WordSearch = false;
    QPointer<QWidget> TableForm;

    // Null when cancelled.
    rt::Variant Open(const QString& SQL, int ResultField, const rt::Variant& DefaultField,
                     const rt::Variant& DefaultOperator, pgStyle Style, const QString& OrderField = QString());

protected:
    void OrdenarPorColuna(int colunaGrade) override;
    void Confirmar() override;
    void DepoisDaPesquisa() override;
    void showEvent(QShowEvent* e) override;

private:
    void EsconderRowid();
    void AtualizarBotao();

    rt::Variant resultado_;
};

extern TF_PesquisaGlobal5* F_PesquisaGlobal5;

}  // namespace kv
