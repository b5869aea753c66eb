/*
 * Checks a title bar drawn inside the window itself: which buttons and text it offers, how it
 * shows activation, how it makes room for itself, and how the border resizes the window. Each test
 * builds its own window, constructs a TitleBar on it and then, in nearly all of them, shows it and
 * waits for exposure before measuring or clicking. The helpers look the bar, its buttons and the
 * resize grips up in the live widget tree, or read them through the accessibility interface, so
 * the checks rest on what a user or a screen reader would meet. Only the constant form
 * descriptions are shared between tests.
 */
#include "platform/gui/buttons.h"
#include "platform/gui/form.h"
#include "platform/gui/panels.h"
#include "platform/gui/title_bar.h"
#include "warnings.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QToolButton>
#include <QtTest>
#include <memory>

namespace {

using namespace form;

// clang-format off
// A sizeable window: a panel docked to fill it, a button placed where its description says.
const Form& Sizeable() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for every form made from it.
    static const Form description{
        .name = "Sizeable",
        .clientWidth = 400, .clientHeight = 300,
        .caption = "Sizeable window",
        .controls = {
            Panel{.name = "Fill", .align = Align::Client},
            Button{.name = "Placed", .left = 10, .top = 20, .width = 75, .height = 25,
                   .caption = "OK"},
        },
    };
    return description;
}

// A dialog of one fixed size. Its button's place and the client size come back as figures in
// KeepsAFixedSizeFixed, so the two must be changed together.
const Form& FixedDialog() {
    static const Form description{
        .name = "FixedDialog",
        .clientWidth = 298, .clientHeight = 247,
        .caption = "About",
        .borderStyle = BorderStyle::Dialog,
        .controls = {
            Button{.name = "OKButton", .left = 111, .top = 212, .width = 75, .height = 25,
                   .caption = "OK", .modalResult = ModalResult::Ok},
        },
    };
    return description;
}
// clang-format on

TitleBar& BarOf(QWidget& window) {
    // Searches all descendants by type, so a TitleBar must already have been constructed on the
    // window. Without one, qFatal ends the whole test program instead of failing one test, which
    // is why callers can use the reference unchecked.
    auto* bar = window.findChild<TitleBar*>();
    if (!bar)
        qFatal("no title bar");
    return *bar;
}

// What a screen reader finds in the bar: the title's text, then the buttons' names.
QStringList ReadBar(QWidget& window) {
    QStringList read;
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(&BarOf(window));
    // Walks the bar's direct accessible children in their own order, and the expected lists depend
    // on that order. Children with any other role are passed over.
    for (int i = 0; i < bar->childCount(); ++i) {
        QAccessibleInterface* child = bar->child(i);
        if (child->role() == QAccessible::StaticText || child->role() == QAccessible::Button)
            read << child->text(QAccessible::Name);
    }
    return read;
}

// Finds a button by its accessible name, which changes with the window's state: the one called
// "Maximize" is found as "Restore" once the window is maximised. Look it up again after a change
// of state.
QToolButton& BarButton(QWidget& window, const QString& name) {
    for (QToolButton* button : BarOf(window).findChildren<QToolButton*>())
        if (button->accessibleName() == name)
            return *button;
    qFatal("no button %s", qPrintable(name));
}

// The grips along the window's four sides, found where they are.
QWidget& GripAt(QWidget& window, QPoint at) {
    // Only direct children are searched, because their geometry is in the window's own
    // coordinates, the same as the point asked for.
    for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->metaObject()->className() == QByteArray("ResizeGrip") &&
            child->geometry().contains(at))
            return *child;
    qFatal("no grip at %d, %d", at.x(), at.y());
}

} // namespace

class TestTitleBar : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init before every test function and again before every data row.
    void init() { FailOnWarnings(); }

    // The test's own platform draws no title bars, so the windows here are given one as on a
    // compositor without any.
    void IsDrawnOnlyWhereTheCompositorDrawsNone() { QVERIFY(!DrawsOwnTitleBars()); }

    // Qt Test pairs this with the function of the same name without "_data" and runs that once per
    // row. The last row differs from the dialogs: a plain window of fixed size loses Maximize but
    // keeps Minimize.
    void HasMinimiseAndMaximiseOnlyForASizeableWindow_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("read");
        QTest::newRow("sizeable form")
            << "sizeable" << QStringList{"Sizeable window", "Minimize", "Maximize", "Close"};
        QTest::newRow("fixed-size dialog form") << "dialog" << QStringList{"About", "Close"};
        QTest::newRow("message box") << "message box" << QStringList{"Confirm", "Close"};
        QTest::newRow("window of fixed size")
            << "fixed window" << QStringList{"Fixed", "Minimize", "Close"};
    }

    void HasMinimiseAndMaximiseOnlyForASizeableWindow() {
        QFETCH(QString, kind);
        QFETCH(QStringList, read);
        // Held as a QWidget so that one body serves all four kinds; QWidget's virtual destructor
        // destroys the right type.
        std::unique_ptr<QWidget> window;
        if (kind == "sizeable") {
            window = std::make_unique<TForm>(Sizeable(), EventHandlers{});
        } else if (kind == "dialog") {
            window = std::make_unique<TForm>(FixedDialog(), EventHandlers{});
        } else if (kind == "message box") {
            window = std::make_unique<QMessageBox>(QMessageBox::Question, "Confirm", "Sure?",
                                                   QMessageBox::Ok | QMessageBox::Cancel);
        } else {
            window = std::make_unique<QWidget>();
            window->setWindowTitle("Fixed");
            window->setFixedSize(200, 100);
        }
        // Not leaked: the bar becomes a descendant of the window, as BarOf relies on, and Qt
        // deletes children with their parent.
        new TitleBar(*window);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(ReadBar(*window), read);
        // Without the frameless hint the platform could put a second title bar around the one
        // drawn here.
        QVERIFY(window->windowFlags() & Qt::FramelessWindowHint);
        // Clicking a bar button or pressing Tab must not take the keyboard focus away from the
        // window's own controls.
        for (QToolButton* button : BarOf(*window).findChildren<QToolButton*>())
            QCOMPARE(button->focusPolicy(), Qt::NoFocus);
    }

    // The active window's bar looks other than an inactive one's: highlighted, its title in the
    // highlighted text's colour; another's greyed.
    void ShowsWhetherTheWindowIsActive() {
        TForm form(Sizeable(), EventHandlers{});
        new TitleBar(form);
        // A second window to activate, so that the form can lose its active state while staying
        // visible.
        QWidget other;
        form.show();
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QLabel& title = *BarOf(form).findChild<QLabel*>("WindowTitle");
        QApplication::setActiveWindow(&form);
        // Activation may arrive through the event loop, so it is waited for before the picture is
        // taken; otherwise the inactive look could be captured.
        QTRY_VERIFY(form.isActiveWindow());
        const QImage active = BarOf(form).grab().toImage();
        QCOMPARE(title.palette().color(QPalette::WindowText),
                 form.palette().color(QPalette::Active, QPalette::HighlightedText));
        // A pixel next to the bar's corner stands for its background, clear of the title and the
        // buttons.
        QCOMPARE(active.pixelColor(1, 1),
                 form.palette().color(QPalette::Active, QPalette::Highlight));
        QApplication::setActiveWindow(&other);
        QTRY_VERIFY(!form.isActiveWindow());
        QCOMPARE(title.palette().color(QPalette::WindowText),
                 form.palette().color(QPalette::Disabled, QPalette::WindowText));
        QVERIFY(BarOf(form).grab().toImage() != active);
    }

    // A splitter under a title bar reads the extent of the control it resizes, not of the
    // window's outline drawn under the controls.
    void ASplitterUnderTheBarResizesItsControl() {
        // The widths add up to the client width: 250 for Fill, 3 for the splitter, 147 for Beyond,
        // 400 in all.
        static const Form description{
            .name = "Split",
            .clientWidth = 400,
            .clientHeight = 300,
            .controls =
                {Splitter{
                     .name = "Bar", .align = Align::Right, .left = 250, .width = 3, .height = 300},
                 Panel{.name = "Fill", .align = Align::Client, .width = 250, .height = 300},
                 Panel{.name = "Beyond",
                       .align = Align::Right,
                       .left = 253,
                       .width = 147,
                       .height = 300}},
        };
        TForm form(description, EventHandlers{});
        new TitleBar(form);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto& splitter = form.Control<TSplitter>("Bar");
        QCOMPARE(splitter.ControlReach().size, 147);
        QCOMPARE(splitter.ControlReach().least, TSplitter::MinSize);
        // The furthest reach is counted from the client width of 400, not from the form's width,
        // which the bar's border has made larger.
        QCOMPARE(splitter.ControlReach().most, 400 - 3 - TSplitter::MinSize);
    }

    // The window grows by the bar and the border: the client area keeps its size, docked and
    // placed controls keep their places in it, and the least size keeps room for them.
    void KeepsTheClientAreaBelowTheBar() {
        TForm form(Sizeable(), EventHandlers{});
        // Read before the bar exists, as the base for the comparisons below.
        const QSize least = form.minimumSize();
        auto* bar = new TitleBar(form);
        const QMargins room = form.contentsMargins();
        QVERIFY(room.top() >= bar->height());
        QVERIFY(room.left() > 0); // a border to size it by
        // grownBy adds the left and right margins to the width and the top and bottom ones to the
        // height, so the area inside the margins is still 400 by 300.
        QCOMPARE(form.size(), QSize(400, 300).grownBy(room));
        QCOMPARE(form.minimumSize(), least.grownBy(room));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Checked again because showing the form must not add the margins a second time or drop
        // them.
        QCOMPARE(form.minimumSize(), least.grownBy(room));
        QCOMPARE(form.Control<TPanel>("Fill").geometry(), form.contentsRect());
        QCOMPARE(form.Control<TButton>("Placed").pos(), QPoint(10 + room.left(), 20 + room.top()));
        // The bar starts one border's thickness in from the left and from the top, and ends the
        // same distance from the right edge.
        QCOMPARE(bar->geometry(),
                 QRect(room.left(), room.left(), form.width() - 2 * room.left(), bar->height()));

        // The smallest permitted size is the tightest case: the docked panel and the bar must both
        // follow the resize.
        form.resize(form.minimumSize());
        QCOMPARE(form.Control<TPanel>("Fill").geometry(), form.contentsRect());
        QCOMPARE(bar->width(), form.width() - 2 * room.left());
    }

    void KeepsAFixedSizeFixed() {
        TForm form(FixedDialog(), EventHandlers{});
        new TitleBar(form);
        const QMargins room = form.contentsMargins();
        QCOMPARE(room.left(), 1); // its outline, and nothing to size it by
        for (QWidget* child : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            QVERIFY(child->metaObject()->className() != QByteArray("ResizeGrip"));
        // Both limits grow by the same margins and stay equal, which is what keeps the window from
        // being resized.
        QCOMPARE(form.minimumSize(), QSize(298, 247).grownBy(room));
        QCOMPARE(form.maximumSize(), form.minimumSize());
        // The button moves by the margins only: from 111 to 112 across, and down by the height of
        // the top margin.
        QCOMPARE(form.Control<TButton>("OKButton").pos(), QPoint(111 + 1, 212 + room.top()));
    }

    // The title is shown whole where it fits; where the window is too narrow, it is cut at its
    // end, never at its start, and its whole text is the label's hint.
    void ShowsTheTitleFromItsStart() {
        QWidget window;
        window.setWindowTitle("A title of some length, told from its start to its end");
        window.resize(800, 100);
        new TitleBar(window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto& title = *BarOf(window).findChild<QLabel*>("WindowTitle");
        QCOMPARE(title.text(), window.windowTitle());
        QVERIFY(title.fontMetrics().horizontalAdvance(title.text()) <= title.width());
        QVERIFY(title.toolTip().isEmpty());

        // Narrowing the shown window has to cut the title again at once, as the checks follow
        // without waiting. The cut text ends in an ellipsis, U+2026, and must fit together with
        // it.
        window.resize(200, 100);
        QVERIFY(title.text().startsWith("A title"));
        QVERIFY(title.text().endsWith(QChar(0x2026)));
        QVERIFY(title.fontMetrics().horizontalAdvance(title.text()) <= title.width());
        QCOMPARE(title.toolTip(), window.windowTitle());

        // The bar follows a later change of the window's title, and the accessible name changes
        // along with the visible text.
        window.setWindowTitle("Short");
        QCOMPARE(title.text(), "Short");
        QCOMPARE(ReadBar(window).front(), "Short");
    }

    void ButtonsCloseMaximiseAndRestore() {
        TForm form(Sizeable(), EventHandlers{});
        new TitleBar(form);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        BarButton(form, "Maximize").click();
        // The window's state may change only after the click has returned, so the test polls for
        // it.
        QTRY_VERIFY(form.isMaximized());
        QCOMPARE(ReadBar(form), (QStringList{"Sizeable window", "Minimize", "Restore", "Close"}));
        BarButton(form, "Restore").click();
        QTRY_VERIFY(!form.isMaximized());
        QCOMPARE(ReadBar(form).at(2), "Maximize");
        // The double click is sent to the bar itself, at a point in the bar's coordinates, and
        // maximises just as the button does.
        QTest::mouseDClick(&BarOf(form), Qt::LeftButton, {}, QPoint(50, 5));
        QTRY_VERIFY(form.isMaximized());

        BarButton(form, "Close").click();
        QVERIFY(!form.isVisible());
    }

    // Each side of the border sizes the window from that edge, and from the corner near its
    // ends; the pointer's shape says which.
    void BorderSizesFromEdgesAndCorners_data() {
        // Where in the window: a negative figure counts from the right or the bottom edge.
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("shape");
        // The backward-leaning diagonal cursor serves the top left and bottom right corners, the
        // forward-leaning one the other two. At 10 pixels along, this point is well past the
        // 4-pixel border's thickness and still counts as the corner.
        QTest::newRow("top, left end") << 10 << 1 << int(Qt::SizeFDiagCursor);
        QTest::newRow("top, middle") << 200 << 1 << int(Qt::SizeVerCursor);
        QTest::newRow("top, right end") << -8 << 2 << int(Qt::SizeBDiagCursor);
        QTest::newRow("left, near the top") << 1 << 10 << int(Qt::SizeFDiagCursor);
        QTest::newRow("left, middle") << 1 << 150 << int(Qt::SizeHorCursor);
        QTest::newRow("right, middle") << -2 << 150 << int(Qt::SizeHorCursor);
        QTest::newRow("right, near the bottom") << -2 << -10 << int(Qt::SizeFDiagCursor);
        QTest::newRow("bottom, left end") << 3 << -2 << int(Qt::SizeBDiagCursor);
        QTest::newRow("bottom, middle") << 200 << -1 << int(Qt::SizeVerCursor);
    }

    void BorderSizesFromEdgesAndCorners() {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, shape);
        QWidget window;
        window.resize(400, 300);
        new TitleBar(window);
        QCOMPARE(window.contentsMargins().left(), 4);
        // The requested 400 grows by a border of 4 on each side, giving 408.
        QCOMPARE(window.width(), 408);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Turns negative figures into window coordinates: with a width of 408, an x of -8 becomes
        // 400 and an x of -2 becomes 406, inside the right border.
        const QPoint at(x < 0 ? window.width() + x : x, y < 0 ? window.height() + y : y);
        QWidget& grip = GripAt(window, at);
        const QPointF local = grip.mapFrom(&window, at);
        // A move with no button held, as when the pointer merely hovers. sendEvent delivers it
        // directly, so the cursor's shape can be read on the next line without waiting.
        QMouseEvent move(QEvent::MouseMove, local, grip.mapToGlobal(local), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&grip, &move);
        QCOMPARE(int(grip.cursor().shape()), shape);
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(&grip);
        // The grips are of use to the pointer alone, so they report themselves invisible to a
        // screen reader.
        QVERIFY(read->state().invisible);
    }
};

// Supplies main, which runs the private slots of the class. The moc output is included after it
// because the Q_OBJECT class is declared in a .cpp, and the generated code needs to see that
// declaration.
QTEST_MAIN(TestTitleBar)
#include "test_title_bar.moc"
