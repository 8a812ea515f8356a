/*
 * Routes C++ exceptions from a window's events and event filter to the application's handler.
 */
#include "form.h"

#include "application.h"

namespace kv {

TForm::TForm(QWidget* parent) : QDialog(parent) {}

bool TForm::event(QEvent* e) {
    try {
        return QDialog::event(e);
    } catch (...) {
        Application().handleException(this, std::current_exception());
        // True marks the event as handled, so Qt does not pass a failed event on to the parent.
        return true;
    }
}

bool TForm::eventFilter(QObject* watched, QEvent* e) {
    try {
        return QDialog::eventFilter(watched, e);
    } catch (...) {
        Application().handleException(this, std::current_exception());
        return true;
    }
}

}  // namespace kv
