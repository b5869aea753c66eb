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
    setSizeConstraint(QLayout::SetNoConstraint);
}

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

void DockLayout::Realign() {
    if (parentWidget())
        setGeometry(parentWidget()->contentsRect());
}

void DockLayout::addItem(QLayoutItem* item) {
    entries_.push_back({item, Align::None});
}

QLayoutItem* DockLayout::itemAt(int index) const {
    return index >= 0 && index < int(entries_.size()) ? entries_[size_t(index)].item : nullptr;
}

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

QSize DockLayout::minimumSize() const {
    return {0, 0};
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
}
