#include "platform/gui/rich_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QStyleOptionFocusRect>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace {

QString MenuText(const char* text, QKeySequence::StandardKey key) {
    QString shown = QCoreApplication::translate("QWidgetTextControl", text);
    if (QGuiApplication::styleHints()->showShortcutsInContextMenus())
        shown += u'\t' + QKeySequence(key).toString(QKeySequence::NativeText);
    return shown;
}

} // namespace

TRichEdit::TRichEdit(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setCursor(Qt::IBeamCursor);
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(1);
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(FlushInterval);
    connect(&flushTimer_, &QTimer::timeout, this, &TRichEdit::Flush);
    FontChanged();
}

void TRichEdit::Clear() {
    flushTimer_.stop();
    text_.clear();
    text_.squeeze();
    starts_.clear();
    starts_.shrink_to_fit();
    widest_ = 0;
    anchor_ = cursor_ = {};
    AdjustScrollBars();
    viewport()->update();
}

// A text holding line breaks (a file name may) makes as many lines as the pane shows for it.
void TRichEdit::AppendLine(const QString& line) {
    qsizetype from = 0;
    for (;;) {
        const qsizetype end = line.indexOf(u'\n', from);
        starts_.push_back(text_.size());
        text_.append(QStringView(line).mid(from, end < 0 ? line.size() - from : end - from));
        if (end < 0)
            break;
        from = end + 1;
    }
    if (!flushTimer_.isActive())
        flushTimer_.start();
}

int TRichEdit::LineCount() const {
    return int(starts_.size());
}

QString TRichEdit::Line(int index) const {
    const qsizetype start = starts_[size_t(index)];
    const qsizetype end = size_t(index) + 1 < starts_.size() ? starts_[size_t(index) + 1]
                                                             : text_.size();
    return text_.mid(start, end - start);
}

QStringList TRichEdit::Lines() const {
    QStringList lines;
    lines.reserve(LineCount());
    for (int i = 0; i < LineCount(); ++i)
        lines.append(Line(i));
    return lines;
}

QString TRichEdit::SelectedText() const {
    const Position from = std::min(anchor_, cursor_);
    const Position to = std::max(anchor_, cursor_);
    QString text;
    for (int i = from.line; i <= to.line && i < LineCount(); ++i) {
        const QString line = Line(i);
        const int start = i == from.line ? from.column : 0;
        const int end = i == to.line ? to.column : int(line.size());
        text += QStringView(line).mid(start, end - start);
        if (i != to.line)
            text += u'\n';
    }
    return text;
}

void TRichEdit::SelectAll() {
    if (LineCount() == 0)
        return;
    anchor_ = {};
    cursor_ = {LineCount() - 1, int(Line(LineCount() - 1).size())};
    viewport()->update();
}

void TRichEdit::Copy() const {
    if (HasSelection())
        QGuiApplication::clipboard()->setText(SelectedText());
}

// The lines on screen are brought up to date together.
void TRichEdit::Flush() {
    AdjustScrollBars();
    viewport()->update();
}

// How many lines fit above the bottom margin when the view shows the last line.
int TRichEdit::LinesFromBottom() const {
    const qreal room = viewport()->height() - DocumentMargin - 1;
    qreal used = DocumentMargin;
    int lines = 0;
    while (lines < LineCount() && used + lineHeight_ <= room) {
        used += lineHeight_;
        ++lines;
    }
    return lines;
}

// The vertical bar counts lines, the horizontal one pixels. A view at the end stays there, also
// when a scroll bar appears.
void TRichEdit::AdjustScrollBars() {
    QScrollBar& lines = *verticalScrollBar();
    const bool atEnd = lines.value() == lines.maximum();
    const int fitting = LinesFromBottom();
    lines.setRange(0, std::max(0, LineCount() - fitting));
    lines.setPageStep(fitting);
    if (atEnd)
        lines.setValue(lines.maximum());
    const int width = LineCount() == 0 ? 0 : int(widest_ + 2 * DocumentMargin);
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
}

// The first visible line sits below the top margin only when it is the first of all.
qreal TRichEdit::TopOfLine(int index) const {
    const int first = verticalScrollBar()->value();
    return (first == 0 ? DocumentMargin : 0) + (index - first) * lineHeight_;
}

void TRichEdit::LayOut(QTextLayout& layout) const {
    layout.setFont(font());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLeadingIncluded(true);
    line.setPosition(QPointF(DocumentMargin, 0));
    layout.endLayout();
}

void TRichEdit::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.setPen(palette().text().color());
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    QTextCharFormat selected;
    selected.setBackground(palette().brush(group, QPalette::Highlight));
    selected.setForeground(palette().brush(group, QPalette::HighlightedText));
    const Position from = std::min(anchor_, cursor_);
    const Position to = std::max(anchor_, cursor_);
    const qreal left = -horizontalScrollBar()->value();
    const QRect area = event->rect();
    const qreal widest = widest_;
    for (int i = verticalScrollBar()->value(); i < LineCount(); ++i) {
        const qreal top = TopOfLine(i);
        if (top > area.bottom())
            break;
        if (top + lineHeight_ < area.top())
            continue;
        QTextLayout layout(Line(i));
        LayOut(layout);
        QList<QTextLayout::FormatRange> selections;
        if (HasSelection() && from.line <= i && i <= to.line) {
            const int start = i == from.line ? from.column : 0;
            const int end = i == to.line ? to.column : int(layout.text().size()) + 1;
            if (end > start)
                selections.append({start, end - start, selected});
        }
        layout.draw(&painter, QPointF(left, top), selections);
        widest_ = std::max(widest_, layout.lineAt(0).naturalTextWidth());
    }
    if (widest_ > widest)
        AdjustScrollBars();
    // The style's focus mark inside the frame while the pane has the focus, as no text cursor
    // shows in a read-only pane.
    if (!hasFocus())
        return;
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = viewport()->rect();
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

void TRichEdit::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    AdjustScrollBars();
}

void TRichEdit::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        FontChanged();
}

void TRichEdit::FontChanged() {
    QTextLayout probe(QString(), font());
    LayOut(probe);
    lineHeight_ = probe.lineAt(0).height();
    widest_ = 0;
    AdjustScrollBars();
    viewport()->update();
}

TRichEdit::Position TRichEdit::PositionAt(QPoint point) const {
    if (LineCount() == 0)
        return {};
    const int first = verticalScrollBar()->value();
    const int line = std::clamp(first + int(std::floor((point.y() - TopOfLine(first)) / lineHeight_)),
                                0, LineCount() - 1);
    QTextLayout layout(Line(line));
    LayOut(layout);
    const qreal x = point.x() + horizontalScrollBar()->value();
    return {line, layout.lineAt(0).xToCursor(x)};
}

TRichEdit::Position TRichEdit::Moved(Position from, int key,
                                     Qt::KeyboardModifiers modifiers) const {
    const int last = LineCount() - 1;
    const auto length = [&](int line) { return int(Line(line).size()); };
    const auto onLine = [&](int line) {
        line = std::clamp(line, 0, last);
        return Position{line, std::min(from.column, length(line))};
    };
    const bool control = modifiers & Qt::ControlModifier;
    switch (key) {
    case Qt::Key_Left:
        if (from.column > 0)
            return {from.line, QTextLayout(Line(from.line)).previousCursorPosition(from.column)};
        return from.line > 0 ? Position{from.line - 1, length(from.line - 1)} : from;
    case Qt::Key_Right:
        if (from.column < length(from.line))
            return {from.line, QTextLayout(Line(from.line)).nextCursorPosition(from.column)};
        return from.line < last ? Position{from.line + 1, 0} : from;
    case Qt::Key_Up:
        return from.line > 0 ? onLine(from.line - 1) : Position{0, 0};
    case Qt::Key_Down:
        return from.line < last ? onLine(from.line + 1) : Position{last, length(last)};
    case Qt::Key_PageUp:
        return onLine(from.line - std::max(1, verticalScrollBar()->pageStep()));
    case Qt::Key_PageDown:
        return onLine(from.line + std::max(1, verticalScrollBar()->pageStep()));
    case Qt::Key_Home:
        return control ? Position{} : Position{from.line, 0};
    case Qt::Key_End:
        return control ? Position{last, length(last)} : Position{from.line, length(from.line)};
    default:
        return from;
    }
}

void TRichEdit::MoveCursor(Position to, bool extendSelection) {
    cursor_ = to;
    if (!extendSelection)
        anchor_ = to;
    EnsureVisible(to);
    viewport()->update();
}

void TRichEdit::EnsureVisible(Position position) {
    QScrollBar& lines = *verticalScrollBar();
    if (position.line < lines.value())
        lines.setValue(position.line);
    else if (position.line >= lines.value() + std::max(1, lines.pageStep()))
        lines.setValue(position.line - std::max(1, lines.pageStep()) + 1);
    QTextLayout layout(Line(position.line));
    LayOut(layout);
    const qreal x = layout.lineAt(0).cursorToX(position.column);
    QScrollBar& pixels = *horizontalScrollBar();
    const int width = viewport()->width();
    if (x < pixels.value() + DocumentMargin)
        pixels.setValue(int(x) - DocumentMargin);
    else if (x > pixels.value() + width - DocumentMargin)
        pixels.setValue(int(std::ceil(x)) + DocumentMargin - width);
}

void TRichEdit::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::SelectAll) {
        SelectAll();
        return;
    }
    if (event == QKeySequence::Copy) {
        Copy();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Space:
        verticalScrollBar()->triggerAction(event->modifiers() & Qt::ShiftModifier
                                               ? QAbstractSlider::SliderPageStepSub
                                               : QAbstractSlider::SliderPageStepAdd);
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        if (LineCount() > 0) {
            Flush();
            MoveCursor(Moved(cursor_, event->key(), event->modifiers()),
                       event->modifiers() & Qt::ShiftModifier);
        }
        return;
    default:
        event->ignore();
    }
}

void TRichEdit::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || LineCount() == 0)
        return;
    selecting_ = true;
    MoveCursor(PositionAt(event->position().toPoint()),
               event->modifiers() & Qt::ShiftModifier);
}

void TRichEdit::mouseMoveEvent(QMouseEvent* event) {
    if (selecting_)
        MoveCursor(PositionAt(event->position().toPoint()), true);
}

void TRichEdit::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !selecting_)
        return;
    selecting_ = false;
    QClipboard& clipboard = *QGuiApplication::clipboard();
    if (HasSelection() && clipboard.supportsSelection())
        clipboard.setText(SelectedText(), QClipboard::Selection);
}

void TRichEdit::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copy = menu.addAction(MenuText("&Copy", QKeySequence::Copy), this, &TRichEdit::Copy);
    copy->setEnabled(HasSelection());
    menu.addSeparator();
    QAction* all = menu.addAction(MenuText("Select All", QKeySequence::SelectAll), this,
                                  &TRichEdit::SelectAll);
    all->setEnabled(LineCount() > 0);
    menu.exec(event->globalPos());
}

void TRichEdit::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void TRichEdit::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}
