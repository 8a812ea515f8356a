#pragma once
// Date editor: a text field in the short date format that may be left empty, with a drop-down calendar
// offering "Today" and "Clear" (texts from the module's localizer).
#include <QDate>
#include <QWidget>
#include <optional>

class QCalendarWidget;
class QFrame;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kv {

class TcxDateEdit : public QWidget {
    Q_OBJECT
public:
    explicit TcxDateEdit(QWidget* parent = nullptr);

    std::optional<QDate> date() const { return date_; }
    void setDate(std::optional<QDate> date);
    void clear() { setDate(std::nullopt); }
    QString text() const;                 // "" when empty

    QLineEdit* editor() const { return edit_; }
    QPushButton* todayButton() const { return today_; }
    QPushButton* clearButton() const { return clear_; }
    QFrame* popup() const { return popup_; }
    void showPopup();

signals:
    void editValueChanged();

protected:
    void changeEvent(QEvent* e) override;

private:
    void retranslate();
    void commitText();
    QLineEdit* edit_;
    QToolButton* drop_;
    QFrame* popup_;
    QCalendarWidget* calendar_;
    QPushButton* today_;
    QPushButton* clear_;
    std::optional<QDate> date_;
};

}  // namespace kv
