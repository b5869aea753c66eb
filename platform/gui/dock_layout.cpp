/*
 * Places a container's docked widgets by handing out strips of one shrinking rectangle. AddControl
 * records a widget with its side, setGeometry cuts the strips side by side and gives the rest to
 * the filling controls, and minimumSize goes through the sides in reverse to add up the least
 * room. Apart from the list of entries, the state is in the widgets themselves: their order within
 * a side and the extent they keep are read from their current geometry, so a widget needs its size
 * and place before the layout runs.
 */
#include "platform/gui/dock_layout.h"

#include <QWidget>
#include <algorithm>

namespace {

// Controls of one side are placed from the outside in: tops by their top edge, bottoms by
// their bottom edge from the lowest, lefts by their left edge, rights by their right edge from
// the rightmost. The far edge keeps the order right when a control grows towards the inside.
bool PlacedBefore(Align side, const QRect& a, const QRect& b) {
    switch (side) {
    case Align::Top:
        return a.top() < b.top();
    case Align::Bottom:
        // Top plus height is the edge just past the control, as QRect::bottom() is one less. Equal
        // edges give false both ways, which leaves the order to the stable sort.
        return a.top() + a.height() > b.top() + b.height();
    case Align::Left:
        return a.left() < b.left();
    case Align::Right:
        return a.left() + a.width() > b.left() + b.width();
    default:
        return false;
    }
}

} // namespace

DockLayout::DockLayout(QWidget* container) : QLayout(container) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
    // By default Qt takes a window's minimum size from its layout; with no constraint the
    // container's owner decides on its limits.
    setSizeConstraint(QLayout::SetNoConstraint);
}

// Deletes the layout items alone: a QWidgetItem does not own its widget, which belongs to its
// parent.
DockLayout::~DockLayout() {
    for (const Entry& entry : entries_)
        delete entry.item;
}

void DockLayout::AddControl(QWidget* control, Align side) {
    addChildWidget(control);
    entries_.push_back({new QWidgetItem(control), side});
    invalidate();
}

Align DockLayout::AlignOf(const QWidget* control) const {
    for (const Entry& entry : entries_)
        if (entry.item->widget() == control)
            return entry.side;
    return Align::None;
}

// Calls setGeometry directly instead of invalidating, so the new places hold when this returns.
void DockLayout::Realign() {
    if (parentWidget())
        setGeometry(parentWidget()->contentsRect());
}

// An item added this way has no side, so setGeometry and minimumSize pass it over, while count and
// itemAt still report it.
void DockLayout::addItem(QLayoutItem* item) {
    entries_.push_back({item, Align::None});
}

QLayoutItem* DockLayout::itemAt(int index) const {
    return index >= 0 && index < int(entries_.size()) ? entries_[size_t(index)].item : nullptr;
}

// The caller owns the returned item, and later items move down by one index. An index out of range
// gives nullptr and changes nothing.
QLayoutItem* DockLayout::takeAt(int index) {
    if (index < 0 || index >= int(entries_.size()))
        return nullptr;
    QLayoutItem* item = entries_[size_t(index)].item;
    entries_.erase(entries_.begin() + index);
    return item;
}

int DockLayout::count() const {
    return int(entries_.size());
}

QSize DockLayout::sizeHint() const {
    return parentWidget() ? parentWidget()->size() : QSize();
}

// The least size of a docked control along the sides it is stretched on.
QSize DockLayout::MinimumOf(const QWidget& control) {
    // A widget without a size hint reports -1 by -1; expanding it to zero keeps negative sizes out
    // of the sums.
    const QSize least = control.layout() ? control.layout()->totalMinimumSize()
                                         : control.minimumSizeHint().expandedTo(QSize(0, 0));
    return least.expandedTo(control.minimumSize());
}

// From the inside out: the filling controls' least size, then each docked control's extent
// added on its side; every control that is not docked keeps its far edges inside.
QSize DockLayout::minimumSize() const {
    // For example, a filling control of least size 100x50 gives 100x50, a left one 80 wide with
    // least height 60 makes it 180x60, and a top one 30 high with least width 120 makes it 180x90.
    int width = 0, height = 0;
    for (Align side : {Align::Client, Align::Right, Align::Left, Align::Bottom, Align::Top})
        for (const Entry& entry : entries_) {
            QWidget* control = entry.item->widget();
            if (entry.side != side || !control || entry.item->isEmpty())
                continue;
            const QSize least = MinimumOf(*control);
            switch (side) {
            case Align::Client:
                width = std::max(width, least.width());
                height = std::max(height, least.height());
                break;
            case Align::Left:
            case Align::Right:
                width += control->width();
                height = std::max(height, least.height());
                break;
            default:
                height += control->height();
                width = std::max(width, least.width());
                break;
            }
        }
    // Within the container's frame, which totalMinimumSize() adds.
    const QMargins frame = parentWidget() ? parentWidget()->contentsMargins() : QMargins();
    QSize least(width, height);
    if (parentWidget())
        for (QObject* child : parentWidget()->children()) {
            auto* control = qobject_cast<QWidget*>(child);
            if (!control || control->isWindow() || control->isHidden() || AlignOf(control) != Align::None)
                continue;
            // A child's position counts from the container's outer corner, frame included, so the
            // frame's left and top are taken off. With a frame of 2, a control at x 10 and 50 wide
            // needs 58.
            least = least.expandedTo(QSize(control->x() + control->width() - frame.left(),
                                           control->y() + control->height() - frame.top()));
        }
    return least;
}

void DockLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect area = contentsRect();
    int left = area.left(), top = area.top();
    int right = left + area.width(), bottom = top + area.height(); // exclusive

    for (Align side : {Align::Top, Align::Bottom, Align::Left, Align::Right, Align::Client}) {
        std::vector<QWidget*> controls;
        for (const Entry& entry : entries_)
            if (entry.side == side && entry.item->widget() && !entry.item->isEmpty())
                controls.push_back(entry.item->widget());
        // The whole side is sorted before one of its controls moves, since the comparison reads
        // the places that the loop below changes. Controls at equal places keep the order they
        // were added in.
        std::stable_sort(controls.begin(), controls.end(), [side](QWidget* a, QWidget* b) {
            return PlacedBefore(side, a->geometry(), b->geometry());
        });
        for (QWidget* control : controls) {
            const int width = control->width(), height = control->height();
            // In a container too small for its strips the edges cross; the clamp then gives a size
            // of zero instead of a negative one.
            const int across = std::max(0, right - left), down = std::max(0, bottom - top);
            switch (side) {
            case Align::Top:
                control->setGeometry(left, top, across, height);
                top += height;
                break;
            case Align::Bottom:
                control->setGeometry(left, bottom - height, across, height);
                bottom -= height;
                break;
            case Align::Left:
                control->setGeometry(left, top, width, down);
                left += width;
                break;
            case Align::Right:
                control->setGeometry(right - width, top, width, down);
                right -= width;
                break;
            default:
                // The edges do not move here, so several filling controls get the same rectangle.
                // In an area of 300x200 with a top of 30, a bottom of 20 and a left of 80 it is
                // 220x150 at (80, 30).
                control->setGeometry(left, top, across, down);
                break;
            }
        }
    }
}
