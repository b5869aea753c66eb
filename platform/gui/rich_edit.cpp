/*
 * Shows a growing log as read-only text with a caret and a selection, and presents it to screen
 * readers. AppendLine stores lines at once, but painting, offsets and selection work on the first
 * shown_ lines, a count that Flush raises when its timer fires. Positions are a line and a column;
 * Offset and PositionOf convert them to offsets in the joined text, which the accessible class
 * works with. Keys, mouse and screen reader move the caret through Select, which repaints and
 * announces the change. Layouts are made when needed and not kept, and one height serves for every
 * line, so vertical scrolling counts lines.
 */
#include "platform/gui/rich_edit.h"

#include "platform/gui/accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFontMetricsF>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOption>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// A menu entry as Qt's own text controls make it: their text, so that Qt's translations apply,
// and their name, which is also the name of the theme's icon.
QAction* AddMenuAction(QMenu& menu, const char* text, QKeySequence::StandardKey key,
                       const char* name) {
    QString shown = QCoreApplication::translate("QWidgetTextControl", text);
    // A menu shows what follows a tab in its shortcut column. It is text alone and binds no key:
    // keyPressEvent handles the keys themselves.
    if (QGuiApplication::styleHints()->showShortcutsInContextMenus())
        shown += u'\t' + QKeySequence(key).toString(QKeySequence::NativeText);
    QAction* action = menu.addAction(shown);
    action->setObjectName(QString::fromLatin1(name));
    if (const QIcon themed = QIcon::fromTheme(action->objectName()); !themed.isNull())
        action->setIcon(themed);
    return action;
}

constexpr int kAutoScrollSlowest = 100; // milliseconds between steps just outside the pane

// The underscore is not among them, so "log_file" is one word, while "log.txt" is three runs:
// "log", "." and "txt".
bool IsWordSeparator(QChar c) {
    return QStringView(u".,?!@#$:;-<>[](){}=/+%&^*'\"`~|\\").contains(c);
}

// The word around a column as a text view gives it to a screen reader: a run of letters and
// digits or one of separators such as ".-<>", found backwards from just past the column, so that
// a space or the line's end belongs to the word before it.
std::pair<qsizetype, qsizetype> WordAround(const QString& line, qsizetype column) {
    const qsizetype length = line.size();
    qsizetype from = column;
    // The test of column > 0 comes first because the others read the character before the column.
    // At the end of a line that closes with a space or separator, the range stays empty: "ab." at
    // column 3 gives {3, 3}.
    const bool afterWord =
        column > 0 &&
        !(column == length && (line[column - 1].isSpace() || IsWordSeparator(line[column - 1])));
    // Searching back from one past the column makes a word's first letter find its own word. In
    // "ab cd", column 3 searches from 4 and gives {3, 5}, while column 2, the space, searches from
    // 3, skips the space and gives {0, 2}.
    if (afterWord)
        from = QTextLayout(line).previousCursorPosition(int(column < length ? column + 1 : column),
                                                        QTextLayout::SkipWords);
    qsizetype to = from;
    // The end is found by going forward over the same kind of character as the first one. If that
    // is a space, as at column 0 of an indented line, neither loop advances and the range is
    // empty.
    if (to < length && IsWordSeparator(line[to])) {
        while (to < length && IsWordSeparator(line[to]))
            ++to;
    } else {
        while (to < length && !line[to].isSpace() && !IsWordSeparator(line[to]))
            ++to;
    }
    return {from, to};
}

} // namespace

TRichEdit::TRichEdit(QWidget* parent) : QAbstractScrollArea(parent) {
    InstallAccessibleFactory();
    // Sets lineHeight_, by which AdjustScrollBars, PositionAt and OffsetAt divide, before an event
    // can reach the view.
    FontChanged();
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setCursor(Qt::IBeamCursor);
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(1);
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(FlushInterval);
    connect(&flushTimer_, &QTimer::timeout, this, &TRichEdit::Flush);
    // A view at the end stays there when the range grows, also when the horizontal scroll bar
    // appears and takes a line's room.
    QScrollBar& lines = *verticalScrollBar();
    // The flag changes only with the value, so a growing range still finds it as it was. At value
    // 10 of 10, a new maximum of 20 moves the view to 20; at value 4 of 10 the view stays at 4.
    connect(&lines, &QScrollBar::valueChanged, this,
            [this, &lines](int value) { atEnd_ = value == lines.maximum(); });
    connect(&lines, &QScrollBar::rangeChanged, this, [this, &lines](int, int maximum) {
        if (atEnd_)
            lines.setValue(maximum);
    });
}

void TRichEdit::Clear() {
    flushTimer_.stop();
    autoScrollTimer_.stop();
    // Must be read before lines_ is emptied, since it is computed from the line starts. It covers
    // the shown lines alone: a screen reader was never told of those still waiting for a flush.
    const qsizetype removed = CharacterCount();
    lines_.Clear();
    shown_ = 0;
    // Both go back to zero together. A left-over estimate would keep the lines of the next log
    // from being measured, and a left-over width would keep the horizontal range too long.
    widest_ = estimated_ = 0;
    anchor_ = caret_ = {};
    caretX_ = -1;
    selecting_ = false;
    dragFrom_.reset();
    AdjustScrollBars();
    viewport()->update();
    if (removed > 0 && QAccessible::isActive()) {
        // As Qt's text controls do: the right count of characters, without their text.
        QAccessibleTextRemoveEvent event(this, 0, QString(removed, u' '));
        QAccessible::updateAccessibility(&event);
    }
}

// Splits at each '\n', because offsets count one break between lines and none inside them.
// "a\nb\n" is stored as "a", "b" and an empty line, and an empty string as one empty line.
void TRichEdit::AppendLine(const QString& line) {
    for (qsizetype from = 0;;) {
        const qsizetype end = line.indexOf(u'\n', from);
        lines_.Append(QStringView(line).mid(from, (end < 0 ? line.size() : end) - from));
        if (end < 0)
            break;
        from = end + 1;
    }
    // A running timer is not restarted, so a steady stream of lines cannot keep pushing the flush
    // back.
    if (!flushTimer_.isActive())
        flushTimer_.start();
}

// Includes lines that no flush has shown yet, unlike Text and SelectedText. Each line is decoded
// into a string of its own, so the cost grows with the whole log.
QStringList TRichEdit::Lines() const {
    QStringList lines;
    lines.reserve(lines_.Count());
    for (qsizetype i = 0; i < lines_.Count(); ++i)
        lines.append(lines_.At(i));
    return lines;
}

QString TRichEdit::SelectedText() const {
    // The caret lies before the anchor after a backward selection, so the two are put in order
    // first. Without a selection they are equal and the text is empty.
    return Text(Offset(std::min(anchor_, caret_)), Offset(std::max(anchor_, caret_)));
}

void TRichEdit::SelectAll() {
    // The caret goes to the end of the text, but the view stays where it is, as EnsureVisible is
    // not called.
    Select({}, End());
    ShareSelection();
}

void TRichEdit::Copy() const {
    // Without this test, copying with nothing selected would replace the clipboard's content with
    // an empty text.
    if (HasSelection())
        QGuiApplication::clipboard()->setText(SelectedText());
}

QMenu* TRichEdit::CreateContextMenu() {
    auto* menu = new QMenu(this);
    QAction* copy = AddMenuAction(*menu, "&Copy", QKeySequence::Copy, "edit-copy");
    // The entries are enabled by the state at this moment and not updated later, so a menu is made
    // anew each time one is opened.
    copy->setEnabled(HasSelection());
    connect(copy, &QAction::triggered, this, &TRichEdit::Copy);
    menu->addSeparator();
    QAction* all = AddMenuAction(*menu, "Select All", QKeySequence::SelectAll, "select-all");
    all->setEnabled(CharacterCount() > 0);
    connect(all, &QAction::triggered, this, &TRichEdit::SelectAll);
    return menu;
}

// The lines appended since the last flush reach the screen and the screen reader together; the
// widest of them by estimate is measured, so that the horizontal scroll bar covers it.
void TRichEdit::Flush() {
    // A call that comes before the timeout does the timer's work, so the pending timeout is
    // dropped.
    flushTimer_.stop();
    if (shown_ == lines_.Count())
        return;
    const qsizetype from = shown_;
    // Read while shown_ still has its old value: this is the offset at which the new text begins.
    const qsizetype before = CharacterCount();
    shown_ = lines_.Count();
    // Comes before AdjustScrollBars, which takes the horizontal range from widest_.
    Measure(from, shown_);
    AdjustScrollBars();
    viewport()->update();
    if (QAccessible::isActive()) {
        // After the first flush the inserted text begins with the break that joins it to the old
        // text. With "ab" shown and "c" appended, the count goes from 2 to 4 and the event carries
        // "\nc" at offset 2.
        QAccessibleTextInsertEvent event(this, int(before), Text(before, CharacterCount()));
        QAccessible::updateAccessibility(&event);
    }
}

// The vertical bar counts lines: its page is the lines that fit between the margins when the
// view shows the last line. The horizontal one counts pixels up to the widest line measured.
void TRichEdit::AdjustScrollBars() {
    const qsizetype lines = std::max<qsizetype>(1, shown_);
    const qreal room = viewport()->height() - 2 * DocumentMargin - 1;
    const qsizetype fitting = room < 0 ? 0 : std::min(lines, qsizetype(room / lineHeight_));
    QScrollBar& vertical = *verticalScrollBar();
    vertical.setRange(0, int(std::min<qsizetype>(lines - fitting, INT_MAX)));
    vertical.setPageStep(int(fitting));
    const int width = viewport()->width();
    // When the widest line fits, the upper bound is negative and Qt reduces the range to the
    // single value 0.
    horizontalScrollBar()->setRange(0, int(widest_ + 2 * DocumentMargin) - width);
    horizontalScrollBar()->setPageStep(width);
}

// The first visible line sits below the top margin only when it is the first of all.
qreal TRichEdit::TopOfLine(qsizetype line) const {
    const qsizetype first = verticalScrollBar()->value();
    return (first == 0 ? DocumentMargin : 0) + qreal(line - first) * lineHeight_;
}

qreal TRichEdit::Left() const {
    // The left margin is not added here, because LayOut already places the text at DocumentMargin
    // inside the layout.
    return -horizontalScrollBar()->value();
}

void TRichEdit::FontChanged() {
    QTextLayout probe;
    // A layout without text still gets a line, whose height is that of the font with its leading.
    // That height is then used for all lines.
    LayOut(probe);
    lineHeight_ = probe.lineAt(0).height();
    // A negative number marks an advance not measured yet. Zero could not do so, since a character
    // may have no advance of its own.
    latin1Advances_.fill(-1);
    otherAdvances_.clear();
    // The old font's estimate has to go before measuring, or lines that are wider only in the new
    // font might be passed over.
    widest_ = estimated_ = 0;
    Measure(0, shown_);
    AdjustScrollBars();
    viewport()->update();
}

// Laying out a line costs microseconds, so of the lines given only those whose estimate exceeds
// every estimate before are measured: lines of similar names, such as a run's, cost one.
void TRichEdit::Measure(qsizetype from, qsizetype to) {
    for (qsizetype line = from; line < to; ++line) {
        const qreal estimate = EstimatedWidth(line);
        // The estimate to beat is kept between calls: for estimates of 100, 90 and 120 the first
        // and third lines are laid out. A skipped line can still be slightly wider than widest_
        // because of kerning or shaping; paintEvent makes up for that when it draws the line.
        if (estimate <= estimated_)
            continue;
        estimated_ = estimate;
        QTextLayout layout;
        LayOut(layout, line);
        widest_ = std::max(widest_, layout.lineAt(0).naturalTextWidth());
    }
}

// The sum of the characters' own advances: the width but for kerning and shaping. Each
// character's advance is measured when it first appears: measuring loads its glyph.
qreal TRichEdit::EstimatedWidth(qsizetype line) const {
    qreal width = 0;
    for (const QChar c : lines_.At(line)) {
        // Low character codes index a fixed array, which spares the hash lookup for the bulk of
        // ordinary Latin text; other characters go through otherAdvances_. Both caches hold for
        // one font and are reset by FontChanged.
        if (c.unicode() < latin1Advances_.size()) {
            qreal& advance = latin1Advances_[c.unicode()];
            if (advance < 0)
                advance = QFontMetricsF(font()).horizontalAdvance(c);
            width += advance;
            continue;
        }
        auto known = otherAdvances_.constFind(c.unicode());
        if (known == otherAdvances_.cend())
            known = otherAdvances_.insert(c.unicode(), QFontMetricsF(font()).horizontalAdvance(c));
        width += *known;
    }
    return width;
}

// One line as a plain text editor lays out a paragraph: no wrap, the margin on its left, as wide
// as the view between the margins.
void TRichEdit::LayOut(QTextLayout& layout) const {
    // The text already in the layout is left alone, so an empty layout can be passed for an empty
    // log or to probe the font. Only one line is created, and callers read it as lineAt(0).
    layout.setFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLeadingIncluded(true);
    // Before the view has a width, the line is made practically unlimited instead of getting a
    // negative width.
    const int width = viewport()->width();
    line.setLineWidth((width > 0 ? qreal(width) : qreal(INT_MAX)) - 2 * DocumentMargin);
    line.setPosition(QPointF(DocumentMargin, 0));
    layout.endLayout();
}

void TRichEdit::LayOut(QTextLayout& layout, qsizetype line) const {
    // The text has to be in place before the layout begins, since the line is made from it.
    layout.setText(lines_.At(line));
    LayOut(layout);
}

qsizetype TRichEdit::Offset(Position position) const {
    // With lines "abc" and "de", position {1, 2} is 4 + 2 = 6: the second line starts after three
    // characters and a break.
    return shown_ == 0 ? 0 : lines_.Start(position.line) + position.column;
}

TRichEdit::Position TRichEdit::PositionOf(qsizetype offset) const {
    if (shown_ == 0)
        return {};
    offset = std::clamp<qsizetype>(offset, 0, CharacterCount());
    const qsizetype line = std::min(lines_.LineAt(offset), shown_ - 1);
    // The offset of a line's break gives the column after its last character. In "ab\nc", offset 2
    // is {0, 2} and offset 3 is {1, 0}. Offsets outside the text were clamped above, so they give
    // its start or end.
    return {line, std::min(offset - lines_.Start(line), lines_.Length(line))};
}

qsizetype TRichEdit::CharacterCount() const {
    // Start counts a break after the last shown line too, which the joined text does not have.
    // "ab" and "c" give 5 - 1 = 4. Lines waiting behind them do not matter, since only the start
    // at shown_ is used.
    return shown_ == 0 ? 0 : lines_.Start(shown_) - 1;
}

// The shown lines joined by '\n', from one offset to another.
QString TRichEdit::Text(qsizetype from, qsizetype to) const {
    from = std::clamp<qsizetype>(from, 0, CharacterCount());
    // Clamped against the new value of from, so a reversed range becomes empty rather than
    // negative.
    to = std::clamp<qsizetype>(to, from, CharacterCount());
    if (from == to)
        return {};
    const Position start = PositionOf(from);
    const Position end = PositionOf(to);
    QString text;
    text.reserve(to - from);
    // Only the first and last lines are cut. From {0, 1} to {1, 1} in "ab" and "cd" gives "b\nc";
    // an end at column 0 takes the break before that line and nothing of the line itself.
    for (qsizetype line = start.line; line <= end.line; ++line) {
        const QString whole = lines_.At(line);
        const qsizetype first = line == start.line ? start.column : 0;
        const qsizetype last = line == end.line ? end.column : whole.size();
        text += QStringView(whole).mid(first, last - first);
        if (line != end.line)
            text += u'\n';
    }
    return text;
}

TRichEdit::Position TRichEdit::End() const {
    return shown_ == 0 ? Position{} : Position{shown_ - 1, lines_.Length(shown_ - 1)};
}

// Where a point of the view falls in the text: above the first line its start, below the last
// line its end, as in a plain text editor.
TRichEdit::Position TRichEdit::PositionAt(QPointF point, QTextLine::CursorPosition mode) const {
    if (shown_ == 0)
        return {};
    const qsizetype first = verticalScrollBar()->value();
    const qsizetype line =
        first + qsizetype(std::floor((point.y() - TopOfLine(first)) / lineHeight_));
    if (line < 0)
        return {};
    if (line >= shown_)
        return End();
    QTextLayout layout;
    LayOut(layout, line);
    // The layout does not know of horizontal scrolling, so it is taken out of x first. The mode
    // decides between the nearest gap between characters and the character under the point.
    return {line, layout.lineAt(0).xToCursor(point.x() - Left(), mode)};
}

// The word or the line around a position; a line with its line break.
TRichEdit::Span TRichEdit::Around(Position position, Unit unit) const {
    // An empty span lets SelectTo treat dragging by characters in the same way as dragging by
    // words and lines.
    if (unit == Unit::Character || shown_ == 0)
        return {position, position};
    if (unit == Unit::Line) {
        const Position start{position.line, 0};
        // The span ends at the start of the next line, which takes in the break. The last shown
        // line has no break in the text, so its span ends with its last character.
        if (position.line + 1 < shown_)
            return {start, {position.line + 1, 0}};
        return {start, End()};
    }
    const QString text = lines_.At(position.line);
    if (text.isEmpty())
        return {position, position};
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    // A position at the end of the line is moved to the last character, as no boundary follows the
    // end. In "ab cd", columns 4 and 5 both give 3 to 5, and column 2 gives the space alone, 2 to
    // 3.
    words.setPosition(std::min(position.column, text.size() - 1));
    const qsizetype from = words.isAtBoundary() ? words.position() : words.toPreviousBoundary();
    words.setPosition(from);
    const qsizetype to = words.toNextBoundary();
    return {{position.line, from}, {position.line, to}};
}

TRichEdit::Position TRichEdit::Moved(Position from, Move move) {
    if (shown_ == 0)
        return {};
    const qsizetype last = shown_ - 1;
    const qsizetype length = lines_.Length(from.line);
    const auto sideways = [&](bool forward, QTextLayout::CursorMode mode) -> Position {
        if (forward ? from.column < length : from.column > 0) {
            QTextLayout layout(lines_.At(from.line));
            const int column = int(from.column);
            return {from.line, forward ? layout.nextCursorPosition(column, mode)
                                       : layout.previousCursorPosition(column, mode)};
        }
        if (forward)
            return from.line < last ? Position{from.line + 1, 0} : from;
        return from.line > 0 ? Position{from.line - 1, lines_.Length(from.line - 1)} : from;
    };
    // Up and down keep the caret's distance from the left, also across shorter lines.
    const auto vertical = [&](qsizetype lines) -> Position {
        if (from.line + lines < 0)
            return {};
        if (from.line + lines > last)
            return End();
        QTextLayout layout;
        // A negative caretX_ means that no distance is remembered yet. It is taken from the line
        // where a run of vertical moves begins and reused until keyPressEvent or a mouse press
        // clears it, so a caret that passes over a short line returns to its old place on a longer
        // one.
        if (caretX_ < 0) {
            LayOut(layout, from.line);
            caretX_ = layout.lineAt(0).cursorToX(int(from.column));
        }
        LayOut(layout, from.line + lines);
        return {from.line + lines, layout.lineAt(0).xToCursor(caretX_)};
    };
    // The page step is 0 when the view is too low for one line; the caret then still moves by a
    // line.
    const qsizetype page = std::max(1, verticalScrollBar()->pageStep());
    switch (move) {
    case Move::PreviousCharacter:
        return sideways(false, QTextLayout::SkipCharacters);
    case Move::NextCharacter:
        return sideways(true, QTextLayout::SkipCharacters);
    case Move::PreviousWord:
        return sideways(false, QTextLayout::SkipWords);
    case Move::NextWord:
        return sideways(true, QTextLayout::SkipWords);
    case Move::PreviousLine:
        return vertical(-1);
    case Move::NextLine:
        return vertical(1);
    case Move::PreviousPage:
        return vertical(-page);
    case Move::NextPage:
        return vertical(page);
    case Move::StartOfLine:
        return {from.line, 0};
    case Move::EndOfLine:
        return {from.line, length};
    case Move::StartOfText:
        return {};
    case Move::EndOfText:
        return End();
    }
    return from;
}

// Moves the caret and the other end of the selection. A screen reader hears of them as a text
// view tells it: of every move of the caret, and of a change of the selection where there is or
// was one.
void TRichEdit::Select(Position anchor, Position caret) {
    // Read before the new ends are stored, so that dropping a selection is announced as well as
    // making one.
    const bool hadSelection = HasSelection();
    // The ends are compared in order, so swapping anchor and caret counts as a move of the caret
    // but not as a change of the selection.
    const bool selectionChanged = std::min(anchor, caret) != std::min(anchor_, caret_) ||
                                  std::max(anchor, caret) != std::max(anchor_, caret_);
    const bool caretMoved = caret != caret_;
    anchor_ = anchor;
    caret_ = caret;
    // Shows the caret at once after a move, instead of leaving it hidden for the rest of a blink.
    RestartBlink();
    viewport()->update();
    if (!QAccessible::isActive())
        return;
    if (caretMoved) {
        QAccessibleTextCursorEvent event(this, int(Offset(caret_)));
        QAccessible::updateAccessibility(&event);
    }
    if (selectionChanged && (hadSelection || HasSelection())) {
        QAccessibleTextSelectionEvent event(this, int(Offset(std::min(anchor_, caret_))),
                                            int(Offset(std::max(anchor_, caret_))));
        event.setCursorPosition(int(Offset(caret_)));
        QAccessible::updateAccessibility(&event);
    }
}

// A drag selects from the word or line it began on to the one under the pointer.
void TRichEdit::SelectTo(Position position) {
    // clicked_ is what the press selected, and it stays selected whichever way the drag goes. In
    // "one two three", with "two" double-clicked at 4 to 7, dragging to "one" selects from 7 back
    // to 0, and dragging to "three" from 4 to 13.
    const Span under = Around(position, unit_);
    if (position < clicked_.from)
        Select(clicked_.to, under.from);
    else
        Select(clicked_.from, std::max(under.to, clicked_.to));
}

void TRichEdit::EnsureVisible(Position position) {
    QScrollBar& lines = *verticalScrollBar();
    const qsizetype page = std::max(1, lines.pageStep());
    if (position.line < lines.value())
        lines.setValue(int(position.line));
    else if (position.line >= lines.value() + page)
        lines.setValue(int(position.line - page + 1));
    // The code below lays out the line, which an empty log does not have.
    if (shown_ == 0)
        return;
    QTextLayout layout;
    LayOut(layout, position.line);
    const qreal x = layout.lineAt(0).cursorToX(int(position.column));
    const int width = viewport()->width();
    // Brings the caret to the middle of the view instead of just inside its edge, so typing along
    // a long line with an arrow key does not scroll at each step. The scroll bar limits the value
    // to its range.
    if (x + Left() < 0 || x + Left() >= width)
        horizontalScrollBar()->setValue(int(x) - width / 2);
}

void TRichEdit::RestartBlink() {
    // Without focus the caret stays hidden, as focusOutEvent left it, even when a screen reader
    // moves it.
    if (!hasFocus())
        return;
    caretOn_ = true;
    // The flash time covers one full cycle, so the caret toggles after half of it: 500
    // milliseconds for 1000. A time of 0 or less means no blinking, and the caret stays on.
    if (const int flash = QApplication::cursorFlashTime(); flash > 0)
        blinkTimer_.start(flash / 2, this);
    else
        blinkTimer_.stop();
}

// On X11 a selection is also the primary selection, which a middle click pastes.
void TRichEdit::ShareSelection() const {
    QClipboard& clipboard = *QGuiApplication::clipboard();
    // An empty selection leaves the primary selection as it was, so a plain click does not wipe
    // what was selected before.
    if (HasSelection() && clipboard.supportsSelection())
        clipboard.setText(SelectedText(), QClipboard::Selection);
}

// In the view's coordinates; a line break is as wide as a space.
QRect TRichEdit::CharacterRect(qsizetype offset) const {
    // The end of the text is a place for the caret but holds no character, so it has no rectangle
    // either.
    if (offset < 0 || offset >= CharacterCount())
        return {};
    const Position at = PositionOf(offset);
    QTextLayout layout;
    LayOut(layout, at.line);
    const QTextLine line = layout.lineAt(0);
    const qreal x = line.cursorToX(int(at.column));
    // The width runs to the next place where a caret can stand, so a letter with combining marks
    // is measured as a whole. A break has no such place after it in its line.
    const qreal width = at.column == lines_.Length(at.line)
                            ? QFontMetricsF(font()).horizontalAdvance(u' ')
                            : line.cursorToX(layout.nextCursorPosition(int(at.column))) - x;
    return QRectF(Left() + x, TopOfLine(at.line), width, lineHeight_).toAlignedRect();
}

// The character under a point of the view, or -1 where there is none.
qsizetype TRichEdit::OffsetAt(QPoint point) const {
    if (shown_ == 0)
        return -1;
    const qsizetype first = verticalScrollBar()->value();
    const qreal fromTop = (point.y() - TopOfLine(first)) / lineHeight_;
    const qsizetype line = first + qsizetype(std::floor(fromTop));
    // Unlike PositionAt, this does not fall back to the nearest text. The top margin, the space
    // below the last line and the space beside a line belong to no character.
    if (fromTop < 0 || line >= shown_)
        return -1;
    QTextLayout layout;
    LayOut(layout, line);
    const QTextLine shown = layout.lineAt(0);
    const qreal x = point.x() - Left();
    if (x < shown.x() || x >= shown.x() + shown.naturalTextWidth())
        return -1;
    return lines_.Start(line) + shown.xToCursor(x, QTextLine::CursorOnCharacter);
}

void TRichEdit::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const qreal left = Left();
    // Nothing is drawn past the widest line's right margin.
    QRect area = event->rect();
    area.setRight(
        std::min(area.right(),
                 int(left + std::max<qreal>(viewport()->width(), widest_ + 2 * DocumentMargin) -
                     DocumentMargin + 1)));
    painter.setClipRect(area);
    painter.setPen(palette().text().color());
    QTextCharFormat selected;
    // The selection stays visible without focus, in the palette's inactive colours; the focus
    // events repaint the view for this.
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    selected.setBackground(palette().brush(group, QPalette::Highlight));
    selected.setForeground(palette().brush(group, QPalette::HighlightedText));
    QStyleOption option;
    option.initFrom(this);
    if (style()->styleHint(QStyle::SH_RichText_FullWidthSelection, &option, this))
        selected.setProperty(QTextFormat::FullWidthSelection, true);
    const Position from = std::min(anchor_, caret_);
    const Position to = std::max(anchor_, caret_);
    // Kept to see whether drawing finds a line wider than those measured. The scroll bars are then
    // adjusted by a queued call, after this paint is over, since changing their range can scroll
    // or resize the view.
    const qreal widest = widest_;
    // An empty log is one empty line, where the caret shows.
    for (qsizetype i = verticalScrollBar()->value(); i < std::max<qsizetype>(1, shown_); ++i) {
        const qreal top = TopOfLine(i);
        if (top > viewport()->height())
            break;
        // A line above the area to repaint is skipped without ending the loop, because later lines
        // may lie inside it.
        if (top + lineHeight_ < area.top() || top > area.bottom())
            continue;
        QTextLayout layout;
        if (shown_ > 0)
            LayOut(layout, i);
        else
            LayOut(layout);
        const qsizetype length = layout.text().size();
        QList<QTextLayout::FormatRange> selections;
        if (HasSelection() && from.line <= i && i <= to.line) {
            // A selected line break shows as a selected space after the line.
            const qsizetype start = i == from.line ? from.column : 0;
            const qsizetype end = i == to.line ? to.column : length + 1;
            if (end > start)
                selections.append({int(start), int(end - start), selected});
        }
        layout.draw(&painter, QPointF(left, top), selections, area);
        // The caret is drawn after the text and selection, so neither covers it.
        if (caretOn_ && caret_.line == i)
            layout.drawCursor(&painter, QPointF(left, top), int(caret_.column), 1);
        widest_ = std::max(widest_, layout.lineAt(0).naturalTextWidth());
    }
    if (widest_ > widest)
        QMetaObject::invokeMethod(this, &TRichEdit::AdjustScrollBars, Qt::QueuedConnection);
}

// The height decides how many lines fit and the width how far the view can scroll sideways. A view
// at the end follows the new range through the handler set in the constructor.
void TRichEdit::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    AdjustScrollBars();
}

// The vertical bar counts lines, so the view is drawn anew rather than moved by pixels.
void TRichEdit::scrollContentsBy(int, int) {
    viewport()->update();
}

void TRichEdit::changeEvent(QEvent* event) {
    // The base class handles the change first. FontChanged then replaces the line height and
    // widths that belong to the old font.
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        FontChanged();
}

void TRichEdit::keyPressEvent(QKeyEvent* event) {
    // Pairs the platform's standard keys with moves, once to move and once to extend the
    // selection. Lines do not wrap, so the keys for the start and end of a block do the same as
    // those for a line. The first entry that matches ends the search.
    static constexpr struct {
        QKeySequence::StandardKey key;
        Move move;
        bool select;
    } kMoves[] = {
        {QKeySequence::MoveToPreviousChar, Move::PreviousCharacter, false},
        {QKeySequence::SelectPreviousChar, Move::PreviousCharacter, true},
        {QKeySequence::MoveToNextChar, Move::NextCharacter, false},
        {QKeySequence::SelectNextChar, Move::NextCharacter, true},
        {QKeySequence::MoveToPreviousWord, Move::PreviousWord, false},
        {QKeySequence::SelectPreviousWord, Move::PreviousWord, true},
        {QKeySequence::MoveToNextWord, Move::NextWord, false},
        {QKeySequence::SelectNextWord, Move::NextWord, true},
        {QKeySequence::MoveToPreviousLine, Move::PreviousLine, false},
        {QKeySequence::SelectPreviousLine, Move::PreviousLine, true},
        {QKeySequence::MoveToNextLine, Move::NextLine, false},
        {QKeySequence::SelectNextLine, Move::NextLine, true},
        {QKeySequence::MoveToPreviousPage, Move::PreviousPage, false},
        {QKeySequence::SelectPreviousPage, Move::PreviousPage, true},
        {QKeySequence::MoveToNextPage, Move::NextPage, false},
        {QKeySequence::SelectNextPage, Move::NextPage, true},
        {QKeySequence::MoveToStartOfLine, Move::StartOfLine, false},
        {QKeySequence::SelectStartOfLine, Move::StartOfLine, true},
        {QKeySequence::MoveToStartOfBlock, Move::StartOfLine, false},
        {QKeySequence::SelectStartOfBlock, Move::StartOfLine, true},
        {QKeySequence::MoveToEndOfLine, Move::EndOfLine, false},
        {QKeySequence::SelectEndOfLine, Move::EndOfLine, true},
        {QKeySequence::MoveToEndOfBlock, Move::EndOfLine, false},
        {QKeySequence::SelectEndOfBlock, Move::EndOfLine, true},
        {QKeySequence::MoveToStartOfDocument, Move::StartOfText, false},
        {QKeySequence::SelectStartOfDocument, Move::StartOfText, true},
        {QKeySequence::MoveToEndOfDocument, Move::EndOfText, false},
        {QKeySequence::SelectEndOfDocument, Move::EndOfText, true},
    };
    if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        Copy();
        return;
    }
    // Space pages down and Shift+Space up, moving the view but not the caret. With Ctrl, Alt or
    // another modifier, the key goes on to the table below.
    if (event->key() == Qt::Key_Space &&
        (event->modifiers() & ~Qt::ShiftModifier) == Qt::NoModifier) {
        verticalScrollBar()->triggerAction(event->modifiers() & Qt::ShiftModifier
                                               ? QAbstractSlider::SliderPageStepSub
                                               : QAbstractSlider::SliderPageStepAdd);
        return;
    }
    for (const auto& bound : kMoves) {
        if (!event->matches(bound.key))
            continue;
        const bool upOrDown = bound.move == Move::PreviousLine || bound.move == Move::NextLine ||
                              bound.move == Move::PreviousPage || bound.move == Move::NextPage;
        // Any move that is not vertical sets a new distance from the left for later vertical
        // moves.
        if (!upOrDown)
            caretX_ = -1;
        // Left or Right ends a selection at its own end, as a text view does.
        const bool sideways =
            bound.move == Move::PreviousCharacter || bound.move == Move::NextCharacter;
        // With columns 3 to 7 selected, Left goes to 3 and Right to 7 without a further step. With
        // Shift held, or with nothing selected, the caret moves on from where it is.
        const Position to =
            sideways && !bound.select && HasSelection()
                ? (bound.move == Move::PreviousCharacter ? std::min(anchor_, caret_)
                                                         : std::max(anchor_, caret_))
                : Moved(caret_, bound.move);
        // A page up or down moves the view with the caret.
        if (bound.move == Move::PreviousPage || bound.move == Move::NextPage)
            verticalScrollBar()->setValue(verticalScrollBar()->value() +
                                          int(to.line - caret_.line));
        // Extending keeps the anchor. A plain move puts both ends at the new place, which drops
        // the selection. The view has already followed a page move, so EnsureVisible then scrolls
        // only if the caret is still outside.
        Select(bound.select ? anchor_ : to, to);
        EnsureVisible(to);
        if (bound.select)
            ShareSelection();
        return;
    }
    // Keys without a use here are passed on, so that a parent widget can act on them.
    event->ignore();
}

void TRichEdit::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPointF point = event->position();
    caretX_ = -1;
    selecting_ = true;
    pointer_ = point;
    // Qt reports a third click as an ordinary press. It counts as a triple click while the timer
    // started by the double click runs and the pointer is still close to that point. The unit
    // stays at lines, so dragging on selects whole lines.
    if (tripleClickTimer_.isActive() &&
        (point - tripleClickPoint_).manhattanLength() < QApplication::startDragDistance()) {
        tripleClickTimer_.stop();
        unit_ = Unit::Line;
        clicked_ = Around(PositionAt(point, QTextLine::CursorOnCharacter), unit_);
        Select(clicked_.from, clicked_.to);
        return;
    }
    unit_ = Unit::Character;
    const Position at = PositionAt(point, QTextLine::CursorBetweenCharacters);
    // A press on the selection may begin dragging it elsewhere; a release there drops it.
    const Position on = PositionAt(point, QTextLine::CursorOnCharacter);
    // The test uses the character under the pointer and leaves out the selection's end, because
    // the character there is not selected. Shift is excluded, as it extends the selection even
    // from inside it.
    if (HasSelection() && !(event->modifiers() & Qt::ShiftModifier) &&
        std::min(anchor_, caret_) <= on && on < std::max(anchor_, caret_)) {
        // With selecting_ off, moving the mouse cannot change the selection while it is still open
        // whether this is a click or a drag.
        selecting_ = false;
        dragFrom_ = point;
        return;
    }
    // Shift keeps the old anchor. It also becomes the empty span from which SelectTo works, so
    // dragging on turns around the same point.
    const Position anchor = event->modifiers() & Qt::ShiftModifier ? anchor_ : at;
    clicked_ = {anchor, anchor};
    Select(anchor, at);
}

void TRichEdit::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    selecting_ = true;
    unit_ = Unit::Word;
    clicked_ = Around(PositionAt(event->position(), QTextLine::CursorOnCharacter), unit_);
    Select(clicked_.from, clicked_.to);
    // Kept for mousePressEvent, which takes the next press nearby within the double-click interval
    // as a triple click.
    tripleClickPoint_ = event->position();
    tripleClickTimer_.start(QApplication::doubleClickInterval(), Qt::PreciseTimer, this);
}

// Outside the view, a drag scrolls toward the pointer, faster the farther it is.
void TRichEdit::mouseMoveEvent(QMouseEvent* event) {
    if (dragFrom_ &&
        (event->position() - *dragFrom_).manhattanLength() >= QApplication::startDragDistance()) {
        // Reset before exec, which does not return until the drag has ended, so that no later
        // event takes up the same press again.
        dragFrom_.reset();
        auto* drag = new QDrag(this);
        auto* text = new QMimeData;
        text->setText(SelectedText());
        // The drag takes ownership of the data, and Qt deletes the drag itself when it is done, so
        // neither is deleted here.
        drag->setMimeData(text);
        drag->exec(Qt::CopyAction);
        return;
    }
    if (!selecting_ || !(event->buttons() & Qt::LeftButton))
        return;
    pointer_ = event->position();
    SelectTo(PositionAt(pointer_, unit_ == Unit::Character ? QTextLine::CursorBetweenCharacters
                                                           : QTextLine::CursorOnCharacter));
    // A running timer is left alone. Restarting it at every move would put off the next step for
    // as long as the mouse moves.
    if (viewport()->rect().contains(pointer_.toPoint()))
        autoScrollTimer_.stop();
    else if (!autoScrollTimer_.isActive())
        autoScrollTimer_.start(kAutoScrollSlowest, this);
}

void TRichEdit::mouseReleaseEvent(QMouseEvent* event) {
    // The press on the selection never became a drag, so it was a plain click: the selection is
    // dropped and the caret goes to where the button went down.
    if (event->button() == Qt::LeftButton && dragFrom_) {
        const Position at = PositionAt(*dragFrom_, QTextLine::CursorBetweenCharacters);
        dragFrom_.reset();
        Select(at, at);
        return;
    }
    if (event->button() != Qt::LeftButton || !selecting_) {
        event->ignore();
        return;
    }
    selecting_ = false;
    autoScrollTimer_.stop();
    // The primary selection is set once the button is up, so the selected text is not built and
    // handed over at every move.
    ShareSelection();
}

void TRichEdit::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = CreateContextMenu();
    // popup returns at once, so the menu cannot be deleted here; it deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void TRichEdit::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    RestartBlink();
    // The whole view is repainted, since the selection's colours depend on the focus as much as
    // the caret does.
    viewport()->update();
}

void TRichEdit::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    caretOn_ = false;
    blinkTimer_.stop();
    viewport()->update();
}

void TRichEdit::timerEvent(QTimerEvent* event) {
    if (event->timerId() == blinkTimer_.timerId()) {
        caretOn_ = !caretOn_;
        viewport()->update();
    } else if (event->timerId() == tripleClickTimer_.timerId()) {
        // The time for a third click is over, so the next press is an ordinary one.
        tripleClickTimer_.stop();
    } else if (event->timerId() == autoScrollTimer_.timerId()) {
        const QRect view = viewport()->rect();
        const QPoint at = pointer_.toPoint();
        const auto step = [](QScrollBar& bar, bool back) {
            bar.triggerAction(back ? QAbstractSlider::SliderSingleStepSub
                                   : QAbstractSlider::SliderSingleStepAdd);
        };
        // Each axis scrolls by itself, so a pointer beyond a corner scrolls both ways in one step.
        if (at.y() < view.top() || at.y() > view.bottom())
            step(*verticalScrollBar(), at.y() < view.top());
        if (at.x() < view.left() || at.x() > view.right())
            step(*horizontalScrollBar(), at.x() < view.left());
        // The pointer has not moved, but after scrolling it lies over other text, so the selection
        // is extended to that. pointer_ holds its last place for this.
        SelectTo(PositionAt(pointer_, unit_ == Unit::Character ? QTextLine::CursorBetweenCharacters
                                                               : QTextLine::CursorOnCharacter));
        // The greatest distance beyond any edge, taken as at least 7 pixels. Up to 7 the wait is
        // 100 * 49 / 49 = 100 milliseconds, at 14 it is 25 and at 35 it is 4. Beyond 70 the
        // division gives 0, which is raised to 1.
        const int outside = std::max({view.top() - at.y(), at.y() - view.bottom(),
                                      view.left() - at.x(), at.x() - view.right(), 7});
        autoScrollTimer_.start(std::max(1, kAutoScrollSlowest * 49 / (outside * outside)), this);
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

// The log to a screen reader: a read-only text, its caret, selection and characters' places,
// with the boundaries of characters, words and lines.
class RichEditAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit RichEditAccessible(TRichEdit& log)
        : QAccessibleWidget(&log, QAccessible::EditableText) {}

    // Qt asks for the text interface through this call; without this answer, a screen reader would
    // find a plain widget without caret or characters.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }

    QString text(QAccessible::Text kind) const override {
        // The value is the whole shown text, built anew at each call. Name, description and the
        // rest come from the widget.
        if (kind == QAccessible::Value)
            return Log().Text(0, Log().CharacterCount());
        return QAccessibleWidget::text(kind);
    }

    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index != 0 || !Log().HasSelection())
            return;
        *start = int(Log().Offset(std::min(Log().anchor_, Log().caret_)));
        *end = int(Log().Offset(std::max(Log().anchor_, Log().caret_)));
    }
    int selectionCount() const override { return Log().HasSelection() ? 1 : 0; }
    // The view has one selection, so adding one replaces it.
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        // Drops the selection but leaves the caret in place.
        if (index == 0)
            Log().Select(Log().caret_, Log().caret_);
    }
    void setSelection(int index, int start, int end) override {
        // The start becomes the anchor and the end the caret. PositionOf clamps both, so numbers
        // outside the text select up to its start or end.
        if (index == 0)
            Log().Select(Log().PositionOf(start), Log().PositionOf(end));
    }

    int cursorPosition() const override { return int(Log().Offset(Log().caret_)); }
    void setCursorPosition(int position) override {
        const TRichEdit::Position at = Log().PositionOf(position);
        Log().Select(at, at);
        Log().EnsureVisible(at);
    }

    QString text(int start, int end) const override { return Log().Text(start, end); }
    int characterCount() const override { return int(Log().CharacterCount()); }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                         int* end) const override {
        return Piece(offset, type, start, end);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                             int* end) const override {
        Piece(offset, type, start, end);
        if (*start <= 0 || type == QAccessible::NoBoundary) {
            *start = *end = -1;
            return {};
        }
        return Piece(*start - 1, type, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                            int* end) const override {
        Piece(offset, type, start, end);
        // A line's piece stops before its line break, which belongs to no line; the space after
        // a word belongs to that word.
        const bool lines =
            type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary;
        const int after = *end;
        for (int next = lines ? after + 1 : after;
             type != QAccessible::NoBoundary && next <= characterCount() &&
             (lines || next < characterCount());
             ++next) {
            // Tries offset after offset until a piece starts at or past the end of the current
            // one. In "ab cd" from offset 0, the word ends at 2; offset 2 still gives "ab", and
            // offset 3 gives "cd". Lines may also try the end of the text, where an empty last
            // line begins.
            const QString piece = Piece(next, type, start, end);
            if (*start >= after)
                return piece;
        }
        *start = *end = -1;
        return {};
    }

    QRect characterRect(int offset) const override {
        const QRect rect = Log().CharacterRect(offset);
        // The view works in its own coordinates and a screen reader in those of the screen. A null
        // rectangle stays null, so that it still means no character.
        return rect.isNull() ? rect : rect.translated(Log().viewport()->mapToGlobal(QPoint(0, 0)));
    }
    int offsetAtPoint(const QPoint& point) const override {
        return int(Log().OffsetAt(Log().viewport()->mapFromGlobal(point)));
    }
    void scrollToSubstring(int start, int) override {
        Log().EnsureVisible(Log().PositionOf(start));
    }
    // One font throughout: as a text view, the run of a character is its line without the line
    // break, or the line break alone. -1 and the end of the text stand for the last character.
    QString attributes(int offset, int* start, int* end) const override {
        const int count = characterCount();
        // -2 stands for the caret. It is resolved first, because a caret at the end of the text
        // must then be taken to the last character by the next test. In an empty text that gives
        // -1, which is refused below.
        if (offset == -2)
            offset = cursorPosition();
        if (offset == -1 || offset == count)
            offset = count - 1;
        if (offset < 0 || offset > count) {
            *start = *end = -1;
            return {};
        }
        const TRichEdit& log = Log();
        const TRichEdit::Position at = log.PositionOf(offset);
        const qsizetype lineStart = log.lines_.Start(at.line);
        // In "ab\nc", offset 1 gives the run 0 to 2, and offset 2, the break, gives 2 to 3.
        const qsizetype length = log.lines_.Length(at.line);
        *start = int(at.column == length ? lineStart + length : lineStart);
        *end = int(at.column == length ? lineStart + length + 1 : lineStart + length);
        // Reports the font actually in use, which may differ from the one asked for.
        const QFontInfo font(log.font());
        return QStringLiteral("font-family:\"%1\";font-size:%2pt;font-weight:%3;font-style:%4;"
                              "text-position:baseline;text-align:left;")
            .arg(font.family(), QString::number(font.pointSizeF()),
                 font.bold() ? QStringLiteral("bold") : QStringLiteral("normal"),
                 font.italic() ? QStringLiteral("italic") : QStringLiteral("normal"));
    }

private:
    // The constructor takes nothing but a TRichEdit, which is what makes this cast right.
    TRichEdit& Log() const { return *static_cast<TRichEdit*>(widget()); }

    // The character, word, sentence or line around an offset; a line without its line break,
    // the line break a character and a sentence of its own.
    QString Piece(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const {
        const TRichEdit& log = Log();
        const qsizetype count = log.CharacterCount();
        // Without a boundary the piece is the whole text, whatever the offset.
        qsizetype from = 0;
        qsizetype to = count;
        if (type != QAccessible::NoBoundary) {
            const TRichEdit::Position at = log.PositionOf(offset);
            const qsizetype lineStart = log.lines_.Start(at.line);
            const qsizetype length = log.shown_ == 0 ? 0 : log.lines_.Length(at.line);
            if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary) {
                from = lineStart;
                to = lineStart + length;
            } else if (type == QAccessible::WordBoundary) {
                const auto [first, last] = WordAround(log.lines_.At(at.line), at.column);
                from = lineStart + first;
                to = lineStart + last;
            } else if (at.column == length) {
                // The break is one unit long. At the very end of the text there is none, so the
                // piece is empty: in "ab", offset 2 gives 2 to 2.
                from = lineStart + length;
                to = std::min(from + 1, count);
            } else {
                const QTextBoundaryFinder::BoundaryType kind = type == QAccessible::CharBoundary
                                                                   ? QTextBoundaryFinder::Grapheme
                                                                   : QTextBoundaryFinder::Sentence;
                // The finder sees one line, so its positions are columns and lineStart is added to
                // them. The column is before the line's end here, so a next boundary exists. The
                // position is set again because the search for the start may have moved it.
                QTextBoundaryFinder finder(kind, log.lines_.At(at.line));
                finder.setPosition(at.column);
                from = lineStart +
                       (finder.isAtBoundary() ? finder.position() : finder.toPreviousBoundary());
                finder.setPosition(at.column);
                to = lineStart + finder.toNextBoundary();
            }
        }
        *start = int(from);
        *end = int(to);
        return log.Text(from, to);
    }
};

// Each call makes a new object, which belongs to the caller.
QAccessibleInterface* NewRichEditAccessible(TRichEdit& log) {
    return new RichEditAccessible(log);
}
