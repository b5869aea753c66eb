#pragma once

#include <QPlainTextEdit>
#include <QStringList>

#include "platform/gui/form.h"

// The log pane: read-only plain text without a size limit, no word wrap, scroll bars shown
// when the text needs them; it takes the keyboard focus so its text can be scrolled and
// selected. Appending a line takes the same time however long the log is.
// Properties: ReadOnly, WordWrap, ScrollBars (ssNone, ssHorizontal, ssVertical, ssBoth),
// PlainText (True only).
class TRichEdit : public QPlainTextEdit, public DescribedControl {
    Q_OBJECT
public:
    explicit TRichEdit(QWidget* parent);

    void Clear();
    void AppendLine(const QString& line);
    int LineCount() const;
    QStringList Lines() const;

    bool ApplyProperty(std::string_view name, std::string_view value) override;
};
