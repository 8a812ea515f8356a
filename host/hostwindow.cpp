/*
 * Shows the session text and three buttons, two of which call the function passed in by the caller
 * with true for modal or false for modeless. The window knows nothing of the module itself; it
 * only forwards the choice and shows an error that comes back.
 */
#include "hostwindow.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <runtime/errors.h>

namespace host {

HostWindow::HostWindow(std::function<void(bool)> openProduction, const QString& sessionText, QWidget* parent)
    : QMainWindow(parent), openProduction_(std::move(openProduction)) {
    setWindowTitle(QStringLiteral("Kavro - Produção"));
    // The widgets and the layout belong to their Qt parents and are deleted with the window.
    auto* central = new QWidget(this);
    auto* col = new QVBoxLayout(central);
    auto* info = new QLabel(sessionText, central);
    info->setTextInteractionFlags(Qt::TextSelectableByMouse);
    col->addWidget(info);
    auto* modal = new QPushButton(QStringLiteral("Produção Automatizada (&modal)"), central);
    modal->setObjectName(QStringLiteral("btnModal"));
    auto* modeless = new QPushButton(QStringLiteral("Produção Automatizada (&não modal)"), central);
    modeless->setObjectName(QStringLiteral("btnNaoModal"));
    auto* quit = new QPushButton(QStringLiteral("&Sair"), central);
    col->addWidget(modal);
    col->addWidget(modeless);
    col->addWidget(quit);
    setCentralWidget(central);
    connect(modal, &QPushButton::clicked, this, [this] { run(true); });
    connect(modeless, &QPushButton::clicked, this, [this] { run(false); });
    connect(quit, &QPushButton::clicked, this, &QWidget::close);
}

// Exceptions are caught here because Qt does not support letting them pass from a slot into its
// event loop.
void HostWindow::run(bool modal) {
    try {
        openProduction_(modal);
    } catch (const rt::Error& e) {
        QMessageBox::critical(this, windowTitle(), e.message());
    } catch (const std::exception& e) {
        QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
    }
}

}  // namespace host
