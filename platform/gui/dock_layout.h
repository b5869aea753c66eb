#pragma once

#include "platform/gui/form_description.h"

#include <QHash>
#include <QLayout>
#include <vector>

// The docked layout of a container. Controls aligned to a side are placed first the top ones,
// then bottom, left and right, and last those that fill: each side from the outside in, in the
// order of the controls' current positions; each keeps its own height (top, bottom) or width
// (left, right) and is stretched along its side; a filling control takes what is left. The area
// is the container's contents rect, so a container gives its frame as contents margins.
// Hidden controls take no room. A docked control that a splitter resizes (the one beyond the
// splitter's outer edge on the same side) gives way to the filling controls' least size, down
// to the splitter's least; it takes its extent back as room comes. Controls that are not docked
// are not in the layout and keep their place; one that would reach past the area is narrowed,
// to no less than its least width (minimumSizeHint) where it has one. The layout's minimum size gives the filling
// controls their least size, the docked ones their extent (or the splitter's least where they
// give way), and keeps every control that is not docked inside the area and clear of the
// controls docked right and bottom.
class DockLayout : public QLayout {
public:
    explicit DockLayout(QWidget* container);
    ~DockLayout() override;

    void AddControl(QWidget* control, Align side);
    // Align::None for a control that is not docked here.
    Align AlignOf(const QWidget* control) const;
    // Places the docked controls again at once, after one of them was resized.
    void Realign();

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

    // The least size a docked control can be given: that of its own docked layout, else the
    // control's minimum size hint.
    static QSize MinimumOf(const QWidget& control);

private:
    struct Entry {
        QLayoutItem* item;
        Align side;
        bool givesWay = false; // a splitter resizes it
        int kept = -1;         // the extent it keeps where there is room
        int assigned = -1;     // the extent the layout gave it last
    };
    // Along the sides of one axis: the extent of each docked control, the splitters' least for
    // those that give way.
    int DockedExtent(bool horizontal, bool least) const;
    void FindControlsThatGiveWay();
    // A control that is not docked: its least width, and its width as designed.
    int LeastWidth(QWidget& control) const;

    std::vector<Entry> entries_;
    mutable QHash<const QWidget*, int> designedWidths_;
};
