#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QTimer>

// The log pane: a read-only plain text editor without a size limit, no word wrap, scroll bars
// shown when the text needs them. Its text can be selected by mouse and keyboard, with a caret,
// and copied. Lines appended in quick succession reach the editor together, at most
// FlushInterval later, so that a run which turns the event loop after every line lays out and
// repaints the pane once per batch; LineCount() and Lines() include them at once. While the view
// shows the last line, it follows the lines appended.
class TRichEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TRichEdit(QWidget* parent);

    static constexpr int FlushInterval = 40; // milliseconds

    void Clear();
    // A line holding line breaks (a file name may) makes as many lines as the pane shows for it.
    void AppendLine(const QString& line);
    int LineCount() const { return lines_; }
    QStringList Lines() const;

private:
    void Flush();

    QString pending_; // lines not yet in the editor, each after a '\n'
    int lines_ = 0;
    bool atEnd_ = true; // the view shows the last line
    QTimer flushTimer_;
};
