#pragma once
// The module's numeric field: a line edit that takes only what can form a number, keeps a fixed number
// of decimals, toggles the sign with the minus key, shows the value plainly while it has the focus and
// with thousands separators while it has not (painted by the control itself), and can keep the focus
// while its value is outside a range. The decimal separator is the module's (rt::formatSettings()).
#include <QLineEdit>
#include <functional>

namespace kv {

class TNumEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TNumEdit(QWidget* parent = nullptr);

    // The number in the text: digits and the first decimal separator are read, everything else is
    // skipped; a text that begins with "-" and holds a number is negative.
    long double Value() const;
    // The text becomes the value with Decimals decimals, without thousands separators.
    void setValue(long double value);

    int Decimals() const { return FDecimals; }
    void setDecimals(int decimals);
    Qt::Alignment Alignment() const { return FAlignment; }
    void setAlignment(Qt::Alignment alignment);
    // With both 0 there is no range.
    long double MinValue() const { return FMinValue; }
    void setMinValue(long double v) { FMinValue = v; }
    long double MaxValue() const { return FMaxValue; }
    void setMaxValue(long double v) { FMaxValue = v; }
    bool ShowSeparator() const { return FShowSeparator; }
    void setShowSeparator(bool show);

    // Raised when the focus leaves with the value outside the range (without it: the system beep).
    std::function<void(QObject* sender)> OnOutOfRange;

    // The value as the control paints it without the focus.
    QString TextoExibido() const;
    // The value as written while the control has the focus.
    QString TextoEdicao() const;
    bool ValorNoIntervalo() const;

signals:
    // A key was refused, or the value was out of range without an OnOutOfRange handler.
    void bipou();

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void Bip();
    // Applies a typed character; false when it is refused.
    bool TeclaDigitada(QChar ch);

    Qt::Alignment FAlignment = Qt::AlignRight | Qt::AlignVCenter;
    int FDecimals = 2;
    long double FMaxValue = 0;
    long double FMinValue = 0;
    bool FShowSeparator = true;
    bool selecionarNoClique_ = false;
};

}  // namespace kv
