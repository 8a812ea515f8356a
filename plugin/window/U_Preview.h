#pragma once
// The module's report preview: the pages of any report of the module in a viewer that pages, zooms,
// prints (with the print dialog) and exports to PDF, for workstations without a printer.
#include "NumEdit.h"
#include "relatorio.h"

#include <module/form.h>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPrinter>
#include <QToolBar>
#include <QToolButton>
#include <exception>

class QGraphicsView;
class QPrintPreviewWidget;

namespace kv {

class TF_Preview : public TForm {
    Q_OBJECT
public:
    explicit TF_Preview(QWidget* parent = nullptr);
    ~TF_Preview() override;

    // Attaches the report and shows the preview modally; returns when it closes. A failure to generate
    // the report propagates once the preview has closed.
    void Execute(TRelatorio& Report);

    QToolBar* ToolBar1;
    QToolButton* B_Sair;
    QToolButton* B_Imprime;
    QToolButton* B_ExportarPdf;
    QToolButton* SpeedButton3;
    QToolButton* SpeedButton4;
    TNumEdit* NumEdit1;
    QToolButton* SpeedButton5;
    QToolButton* SpeedButton6;
    QComboBox* AdrockComboBox1;
    QPrintPreviewWidget* ppViewer1;
    QLabel* L_Status;
    QMenu* PopupMenu1;

    // What the viewer shows (1-based page; the page count once generated).
    int PaginaAtual() const;
    int TotalPaginas() const;
    // The page in the viewer's coordinates, and the viewer's visible area.
    QRect RetanguloPagina(int pagina) const;
    QRect AreaVisivel() const;
    QGraphicsView* Vista() const;

    // Writes the report to a PDF file; raises rt::Error when it cannot.
    void ExportarPdf(const QString& arquivo);

    // Handlers (public for the window's tests and the host's unattended runs).
    void FormShow();
    void B_SairClick();
    void B_ImprimeClick();
    void B_ExportarPdfClick();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void SpeedButton5Click();
    void SpeedButton6Click();
    void NumEdit1Enter();
    void NumEdit1Exit();
    // True when the key was taken.
    bool NumEdit1KeyDown(int key, Qt::KeyboardModifiers modifiers);
    void AdrockComboBox1Change();
    void ppViewer1PageChange();
    void ppViewer1StatusChange();

protected:
    void showEvent(QShowEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Gerar();
    void IrParaPagina(int pagina);
    void RolarPara(int deslocamento);
    void RolarParaTopo(int pagina);
    void RolarParaBase(int pagina);

    TRelatorio* report_ = nullptr;
    QPrinter printer_;
    bool Executed = false;
    std::exception_ptr falha_;
};

}  // namespace kv
