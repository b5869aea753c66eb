#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <vector>

class QTextLayout;

// The log pane: read-only plain text without a size limit, no word wrap, scroll bars shown
// when the text needs them; it takes the keyboard focus so its text can be scrolled and
// selected, and copies the selection with '\n' between lines. Its lines are held in one buffer
// and only the visible ones are laid out and painted, at the places a plain text editor gives
// them (a margin of DocumentMargin around the text, one font line spacing per line); the
// horizontal scroll bar covers the widest line laid out so far, as there. Appending
// a line takes the same time however long the log is. Lines appended in quick succession reach
// the screen together, at most FlushInterval later, so that a run which turns the event loop
// after every line does not repaint the pane for every line; Lines() and LineCount() include
// them at once. While the view shows the last line, it follows the lines appended.
class TRichEdit : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TRichEdit(QWidget* parent);

    static constexpr int FlushInterval = 40; // milliseconds
    static constexpr int DocumentMargin = 4; // pixels

    void Clear();
    void AppendLine(const QString& line);
    int LineCount() const;
    QStringList Lines() const;

    QString SelectedText() const;
    void SelectAll();
    void Copy() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct Position {
        int line = 0;
        int column = 0; // UTF-16 units into the line
        auto operator<=>(const Position&) const = default;
    };

    QString Line(int index) const;
    void Flush();
    void AdjustScrollBars();
    int LinesFromBottom() const;
    qreal TopOfLine(int index) const;
    void FontChanged();
    void LayOut(QTextLayout& layout) const;
    Position PositionAt(QPoint point) const;
    Position Moved(Position from, int key, Qt::KeyboardModifiers modifiers) const;
    void MoveCursor(Position to, bool extendSelection);
    void EnsureVisible(Position position);
    bool HasSelection() const { return anchor_ != cursor_; }

    QString text_;                   // every line, one after the other
    std::vector<qsizetype> starts_;  // where each line begins in text_
    qreal lineHeight_ = 0;
    qreal widest_ = 0;               // natural width of the widest line painted
    Position anchor_;
    Position cursor_;
    bool selecting_ = false;
    QTimer flushTimer_;
};
