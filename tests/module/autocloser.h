#pragma once
// Test helper: answers the module's modal windows and message boxes like an operator would, by closing
// each one shortly after it appears, and records what was shown. Real windows, offscreen.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <functional>

namespace kvtest {

struct ShownWindow {
    QString className;
    QString title;
    QString text;         // message boxes: the message
    QStringList buttons;  // message boxes: button texts
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

class AutoCloser : public QObject {
public:
    // inspect runs while the window is shown, before it is closed.
    explicit AutoCloser(std::function<void(QWidget*)> inspect = {}) : inspect_(std::move(inspect)) {
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start(10);
    }
    const QVector<ShownWindow>& shown() const { return shown_; }
    int count(const QString& classNamePart) const {
        int n = 0;
        for (const auto& s : shown_) n += s.className.contains(classNamePart) ? 1 : 0;
        return n;
    }

private:
    void poll() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || w == last_) return;
        last_ = w;
        ShownWindow s;
        s.className = QString::fromLatin1(w->metaObject()->className());
        s.title = w->windowTitle();
        if (auto* msg = w->findChild<QLabel*>(QStringLiteral("lblMsg"))) s.text = msg->text();  // standard message
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            s.text = box->text();
            s.icon = box->icon();
            for (auto* b : box->buttons()) s.buttons << b->text();
        }
        shown_.push_back(s);
        if (inspect_) inspect_(w);
        w->close();
        // A window that is reused (a singleton) and shown again is a new showing.
        if (!w->isVisible()) last_ = nullptr;
    }
    QTimer timer_;
    QPointer<QWidget> last_;
    QVector<ShownWindow> shown_;
    std::function<void(QWidget*)> inspect_;
};

}  // namespace kvtest
