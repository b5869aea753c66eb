#pragma once

#include "platform/gui/form_description.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QWidget>

// A panel with an outer and an inner bevel, one pixel each; it shows no text. Its frame insets
// the area of its docked children.
class TPanel : public QFrame {
    Q_OBJECT
public:
    explicit TPanel(QWidget* parent);

    void SetBevelOuter(Bevel bevel);
    void SetBevelInner(Bevel bevel);
    Bevel BevelOuter() const { return outer_; }
    Bevel BevelInner() const { return inner_; }

private:
    void UpdateFrame();

    Bevel outer_ = Bevel::Raised;
    Bevel inner_ = Bevel::None;
};

// A framed group with a caption, its title. The area of its docked children is inset by 2
// pixels on the left, right and bottom and by the caption's text height plus 2 at the top
// (FormStyle draws and places it).
class TGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit TGroupBox(QWidget* parent);

    QString Caption() const { return title(); }
    void SetCaption(const QString& caption) { setTitle(caption); }
};

// A bar docked to a side of its parent, painted in its colour; dragging it resizes the docked
// control that it lies against (the one beyond its outer edge), which keeps at least MinSize
// pixels and leaves the parent's filling part at least MinSize and what keeps its controls in
// view.
class TSplitter : public QWidget {
    Q_OBJECT
public:
    static constexpr int MinSize = 30;

    explicit TSplitter(QWidget* parent);

    // The extent of the control the splitter resizes along its axis, and what it may be; all 0
    // when the splitter lies against no docked control.
    struct Reach {
        int size = 0;
        int least = 0;
        int most = 0;
    };
    Reach ControlReach() const;
    // Resizes the control, within its reach, as a drag to that size does.
    void SetControlSize(int size);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QWidget* FindControl(Align align) const;
    Align Side() const;

    QPointer<QWidget> control_; // while a drag goes on
    int pressPosition_ = 0;     // along the axis of the drag, in the parent's coordinates
    int startSize_ = 0;
};

// A line of text. With AutoSize (the default) the label takes the size of its text, or with word
// wrap the height of its wrapped text; a transparent label lets its parent show through,
// otherwise it is filled with its colour.
class TLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLabel(QWidget* parent);

    void SetCaption(const QString& caption);
    void SetAutoSize(bool autoSize);
    void SetWordWrap(bool wordWrap);
    void SetTransparent(bool transparent);
    bool Transparent() const { return !autoFillBackground(); }

protected:
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void AdjustToText();
    void FitInParent();

    bool autoSize_ = true;
};
