#include "platform/gui/dock_layout.h"

#include "platform/gui/panels.h"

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

bool Horizontal(Align side) {
    return side == Align::Left || side == Align::Right;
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
    FindControlsThatGiveWay();
    invalidate();
}

// A control gives way where a splitter docked on its side lies against its inner edge.
void DockLayout::FindControlsThatGiveWay() {
    for (Entry& entry : entries_) {
        entry.givesWay = false;
        QWidget* control = entry.item->widget();
        if (!control || entry.side == Align::None || entry.side == Align::Client)
            continue;
        const QRect placed = control->geometry();
        for (const Entry& other : entries_) {
            const QWidget* splitter = other.item->widget();
            if (other.side != entry.side || !qobject_cast<const TSplitter*>(splitter))
                continue;
            const QRect bar = splitter->geometry();
            switch (entry.side) {
            case Align::Top:
                entry.givesWay |= bar.top() == placed.bottom() + 1;
                break;
            case Align::Bottom:
                entry.givesWay |= bar.bottom() + 1 == placed.top();
                break;
            case Align::Left:
                entry.givesWay |= bar.left() == placed.right() + 1;
                break;
            default:
                entry.givesWay |= bar.right() + 1 == placed.left();
                break;
            }
        }
    }
}

int DockLayout::DockedExtent(bool horizontal, bool least) const {
    int extent = 0;
    for (const Entry& entry : entries_) {
        const QWidget* control = entry.item->widget();
        if (!control || entry.item->isEmpty() || entry.side == Align::None ||
            entry.side == Align::Client || Horizontal(entry.side) != horizontal)
            continue;
        const int own = horizontal ? control->width() : control->height();
        extent += entry.givesWay && least ? std::min(own, TSplitter::MinSize) : own;
    }
    return extent;
}

int DockLayout::LeastWidth(QWidget& control) const {
    const auto designed = designedWidths_.constFind(&control);
    const int width = designed == designedWidths_.cend()
                          ? *designedWidths_.insert(&control, control.width())
                          : *designed;
    // A control that tells no least size of its own keeps its width.
    const QSize hint = control.minimumSizeHint();
    return hint.width() > 0 ? std::min(width, hint.width()) : width;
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
// added on its side (the splitter's least for one that gives way); every control that is not
// docked keeps its left part, its least width and its height inside, clear of the controls
// docked right and bottom.
QSize DockLayout::minimumSize() const {
    // The top and bottom docks span the area; the left and right ones and the filling controls
    // share what they leave.
    QSize filling(0, 0), spanning(0, 0);
    for (const Entry& entry : entries_) {
        QWidget* control = entry.item->widget();
        if (!control || entry.item->isEmpty() || entry.side == Align::None)
            continue;
        const QSize least = MinimumOf(*control);
        if (entry.side == Align::Client)
            filling = filling.expandedTo(least);
        else if (Horizontal(entry.side))
            filling.setHeight(std::max(filling.height(), least.height()));
        else
            spanning.setWidth(std::max(spanning.width(), least.width()));
    }
    QSize least(std::max(spanning.width(), filling.width() + DockedExtent(true, true)),
                filling.height() + DockedExtent(false, true));
    // Within the container's frame, which totalMinimumSize() adds.
    const QMargins frame = parentWidget() ? parentWidget()->contentsMargins() : QMargins();
    int right = 0, bottom = 0; // the docks that lie over the right and bottom of the area
    for (const Entry& entry : entries_)
        if (QWidget* control = entry.item->widget(); control && !entry.item->isEmpty()) {
            if (entry.side == Align::Right)
                right += control->width();
            else if (entry.side == Align::Bottom)
                bottom += control->height();
        }
    if (parentWidget())
        for (QObject* child : parentWidget()->children()) {
            auto* control = qobject_cast<QWidget*>(child);
            if (!control || control->isWindow() || control->isHidden() || AlignOf(control) != Align::None)
                continue;
            least = least.expandedTo(
                QSize(control->x() + LeastWidth(*control) - frame.left() + right,
                      control->y() + control->height() - frame.top() + bottom));
        }
    return least;
}

void DockLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect area = contentsRect();
    int left = area.left(), top = area.top();
    int right = left + area.width(), bottom = top + area.height(); // exclusive

    // The filling controls' least size, which the controls that give way leave them.
    QSize filling(0, 0);
    for (const Entry& entry : entries_)
        if (entry.side == Align::Client && entry.item->widget() && !entry.item->isEmpty())
            filling = filling.expandedTo(MinimumOf(*entry.item->widget()));
    for (Entry& entry : entries_) {
        QWidget* control = entry.item->widget();
        if (!entry.givesWay || !control)
            continue;
        const bool horizontal = Horizontal(entry.side);
        const int extent = horizontal ? control->width() : control->height();
        if (extent != entry.assigned) // set as described, or by a drag
            entry.kept = extent;
        const int room = (horizontal ? area.width() - filling.width()
                                     : area.height() - filling.height()) -
                         (DockedExtent(horizontal, false) - extent);
        entry.assigned = std::max(std::min(entry.kept, room), std::min(entry.kept, TSplitter::MinSize));
        if (horizontal)
            control->resize(entry.assigned, control->height());
        else
            control->resize(control->width(), entry.assigned);
    }

    for (Align side : {Align::Top, Align::Bottom, Align::Left, Align::Right, Align::Client}) {
        std::vector<QWidget*> controls;
        for (const Entry& entry : entries_)
            if (entry.side == side && entry.item->widget() && !entry.item->isEmpty())
                controls.push_back(entry.item->widget());
        std::stable_sort(controls.begin(), controls.end(), [side](QWidget* a, QWidget* b) {
            return PlacedBefore(side, a->geometry(), b->geometry());
        });
        for (QWidget* control : controls) {
            const int width = control->width(), height = control->height();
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
                control->setGeometry(left, top, across, down);
                break;
            }
        }
    }

    // The controls that are not docked, narrowed where the area ends before them.
    if (QWidget* container = parentWidget())
        for (QObject* child : container->children()) {
            auto* control = qobject_cast<QWidget*>(child);
            if (!control || control->isWindow() || AlignOf(control) != Align::None)
                continue;
            const int least = LeastWidth(*control);
            const int width = std::max(least, std::min(designedWidths_.value(control),
                                                       area.right() + 1 - control->x()));
            if (width != control->width())
                control->resize(width, control->height());
        }
}
