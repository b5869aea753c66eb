#pragma once

#include <QPlainTextEdit>
#include <QStringList>
#include <QTimer>

// The log pane: read-only plain text without a size limit, no word wrap, scroll bars shown
// when the text needs them; it takes the keyboard focus so its text can be scrolled and
// selected. Appending a line takes the same time however long the log is. Lines appended in
// quick succession reach the screen together, at most FlushInterval later, so that a run which
// turns the event loop after every line does not repaint the pane for every line; Lines() and
// LineCount() include them at once.
class TRichEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TRichEdit(QWidget* parent);

    static constexpr int FlushInterval = 40; // milliseconds

    void Clear();
    void AppendLine(const QString& line);
    int LineCount() const;
    QStringList Lines() const;

protected:
    // The style's focus mark inside the frame while the pane has the focus, as no text cursor
    // shows in a read-only pane.
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Flush();

    bool holdsText_ = false; // the document holds at least one line, perhaps an empty one
    QStringList pending_;
    int pendingLines_ = 0;
    QTimer flushTimer_;
};
