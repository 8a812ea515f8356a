#pragma once
// Lookup dialog TF_PesquisaGlobal5Report: one instance (F_PesquisaGlobal5Report) lives for the module's whole life and
// is reused by every search. The caller fills parametrosPesquisa and calls Open, which returns a list of texts: the
// chosen row's value, or with multiple selection the value of every ticked row. A statement with an
// active-flag column lists the active rows first; the boxes "Ativos" and "Inativos" choose which. The
// grid has room for nine data columns: a statement that returns more is refused.
#include "pesquisa_campo.h"

#include <optional>

class QCheckBox;

namespace kv {

struct TParametrosPesquisa {
    QString Sql;
    rt::Variant ResultField = 1;
    rt::Variant DefaultField = 2;
    rt::Variant DefaultOperator = 3;
    QString nomeCampoAtivo;
    pgStyle Style = pgStyle::pgWordSearch;
    bool utilizaMultiplasSelecao = false;
};

class TF_PesquisaGlobal5Report : public TFormPesquisaCampo {
    Q_OBJECT
public:
    static constexpr int kColunasDados = 9;

    explicit TF_PesquisaGlobal5Report(QWidget* parent = nullptr);

    QPushButton* B_Localiza = nullptr;
    QFrame* pnlAtivo = nullptr;
    QCheckBox* chkAtivos = nullptr;
    QCheckBox* chkInativos = nullptr;
    QFrame* pnlMultiplasSelecao = nullptr;
    QPushButton* btnSelecionarTodos = nullptr;
    QPushButton* btnDesmarcarTodos = nullptr;
    QPushButton* btnInverterSelecao = nullptr;
    // Grid columns: the check box, nine data columns, and the hidden active flag.
    static constexpr int grdColunSelecionado = 0;
    static constexpr int grdAtivo = kColunasDados + 1;

    TParametrosPesquisa parametrosPesquisa;

    // The caller's own list; none when cancelled. A statement that fails (or is refused) raises its error
    // after the parameters have been reset.
    std::optional<QStringList> Open();

    // Every row's flag to 1, to 0, or to its opposite, in the dialog's copy of the rows only.
    void SelecionarTodos();
    void DesmarcarTodos();
    void InverterSelecao();

protected:
    QStringList LinhasWhere(QString& valorPalavra) override;
    void Pesquisar() override;
    void DepoisDaPesquisa() override;
    void Confirmar() override;
    void DuploClique(int linha) override;
    void showEvent(QShowEvent* e) override;
    void done(int r) override;
    void AjustarColunas() override;

private:
    void RestaurarPadroes();
    void VincularGrade();
    void MarcarLinhas(int modo);  // 1, 0, or -1 to invert
    void AtualizarBotao();

    QString colunaAtivo_;  // the statement's column of the active flag ("" when not filtered)
    std::optional<QStringList> resultado_;
};

extern TF_PesquisaGlobal5Report* F_PesquisaGlobal5Report;

}  // namespace kv
