/*
 * Checks how a TForm built from a declarative description behaves: its controls, hints, handlers,
 * modal results, placement and tab order. The static helpers hold nested form descriptions, and
 * each test passes one to a TForm together with a map from handler names to functions, then looks
 * controls up by name and compares their Qt properties. Modal tests create a ModalAnswerer before
 * the call that blocks, because its answer has to arrive while that call is still running.
 * Placement tests work out their expected geometry from the primary screen, so they hold for
 * different screen sizes.
 */
#include "modal_helpers.h"
#include "platform/gui/buttons.h"
#include "platform/gui/form.h"
#include "platform/gui/message_boxes.h"
#include "platform/gui/panels.h"
#include "platform/gui/rich_edit.h"
#include "platform/gui/spin_edit.h"
#include "platform/sys/io_error.h"
#include "warnings.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QtTest>
#include <cerrno>

namespace {

using namespace form;

// clang-format off
const Form& Dialog() {
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    // The tests rely on what is left unset here as much as on what is set: the form gives no
    // showHint, Quiet gives no font or transparency, and Log gives no showHint.
    static const Form description{
        .name = "Dialog",
        .clientWidth = 298, .clientHeight = 247,
        .position = Position::ScreenCenter,
        .caption = "About",
        .borderStyle = BorderStyle::Dialog,
        .color = Color::Silver,
        .font = {.name = "MS Sans Serif", .height = -11},
        .controls = {
            Panel{
                .name = "Panel1",
                .left = 8, .top = 8, .width = 281, .height = 185,
                .bevelOuter = Bevel::Lowered, .bevelInner = Bevel::Raised,
                .showHint = true,
                .controls = {
                    Label{
                        .name = "Title",
                        .left = 88, .top = 16,
                        .caption = "Zembrina",
                        .transparent = true,
                        .font = {.height = -19, .bold = true, .color = Color::Navy},
                        .hint = "The name",
                    },
                    Label{
                        .name = "Quiet",
                        .left = 8, .top = 96,
                        .caption = "x",
                        .hint = "Never shown",
                        .parentShowHint = false,
                    },
                    Label{.name = "Hidden", .left = 8, .top = 112, .visible = false, .caption = "y"},
                },
            },
            RichEdit{
                .name = "Log",
                .left = 8, .top = 196, .width = 90, .height = 40,
                .color = Color::Yellow,
                .hint = "Form hints are off",
            },
            SpeedButton{
                .name = "Start",
                .left = 200, .top = 200, .width = 41, .height = 41,
                .cursor = Cursor::HandPoint,
                .onClick = "StartClick",
            },
            Button{
                .name = "OKButton",
                .left = 111, .top = 212, .width = 75, .height = 25,
                .caption = "OK",
                .isDefault = true,
                .modalResult = ModalResult::Ok,
            },
        },
    };
    return description;
}
// clang-format on

Form Placed(Position position, int left, int top, int width, int height) {
    // Leaves borderStyle and controls at their defaults, which gives an empty form whose size can
    // change, unlike Dialog with its fixed size.
    return {.name = "Placed",
            .left = left,
            .top = top,
            .clientWidth = width,
            .clientHeight = height,
            .position = position};
}

// The keyboard visits C, B (inside Box, first), then D and A.
// clang-format off
const Form& TabOrders() {
    // The controls are declared in the order A, B, C, D, which differs from the expected keyboard
    // order, so a form that ignored tabOrder would not pass by chance. The numbers 0 and 1 occur
    // both on the form and inside Box, as each parent counts its own controls.
    static const Form description{
        .name = "Tabs",
        .clientWidth = 300, .clientHeight = 200,
        .controls = {
            SpinEdit{.name = "A", .width = 50, .height = 22, .tabOrder = 2},
            Panel{.name = "Box", .top = 30, .width = 200, .height = 100, .tabOrder = 0,
                  .controls = {
                      SpinEdit{.name = "B", .width = 50, .height = 22, .tabOrder = 1},
                      RichEdit{.name = "C", .top = 30, .width = 50, .height = 50, .tabOrder = 0},
                  }},
            Label{.name = "Label", .top = 140, .caption = "-"},
            SpinEdit{.name = "D", .top = 160, .width = 50, .height = 22, .tabOrder = 1},
        },
    };
    return description;
}
// clang-format on

// A form whose close can be refused.
class GuardedForm : public TForm {
public:
    using TForm::TForm;
    // Public so that a test can change it while the form is open; the next attempt to close reads
    // the new value.
    bool allowClose = true;

protected:
    bool CloseQuery() override { return allowClose; }
};

} // namespace

class TestForm : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function, and again for each data row.
    void init() { FailOnWarnings(); }
    void BuildsTheDescribedControls() {
        // The key matches the onClick name of the Start button. An empty handler is enough, since
        // nothing is clicked here.
        TForm form(Dialog(), {{"StartClick", [] {}}});
        QCOMPARE(form.objectName(), QString("Dialog"));
        QCOMPARE(form.windowTitle(), QString("About"));
        QVERIFY(form.windowFlags() & Qt::Dialog);
        // The Dialog border makes the form fixed in size: minimum and maximum both equal the
        // described client area.
        QCOMPARE(form.minimumSize(), QSize(298, 247));
        QCOMPARE(form.maximumSize(), QSize(298, 247));
        QCOMPARE(form.palette().color(QPalette::Window), QColor(0xC0C0C0));
        // A negative font height is a size in pixels: -11 gives 11 here, and -19 gives 19 for
        // Title below.
        QCOMPARE(form.font().pixelSize(), 11);

        auto& panel = form.Control<TPanel>("Panel1");
        QCOMPARE(panel.parentWidget(), &form);
        QCOMPARE(panel.geometry(), QRect(8, 8, 281, 185));
        QCOMPARE(panel.BevelInner(), Bevel::Raised);
        QCOMPARE(panel.BevelOuter(), Bevel::Lowered);
        // Each of the two bevels takes one pixel on every side, so the contents start at 2, 2 and
        // measure 281 - 4 = 277 by 185 - 4 = 181.
        QCOMPARE(panel.contentsRect(), QRect(2, 2, 277, 181));
        QCOMPARE(panel.palette().color(QPalette::Window), QColor(0xC0C0C0)); // the parent's

        auto& title = form.Control<TLabel>("Title");
        QCOMPARE(title.parentWidget(), &panel);
        QCOMPARE(title.text(), QString("Zembrina"));
        QCOMPARE(title.pos(), QPoint(88, 16));
        QCOMPARE(title.size(), title.sizeHint()); // sized to its text
        QCOMPARE(title.font().pixelSize(), 19);
        QVERIFY(title.font().bold());
        QCOMPARE(title.palette().color(QPalette::WindowText), QColor(0x000080));
        QVERIFY(title.Transparent());
        QVERIFY(!form.Control<TLabel>("Quiet").Transparent());
        // Neither Quiet nor Panel1 sets a font, so the form's 11 pixels come down through the
        // panel.
        QCOMPARE(form.Control<TLabel>("Quiet").font().pixelSize(), 11);

        // The form is never shown in this test, so isVisible() would be false for every control.
        // isHidden() tells a control that was explicitly hidden from one that merely waits for its
        // parent.
        QVERIFY(form.Control<TLabel>("Hidden").isHidden());
        QVERIFY(!form.Control<TLabel>("Quiet").isHidden());

        auto& log = form.Control<TRichEdit>("Log");
        // A text edit paints its background with the Base role, not with Window as the form and
        // the panel do.
        QCOMPARE(log.palette().color(QPalette::Base), QColor(0xFFFF00));
        QCOMPARE(form.Control<TSpeedButton>("Start").cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(form.Control<TSpeedButton>("Start").focusPolicy(), Qt::NoFocus);
        auto& ok = form.Control<TButton>("OKButton");
        QCOMPARE(ok.text(), QString("OK"));
        QVERIFY(ok.isDefault());
    }

    // A hint shows where ShowHint is True, on the control or on the parent it follows.
    void HintsFollowShowHint() {
        TForm form(Dialog(), {{"StartClick", [] {}}});
        // Title sets neither hint flag and takes True from Panel1. Quiet stops following the panel
        // and has no showHint of its own, while Log follows the form, where it is unset, so both
        // of their tooltips are empty.
        QCOMPARE(form.Control<TLabel>("Title").toolTip(), QString("The name"));
        QCOMPARE(form.Control<TLabel>("Quiet").toolTip(), QString());
        QCOMPARE(form.Control<TRichEdit>("Log").toolTip(), QString());
    }

    // A handler runs on each click; an error escaping it ends in the standard error box.
    void ClickRunsTheBoundHandler() {
        int clicks = 0;
        bool fail = false;
        // Both variables are captured by reference, so setting fail later changes what the bound
        // handler does. The count goes up before the throw, which is why the failing click still
        // brings it to 3.
        TForm form(Dialog(), {{"StartClick", [&] {
                                   ++clicks;
                                   if (fail)
                                       throw IoError(EACCES, "/folder/a.jpg");
                               }}});
        auto& start = form.Control<TSpeedButton>("Start");
        start.click();
        start.click();
        QCOMPARE(clicks, 2);

        fail = true;
        // Must exist before the click: the error box is modal, and click() returns only once the
        // box has been answered.
        ModalAnswerer answerer(Qt::Key_Return);
        start.click();
        QCOMPARE(clicks, 3);
        QCOMPARE(answerer.Seen().size(), 1u);
        QCOMPARE(answerer.Seen()[0].objectName, QString(kErrorBoxName));
        QVERIFY(answerer.Seen()[0].text.contains("/folder/a.jpg"));
    }

    void ShowModalEndsWithTheResult_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<ModalResult>("result");
        // The answer strings select a branch in the test below. Enter gives Ok because OKButton is
        // the default button, while closing the window involves no button and gives Cancel.
        QTest::newRow("button") << "click" << ModalResult::Ok;
        QTest::newRow("enter") << "enter" << ModalResult::Ok;
        QTest::newRow("close box") << "close" << ModalResult::Cancel;
    }

    void ShowModalEndsWithTheResult() {
        QFETCH(QString, answer);
        QFETCH(ModalResult, result);
        TForm form(Dialog(), {{"StartClick", [] {}}});
        ModalAnswerer answerer([&form, answer](QWidget& modal) {
            // A failed check leaves only this lambda, not the test function. The form then stays
            // open until the answerer closes it and fails the test.
            QCOMPARE(&modal, &form);
            if (answer == "click")
                form.Control<TButton>("OKButton").click();
            else if (answer == "enter")
                QTest::keyClick(&form, Qt::Key_Return);
            else
                form.close();
        });
        QCOMPARE(form.ShowModal(), result);
        QCOMPARE(answerer.Seen().size(), 1u);
        QVERIFY(form.isHidden());
        // ShowModal has to undo the modality it set, or a later plain show() would block the other
        // windows.
        QCOMPARE(form.windowModality(), Qt::NonModal);
    }

    // A form that its answer leaves open fails the test and is closed, instead of the test
    // waiting on it for ever.
    void AModalFormLeftOpenFailsTheTest() {
        TForm form(Dialog(), {{"StartClick", [] {}}});
        ModalAnswerer answerer([](QWidget&) {}, 100);
        // Applies to the next check that runs, which is the one the answerer makes during
        // ShowModal, so it has to be set before that call. It is used up there, and the checks
        // below count as usual.
        QEXPECT_FAIL("", "the answer leaves the form open", Continue);
        // None sets this forced end apart from the close box, which gives Cancel.
        QCOMPARE(form.ShowModal(), ModalResult::None);
        QCOMPARE(answerer.Seen().size(), 1u);
        QVERIFY(form.isHidden());
    }

    void EscapeDoesNotCloseAndCloseQueryCanRefuse() {
        GuardedForm form(Dialog(), {{"StartClick", [] {}}});
        bool stillOpen = false;
        ModalAnswerer answerer([&](QWidget&) {
            // Sent while closing is still allowed, so if the form survives, it is because Escape
            // does nothing and not because CloseQuery refused.
            QTest::keyClick(&form, Qt::Key_Escape);
            form.allowClose = false;
            form.Control<TButton>("OKButton").click();
            form.close();
            // Recorded inside the answer, because the form is hidden by the time ShowModal
            // returns. It covers all three attempts: Escape, the refused button and the refused
            // close.
            stillOpen = form.isVisible();
            // Without this the last click would be refused too, and the form would stay open.
            form.allowClose = true;
            form.Control<TButton>("OKButton").click();
        });
        QCOMPARE(form.ShowModal(), ModalResult::Ok);
        QVERIFY(stillOpen);
    }

    // Centred on the screen the first time, never beyond its top-left corner; afterwards
    // where it was left.
    void FirstShownCentredThenWhereItWasLeft() {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        TForm form(Dialog(), {{"StartClick", [] {}}});
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The frame is what gets centred, not the client area alone.
        QCOMPARE(form.frameGeometry().center(), screen.center());
        form.move(30, 40);
        // Moving a window is a request that the window system may carry out later, so the position
        // is polled.
        QTRY_COMPARE(form.pos(), QPoint(30, 40));
        form.hide();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.pos(), QPoint(30, 40));

        // Plain centring would put the left edge about 100 pixels and the top edge about 50 pixels
        // outside the screen, hiding the title bar; the corner is held at the screen's instead.
        TForm large(
            Placed(Position::ScreenCenter, 0, 0, screen.width() + 200, screen.height() + 100), {});
        large.show();
        QVERIFY(QTest::qWaitForWindowExposed(&large));
        QCOMPARE(large.pos(), screen.topLeft());

        // The screen must have room for this form, as it reaches 192 + 596 = 788 across and 107 +
        // 411 = 518 down, plus the frame. On a smaller screen it would be moved or shrunk and the
        // checks below would fail.
        TForm placed(Placed(Position::Designed, 192, 107, 596, 411), {});
        placed.show();
        QVERIFY(QTest::qWaitForWindowExposed(&placed));
        QCOMPARE(placed.pos(), QPoint(192, 107));
        QCOMPARE(placed.size(), QSize(596, 411));
        QVERIFY(placed.maximumSize() != placed.minimumSize()); // sizeable
    }

    // A form placed as designed keeps its place and size where it fits on the screen, and is
    // moved only as far as it must to fit, its top-left corner first; one larger than the screen
    // (a large scale factor shrinks the screen) is shrunk to it.
    void DesignedPlaceIsKeptInsideTheScreen_data() {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QTest::addColumn<QRect>("designed");
        QTest::addColumn<QString>("shown"); // where the frame ends up
        QTest::newRow("fits") << QRect(192, 107, 300, 200) << "as designed";
        // QRect::right() is the last pixel inside, so this form ends at right - 100 + 299, which
        // is 199 pixels beyond the screen, and likewise 149 pixels below it.
        QTest::newRow("beyond the right and bottom")
            << QRect(screen.right() - 100, screen.bottom() - 50, 300, 200) << "bottom right";
        QTest::newRow("larger than the screen")
            << QRect(192, 107, screen.width() + 50, screen.height() + 50) << "the screen";
        QTest::newRow("left of and above it")
            << QRect(screen.left() - 40, screen.top() - 30, 300, 200) << "top left";
    }

    void DesignedPlaceIsKeptInsideTheScreen() {
        QFETCH(QRect, designed);
        QFETCH(QString, shown);
        TForm form(Placed(Position::Designed, designed.left(), designed.top(), designed.width(),
                          designed.height()),
                   {});
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // The described size excludes the window frame, so the frame's thickness is measured on
        // the shown form and added. A frame 4 pixels wider than its contents would turn 300 into
        // 304.
        const QSize outer = designed.size() + form.frameGeometry().size() - form.size();
        QRect expected(designed.topLeft(), outer);
        // The move functions keep the size, so these rows also check that the form was moved
        // without being shrunk. The row that fits matches no branch and keeps its designed corner.
        if (shown == "bottom right")
            expected.moveBottomRight(screen.bottomRight());
        else if (shown == "the screen")
            expected = screen;
        else if (shown == "top left")
            expected.moveTopLeft(screen.topLeft());
        QCOMPARE(form.frameGeometry(), expected);
    }

    // TabOrder orders the controls within their parent; a container's controls come at its
    // turn.
    void TabOrderOrdersWithinEachParent() {
        TForm form(TabOrders(), {});
        std::vector<QString> visited;
        QWidget* first = &form.Control<QWidget>("C");
        // The focus chain is a ring, so the walk can begin at C and stop on meeting it again. The
        // do-while form lets C itself be recorded before that test.
        QWidget* at = first;
        do {
            // The chain also holds the form, the label, the panel and any inner widgets. Those
            // that Tab does not stop at are skipped, as are those that pass their focus to another
            // widget by proxy.
            if (at->focusPolicy() & Qt::TabFocus && !at->focusProxy() && at != &form)
                visited.push_back(at->objectName());
            at = at->nextInFocusChain();
        } while (at != first);
        // On the form Box has 0, D 1 and A 2; inside Box C has 0 and B 1. Box's turn comes first
        // and yields C and B, then D and A follow.
        QCOMPARE(visited, (std::vector<QString>{"C", "B", "D", "A"}));
    }
};

// Supplies a main() that creates the application object widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestForm)
#include "test_form.moc"
