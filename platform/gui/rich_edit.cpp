#include "platform/gui/rich_edit.h"

#include <QScrollBar>
#include <QTextBlock>

TRichEdit::TRichEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setUndoRedoEnabled(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(FlushInterval);
    connect(&flushTimer_, &QTimer::timeout, this, &TRichEdit::Flush);
    // A view at the end stays there when the range grows, also when the horizontal scroll bar
    // appears and takes a line's room.
    QScrollBar& lines = *verticalScrollBar();
    connect(&lines, &QScrollBar::valueChanged, this,
            [this, &lines](int value) { atEnd_ = value == lines.maximum(); });
    connect(&lines, &QScrollBar::rangeChanged, this, [this, &lines](int, int maximum) {
        if (atEnd_)
            lines.setValue(maximum);
    });
}

void TRichEdit::Clear() {
    flushTimer_.stop();
    pending_.clear();
    pending_.squeeze();
    lines_ = 0;
    clear();
}

void TRichEdit::AppendLine(const QString& line) {
    pending_ += u'\n';
    pending_ += line;
    lines_ += 1 + int(line.count(u'\n'));
    if (!flushTimer_.isActive())
        flushTimer_.start();
}

QStringList TRichEdit::Lines() const {
    QStringList lines;
    lines.reserve(lines_);
    if (lines_ > 0 && !document()->isEmpty())
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
            lines.append(block.text());
    if (!pending_.isEmpty())
        lines.append(pending_.mid(1).split(u'\n'));
    return lines;
}

// The batch goes in with one append; the editor follows the end when it showed it.
void TRichEdit::Flush() {
    if (pending_.isEmpty())
        return;
    appendPlainText(QStringView(pending_).mid(1).toString());
    pending_.clear();
}
