#include "platform/gui/panels.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>

// ---- TPanel

TPanel::TPanel(QWidget* parent) : QFrame(parent) {
    setAutoFillBackground(true);
    UpdateFrame();
}

void TPanel::SetBevelOuter(Bevel bevel) {
    outer_ = bevel;
    UpdateFrame();
}

void TPanel::SetBevelInner(Bevel bevel) {
    inner_ = bevel;
    UpdateFrame();
}

// Two bevels of one kind make a panel two pixels wide; a lowered one outside a raised one is an
// etched box, the other way round a ridge.
void TPanel::UpdateFrame() {
    setMidLineWidth(0);
    if (outer_ == Bevel::None && inner_ == Bevel::None) {
        setFrameStyle(QFrame::NoFrame);
        return;
    }
    if (outer_ == Bevel::None || inner_ == Bevel::None || outer_ == inner_) {
        const Bevel bevel = outer_ == Bevel::None ? inner_ : outer_;
        setFrameStyle(QFrame::Panel | (bevel == Bevel::Raised ? QFrame::Raised : QFrame::Sunken));
        setLineWidth(outer_ != Bevel::None && inner_ != Bevel::None ? 2 : 1);
        return;
    }
    setFrameStyle(QFrame::Box | (outer_ == Bevel::Lowered ? QFrame::Sunken : QFrame::Raised));
    setLineWidth(1);
}

// ---- TGroupBox

TGroupBox::TGroupBox(QWidget* parent) : QGroupBox(parent) {
    Inset();
}

void TGroupBox::SetCaption(const QString& caption) {
    setTitle(caption);
    Inset();
}

void TGroupBox::changeEvent(QEvent* event) {
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        Inset();
}

void TGroupBox::Inset() {
    setContentsMargins(2, fontMetrics().height() + 2, 2, 2);
}

void TGroupBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int textHeight = fontMetrics().height();
    const QRect frame = rect().adjusted(0, textHeight / 2 - 1, 0, 0);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(frame.adjusted(1, 1, -1, -1));
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(frame.adjusted(0, 0, -2, -2));
    if (!title().isEmpty()) {
        const QRect text(8, 0, fontMetrics().horizontalAdvance(title()), textHeight);
        painter.fillRect(text, palette().color(QPalette::Window));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, title());
    }
}

// ---- TSplitter

TSplitter::TSplitter(Qt::Orientation orientation, QSplitter* area)
    : QSplitterHandle(orientation, area) {}

// Its colour is its background, filled before it paints.
void TSplitter::paintEvent(QPaintEvent*) {}

// The rest of the area keeps its minimum size.
TSplitter::Reach TSplitter::ControlReach() const {
    const QList<int> sizes = splitter()->sizes();
    if (sizes.size() != 2)
        return {};
    const QWidget& rest = *splitter()->widget(1 - resized_);
    const int least = orientation() == Qt::Horizontal ? rest.minimumWidth() : rest.minimumHeight();
    return {sizes[resized_], MinSize, std::max(MinSize, sizes[0] + sizes[1] - least)};
}

void TSplitter::SetControlSize(int size) {
    const Reach reach = ControlReach();
    QList<int> sizes = splitter()->sizes();
    if (sizes.size() != 2)
        return;
    size = std::clamp(size, reach.least, reach.most);
    sizes[1 - resized_] = sizes[0] + sizes[1] - size;
    sizes[resized_] = size;
    splitter()->setSizes(sizes);
}

// ---- SplitterArea

SplitterArea::SplitterArea(Qt::Orientation orientation, QWidget* parent)
    : QSplitter(orientation, parent) {
    setChildrenCollapsible(false);
}

QSplitterHandle* SplitterArea::createHandle() {
    return new TSplitter(orientation(), this);
}

// ---- TLabel

TLabel::TLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setAutoFillBackground(true);
}

void TLabel::SetCaption(const QString& caption) {
    setText(caption);
    AdjustToText();
}

void TLabel::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    AdjustToText();
}

void TLabel::SetTransparent(bool transparent) {
    setAutoFillBackground(!transparent);
    update();
}

void TLabel::SetWordWrap(bool wordWrap) {
    setWordWrap(wordWrap);
    AdjustToText();
}

void TLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        AdjustToText();
}

// The room on the right depends on where the label is.
void TLabel::moveEvent(QMoveEvent* event) {
    QLabel::moveEvent(event);
    if (autoSize_ && !wordWrap() && !text().isEmpty())
        FitInParent();
}

// Without a caption there is nothing to fit, so a font applied before the caption and AutoSize
// leaves the described size in place.
void TLabel::AdjustToText() {
    if (!autoSize_ || text().isEmpty())
        return;
    if (wordWrap()) {
        resize(width(), heightForWidth(width()));
        return;
    }
    resize(sizeHint());
    FitInParent();
}

// A one-line caption that would end on its parent's edge, such as a panel's bevel, or past
// it, with a font wider than the one it was designed for, is drawn narrower: the least
// narrowing (font stretch, down to 80%) that keeps it clear of the edge by as much as it is
// clear of the left one, up to two pixels.
void TLabel::FitInParent() {
    if (!parentWidget())
        return;
    const QRect room = parentWidget()->contentsRect();
    const int clearance = std::clamp(x() - room.left(), 0, 2);
    const int width = room.right() - clearance - x() + 1;
    int stretch = 100;
    QFont narrowed = font();
    for (; stretch > 80; --stretch) {
        // Unset, the stretch measures as 100, with the engine that the font without it has.
        narrowed.setStretch(stretch == 100 ? int(QFont::AnyStretch) : stretch);
        if (QFontMetrics(narrowed).boundingRect(QRect(), alignment(), text()).width() <= width)
            break;
    }
    if (stretch == font().stretch() || (stretch == 100 && font().stretch() == QFont::AnyStretch))
        return;
    narrowed.setStretch(stretch);
    setFont(narrowed);
}
