#pragma once

#include "platform/gui/form_description.h"

#include <QLayout>
#include <vector>

// The docked layout of a container. Controls aligned to a side are placed first the top ones,
// then bottom, left and right, and last those that fill: each side from the outside in, in the
// order of the controls' current positions; each keeps its own height (top, bottom) or width
// (left, right) and is stretched along its side; a filling control takes what is left. The area
// is the container's contents rect, so a container gives its frame as contents margins.
// Hidden controls take no room. Controls that are not docked are not in the layout and keep
// their own geometry. The layout's minimum size gives the filling controls their least size,
// the docked ones their extent, and keeps every control that is not docked inside.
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
    };
    std::vector<Entry> entries_;
};
