#pragma once
// Base of the module's windows: every event the window receives (show, close, keys, paint, ...) is
// handled inside the guard, so an error raised by a handler goes to the module's application-wide
// handler and never into the Qt event loop. Handlers connected to child widgets' signals use
// kv::guarded (application.h).
#include <QDialog>

namespace kv {

class TForm : public QDialog {
    Q_OBJECT
public:
    explicit TForm(QWidget* parent = nullptr);

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
};

}  // namespace kv
