#pragma once
// Lookup dialog TF_PesquisaGlobal2: one instance (F_PesquisaGlobal2) lives for the module's whole life and is reused by
// every search. Open wraps the caller's statement, offers the search by a condition on one column (or
// none, pgSingle), sorts ascending by a clicked title and returns column ResultField of the chosen row.
#include "pesquisa_campo.h"

namespace kv {

class TF_PesquisaGlobal2 : public TFormPesquisaCampo {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal2(QWidget* parent = nullptr);

    QPushButton* B_Pesquisa = nullptr;
    int ResultField = 1;
    bool WordSearch = false;
    QPointer<QWidget> TableForm;

    // Null when cancelled.
    rt::Variant Open(const QString& SQL, int ResultField, const rt::Variant& DefaultField,
                     const rt::Variant& DefaultOperator, pgStyle Style);

protected:
    void OrdenarPorColuna(int colunaGrade) override;
    void Confirmar() override;

private:
    rt::Variant resultado_;
};

extern TF_PesquisaGlobal2* F_PesquisaGlobal2;

}  // namespace kv
