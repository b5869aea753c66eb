#pragma once

#include <QSpinBox>
#include <cstdint>
#include <optional>

// A whole-number edit with up and down arrows over the full 32-bit range. Typing accepts only
// digits, '+', '-' and the locale's decimal separator; any other typed character, Enter
// included, is refused with a beep and the text stays as it was. Control keys and the clipboard
// work, and pasted text is taken as it is: the text stays as it was typed or pasted, also when
// the edit loses the focus. The arrows and the Up and Down keys change the value by 1, wrapping
// at the 32-bit limits. MinValue and MaxValue bound the value unless both are 0; at a bound, the
// arrow beyond it is disabled, as in any QSpinBox.
class TSpinEdit : public QSpinBox {
    Q_OBJECT
public:
    explicit TSpinEdit(QWidget* parent);

    // The text read as a whole number: an optional sign and decimal digits, nothing else,
    // within the 32-bit signed range. Any other text reads as MinValue (0 without limits).
    std::int32_t Value() const { return value(); }
    // Shows the value, bounded by the limits.
    void SetValue(std::int32_t value) { setValue(value); }
    QString Text() const;
    void SetText(const QString& text);

    std::int32_t MinValue() const { return minValue_; }
    std::int32_t MaxValue() const { return maxValue_; }
    void SetMinValue(std::int32_t value);
    void SetMaxValue(std::int32_t value);

    void stepBy(int steps) override;

signals:
    // A typed character was refused; the beep has sounded.
    void KeyRefused();

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    int valueFromText(const QString& text) const override;
    // Digits without group separators, in every locale.
    QString textFromValue(int value) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool HasLimits() const { return minValue_ != maxValue_; }
    void ApplyLimits();

    std::int32_t minValue_ = 0;
    std::int32_t maxValue_ = 0;
};

// The value of a spin edit's text, as TSpinEdit::Value reads it; nullopt for any text that is
// not a whole 32-bit number.
std::optional<std::int32_t> WholeNumberFromText(const QString& text);
