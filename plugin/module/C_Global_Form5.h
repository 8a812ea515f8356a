#pragma once
// The plain tool-bar window of the module's list windows: a white tool-bar panel at the top and the
// window's content below it.
#include "form.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kv {

class TF_Global_Form5 : public TForm {
    Q_OBJECT
public:
    explicit TF_Global_Form5(QWidget* parent = nullptr);

    QFrame* Panel_ToolBar;
    // Where a derived window puts its tool-bar buttons, and its content.
    QHBoxLayout* layoutToolBar() const { return barra_; }
    QVBoxLayout* layoutConteudo() const { return conteudo_; }

private:
    QHBoxLayout* barra_;
    QVBoxLayout* conteudo_;
};

}  // namespace kv
