#pragma once
// The host's small main window: open the production window modally or modelessly, and leave.
#include <QMainWindow>
#include <functional>

namespace host {

class HostWindow : public QMainWindow {
    Q_OBJECT
public:
    // openProduction(modal) runs the module's window; an error it raises is shown here.
    explicit HostWindow(std::function<void(bool)> openProduction, const QString& sessionText,
                        QWidget* parent = nullptr);

private:
    void run(bool modal);
    std::function<void(bool)> openProduction_;
};

}  // namespace host
