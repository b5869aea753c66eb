#include "platform/gui/title_bar.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <cstring>
#include <memory>
#include <wayland-client.h>

namespace {

struct DisplayDisconnect {
    void operator()(wl_display* display) const { wl_display_disconnect(display); }
};
struct RegistryDestroy {
    void operator()(wl_registry* registry) const { wl_registry_destroy(registry); }
};

// Whether the compositor announces the protocol through which Qt asks it to draw the title
// bars. Asked on a connection of its own, to the compositor that WAYLAND_DISPLAY names; where
// none answers, the title bars are left to Qt.
bool CompositorDrawsTitleBars() {
    const std::unique_ptr<wl_display, DisplayDisconnect> display(wl_display_connect(nullptr));
    if (!display)
        return true;
    // The listener is static because libwayland keeps the pointer to it instead of copying the
    // table.
    static constexpr wl_registry_listener kListener = {
        .global =
            [](void* offered, wl_registry*, uint32_t, const char* interface, uint32_t) {
                if (std::strcmp(interface, "zxdg_decoration_manager_v1") == 0)
                    *static_cast<bool*>(offered) = true;
            },
        .global_remove = [](void*, wl_registry*, uint32_t) {},
    };
    bool offered = false;
    // Declared after the display, so it is destroyed before the display disconnects; a registry
    // must not outlive its connection.
    const std::unique_ptr<wl_registry, RegistryDestroy> registry(
        wl_display_get_registry(display.get()));
    wl_registry_add_listener(registry.get(), &kListener, &offered);
    // The roundtrip returns once the compositor has handled the registry request, so every global
    // it announced has passed through the listener by then. A negative result means the connection
    // failed, which counts as drawn by the compositor, like no connection at all.
    return wl_display_roundtrip(display.get()) < 0 || offered;
}

// Where a press on the border sizes the window from: the corners reach this far along the edges.
constexpr int kCornerReach = 16;

// Tells which edges a press at a point of the window sizes. In a window of 300 by 200 with a
// border of 4, (2, 100) gives the left edge alone, while (2, 10) gives left and top, as 10 is
// within the corner reach of 16. A point further in than the border gives no edge.
Qt::Edges EdgesAt(QPoint at, QSize window, int border) {
    Qt::Edges edges;
    // A third of the side caps the reach, so that a small window keeps a middle part that sizes
    // one edge only: a width of 30 gives 10 instead of 16. The reach never falls below the border.
    const int reachX = std::max(border, std::min(kCornerReach, window.width() / 3));
    const int reachY = std::max(border, std::min(kCornerReach, window.height() / 3));
    const bool nearTop = at.y() < border, nearBottom = at.y() >= window.height() - border;
    const bool nearLeft = at.x() < border, nearRight = at.x() >= window.width() - border;
    if (nearTop || ((nearLeft || nearRight) && at.y() < reachY))
        edges |= Qt::TopEdge;
    if (nearBottom || ((nearLeft || nearRight) && at.y() >= window.height() - reachY))
        edges |= Qt::BottomEdge;
    if (nearLeft || ((nearTop || nearBottom) && at.x() < reachX))
        edges |= Qt::LeftEdge;
    if (nearRight || ((nearTop || nearBottom) && at.x() >= window.width() - reachX))
        edges |= Qt::RightEdge;
    return edges;
}

// Opposite corners share a diagonal cursor. An empty set of edges falls through to the vertical
// one.
Qt::CursorShape ShapeFor(Qt::Edges edges) {
    if (edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge))
        return Qt::SizeFDiagCursor;
    if (edges == (Qt::TopEdge | Qt::RightEdge) || edges == (Qt::BottomEdge | Qt::LeftEdge))
        return Qt::SizeBDiagCursor;
    return edges & (Qt::LeftEdge | Qt::RightEdge) ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}

// One side of a sizeable window's border: a press starts the compositor's sizing from that
// edge, or from the corner near its ends.
class ResizeGrip : public QWidget {
    Q_OBJECT
public:
    ResizeGrip(QWidget& window, int border) : QWidget(&window), border_(border) {
        // Without tracking, moves arrive only while a button is held, and the cursor would not
        // change as the pointer passes from an edge to its corner.
        setMouseTracking(true);
    }

protected:
    void mouseMoveEvent(QMouseEvent* event) override { setCursor(ShapeFor(EdgesHere(*event))); }
    void mousePressEvent(QMouseEvent* event) override {
        // The window handle is null until the native window has been created.
        if (event->button() == Qt::LeftButton && window()->windowHandle())
            window()->windowHandle()->startSystemResize(EdgesHere(*event));
    }

private:
    Qt::Edges EdgesHere(const QMouseEvent& event) const {
        // The event's position is relative to the grip, whereas EdgesAt measures from the window's
        // top left corner.
        return EdgesAt(mapTo(window(), event.position().toPoint()), window()->size(), border_);
    }

    int border_;
};

// The window's outline, a line of its dark colour around it, under its controls.
class WindowOutline : public QFrame {
    Q_OBJECT
public:
    explicit WindowOutline(QWidget& window) : QFrame(&window) {
        setFrameStyle(QFrame::Box | QFrame::Plain);
        QPalette colours = palette();
        // A plain frame is drawn in the WindowText colour, so that role is given the dark colour.
        colours.setColor(QPalette::WindowText, colours.color(QPalette::Dark));
        setPalette(colours);
        // The outline's rectangle covers the whole window, so it has to let the mouse through.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        lower();
    }
};

// The grips and the outline are for the eye and the pointer alone: a screen reader does not see
// them.
class DecorationAccessible : public QAccessibleWidget {
public:
    DecorationAccessible(QWidget* part, QAccessible::Role role) : QAccessibleWidget(part, role) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
};

// The bar is a pane, as AT-SPI reads a title bar's role as a text field's.
QAccessibleInterface* Accessible(const QString& className, QObject* object) {
    if (className == QLatin1String("TitleBar"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Pane);
    if (className == QLatin1String("ResizeGrip"))
        return new DecorationAccessible(static_cast<QWidget*>(object), QAccessible::Grip);
    if (className == QLatin1String("WindowOutline"))
        return new DecorationAccessible(static_cast<QWidget*>(object), QAccessible::Border);
    // Null leaves the object to the other accessibility factories.
    return nullptr;
}

// The texts of Qt's own window buttons, in the user's language.
QString ButtonText(const char* text) {
    return QCoreApplication::translate("QMdiSubWindow", text);
}

QToolButton* AddButton(QWidget& bar, QLayout& layout, QStyle::StandardPixmap icon,
                       const char* text) {
    auto* button = new QToolButton(&bar);
    button->setIcon(bar.style()->standardIcon(icon, nullptr, &bar));
    button->setAutoRaise(true);
    // A click on the bar must not take the keyboard focus from the control that has it.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAccessibleName(ButtonText(text));
    button->setToolTip(button->accessibleName());
    layout.addWidget(button);
    return button;
}

// The border of a window of fixed size holds its outline; a sizeable one's, room to grip it.
constexpr int kFixedBorder = 1;
constexpr int kSizeableBorder = 4;

} // namespace

bool DrawsOwnTitleBars() {
    // The platform is tested first, so that no Wayland connection is tried elsewhere. The first
    // answer is kept for the life of the process, so the first call has to come after the
    // application object is made, when the platform name is known.
    static const bool own = QGuiApplication::platformName().startsWith(QLatin1String("wayland")) &&
                            !CompositorDrawsTitleBars();
    return own;
}

TitleBar::TitleBar(QWidget& window) : QWidget(&window), window_(window) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&Accessible);
        return true;
    }();
    (void)factoryInstalled;
    const Qt::WindowFlags flags = window.windowFlags();
    const bool fixed =
        (flags & Qt::MSWindowsFixedSizeDialogHint) || window.minimumSize() == window.maximumSize();
    border_ = fixed ? kFixedBorder : kSizeableBorder;
    // Hints for a window manager's title bar would take the frameless hint back.
    window.setWindowFlags(window.windowType() | Qt::FramelessWindowHint);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 2, 2);
    layout->setSpacing(2);
    title_ = new QLabel(this);
    title_->setObjectName("WindowTitle");
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(title_);
    if (flags & Qt::WindowMinimizeButtonHint)
        connect(AddButton(*this, *layout, QStyle::SP_TitleBarMinButton, "Minimize"),
                &QToolButton::clicked, &window, &QWidget::showMinimized);
    if ((flags & Qt::WindowMaximizeButtonHint) && !fixed) {
        maximise_ = AddButton(*this, *layout, QStyle::SP_TitleBarMaxButton, "Maximize");
        connect(maximise_, &QToolButton::clicked, this, &TitleBar::ToggleMaximised);
    }
    connect(AddButton(*this, *layout, QStyle::SP_TitleBarCloseButton, "Close"),
            &QToolButton::clicked, &window, &QWidget::close);
    setFixedHeight(layout->sizeHint().height());

    const QMargins room(border_, border_ + height(), border_, border_);
    for (QObject* child : window.children())
        if (auto* control = qobject_cast<QWidget*>(child); control && control != this)
            control->move(control->pos() + QPoint(room.left(), room.top()));
    outline_ = new WindowOutline(window);
    if (!fixed)
        for (QWidget*& grip : grips_)
            grip = new ResizeGrip(window, border_);
    window.setContentsMargins(room);
    if (window.minimumSize() == window.maximumSize()) {
        window.setFixedSize(window.size().grownBy(room));
    } else {
        if (!window.minimumSize().isNull())
            window.setMinimumSize(window.minimumSize().grownBy(room));
        window.resize(window.size().grownBy(room));
    }
    window.installEventFilter(this);
    Place();
    ShowTitle();
    ShowActivation();
}

bool TitleBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_) {
        if (event->type() == QEvent::Resize)
            Place();
        else if (event->type() == QEvent::WindowTitleChange)
            ShowTitle();
        else if (event->type() == QEvent::WindowStateChange)
            ShowState();
        else if (event->type() == QEvent::ActivationChange)
            ShowActivation();
    }
    return QWidget::eventFilter(watched, event);
}

void TitleBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && window_.windowHandle())
        window_.windowHandle()->startSystemMove();
}

void TitleBar::mouseDoubleClickEvent(QMouseEvent* event) {
    // maximise_ is also null for a sizeable window whose flags ask for no maximise button; a
    // double click does nothing there.
    if (event->button() == Qt::LeftButton && maximise_)
        ToggleMaximised();
}

// The bar of the active window in the highlight colour, of another in the window's own; a line
// of the window's middle colour under it.
void TitleBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (window_.isActiveWindow())
        painter.fillRect(rect(), palette().brush(QPalette::Active, QPalette::Highlight));
    painter.fillRect(0, height() - 1, width(), 1, palette().mid());
}

// The title of the active window in the highlighted text's colour, of another greyed.
void TitleBar::ShowActivation() {
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText,
                     window_.isActiveWindow()
                         ? palette().color(QPalette::Active, QPalette::HighlightedText)
                         : palette().color(QPalette::Disabled, QPalette::WindowText));
    title_->setPalette(colours);
    update();
}

void TitleBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The width left for the label has changed, so the title is cut anew.
    ShowTitle();
}

// The bar across the top inside the border; the grips along the four sides.
void TitleBar::Place() {
    const QSize size = window_.size();
    // When this changes the bar's width, resizeEvent follows and refreshes the title.
    setGeometry(border_, border_, size.width() - 2 * border_, height());
    outline_->setGeometry(QRect(QPoint(), size));
    // The grips are made all together or not at all, so testing the first is enough.
    if (!grips_[0])
        return;
    const int b = border_;
    // The top and bottom grips take the full width and the side ones fit between them. For 400 by
    // 300 and a border of 4, the left grip is 4 by 292, starting at y 4.
    grips_[0]->setGeometry(0, 0, size.width(), b);
    grips_[1]->setGeometry(0, size.height() - b, size.width(), b);
    grips_[2]->setGeometry(0, b, b, size.height() - 2 * b);
    grips_[3]->setGeometry(size.width() - b, b, b, size.height() - 2 * b);
    for (QWidget* grip : grips_)
        grip->raise();
}

void TitleBar::ShowTitle() {
    // Taken from the window each time, as the label may hold a shortened title that could not grow
    // back.
    const QString title = window_.windowTitle();
    const QString shown = title_->fontMetrics().elidedText(title, Qt::ElideRight, title_->width());
    title_->setText(shown);
    title_->setToolTip(shown == title ? QString() : title);
}

void TitleBar::ShowState() {
    const bool maximised = window_.isMaximized();
    if (maximise_) {
        maximise_->setIcon(style()->standardIcon(maximised ? QStyle::SP_TitleBarNormalButton
                                                           : QStyle::SP_TitleBarMaxButton,
                                                 nullptr, this));
        maximise_->setAccessibleName(ButtonText(maximised ? "Restore" : "Maximize"));
        maximise_->setToolTip(maximise_->accessibleName());
    }
    // A maximised window is not sized by its border, so its grips are hidden; the entries are null
    // when the size is fixed.
    for (QWidget* grip : grips_)
        if (grip)
            grip->setVisible(!maximised);
}

// Leaves the button's icon alone: the state change that follows reaches ShowState through the
// event filter, as does one started by the compositor.
void TitleBar::ToggleMaximised() {
    if (window_.isMaximized())
        window_.showNormal();
    else
        window_.showMaximized();
}

#include "title_bar.moc"
