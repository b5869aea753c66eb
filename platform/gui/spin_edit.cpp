#include "platform/gui/spin_edit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <algorithm>

namespace {

// A typed character that the edit takes: a digit, a sign, the decimal separator, or a control
// character other than Enter (Backspace, Escape, the clipboard shortcuts).
bool AcceptedCharacter(QChar c) {
    if (c == u'\r' || c == u'\n')
        return false;
    if (c.unicode() < 0x20 || c.unicode() == 0x7F)
        return true;
    return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' ||
           QLocale().decimalPoint().contains(c);
}

std::int32_t WrappedSum(std::int32_t value, int steps) {
    return std::int32_t(std::uint32_t(value) + std::uint32_t(steps));
}

} // namespace

std::optional<std::int32_t> WholeNumberFromText(const QString& text) {
    qsizetype at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-'))
        negative = text[at++] == u'-';
    if (at == text.size())
        return std::nullopt;
    std::int64_t magnitude = 0;
    for (; at < text.size(); ++at) {
        const QChar c = text[at];
        if (c < u'0' || c > u'9')
            return std::nullopt;
        magnitude = magnitude * 10 + (c.unicode() - u'0');
        if (magnitude > std::int64_t(INT32_MAX) + 1)
            return std::nullopt;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX)
        return std::nullopt;
    return std::int32_t(value);
}

TSpinEdit::TSpinEdit(QWidget* parent) : QSpinBox(parent) {
    setFocusPolicy(Qt::StrongFocus);
    ApplyLimits();
}

QString TSpinEdit::Text() const {
    return lineEdit()->text();
}

void TSpinEdit::SetText(const QString& text) {
    lineEdit()->setText(text);
}

void TSpinEdit::SetMinValue(std::int32_t value) {
    minValue_ = value;
    ApplyLimits();
}

void TSpinEdit::SetMaxValue(std::int32_t value) {
    maxValue_ = value;
    ApplyLimits();
}

// Without limits the arrows wrap at the ends of the 32-bit range; limits bound the value.
void TSpinEdit::ApplyLimits() {
    setWrapping(!HasLimits());
    if (HasLimits())
        setRange(minValue_, maxValue_);
    else
        setRange(INT32_MIN, INT32_MAX);
}

// Any text is taken; what is not a whole number reads as the least value.
QValidator::State TSpinEdit::validate(QString&, int&) const {
    return QValidator::Acceptable;
}

int TSpinEdit::valueFromText(const QString& text) const {
    return WholeNumberFromText(text).value_or(minValue_);
}

QString TSpinEdit::textFromValue(int value) const {
    return QString::number(value);
}

void TSpinEdit::stepBy(int steps) {
    setValue(WrappedSum(value(), steps));
}

void TSpinEdit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        QWidget::keyPressEvent(event);
        return;
    default:
        break;
    }
    // With Ctrl held a key is a shortcut (the clipboard's, select all, undo), never typing.
    const QString text = event->text();
    const bool typed = !(event->modifiers() & Qt::ControlModifier);
    if ((typed && !std::all_of(text.begin(), text.end(), AcceptedCharacter)) ||
        event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        QApplication::beep();
        emit KeyRefused();
        return;
    }
    QSpinBox::keyPressEvent(event);
}

// Without limits the text stays as it is, where the spin box would show the value it reads.
void TSpinEdit::focusOutEvent(QFocusEvent* event) {
    const QString text = Text();
    QSpinBox::focusOutEvent(event);
    if (!HasLimits() && Text() != text)
        SetText(text);
}
