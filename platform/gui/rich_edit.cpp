#include "platform/gui/rich_edit.h"

#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QTextBlock>

TRichEdit::TRichEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setUndoRedoEnabled(false);
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(FlushInterval);
    connect(&flushTimer_, &QTimer::timeout, this, &TRichEdit::Flush);
}

void TRichEdit::Clear() {
    pending_.clear();
    pendingLines_ = 0;
    flushTimer_.stop();
    clear();
    holdsText_ = false;
}

// A text holding line breaks (a file name may) makes as many lines as the pane shows for it.
void TRichEdit::AppendLine(const QString& line) {
    pending_.append(line);
    pendingLines_ += 1 + int(line.count(u'\n'));
    if (!flushTimer_.isActive())
        flushTimer_.start();
}

void TRichEdit::Flush() {
    if (pending_.isEmpty())
        return;
    appendPlainText(pending_.join(u'\n'));
    pending_.clear();
    pendingLines_ = 0;
    holdsText_ = true;
}

int TRichEdit::LineCount() const {
    return (holdsText_ ? document()->blockCount() : 0) + pendingLines_;
}

QStringList TRichEdit::Lines() const {
    QStringList lines;
    if (holdsText_)
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
            lines.append(block.text());
    for (const QString& line : pending_)
        lines += line.split(u'\n');
    return lines;
}

void TRichEdit::paintEvent(QPaintEvent* event) {
    QPlainTextEdit::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(viewport());
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = viewport()->rect();
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

void TRichEdit::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    viewport()->update();
}

void TRichEdit::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    viewport()->update();
}
