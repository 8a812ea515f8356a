/*
 * Lays out a list window as a tool-bar strip above an empty content area that takes the remaining
 * height.
 */
#include "C_Global_Form5.h"

namespace kv {

TF_Global_Form5::TF_Global_Form5(QWidget* parent) : TForm(parent) {
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);
    Panel_ToolBar = new QFrame(this);
    Panel_ToolBar->setObjectName(QStringLiteral("Panel_ToolBar"));
    Panel_ToolBar->setAutoFillBackground(true);
    QPalette p = Panel_ToolBar->palette();
    p.setColor(QPalette::Window, Qt::white);
    Panel_ToolBar->setPalette(p);
    Panel_ToolBar->setFrameShape(QFrame::StyledPanel);
    barra_ = new QHBoxLayout(Panel_ToolBar);
    barra_->setContentsMargins(4, 2, 4, 2);
    // This stretch must remain the last item: AdicionarBotao in TF_Single_Form5 inserts each
    // button at count() - 1, just before it.
    barra_->addStretch();
    raiz->addWidget(Panel_ToolBar);
    conteudo_ = new QVBoxLayout;
    conteudo_->setContentsMargins(0, 0, 0, 0);
    raiz->addLayout(conteudo_, 1);
}

}  // namespace kv
