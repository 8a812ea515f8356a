#pragma once
// "Estatísticas da linha": what a supervisor asks of a running line without scrolling the event grid.
// Per order item the boxes registered and refused by code, net kg and pieces, the net weights against
// the item's limits and, for standard-weight items, the giveaway; the line's pace against what the label
// pause allows; a weight histogram of the chosen item and the boxes per minute over the period. The
// production window refreshes it with its grid; the shift report prints the same figures.
#include "estatisticas_linha.h"

#include <module/form.h>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimeEdit>

class QChartView;
class QChart;

namespace kv {

class TF_EstatisticasLinha : public TForm {
    Q_OBJECT
public:
    explicit TF_EstatisticasLinha(QWidget* parent = nullptr);

    // The line and the day shown (0: every line); `descricao` is the line's name as the list shows it.
    void DefinirLinha(int linha, const QString& descricao, rt::DateTime dia);
    // Reads the figures again (the production window calls it whenever its grid reloads).
    void Atualizar();
    // The shift report of the line and day between the two times of the fields, in the preview.
    void btnRelatorioClick();
    // A refresh that failed: the figures shown stay, the line of the pace says why they are old.
    void MostrarFalha(const QString& motivo);

    const TEstatisticasLinha& Estatisticas() const { return estatisticas_; }

    QLabel* lblCabecalho;
    QLabel* lblRitmo;
    QLabel* lblTotais;
    QTableWidget* tbItens;
    QTableWidget* tbRecusas;
    QChartView* grHistograma;
    QChartView* grRitmo;
    QTimeEdit* edtDe;
    QTimeEdit* edtAte;
    QPushButton* btnAtualizar;
    QPushButton* btnRelatorio;
    QPushButton* btnFechar;

private:
    void preencherItens();
    void preencherRecusas();
    void desenharHistograma();
    void desenharRitmo();

    int linha_ = 0;
    QString descricaoLinha_;
    rt::DateTime dia_ = 0;
    qint64 itemEscolhido_ = 0;
    TEstatisticasLinha estatisticas_;
};

}  // namespace kv
