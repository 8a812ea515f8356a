/*
 * Builds the frame the lookup dialogs share and turns buttons, menu entries, double clicks and
 * keys into a few virtual calls. Keys trigger the menu actions instead of calling the methods, so
 * an action's enabled state governs its key too. Searching goes through Localizar to the dialog's
 * own Pesquisar. Reabrir copies the rows of Query into Modelo, which feeds the grid, and
 * IrParaLinha sets the grid and Query to the same row.
 */
#include "form_pesquisa.h"

#include "GridView.h"

#include <module/application.h>
#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv {

// Override cursors form a stack in Qt, so nested objects of this class are harmless as long as
// each push meets its pop in the destructor. Without an application object there is no cursor to
// set.
TCursorOcupado::TCursorOcupado() {
    if (QApplication::instance()) QApplication::setOverrideCursor(Qt::WaitCursor);
}
TCursorOcupado::~TCursorOcupado() {
    if (QApplication::instance()) QApplication::restoreOverrideCursor();
}

TFormPesquisa::TFormPesquisa(const QString& nome, QWidget* parent) : TForm(parent), Query(QStringLiteral("Data_Base")) {
    setObjectName(nome);
    setWindowTitle(QStringLiteral("Pesquisa "));
    setModal(true);
    resize(720, 460);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    ToolBar1 = new QWidget(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    auto* barra = new QHBoxLayout(ToolBar1);
    barra->setContentsMargins(0, 0, 0, 0);
    const auto botao = [&](const char* nomeBotao, const QString& texto) {
        auto* b = new QPushButton(texto, ToolBar1);
        b->setObjectName(QString::fromLatin1(nomeBotao));
        b->setAutoDefault(false);  // Enter is the dialog's own key (see keyPressEvent)
        barra->addWidget(b);
        return b;
    };
    B_OK = botao("B_OK", QStringLiteral("&OK"));
    B_Cancela = botao("B_Cancela", QStringLiteral("&Cancela"));
    B_Tabela = botao("B_Tabela", QStringLiteral("&Tabela"));
    B_Tabela->hide();
    barra->addStretch();
    layout->addWidget(ToolBar1);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::StyledPanel);
    layout->addWidget(Panel1);
    Word_Search = new QLineEdit(Panel1);
    Word_Search->setObjectName(QStringLiteral("Word_Search"));
    Word_Search->setContextMenuPolicy(Qt::CustomContextMenu);
    Word_Search->installEventFilter(this);

    Modelo = new TModeloPesquisa(this);
    DBGrid1 = new TcxGridView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setModel(Modelo);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    // OrdenarPorColuna hangs on the header's sectionClicked signal, which needs clickable
    // sections.
    DBGrid1->horizontalHeader()->setSectionsClickable(true);
    DBGrid1->verticalHeader()->hide();
    DBGrid1->setWordWrap(false);
    DBGrid1->installEventFilter(this);
    layout->addWidget(DBGrid1, 1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    acPesquisa = PopupMenu1->addAction(QStringLiteral("&Pesquisar"));
    acPesquisa->setShortcut(Qt::Key_F3);
    acOK = PopupMenu1->addAction(QStringLiteral("OK"));
    acOK->setShortcut(Qt::Key_Return);
    acCancela = PopupMenu1->addAction(QStringLiteral("Cancela"));
    acCancela->setShortcut(Qt::Key_Escape);
    // The shortcuts are shown in the menu; the keys themselves are taken in keyPressEvent, where the
    // word field's Enter can be told apart.
    for (auto* a : {acPesquisa, acOK, acCancela}) a->setShortcutContext(Qt::WidgetShortcut);
    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    acLocalizar = PopupMenu2->addAction(QStringLiteral("Localizar"));
    acLocalizar->setShortcut(Qt::Key_Return);
    acLocalizar->setShortcutContext(Qt::WidgetShortcut);

    // The lambdas call the virtual methods when the signal arrives, so a derived dialog's override
    // runs although the connection is made in the base constructor.
    connect(B_OK, &QPushButton::clicked, this, guarded(this, [this] { Confirmar(); }));
    connect(B_Cancela, &QPushButton::clicked, this, guarded(this, [this] { reject(); }));
    connect(acOK, &QAction::triggered, this, guarded(this, [this] { Confirmar(); }));
    connect(acCancela, &QAction::triggered, this, guarded(this, [this] { reject(); }));
    connect(acPesquisa, &QAction::triggered, this, guarded(this, [this] { Localizar(); }));
    connect(acLocalizar, &QAction::triggered, this, guarded(this, [this] {
                Localizar();
                // With the focus moved to the grid, the next Enter confirms the current row
                // instead of searching again. A search run while the dialog is not on screen
                // leaves the focus alone.
                if (isVisible()) DBGrid1->setFocus();
            }));
    // A scroll area reports this position in viewport coordinates; mapping it from the grid itself
    // would shift the menu by the height of the column header.
    connect(DBGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->popup(DBGrid1->viewport()->mapToGlobal(p)); });
    connect(Word_Search, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu2->popup(Word_Search->mapToGlobal(p)); });
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this,
            guarded(this, [this](const QModelIndex& i) { DuploClique(i.row()); }));
    connect(DBGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this,
            guarded(this, [this](int coluna) { OrdenarPorColuna(coluna); }));
}

// Without a current cell the first row counts as current, so -1 comes back only when the model has
// no rows.
int TFormPesquisa::LinhaAtual() const {
    const QModelIndex i = DBGrid1->currentIndex();
    return i.isValid() ? i.row() : (Modelo->rowCount() > 0 ? 0 : -1);
}

// The enabled state of acPesquisa doubles as the switch for searching. It is checked here because
// acLocalizar and direct callers do not pass through that action. The busy cursor ends with the
// scope, also when Pesquisar throws.
void TFormPesquisa::Localizar() {
    if (!acPesquisa->isEnabled()) return;
    TCursorOcupado ocupado;
    Pesquisar();
}

// The old rows leave the grid before the statement runs, so an open that throws leaves an empty
// grid, not the rows of the earlier search. Widths are fitted after loading because they depend on
// the contents. With an empty result IrParaLinha(0) does nothing.
void TFormPesquisa::Reabrir() {
    Query.close();
    Modelo->limpar();
    Query.open();
    Modelo->carregar(Query.result());
    AjustarColunas();
    IrParaLinha(0);
}

void TFormPesquisa::AjustarColunas() {
    // The last column takes the remaining width, so it can be wider than its contents.
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    DBGrid1->resizeColumnsToContents();
}

void TFormPesquisa::IrParaLinha(int linha) {
    if (linha < 0 || linha >= Modelo->rowCount()) return;
    // The current cell goes to the first visible column: with column 0 hidden it is column 1. If
    // every column is hidden, the index is invalid and the grid has no current cell.
    int coluna = 0;
    while (coluna < Modelo->columnCount() && DBGrid1->isColumnHidden(coluna)) ++coluna;
    DBGrid1->setCurrentIndex(Modelo->index(linha, coluna));
    // Modelo holds the query's rows in the same order, so one row number serves both.
    Query.moveTo(linha);
}

// Panel and action change together: while the panel is hidden, F3 and Localizar do nothing.
void TFormPesquisa::MostrarPainelPesquisa(bool mostrar) {
    Panel1->setVisible(mostrar);
    acPesquisa->setEnabled(mostrar);
}

// These keys return without reaching the base class, since a QDialog would itself act on Enter and
// Escape. Escape thus takes the same path as the Cancela menu entry.
void TFormPesquisa::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (focusWidget() == Word_Search)
                acLocalizar->trigger();
            else
                acOK->trigger();
            return;
        case Qt::Key_F3:
            acPesquisa->trigger();
            return;
        case Qt::Key_Escape:
            acCancela->trigger();
            return;
        default:
            TForm::keyPressEvent(e);
    }
}

bool TFormPesquisa::eventFilter(QObject* watched, QEvent* e) {
    // The word field and the grid keep Enter for themselves (returnPressed, the grid's "activated") and do
    // not always pass it on: the dialog's meaning of the key comes first.
    if ((watched == Word_Search || watched == DBGrid1) && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            (watched == Word_Search ? acLocalizar : acOK)->trigger();
            // Returning true consumes the key, so it does not also arrive at keyPressEvent and
            // trigger the action a second time. Other keys, F3 and Escape included, go on to the
            // widget first.
            return true;
        }
    }
    return TForm::eventFilter(watched, e);
}

}  // namespace kv
