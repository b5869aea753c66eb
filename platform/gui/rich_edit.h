#pragma once

#include "platform/gui/log_lines.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <QTimer>
#include <array>
#include <compare>
#include <optional>

class QAccessibleInterface;
class QMenu;

// The log pane: read-only plain text without a size limit, no word wrap, scroll bars shown when
// the text needs them, drawn as a read-only plain text editor of the same font draws it. Its
// lines are held in one buffer at about the size of their text (LogLines), and only the visible
// ones are laid out. It has a caret and selects by keyboard, by mouse (a double click a word, a
// triple click a line, scrolling while a drag is outside), copies with '\n' between lines or
// lets the selection be dragged to another program, and
// reads to a screen reader as a read-only text. Lines appended in quick succession reach the
// screen together, at most FlushInterval later, so that a run which turns the event loop after
// every line repaints the pane once per batch; LineCount() and Lines() include them at once.
// While the view shows the last line, it follows the lines appended.
// Ours rather than a read-only QPlainTextEdit, which keeps a text block and its layout a line:
// filling it as a run does, bench_log_pane measures this pane at about a fifth of the memory a
// line and a quarter of the longest turn of the event loop at 100,000 lines.
class TRichEdit : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TRichEdit(QWidget* parent);

    static constexpr int FlushInterval = 40; // milliseconds
    static constexpr int DocumentMargin = 4; // pixels around the text

    void Clear();
    // A line holding line breaks (a file name may) makes as many lines as the pane shows for it.
    void AppendLine(const QString& line);
    int LineCount() const { return int(lines_.Count()); }
    QStringList Lines() const;

    QString SelectedText() const;
    void SelectAll();
    void Copy() const;
    // The pane's menu, Qt's own texts in the user's language; the caller owns it.
    QMenu* CreateContextMenu();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    friend class RichEditAccessible;

    struct Position {
        qsizetype line = 0;
        qsizetype column = 0; // UTF-16 units into the line
        auto operator<=>(const Position&) const = default;
    };
    struct Span {
        Position from;
        Position to;
    };
    enum class Unit { Character, Word, Line };
    enum class Move {
        PreviousCharacter,
        NextCharacter,
        PreviousWord,
        NextWord,
        PreviousLine,
        NextLine,
        PreviousPage,
        NextPage,
        StartOfLine,
        EndOfLine,
        StartOfText,
        EndOfText,
    };

    void Flush();
    void AdjustScrollBars();
    qreal TopOfLine(qsizetype line) const;
    qreal Left() const;
    void FontChanged();
    void Measure(qsizetype from, qsizetype to);
    qreal EstimatedWidth(qsizetype line) const;
    void LayOut(QTextLayout& layout) const;
    void LayOut(QTextLayout& layout, qsizetype line) const;

    qsizetype Offset(Position position) const;
    Position PositionOf(qsizetype offset) const;
    qsizetype CharacterCount() const;
    QString Text(qsizetype from, qsizetype to) const;
    Position End() const;
    Position PositionAt(QPointF point, QTextLine::CursorPosition mode) const;
    Span Around(Position position, Unit unit) const;
    Position Moved(Position from, Move move);
    bool HasSelection() const { return anchor_ != caret_; }
    void Select(Position anchor, Position caret);
    void SelectTo(Position position);
    void EnsureVisible(Position position);
    void RestartBlink();
    void ShareSelection() const;
    QRect CharacterRect(qsizetype offset) const;
    qsizetype OffsetAt(QPoint point) const;

    LogLines lines_;
    qsizetype shown_ = 0; // lines on screen and read by a screen reader; the rest await Flush
    qreal lineHeight_ = 0;
    qreal widest_ = 0;                                // the widest natural width measured
    qreal estimated_ = 0;                             // the widest estimate of all lines
    mutable std::array<qreal, 256> latin1Advances_{}; // below 0 until first needed
    mutable QHash<char16_t, qreal> otherAdvances_;
    Position anchor_;
    Position caret_;
    qreal caretX_ = -1; // kept by moves up and down; -1 when the caret's own
    bool caretOn_ = false;
    bool atEnd_ = true; // the view shows the last line
    bool selecting_ = false;
    Unit unit_ = Unit::Character;
    Span clicked_;    // the word or line a drag began on
    QPointF pointer_; // the last place of a drag
    QPointF tripleClickPoint_;
    std::optional<QPointF> dragFrom_; // a press on the selection, which a move drags away
    QTimer flushTimer_;
    QBasicTimer blinkTimer_;
    QBasicTimer tripleClickTimer_;
    QBasicTimer autoScrollTimer_;
};

// The screen reader's view of a log pane; the accessibility factory of this layer makes it.
QAccessibleInterface* NewRichEditAccessible(TRichEdit& log);
