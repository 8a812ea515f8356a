/*
 * Gives a list window its ways of closing and its Enter-key handling. The constructor builds the
 * button and the menu, then installs the window as a filter on the whole application. From then on
 * eventFilter picks out the key presses meant for this window's focused control and offers them to
 * FormKeyPress, whose true result keeps the key from reaching the control.
 */
#include "C_Form5.h"

#include "application.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTextEdit>

namespace kv {

TF_Single_Form5::TF_Single_Form5(QWidget* parent) : TF_Global_Form5(parent) {
    B_Sair = AdicionarBotao("B_Sair", QStringLiteral("&Sair"), QStringLiteral("Fechar a tela"),
                            style()->standardIcon(QStyle::SP_DialogCloseButton));
    PopupMenu1 = new QMenu(this);
    Sair1 = PopupMenu1->addAction(QStringLiteral("&Sair"));
    Sair1->setObjectName(QStringLiteral("Sair1"));
    Sair1->setShortcut(QKeySequence(Qt::Key_Escape));
    Sair1->setShortcutContext(Qt::WindowShortcut);
    // The menu is shown only on request, so the action is also added to the window itself; without
    // this Escape would not fire while the menu is closed.
    addAction(Sair1);
    connect(B_Sair, &QToolButton::clicked, this, guarded(this, [this] { B_SairClick(); }));
    connect(Sair1, &QAction::triggered, this, guarded(this, [this] { Sair1Click(); }));
    // The window sees keys before its controls.
    qApp->installEventFilter(this);
}

QToolButton* TF_Single_Form5::AdicionarBotao(const char* nome, const QString& texto, const QString& dica,
                                             const QIcon& icone) {
    auto* b = new QToolButton(Panel_ToolBar);
    b->setObjectName(QString::fromLatin1(nome));
    b->setText(texto);
    b->setToolTip(dica);
    b->setIcon(icone);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    b->setMinimumWidth(60);
    // Before the stretch: buttons stay left, in the order they were added.
    layoutToolBar()->insertWidget(layoutToolBar()->count() - 1, b);
    return b;
}

void TF_Single_Form5::B_SairClick() { close(); }
void TF_Single_Form5::Sair1Click() { close(); }

bool TF_Single_Form5::FormKeyPress(QWidget* controle, int key) {
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    if (qobject_cast<QPlainTextEdit*>(controle) || qobject_cast<QTextEdit*>(controle)) return false;  // a line break
    if (auto* grade = qobject_cast<QAbstractItemView*>(controle)) {
        auto* modelo = grade->model();
        // With no columns there is nowhere to move, and the modulo below would divide by zero;
        // Enter is still taken.
        if (!modelo || modelo->columnCount() == 0) return true;
        QModelIndex i = grade->currentIndex();
        const int linha = i.isValid() ? i.row() : 0;
        // The move wraps within the row: of 4 columns, column 3 goes to (3 + 1) % 4 = 0 of the
        // same row, not of the next one. Without a current cell it starts at row 0, column 0.
        const int coluna = i.isValid() ? (i.column() + 1) % modelo->columnCount() : 0;
        grade->setCurrentIndex(modelo->index(linha, coluna));
        return true;
    }
    focusNextChild();
    return true;
}

bool TF_Single_Form5::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        auto* w = qobject_cast<QWidget*>(watched);
        // Only the window's focused control's own key, once (the application filter also sees the key
        // again on its way up to the parents).
        if (w && w->window() == this && w == focusWidget()) {
            bool tomado = false;
            runGuarded(this, [&] { tomado = FormKeyPress(w, static_cast<QKeyEvent*>(e)->key()); });
            if (tomado) return true;
        }
    }
    return TF_Global_Form5::eventFilter(watched, e);
}

void TF_Single_Form5::contextMenuEvent(QContextMenuEvent* e) { PopupMenu1->exec(e->globalPos()); }

}  // namespace kv
