/*
 * Shows a report page by page in a modal window, from which it can be printed or saved as PDF.
 * Execute lends the report to the window and runs it; showing the window leads through the page
 * field to Gerar, which makes the viewer ask for its pages, and the paintRequested handler answers
 * by letting the report draw itself. The viewer, the print dialog and the printing share one
 * printer object. The page field is also the keyboard's way in: an event filter turns its keys
 * into paging and scrolling. An exception raised while drawing is kept in falha_ and raised again
 * by Execute.
 */
#include "U_Preview.h"

#include <module/application.h>
#include <runtime/errors.h>
#include <QAction>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

namespace kv {

namespace {

// The order matters to AdrockComboBox1Change: it picks the first three by position and reads every
// later entry as a number followed by one "%". A new percentage can go anywhere after the third.
const char* const kZoom[] = {
    "Largura da Página", "Página Inteira", "Tamanho Normal", "10%", "25%", "50%", "75%", "100%", "150%"};
constexpr int kMargemRolagem = 10;  // pixels kept above a page's top (or below its bottom) when scrolled to it

QToolButton* botao(QWidget* pai, const char* nome, const QString& texto, const QString& dica,
                   QStyle::StandardPixmap icone) {
    auto* b = new QToolButton(pai);
    b->setObjectName(QString::fromLatin1(nome));
    b->setText(texto);
    b->setToolTip(dica);
    b->setIcon(pai->style()->standardIcon(icone));
    b->setAutoRaise(true);
    return b;
}

}  // namespace

// Builds the tool bar, the viewer and the status line from top to bottom; the viewer alone has a
// stretch factor, so it takes the height left over. The viewer is given the address of printer_,
// so whatever changes that printer shows in the next preview.
TF_Preview::TF_Preview(QWidget* parent) : TForm(parent), printer_(QPrinter::HighResolution) {
    setObjectName(QStringLiteral("F_Preview"));
    setWindowTitle(QStringLiteral("Visualização"));
    setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    resize(1000, 760);
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setFixedHeight(55);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    B_Sair =
        botao(this, "B_Sair", QStringLiteral("&Sair"), QStringLiteral("Fechar a janela"), QStyle::SP_DialogCloseButton);
    // A button put in the bar with addWidget does not follow the bar's own button style, so each
    // one sets it.
    B_Sair->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    B_Imprime = botao(this, "B_Imprime", QStringLiteral("&Imprime"), QStringLiteral("Imprimir o relatório"),
                      QStyle::SP_FileDialogContentsView);
    B_Imprime->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    B_ExportarPdf = botao(this, "B_ExportarPdf", QStringLiteral("Exportar PDF"),
                          QStringLiteral("Gravar o relatório num arquivo PDF"), QStyle::SP_DialogSaveButton);
    B_ExportarPdf->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolBar1->addWidget(B_Sair);
    ToolBar1->addWidget(B_Imprime);
    ToolBar1->addWidget(B_ExportarPdf);
    ToolBar1->addSeparator();

    auto* paginacao = new QWidget(this);
    auto* lp = new QVBoxLayout(paginacao);
    lp->setContentsMargins(4, 0, 4, 0);
    lp->setSpacing(1);
    auto* tituloPaginacao = new QLabel(QStringLiteral("Paginação"), paginacao);
    tituloPaginacao->setAlignment(Qt::AlignCenter);
    auto* linhaPaginacao = new QHBoxLayout;
    SpeedButton3 =
        botao(this, "SpeedButton3", QString(), QStringLiteral("Primeira página"), QStyle::SP_MediaSkipBackward);
    SpeedButton4 =
        botao(this, "SpeedButton4", QString(), QStringLiteral("Página anterior"), QStyle::SP_MediaSeekBackward);
    NumEdit1 = new TNumEdit(this);
    NumEdit1->setObjectName(QStringLiteral("NumEdit1"));
    // Page numbers are whole; NumEdit1Exit converts the value to int.
    NumEdit1->setDecimals(0);
    NumEdit1->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    QFont negrito = NumEdit1->font();
    negrito.setBold(true);
    NumEdit1->setFont(negrito);
    NumEdit1->setToolTip(QStringLiteral("Ir para a página ..."));
    NumEdit1->setFixedWidth(60);
    NumEdit1->setValue(1);
    SpeedButton5 =
        botao(this, "SpeedButton5", QString(), QStringLiteral("Próxima página"), QStyle::SP_MediaSeekForward);
    SpeedButton6 = botao(this, "SpeedButton6", QString(), QStringLiteral("Última página"), QStyle::SP_MediaSkipForward);
    for (QWidget* w :
         {static_cast<QWidget*>(SpeedButton3), static_cast<QWidget*>(SpeedButton4), static_cast<QWidget*>(NumEdit1),
          static_cast<QWidget*>(SpeedButton5), static_cast<QWidget*>(SpeedButton6)})
        linhaPaginacao->addWidget(w);
    lp->addWidget(tituloPaginacao);
    lp->addLayout(linhaPaginacao);
    ToolBar1->addWidget(paginacao);
    ToolBar1->addSeparator();

    auto* zoom = new QWidget(this);
    auto* lz = new QVBoxLayout(zoom);
    lz->setContentsMargins(4, 0, 4, 0);
    lz->setSpacing(1);
    auto* tituloZoom = new QLabel(QStringLiteral("Zoom"), zoom);
    tituloZoom->setAlignment(Qt::AlignCenter);
    AdrockComboBox1 = new QComboBox(zoom);
    AdrockComboBox1->setObjectName(QStringLiteral("AdrockComboBox1"));
    AdrockComboBox1->setToolTip(QStringLiteral("Zoom"));
    for (const char* z : kZoom) AdrockComboBox1->addItem(QString::fromUtf8(z));
    lz->addWidget(tituloZoom);
    lz->addWidget(AdrockComboBox1);
    ToolBar1->addWidget(zoom);
    raiz->addWidget(ToolBar1);

    ppViewer1 = new QPrintPreviewWidget(&printer_, this);
    ppViewer1->setObjectName(QStringLiteral("ppViewer1"));
    ppViewer1->setViewMode(QPrintPreviewWidget::SinglePageView);
    // The view is looked up inside the viewer and may not be found, hence the test here and in the
    // other users of Vista.
    if (auto* vista = Vista()) {
        vista->setBackgroundBrush(palette().color(QPalette::Button).darker(115));  // button-shadow colour
        vista->installEventFilter(this);
    }
    raiz->addWidget(ppViewer1, 1);

    L_Status = new QLabel(this);
    L_Status->setObjectName(QStringLiteral("L_Status"));
    QFont fs = L_Status->font();
    fs.setBold(true);
    L_Status->setFont(fs);
    L_Status->setFixedHeight(15);
    L_Status->setContentsMargins(4, 0, 4, 0);
    raiz->addWidget(L_Status);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto* imprime = PopupMenu1->addAction(QStringLiteral("Imprime"));
    imprime->setObjectName(QStringLiteral("Imprime1"));
    imprime->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    PopupMenu1->addSeparator();
    auto* irPara = PopupMenu1->addAction(QStringLiteral("Ir para página ..."));
    irPara->setObjectName(QStringLiteral("Irparapgina1"));
    irPara->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    auto* zoomAcao = PopupMenu1->addAction(QStringLiteral("Zoom"));
    zoomAcao->setObjectName(QStringLiteral("Zoom1"));
    zoomAcao->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    PopupMenu1->addSeparator();
    auto* sair = PopupMenu1->addAction(QStringLiteral("Sair"));
    sair->setObjectName(QStringLiteral("Sair1"));
    sair->setShortcut(QKeySequence(Qt::Key_Escape));
    for (auto* a : {imprime, irPara, zoomAcao, sair}) {
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);  // the short cuts work without the menu open
    }

    connect(B_Sair, &QToolButton::clicked, this, guarded(this, [this] { B_SairClick(); }));
    connect(B_Imprime, &QToolButton::clicked, this, guarded(this, [this] { B_ImprimeClick(); }));
    connect(B_ExportarPdf, &QToolButton::clicked, this, guarded(this, [this] { B_ExportarPdfClick(); }));
    connect(SpeedButton3, &QToolButton::clicked, this, guarded(this, [this] { SpeedButton3Click(); }));
    connect(SpeedButton4, &QToolButton::clicked, this, guarded(this, [this] { SpeedButton4Click(); }));
    connect(SpeedButton5, &QToolButton::clicked, this, guarded(this, [this] { SpeedButton5Click(); }));
    connect(SpeedButton6, &QToolButton::clicked, this, guarded(this, [this] { SpeedButton6Click(); }));
    // activated reports a choice made by the user, not a change made by code: the
    // setCurrentIndex(0) in FormShow does not run AdrockComboBox1Change, and Gerar sets the
    // matching zoom itself.
    connect(AdrockComboBox1, qOverload<int>(&QComboBox::activated), this,
            guarded(this, [this] { AdrockComboBox1Change(); }));
    connect(imprime, &QAction::triggered, this, guarded(this, [this] { B_ImprimeClick(); }));
    connect(irPara, &QAction::triggered, this, [this] { NumEdit1->setFocus(Qt::ShortcutFocusReason); });
    connect(zoomAcao, &QAction::triggered, this, [this] { AdrockComboBox1->setFocus(Qt::ShortcutFocusReason); });
    connect(sair, &QAction::triggered, this, guarded(this, [this] { B_SairClick(); }));
    // The viewer emits this when its own state changes, for example when scrolling brings another
    // page into sight, so the page field and the status line follow without asking.
    connect(ppViewer1, &QPrintPreviewWidget::previewChanged, this, guarded(this, [this] {
                ppViewer1PageChange();
                ppViewer1StatusChange();
            }));
    connect(ppViewer1, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* impressora) {
        // Runs inside the viewer: nothing may escape into it. The failure is raised again afterwards.
        try {
            if (report_) report_->Desenhar(*impressora);
        } catch (...) {
            falha_ = std::current_exception();
        }
    });
    // Through this filter the field's FocusIn starts the report, its FocusOut goes to the typed
    // page and its key presses move the viewer.
    NumEdit1->installEventFilter(this);
    setFocusProxy(NumEdit1);
}

TF_Preview::~TF_Preview() = default;

// QPrintPreviewWidget gives no public access to the graphics view it draws in, so it is searched
// for among the children. The result is null when there is none.
QGraphicsView* TF_Preview::Vista() const { return ppViewer1->findChild<QGraphicsView*>(); }

// The report is borrowed, not owned: it must live until this call returns. Its title and page
// layout go to the printer before exec, because the pages are drawn as soon as the window is
// shown.
void TF_Preview::Execute(TRelatorio& Report) {
    report_ = &Report;
    printer_.setDocName(Report.Titulo());
    printer_.setPageLayout(Report.Pagina());
    setWindowState(windowState() | Qt::WindowMaximized);
    exec();
    // From here on the handlers that test report_ do nothing, even if the viewer asks for its
    // pages again.
    report_ = nullptr;
    // The exchange empties falha_ before raising, so the same failure is not raised by a later
    // Execute.
    if (falha_) std::rethrow_exception(std::exchange(falha_, nullptr));
}

void TF_Preview::showEvent(QShowEvent* e) {
    TForm::showEvent(e);
    runGuarded(this, [this] { FormShow(); });
}

// Clearing Executed makes each showing generate the report anew. If setFocus delivers FocusIn at
// once, the filter has already called NumEdit1Enter and the call at the end finds the flag set and
// returns.
void TF_Preview::FormShow() {
    Executed = false;
    AdrockComboBox1->setCurrentIndex(0);
    NumEdit1->setFocus(Qt::OtherFocusReason);
    // The page field is the first to get the focus; the report is generated then. Offscreen or behind
    // another window the focus may not come at once, so the generation does not wait for it.
    NumEdit1Enter();
}

// updatePreview emits paintRequested before it returns, so falha_ already tells whether the
// drawing failed. It is cleared first so that an older failure is not taken for this one.
// fitToWidth matches entry 0 of the zoom list, which FormShow selects.
void TF_Preview::Gerar() {
    if (!report_) return;
    falha_ = nullptr;
    ppViewer1->updatePreview();
    ppViewer1->fitToWidth();
    if (falha_) {
        // Nothing to show: the preview closes and Execute raises the failure.
        QMetaObject::invokeMethod(
            this, [this] { reject(); }, Qt::QueuedConnection);
        return;
    }
    ppViewer1PageChange();
    ppViewer1StatusChange();
}

void TF_Preview::NumEdit1Enter() {
    if (Executed) return;
    // Set before generating, so that a focus event arriving meanwhile does not start a second
    // generation.
    Executed = true;
    Gerar();
}

void TF_Preview::B_SairClick() { close(); }

void TF_Preview::B_ImprimeClick() {
    if (!report_) return;
    QPrintDialog dialogo(&printer_, this);
    dialogo.setWindowTitle(QStringLiteral("Imprimir"));
    // The operator may choose the pages (a range or the page in sight), the copies and their collation;
    // the print then outputs just that.
    dialogo.setOptions(dialogo.options() | QAbstractPrintDialog::PrintPageRange |
                       QAbstractPrintDialog::PrintCurrentPage | QAbstractPrintDialog::PrintCollateCopies);
    // With no pages the upper limit would be 0, below the lower one; max keeps the range at 1 to
    // 1.
    dialogo.setMinMax(1, std::max(1, ppViewer1->pageCount()));
    // The printer keeps its settings between uses: without this the dialog would open with the
    // range chosen for the previous print.
    printer_.setPrintRange(QPrinter::AllPages);
    if (dialogo.exec() != QDialog::Accepted) return;
    ImprimirRelatorio(*report_, printer_, ppViewer1->currentPage());
    ppViewer1->updatePreview();  // the printer's settings may have changed the page
}

void TF_Preview::B_ExportarPdfClick() {
    if (!report_) return;
    // A "/" in the title would be read as a folder separator, so it becomes "-": "Turno 1/2" is
    // proposed as "Turno 1-2.pdf".
    QString arquivo = QFileDialog::getSaveFileName(
        this, QStringLiteral("Exportar PDF"),
        report_->Titulo().replace(QLatin1Char('/'), QLatin1Char('-')) + QStringLiteral(".pdf"),
        QStringLiteral("Arquivos PDF (*.pdf)"));
    if (arquivo.isEmpty()) return;
    // The ending is compared without regard to case: "A.PDF" stays as it is, "A.v2" becomes
    // "A.v2.pdf".
    if (!arquivo.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) arquivo += QStringLiteral(".pdf");
    ExportarPdf(arquivo);
}

// Unlike the button, which quietly does nothing without a report, this raises an error, so a
// caller that gave a path knows no file was written.
void TF_Preview::ExportarPdf(const QString& arquivo) {
    if (!report_) throw rt::Error(QStringLiteral("Nenhum relatório na visualização."));
    // The kv:: is needed: inside the class the plain name finds this one-argument method, which
    // hides the free function.
    kv::ExportarPdf(*report_, arquivo);
}

int TF_Preview::PaginaAtual() const { return ppViewer1->currentPage(); }
int TF_Preview::TotalPaginas() const { return ppViewer1->pageCount(); }

void TF_Preview::IrParaPagina(int pagina) {
    ppViewer1->setCurrentPage(pagina);  // a page that does not exist leaves the viewer where it is
    ppViewer1PageChange();
}

// The four buttons do not check limits. On page 1 "previous" asks for page 0, which the viewer
// ignores, and IrParaPagina then writes the real page back.
void TF_Preview::SpeedButton3Click() { IrParaPagina(1); }
void TF_Preview::SpeedButton4Click() { IrParaPagina(PaginaAtual() - 1); }
void TF_Preview::SpeedButton5Click() { IrParaPagina(PaginaAtual() + 1); }
void TF_Preview::SpeedButton6Click() { IrParaPagina(TotalPaginas()); }

// Reached by Enter and by leaving the field. With page 2 of 5 in sight and 99 typed, the viewer
// stays where it is and ppViewer1PageChange puts 2 back in the field.
void TF_Preview::NumEdit1Exit() { IrParaPagina(int(NumEdit1->Value())); }

void TF_Preview::ppViewer1PageChange() {
    // The field is left untouched when it has the focus and already holds the right page, so the
    // user's editing is not disturbed for nothing.
    if (!NumEdit1->hasFocus() || int(NumEdit1->Value()) != PaginaAtual()) NumEdit1->setValue(PaginaAtual());
}

void TF_Preview::ppViewer1StatusChange() {
    L_Status->setText(TotalPaginas() > 0 ? QStringLiteral("Página %1 de %2").arg(PaginaAtual()).arg(TotalPaginas())
                                         : QString());
}

// Gives the paper's rectangle in viewport pixels, directly comparable with AreaVisivel, or an
// invalid rectangle when there is no such page; the two scrolling methods then do nothing.
QRect TF_Preview::RetanguloPagina(int pagina) const {
    auto* vista = Vista();
    if (!vista || !vista->scene()) return {};
    // The viewer's pages are the scene's top-level items, one under the other; each item's bounds
    // include a shadow border of equal width on every side around the paper.
    QList<QGraphicsItem*> paginas;
    for (auto* item : vista->scene()->items())
        if (!item->parentItem()) paginas << item;
    // The scene returns its items in stacking order, so they are sorted from top to bottom to make
    // the position in the list the page number.
    std::sort(paginas.begin(), paginas.end(), [](QGraphicsItem* a, QGraphicsItem* b) { return a->y() < b->y(); });
    if (pagina < 1 || pagina > paginas.size()) return {};
    auto* item = paginas.at(pagina - 1);
    const QRectF b = item->boundingRect();
    // The item's origin is the paper's corner and the border lies at negative coordinates. Bounds
    // starting at x = -40 and 1080 wide give a border of 40 and a paper 1000 wide.
    const double borda = -b.x();
    const QRectF papel(item->pos(), b.size() - QSizeF(2 * borda, 2 * borda));
    return vista->mapFromScene(papel).boundingRect();
}

QRect TF_Preview::AreaVisivel() const {
    auto* vista = Vista();
    return vista ? vista->viewport()->rect() : QRect();
}

// The shift is relative to the present position, positive towards the end; the scroll bar limits
// the result to its own range.
void TF_Preview::RolarPara(int deslocamento) {
    if (auto* vista = Vista()) vista->verticalScrollBar()->setValue(vista->verticalScrollBar()->value() + deslocamento);
}

// With the page's top at 300 and the viewport's at 0 the shift is 290, which leaves the top 10
// pixels inside the view.
void TF_Preview::RolarParaTopo(int pagina) {
    const QRect r = RetanguloPagina(pagina);
    if (r.isValid()) RolarPara(r.top() - AreaVisivel().top() - kMargemRolagem);
}

// With the page's bottom at 900 and the viewport's at 599 the shift is 311: the bottom ends at
// 589, 10 pixels above the edge.
void TF_Preview::RolarParaBase(int pagina) {
    const QRect r = RetanguloPagina(pagina);
    if (r.isValid()) RolarPara(r.bottom() - AreaVisivel().bottom() + kMargemRolagem);
}

// Returns true when the key was used, and the filter then keeps it from the field. Other keys,
// such as the digits, return false and are typed as usual.
bool TF_Preview::NumEdit1KeyDown(int key, Qt::KeyboardModifiers modifiers) {
    auto* vista = Vista();
    if (!vista) return false;
    QScrollBar* v = vista->verticalScrollBar();
    QScrollBar* h = vista->horizontalScrollBar();
    // Keys of the numeric keypad carry an extra modifier, masked out here so that Ctrl+End counts
    // there too. Ctrl with Shift does not count.
    const bool soCtrl = (modifiers & ~Qt::KeypadModifier) == Qt::ControlModifier;
    const int atual = PaginaAtual();
    const QRect pagina = RetanguloPagina(atual);
    const QRect area = AreaVisivel();
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            NumEdit1Exit();
            break;
        case Qt::Key_PageUp:
            // Scrolls while part of the page is still hidden above, then passes to the previous
            // page and shows its bottom, so reading continues upwards without a jump. PageDown
            // mirrors this.
            if (pagina.top() < area.top() && v->value() > v->minimum())
                v->setValue(v->value() - 10 * v->singleStep());
            else if (atual > 1) {
                IrParaPagina(atual - 1);
                // The rectangle is measured again inside this call, since the page change may have
                // scrolled the view and made `pagina` out of date.
                RolarParaBase(atual - 1);
            }
            break;
        case Qt::Key_PageDown:
            if (pagina.bottom() > area.bottom() && v->value() < v->maximum())
                v->setValue(v->value() + 10 * v->singleStep());
            else if (atual < TotalPaginas()) {
                IrParaPagina(atual + 1);
                RolarParaTopo(atual + 1);
            }
            break;
        case Qt::Key_End:
            if (soCtrl)
                IrParaPagina(TotalPaginas());
            else
                RolarParaBase(atual);
            break;
        case Qt::Key_Home:
            if (soCtrl)
                IrParaPagina(1);
            else
                RolarParaTopo(atual);
            break;
        case Qt::Key_Left:
            h->setValue(h->value() - h->singleStep());
            break;
        case Qt::Key_Right:
            h->setValue(h->value() + h->singleStep());
            break;
        case Qt::Key_Up:
            v->setValue(v->value() - v->singleStep());
            break;
        case Qt::Key_Down:
            v->setValue(v->value() + v->singleStep());
            break;
        default:
            return false;
    }
    ppViewer1PageChange();
    ppViewer1StatusChange();
    return true;
}

void TF_Preview::AdrockComboBox1Change() {
    const int i = AdrockComboBox1->currentIndex();
    if (i == 0)
        ppViewer1->fitToWidth();
    else if (i == 1)
        ppViewer1->fitInView();
    else if (i == 2)
        ppViewer1->setZoomFactor(1.0);
    else if (i > 2) {
        ppViewer1->setZoomMode(QPrintPreviewWidget::CustomZoom);
        // "75%" loses its last character and gives 75 / 100 = 0.75.
        ppViewer1->setZoomFactor(AdrockComboBox1->itemText(i).chopped(1).toDouble() / 100.0);
    }
    // The paging keys are handled in the page field, so the focus goes back there after a choice.
    NumEdit1->setFocus(Qt::OtherFocusReason);
}

void TF_Preview::contextMenuEvent(QContextMenuEvent* e) { PopupMenu1->exec(e->globalPos()); }

bool TF_Preview::eventFilter(QObject* watched, QEvent* e) {
    if (watched == NumEdit1 && e->type() == QEvent::ShortcutOverride) {
        // The page field would take Ctrl+Z (undo) and the other edit keys before the window's menu: the
        // menu's short cuts win.
        auto* k = static_cast<QKeyEvent*>(e);
        const QKeySequence tecla(k->keyCombination());
        for (auto* a : PopupMenu1->actions())
            if (!a->shortcut().isEmpty() && a->shortcut() == tecla) {
                e->ignore();
                return true;
            }
    }
    // Only a used key press is kept from the field. The focus events go on to it after their work
    // here, as it needs them for its own state.
    if (watched == NumEdit1) {
        bool tomado = false;
        runGuarded(this, [&] {
            if (e->type() == QEvent::KeyPress) {
                auto* k = static_cast<QKeyEvent*>(e);
                tomado = NumEdit1KeyDown(k->key(), k->modifiers());
            } else if (e->type() == QEvent::FocusIn) {
                NumEdit1Enter();
            } else if (e->type() == QEvent::FocusOut) {
                NumEdit1Exit();
            }
        });
        if (tomado) return true;
    }
    return TForm::eventFilter(watched, e);
}

}  // namespace kv
