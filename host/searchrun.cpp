/*
 * Works a modal lookup dialog by polling: a timer looks at the active modal widget every 50 ms,
 * prints and closes message boxes, and acts once on a lookup dialog it finds. tick() decides when
 * the dialog is ready; act() then types, searches, saves the picture and presses the buttons. Both
 * need a running event loop, which a modal dialog's own loop provides.
 */
#include "searchrun.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QTextStream>
#include <QTimer>

namespace host {

SearchRun::SearchRun(const SearchOptions& options, QTextStream& out, QObject* parent)
    : QObject(parent), options_(options), out_(out) {
    timer_ = new QTimer(this);
    timer_->setInterval(50);
    connect(timer_, &QTimer::timeout, this, [this] { tick(); });
    timer_->start();
}

void SearchRun::tick() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        out_ << "Mensagem: " << box->text() << Qt::endl;
        box->close();
        return;
    }
    if (!modal->objectName().startsWith(QLatin1String("F_PesquisaGlobal"))) return;
    if (modal != dialog_) {
        dialog_ = modal;
        // The count restarts for a new dialog, so act() runs on its fourth tick.
        ticksSeen_ = 0;
        done_ = false;
    }
    // Let the dialog finish showing (and its first search run) before acting.
    if (done_ || ++ticksSeen_ < 4) return;
    // Set before act(): a click may open a nested event loop in which the timer still ticks.
    done_ = true;
    act(modal);
}

void SearchRun::act(QWidget* dialog) {
    // A click can delete the dialog, so this guarded pointer is tested again before later steps.
    QPointer<QWidget> d = dialog;
    const auto click = [&](const char* name) {
        if (!d) return false;
        auto* b = d->findChild<QAbstractButton*>(QString::fromLatin1(name));
        if (!b || !b->isVisible() || !b->isEnabled()) return false;
        b->click();
        return true;
    };
    if (!options_.word.isEmpty()) {
        if (auto* w = d->findChild<QLineEdit*>(QStringLiteral("Word_Search")); w && w->isVisible()) {
            w->setText(options_.word);
            if (!click("B_Localiza")) click("B_Pesquisa");
        }
    }
    if (d && d->isVisible() && !options_.screenshot.isEmpty()) {
        if (d->grab().save(options_.screenshot))
            out_ << "Imagem da pesquisa: " << options_.screenshot << Qt::endl;
        else
            out_ << "Não foi possível gravar a imagem " << options_.screenshot << Qt::endl;
    }
    if (!options_.choose || !d || !d->isVisible()) return;
    if (options_.multiple) click("btnSelecionarTodos");
    click("B_OK");
}

}  // namespace host
