#include "platform/gui/panels.h"

#include "platform/gui/dock_layout.h"
#include "platform/gui/form_style.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace {

DockLayout* DockLayoutOf(QWidget* container) {
    return container ? dynamic_cast<DockLayout*>(container->layout()) : nullptr;
}

bool Horizontal(Align align) {
    return align == Align::Left || align == Align::Right;
}

} // namespace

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
    setStyle(&FormStyle::Instance());
}

// ---- TSplitter

TSplitter::TSplitter(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    setCursor(Qt::SplitHCursor);
}

QWidget* TSplitter::FindControl(Align align) const {
    QPoint probe = pos();
    switch (align) {
    case Align::Left:
        probe.rx() -= 1;
        break;
    case Align::Right:
        probe.rx() += width();
        break;
    case Align::Top:
        probe.ry() -= 1;
        break;
    case Align::Bottom:
        probe.ry() += height();
        break;
    default:
        return nullptr;
    }
    // Only a docked control: what else lies there (a window's outline drawn under its controls,
    // say) is not resized.
    const DockLayout* layout = DockLayoutOf(parentWidget());
    for (QObject* child : parentWidget()->children()) {
        auto* sibling = qobject_cast<QWidget*>(child);
        if (sibling && sibling != this && !sibling->isHidden() && sibling->isEnabled() &&
            layout && layout->AlignOf(sibling) != Align::None && sibling->geometry().contains(probe))
            return sibling;
    }
    return nullptr;
}

Align TSplitter::Side() const {
    DockLayout* layout = DockLayoutOf(parentWidget());
    return layout ? layout->AlignOf(this) : Align::None;
}

TSplitter::Reach TSplitter::ControlReach() const {
    DockLayout* layout = DockLayoutOf(parentWidget());
    const Align side = Side();
    QWidget* control = FindControl(side);
    if (!layout || !control)
        return {};
    const bool horizontal = Horizontal(side);
    // What the parent's area leaves once every other control docked along the same axis has
    // its room, less what the filling part needs: MinSize, or more to keep its controls in view.
    const QRect area = parentWidget()->contentsRect();
    int room = horizontal ? area.width() : area.height();
    int filling = MinSize;
    for (QObject* child : parentWidget()->children()) {
        auto* sibling = qobject_cast<QWidget*>(child);
        if (!sibling || sibling == control || sibling->isHidden())
            continue;
        const Align align = layout->AlignOf(sibling);
        if (align == Align::Client) {
            const QSize least = DockLayout::MinimumOf(*sibling);
            filling = std::max(filling, horizontal ? least.width() : least.height());
        } else if (align != Align::None && Horizontal(align) == horizontal) {
            room -= horizontal ? sibling->width() : sibling->height();
        }
    }
    const int size = horizontal ? control->width() : control->height();
    return {size, MinSize, std::max(MinSize, room - filling)};
}

// A control docked right or bottom keeps its outer edge.
void TSplitter::SetControlSize(int size) {
    DockLayout* layout = DockLayoutOf(parentWidget());
    const Align side = Side();
    QWidget* control = FindControl(side);
    if (!layout || !control)
        return;
    const Reach reach = ControlReach();
    size = std::clamp(size, reach.least, reach.most);
    const QRect old = control->geometry();
    switch (side) {
    case Align::Left:
        control->resize(size, old.height());
        break;
    case Align::Right:
        control->setGeometry(old.x() + old.width() - size, old.y(), size, old.height());
        break;
    case Align::Top:
        control->resize(old.width(), size);
        break;
    default:
        control->setGeometry(old.x(), old.y() + old.height() - size, old.width(), size);
        break;
    }
    layout->Realign();
}

void TSplitter::mousePressEvent(QMouseEvent* event) {
    control_ = nullptr;
    if (event->button() != Qt::LeftButton)
        return;
    control_ = FindControl(Side());
    if (!control_)
        return;
    const QPoint global = event->globalPosition().toPoint();
    pressPosition_ = Horizontal(Side()) ? global.x() : global.y();
    startSize_ = ControlReach().size;
}

void TSplitter::mouseMoveEvent(QMouseEvent* event) {
    if (!control_ || !(event->buttons() & Qt::LeftButton))
        return;
    const Align side = Side();
    const QPoint global = event->globalPosition().toPoint();
    const int moved = (Horizontal(side) ? global.x() : global.y()) - pressPosition_;
    const bool growsWithMove = side == Align::Left || side == Align::Top;
    SetControlSize(startSize_ + (growsWithMove ? moved : -moved));
}

void TSplitter::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        control_ = nullptr;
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
