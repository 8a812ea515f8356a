#include "NumEdit.h"

#include <runtime/formatsettings.h>
#include <runtime/numbers.h>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace kv {

namespace {

QChar separadorDecimal() { return rt::formatSettings().decimalSeparator; }

QString mascara(int decimals, bool milhar) {
    QString m = milhar ? QStringLiteral("#,##0") : QStringLiteral("0");
    if (decimals > 0) m += QLatin1Char('.') + QString(decimals, QLatin1Char('0'));
    return m;
}

bool digito(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

}  // namespace

TNumEdit::TNumEdit(QWidget* parent) : QLineEdit(parent) {
    QLineEdit::setAlignment(FAlignment);
    setText(TextoEdicao());
}

long double TNumEdit::Value() const {
    const QChar ds = separadorDecimal();
    const QString t = text();
    QString coletado = QStringLiteral("0");
    bool temSeparador = false;
    for (QChar c : t) {
        if (digito(c)) {
            coletado += c;
        } else if (c == ds && !temSeparador) {
            coletado += QLatin1Char('.');
            temSeparador = true;
        }
    }
    // The collected text is digits and at most one '.', whatever the workstation's separators.
    const QByteArray c = coletado.toLatin1();
    long double v = 0;
    std::from_chars(c.constData(), c.constData() + c.size(), v);
    if (coletado != QLatin1String("0") && t.startsWith(QLatin1Char('-'))) v = -v;
    return v;
}

QString TNumEdit::TextoEdicao() const { return rt::formatFloat(mascara(FDecimals, false), double(Value())); }

QString TNumEdit::TextoExibido() const { return rt::formatFloat(mascara(FDecimals, FShowSeparator), double(Value())); }

void TNumEdit::setValue(long double value) {
    setText(rt::formatFloat(mascara(FDecimals, false), double(value)));
    if (hasFocus()) selectAll();
    update();
}

void TNumEdit::setDecimals(int decimals) {
    decimals = std::clamp(decimals, 0, 255);
    const long double v = Value();
    FDecimals = decimals;
    setValue(v);
}

void TNumEdit::setAlignment(Qt::Alignment alignment) {
    FAlignment = alignment;
    QLineEdit::setAlignment(alignment);
    if (hasFocus()) selectAll();
    update();
}

void TNumEdit::setShowSeparator(bool show) {
    FShowSeparator = show;
    update();
}

bool TNumEdit::ValorNoIntervalo() const {
    if (FMinValue == 0 && FMaxValue == 0) return true;
    const long double v = Value();
    return FMinValue <= v && v <= FMaxValue;
}

void TNumEdit::Bip() {
    QApplication::beep();
    emit bipou();
}

void TNumEdit::focusInEvent(QFocusEvent* e) {
    setText(TextoEdicao());
    QLineEdit::focusInEvent(e);
    selectAll();
    // The click that gave the focus would put the caret where it landed: it selects everything too.
    selecionarNoClique_ = e->reason() == Qt::MouseFocusReason;
}

void TNumEdit::mousePressEvent(QMouseEvent* e) {
    QLineEdit::mousePressEvent(e);
    if (selecionarNoClique_) {
        selecionarNoClique_ = false;
        selectAll();
    }
}

void TNumEdit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    selecionarNoClique_ = false;
    // Another window taking over (or a menu) is not the operator leaving the field.
    const bool saindoDoCampo = e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason;
    if (saindoDoCampo && !ValorNoIntervalo()) {
        if (OnOutOfRange)
            OnOutOfRange(this);
        else
            Bip();
        selectAll();
        // The focus is being handed over right now: it comes back once that is done.
        QTimer::singleShot(0, this, [this] {
            setFocus(Qt::OtherFocusReason);
            selectAll();
        });
    }
    update();
}

void TNumEdit::keyPressEvent(QKeyEvent* e) {
    // Copy, paste and cut keep the edit's own behaviour, as do keys that type nothing (arrows, Home,
    // Delete, function keys): the event filters and OnKeyDown handlers of the owner saw them already.
    if (e->matches(QKeySequence::Copy) || e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut)) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    if (e->key() == Qt::Key_Backspace) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    const QString t = e->text();
    if (t.size() != 1 || !t.at(0).isPrint() || (e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    TeclaDigitada(t.at(0));
    e->accept();
}

bool TNumEdit::TeclaDigitada(QChar ch) {
    if (isReadOnly()) return false;
    const QChar ds = separadorDecimal();
    if (ch == QLatin1Char(',') || ch == QLatin1Char('.')) ch = ds;
    const bool ehDigito = digito(ch);
    if (!ehDigito && ch != QLatin1Char('-') && ch != ds) {
        Bip();
        return false;
    }
    if (ch == ds && FDecimals == 0) {
        Bip();
        return false;
    }
    QString t = text();
    const bool selecao = hasSelectedText();
    const bool tudo = selecao && selectedText().size() == t.size();
    int c = selecao ? selectionStart() : cursorPosition();
    if (!selecao && c == 0 && t.startsWith(QLatin1Char('-')) && ch != QLatin1Char('-')) {
        Bip();
        return false;
    }
    if (tudo) {  // whatever is typed replaces the whole text
        insert(QString(ch));
        return true;
    }

    if (ch == QLatin1Char('-')) {
        // Toggles the sign; the caret keeps its place among the digits.
        if (t.startsWith(QLatin1Char('-'))) {
            t.remove(0, 1);
            setText(t);
            setCursorPosition(std::max(0, c - 1));
        } else if (Value() != 0) {
            setText(QLatin1Char('-') + t);
            setCursorPosition(c + 1);
        }
        return true;
    }

    if (selecao) {  // a part of the text is selected: it goes first, as a typed character would replace it
        del();
        t = text();
        c = cursorPosition();
    }

    if (ch == ds) {
        const int p = t.indexOf(ds);
        if (p >= 0) {
            setCursorPosition(p + 1);
            return true;
        }
        // No more than Decimals digits may follow the new separator.
        t = t.left(c + FDecimals);
        t.insert(c, ds);
        setText(t);
        setCursorPosition(c + 1);
        return true;
    }

    // A digit behind complete decimals takes the place of the last one; at the end it has none to take.
    const int p = t.indexOf(ds);
    if (!selecao && p >= 0 && c > p && t.size() - p - 1 >= FDecimals) {
        if (c >= t.size()) {
            Bip();
            return false;
        }
        t.chop(1);
        t.insert(c, ch);
        setText(t);
        setCursorPosition(c + 1);
        return true;
    }
    insert(QString(ch));
    return true;
}

void TNumEdit::paintEvent(QPaintEvent* e) {
    if (hasFocus()) {
        QLineEdit::paintEvent(e);
        return;
    }
    QPainter p(this);
    QStyleOptionFrame opt;
    initStyleOption(&opt);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &opt, &p, this);
    QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &opt, this);
    r = r.marginsRemoved(textMargins());
    r.adjust(2, 0, -2, 0);  // the edit's own horizontal margin
    if (FAlignment & Qt::AlignRight) r.adjust(0, 0, -1, 0);
    p.setClipRect(r);
    p.setFont(font());
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    const Qt::Alignment h = FAlignment & Qt::AlignHorizontal_Mask;
    p.drawText(r, int(h ? h : Qt::AlignLeft) | Qt::AlignVCenter, TextoExibido());
}

}  // namespace kv
