#include "platform/gui/rich_edit.h"

#include <QTextBlock>

TRichEdit::TRichEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setUndoRedoEnabled(false);
}

void TRichEdit::Clear() {
    clear();
}

void TRichEdit::AppendLine(const QString& line) {
    appendPlainText(line);
}

int TRichEdit::LineCount() const {
    return document()->isEmpty() ? 0 : document()->blockCount();
}

QStringList TRichEdit::Lines() const {
    QStringList lines;
    if (document()->isEmpty())
        return lines;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines.append(block.text());
    return lines;
}

bool TRichEdit::ApplyProperty(std::string_view name, std::string_view value) {
    if (name == "ScrollBars") {
        const bool horizontal = value == "ssHorizontal" || value == "ssBoth";
        const bool vertical = value == "ssVertical" || value == "ssBoth";
        if (!horizontal && !vertical && value != "ssNone")
            return false;
        setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        return true;
    }
    const std::optional<bool> flag = BoolFromText(value);
    if (!flag)
        return false;
    if (name == "ReadOnly")
        setReadOnly(*flag);
    else if (name == "WordWrap")
        setLineWrapMode(*flag ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    else if (name == "PlainText")
        return *flag; // the pane holds plain text only
    else
        return false;
    return true;
}
