#pragma once
// Lookup dialog TF_PesquisaGlobal: one instance (F_PesquisaGlobal) lives for the module's whole life and is reused by
// every search. The caller fills Query (with the parameter WordSearch when the word search is offered),
// ResultField and WordSearch, then calls Open; the word typed binds WordSearch by the chosen mode, and a
// click on a column title sorts the list by it, ascending and descending in turn.
#include "form_pesquisa.h"

#include <runtime/variant.h>
#include <QPointer>
#include <QVector>

class QRadioButton;

namespace kv {

class TF_PesquisaGlobal : public TFormPesquisa {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal(QWidget* parent = nullptr);

    QPushButton* B_Pesquisa = nullptr;
    QRadioButton* rbConteudo = nullptr;    // "Conteúdo" (default)
    QRadioButton* rbIniciado = nullptr;    // "Iniciado por"
    QRadioButton* rbFinalizado = nullptr;  // "Finalizado por"

    int ResultField = 1;          // 1-based column of the result
    bool WordSearch = false;      // the word search is offered
    QPointer<QWidget> TableForm;  // kept for the caller

    // Shows the list; the value of column ResultField of the chosen row, Null when cancelled.
    rt::Variant Open();
    // Column `index` (1-based) of the row chosen by the last confirmed Open; Null otherwise.
    rt::Variant GetResults(int index) const;
    // The last Open ended with OK.
    bool Confirmado() const { return confirmado_; }

protected:
    void Pesquisar() override;
    void OrdenarPorColuna(int colunaGrade) override;
    void Confirmar() override;

private:
    void VincularPalavra();

    QVector<rt::Variant> Results;
    bool confirmado_ = false;
};

extern TF_PesquisaGlobal* F_PesquisaGlobal;

// The statement ordered by a column as a title click orders it: split at the first WHERE and the first
// ORDER BY (whole words, any letter case); ascending, or descending when it already orders ascending by
// that column; an order that is exactly the quoted column is dropped.
QString OrdenarSqlPorColuna(const QString& sql, const QString& coluna);

}  // namespace kv
