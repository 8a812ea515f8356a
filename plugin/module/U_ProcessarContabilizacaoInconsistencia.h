#pragma once
// The list of accounting inconsistencies that the server's on-line accounting left for the session's
// user: a grid with its row count and an A4 report printed straight to the printer.
#include "C_Form5.h"

#include <database/query.h>
#include <window/relatorio.h>
#include <QLabel>
#include <QStandardItemModel>
#include <QTableView>
#include <memory>

namespace kv {

class TRelatorioInconsistencias;

class TF_ProcessarContabilizacaoInconsistencia : public TF_Single_Form5 {
    Q_OBJECT
public:
    explicit TF_ProcessarContabilizacaoInconsistencia(QWidget* parent = nullptr);
    ~TF_ProcessarContabilizacaoInconsistencia() override;

    db::Query Q_Inconsistencia{QStringLiteral("Data_Base")};
    QToolButton* B_Imprime;
    QTableView* Grade;
    QStandardItemModel* Modelo;
    QLabel* Rodape;
    QString sEmpresaContabil;
    QString sPeriodoContabil;
    std::unique_ptr<TRelatorioInconsistencias> Relatorio;

    // Fills the grid and its count from Q_Inconsistencia (after it is opened again).
    void CarregarGrade();
    void FormCreate();
    void B_ImprimeClick();
    void RelatorioBeforePrint();

protected:
    void showEvent(QShowEvent* e) override;
};

// The report Relatorio: A4, header with company and period, one growing row per inconsistency, footer
// with the printing time and the page number.
class TRelatorioInconsistencias : public TRelatorio {
public:
    explicit TRelatorioInconsistencias(db::Query& dados) : dados_(dados) {}
    QString Titulo() const override { return QStringLiteral("Relação Inconsistências Contabilização"); }
    QPageLayout Pagina() const override;
    int Desenhar(QPagedPaintDevice& dispositivo) override;

    QString pplbEmpresa;
    QString pplbPeriodo;

private:
    db::Query& dados_;
};

}  // namespace kv
