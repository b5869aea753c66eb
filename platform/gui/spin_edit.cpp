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

TSpinEdit::TSpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
    setFocusPolicy(Qt::StrongFocus);
    SetValue(0);
}

std::int32_t TSpinEdit::Value() const {
    return WholeNumberFromText(Text()).value_or(minValue_);
}

void TSpinEdit::SetValue(std::int32_t value) {
    SetText(QString::number(Bounded(value)));
}

QString TSpinEdit::Text() const {
    return lineEdit()->text();
}

void TSpinEdit::SetText(const QString& text) {
    lineEdit()->setText(text);
}

std::int32_t TSpinEdit::Bounded(std::int32_t value) const {
    if (!HasLimits())
        return value;
    return std::max(minValue_, std::min(value, maxValue_));
}

void TSpinEdit::stepBy(int steps) {
    SetValue(WrappedSum(Value(), steps));
}

QAbstractSpinBox::StepEnabled TSpinEdit::stepEnabled() const {
    return StepUpEnabled | StepDownEnabled;
}

void TSpinEdit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up:
        stepBy(1);
        return;
    case Qt::Key_Down:
        stepBy(-1);
        return;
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
    QAbstractSpinBox::keyPressEvent(event);
}

void TSpinEdit::focusOutEvent(QFocusEvent* event) {
    QAbstractSpinBox::focusOutEvent(event);
    if (HasLimits() && Bounded(Value()) != Value())
        SetValue(Value());
}
