/*
 * A date field made of a line edit and a drop-down calendar, with date_ as the one stored value.
 * Typed text, a calendar click and the today button all end in setDate, which rewrites the text
 * from date_ and emits editValueChanged only on a real change. Text being typed does not touch
 * date_ until editing finishes.
 */
#include "DateEdit.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <module/application.h>
#include <module/localizer.h>
#include <runtime/datetime.h>
#include <runtime/errors.h>

namespace kv {

TcxDateEdit::TcxDateEdit(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    edit_ = new QLineEdit(this);
    drop_ = new QToolButton(this);
    drop_->setArrowType(Qt::DownArrow);
    row->addWidget(edit_, 1);
    row->addWidget(drop_);
    setFocusProxy(edit_);

    // A Qt::Popup window closes by itself on a click outside it.
    popup_ = new QFrame(this, Qt::Popup);
    popup_->setFrameShape(QFrame::Box);
    auto* col = new QVBoxLayout(popup_);
    calendar_ = new QCalendarWidget(popup_);
    calendar_->setGridVisible(true);
    col->addWidget(calendar_);
    auto* buttons = new QHBoxLayout;
    today_ = new QPushButton(popup_);
    clear_ = new QPushButton(popup_);
    buttons->addWidget(today_);
    buttons->addWidget(clear_);
    col->addLayout(buttons);

    connect(drop_, &QToolButton::clicked, this, guarded(this, [this] { showPopup(); }));
    connect(edit_, &QLineEdit::editingFinished, this, guarded(this, [this] { commitText(); }));
    connect(calendar_, &QCalendarWidget::clicked, this, guarded(this, [this](QDate d) {
                // The popup is hidden first, so whatever reacts to editValueChanged runs with the
                // popup already gone.
                popup_->hide();
                setDate(d);
            }));
    connect(today_, &QPushButton::clicked, this, guarded(this, [this] {
                popup_->hide();
                setDate(QDate::currentDate());
            }));
    connect(clear_, &QPushButton::clicked, this, guarded(this, [this] {
                popup_->hide();
                clear();
            }));
    // Without a localizer the captions are still set once by the call below.
    if (auto* loc = cxLocalizer()) connect(loc, &TcxLocalizer::changed, this, [this] { retranslate(); });
    retranslate();
}

void TcxDateEdit::retranslate() {
    today_->setText(cxText(QStringLiteral("DateEdit.Today")));
    clear_->setText(cxText(QStringLiteral("DateEdit.Clear")));
    drop_->setToolTip(cxText(QStringLiteral("DateEdit.Popup")));
}

void TcxDateEdit::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::EnabledChange) drop_->setEnabled(isEnabled());
}

QString TcxDateEdit::text() const { return date_ ? rt::dateToStr(rt::fromQDate(*date_)) : QString(); }

// An invalid date counts as no date. The text is rewritten even when the value is the same, so a
// date typed in another accepted form returns to the standard one without a signal.
void TcxDateEdit::setDate(std::optional<QDate> date) {
    if (date && !date->isValid()) date.reset();
    const bool changed = date != date_;
    date_ = date;
    edit_->setText(text());
    if (changed) emit editValueChanged();
}

// Blank text clears the value; text that strToDate rejects with rt::Error is replaced by the
// stored date, and no signal is sent.
void TcxDateEdit::commitText() {
    const QString t = edit_->text().trimmed();
    if (t.isEmpty()) {
        clear();
        return;
    }
    try {
        setDate(rt::toQDate(rt::strToDate(t)));
    } catch (const rt::Error&) {
        edit_->setText(text());  // an unreadable date leaves the value as it was
    }
}

void TcxDateEdit::showPopup() {
    if (date_) calendar_->setSelectedDate(*date_);
    popup_->adjustSize();
    // The popup is a top-level window, so the point just below the field's lower left corner is
    // converted to screen coordinates.
    popup_->move(mapToGlobal(QPoint(0, height())));
    popup_->show();
}

}  // namespace kv
