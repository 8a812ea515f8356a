#pragma once
// A single list window of the module: the tool-bar window with its "Sair" button and context menu
// (Esc closes), and Enter moving on as Tab would: to the next control, or in a grid to the next column.
#include "C_Global_Form5.h"

#include <QMenu>
#include <QToolButton>

namespace kv {

class TF_Single_Form5 : public TF_Global_Form5 {
    Q_OBJECT
public:
    explicit TF_Single_Form5(QWidget* parent = nullptr);

    QToolButton* B_Sair;
    QMenu* PopupMenu1;
    QAction* Sair1;

    void B_SairClick();
    void Sair1Click();
    // Enter in a control: true when the window took it.
    bool FormKeyPress(QWidget* controle, int key);

    // A tool-bar button of the window's own, placed after the ones before it and before "Sair".
    QToolButton* AdicionarBotao(const char* nome, const QString& texto, const QString& dica, const QIcon& icone);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
};

}  // namespace kv
