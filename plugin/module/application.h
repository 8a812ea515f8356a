#pragma once
// The module's application object: the Qt application of the process (the host's when it has one, else
// one the module creates itself), the application-wide handler of unhandled errors, message boxes, and
// the guard that keeps exceptions out of the Qt event loop.
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

class QApplication;

namespace kv {

class TApplication {
public:
    // Handler of unhandled errors: the sender (may be null) and the error; runs on the GUI thread.
    using ExceptionHandler = std::function<void(QObject* sender, const std::exception& e)>;

    // Makes sure a Qt application exists (the host's, or a new one owned by the module). Windows and
    // message boxes need it; nothing else is created until a window is shown.
    void ensureHandle();
    bool ownsQApplication() const { return ownApp_ != nullptr; }
    // Destroys the Qt application the module created (no-op when it is the host's).
    void releaseHandle();

    void setOnException(ExceptionHandler handler) { onException_ = std::move(handler); }
    bool hasOnException() const { return static_cast<bool>(onException_); }

    // Hands an escaping error to the application-wide handler; never throws. Without a handler the
    // error's text is shown in an error box.
    void handleException(QObject* sender, std::exception_ptr error) noexcept;
    void showException(const std::exception& e) noexcept;

    // A modal message box with the module's localised button texts; returns the button pressed.
    QMessageBox::StandardButton messageBox(QMessageBox::Icon icon, const QString& caption, const QString& text,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok);

    // Creates a form of class T hidden (the caller decides when to show it).
    template <class T>
    T* createForm() {
        ensureHandle();
        auto* form = new T();
        form->hide();
        return form;
    }

private:
    QApplication* ownApp_ = nullptr;
    ExceptionHandler onException_;
};

// The module's single application object.
TApplication& Application();

// Wraps a handler so that nothing it throws reaches the Qt event loop: an escaping error goes to the
// module's application-wide handler instead.
template <class F>
auto guarded(QObject* sender, F f) {
    return [sender, f = std::move(f)](auto&&... args) mutable {
        try {
            // Signals may carry more arguments than the handler takes (as with Qt's own functors).
            if constexpr (std::is_invocable_v<F&, decltype(args)...>)
                f(std::forward<decltype(args)>(args)...);
            else
                f();
        } catch (...) {
            Application().handleException(sender, std::current_exception());
        }
    };
}

// Runs f at once inside the guard.
template <class F>
void runGuarded(QObject* sender, F&& f) {
    try {
        f();
    } catch (...) {
        Application().handleException(sender, std::current_exception());
    }
}

}  // namespace kv
