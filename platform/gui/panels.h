#pragma once

#include "platform/gui/form_description.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QSplitter>
#include <QSplitterHandle>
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

// A group with a caption, its title: an etched frame whose top runs through the middle of the
// caption, and the caption on the group's own colour at its top left. The area of its docked
// children is inset by 2 pixels on the left, right and bottom and by the caption's text height
// plus 2 at the top.
class TGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit TGroupBox(QWidget* parent);

    QString Caption() const { return title(); }
    void SetCaption(const QString& caption);

protected:
    // QGroupBox takes its margins from the style again on a change of font or style.
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Inset();
};

// The bar of a splitter: a handle of a SplitterArea, which holds the control the bar resizes
// and the rest of the area. It is painted in its colour alone. The control keeps at least MinSize
// pixels, the rest its minimum size, which keeps its controls in view.
class TSplitter : public QSplitterHandle {
    Q_OBJECT
public:
    static constexpr int MinSize = 30;

    TSplitter(Qt::Orientation orientation, QSplitter* area);

    // Which of the area's two parts the bar resizes: 0, the one before it, or 1.
    void SetResized(int part) { resized_ = part; }

    // The extent of the control the bar resizes along its axis, and what it may be.
    struct Reach {
        int size = 0;
        int least = 0;
        int most = 0;
    };
    Reach ControlReach() const;
    // Resizes the control, within its reach, as a drag to that size does.
    void SetControlSize(int size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int resized_ = 1;
};

// A splitter of two parts, a docked control and the rest of its parent's area, whose bar is a
// TSplitter; a screen reader passes over it, as over the rest's container.
class SplitterArea : public QSplitter {
    Q_OBJECT
public:
    SplitterArea(Qt::Orientation orientation, QWidget* parent);

protected:
    QSplitterHandle* createHandle() override;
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
