#pragma once

#include <QWidget>
#include <array>

class QLabel;
class QToolButton;

// True where the program draws its windows' title bars itself: on Wayland, when the compositor
// offers to draw none (weston, GNOME). Qt's own title bar there shows minimise and maximise
// buttons on every window and cuts a long title at both ends. Asked once, on the first call.
bool DrawsOwnTitleBars();

// The title bar of a window that the compositor leaves undecorated: the title, cut at its end
// with an ellipsis only when the window is too narrow for it; minimise and maximise buttons
// where the window's flags ask for them and, for maximise, where its size is not fixed; a close
// button. The bar of the active window is in the highlight colour, its title in the highlighted
// text's; another's bar is in the window's colour, its title greyed. A drag on the bar moves the
// window, a double click maximises a sizeable one. A line
// outlines the window, and a sizeable window gets a border that sizes it. Made the window's last
// child, once its controls are in place: it makes the window frameless, gives the bar and the
// border the window's contents margins and moves the controls below the bar; the window and its
// least size grow by them, so that the client area keeps its size. The buttons take no focus.
class TitleBar : public QWidget {
    Q_OBJECT
public:
    explicit TitleBar(QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Place();
    void ShowTitle();
    void ShowState();
    void ShowActivation();
    void ToggleMaximised();

    QWidget& window_;
    QLabel* title_;
    QToolButton* maximise_ = nullptr;
    int border_;
    QWidget* outline_;
    std::array<QWidget*, 4> grips_{}; // top, bottom, left, right; only where sizeable
};
