/*
 * Builds a form from a description of nested docked controls and checks where each one lands at
 * the design size, after resizing, after a swap of visible panes and after splitter drags. Each
 * test creates a fresh form from the one shared, constant description, so resizes and drags do not
 * carry over between tests. Expect compares a list of named rectangles, which Place measures
 * relative to the container the description names. Drag feeds mouse events straight to a splitter,
 * and the rectangles are read afterwards.
 */
#include "platform/gui/form.h"
#include "platform/gui/panels.h"
#include "warnings.h"

#include <QMouseEvent>
#include <QtTest>

namespace {

// The top level of the main window. Docked controls are described with only the extent they
// keep (and the position that orders them) right; the layout has to find the rest.
using namespace form;

// clang-format off
const Form& MainWindowFrame() {
    // Built once and kept for the whole run, so the returned reference stays valid for every form.
    // Among controls docked to the same side the position decides the order, not the place in the
    // list: Splitter2 comes first here yet sits between Panel1 and GroupBox2, as 307 + 82 = 389
    // and 389 + 3 = 392.
    static const Form description{
        .name = "Form1",
        .clientWidth = 596, .clientHeight = 411,
        .font = {.name = "MS Sans Serif", .height = -11},
        .controls = {
            Splitter{.name = "Splitter2", .align = Align::Right, .left = 389, .width = 3, .height = 1},
            GroupBox{.name = "GroupBox1", .align = Align::Client, .width = 1, .height = 1,
                     .caption = "Source", .controls = {
                Splitter{.name = "Splitter1", .align = Align::Top, .top = 169, .width = 1, .height = 3},
                Panel{.name = "Panel2", .align = Align::Top, .top = 15, .width = 1, .height = 154,
                      .bevelOuter = Bevel::Lowered, .bevelInner = Bevel::Lowered, .controls = {
                    Panel{.name = "Folders", .align = Align::Client, .width = 1, .height = 1},
                    Panel{.name = "Panel3", .align = Align::Top, .top = 2, .width = 1, .height = 23,
                          .bevelOuter = Bevel::Lowered, .bevelInner = Bevel::Lowered},
                    Panel{.name = "Types", .left = 136, .width = 145, .height = 21},
                }},
                Panel{.name = "Files", .align = Align::Client, .width = 1, .height = 1},
                Panel{.name = "Names", .align = Align::Client, .width = 1, .height = 1,
                      .visible = false},
            }},
            GroupBox{.name = "GroupBox2", .align = Align::Right, .left = 392, .width = 204,
                     .height = 1, .caption = "Result", .controls = {
                RichEdit{.name = "Log", .align = Align::Client, .width = 1, .height = 1},
            }},
            Panel{.name = "Panel1", .align = Align::Right, .left = 307, .width = 82, .height = 1,
                  .bevelOuter = Bevel::Raised, .bevelInner = Bevel::Raised, .controls = {
                SpeedButton{.name = "Start", .left = 16, .top = 160, .width = 41, .height = 41},
                Panel{.name = "Panel4", .align = Align::Bottom, .top = 383, .width = 1, .height = 26,
                      .bevelOuter = Bevel::None, .bevelInner = Bevel::None},
            }},
        },
    };
    return description;
}
// clang-format on

struct Placement {
    const char* name;
    QRect geometry;
};

// Presses at the widget's centre, moves and releases, all through sendEvent, so each event has
// been handled before the next is made and no real pointer is involved.
void Drag(QWidget& widget, QPoint by) {
    const QPoint local(widget.width() / 2, widget.height() / 2);
    const QPoint global = widget.mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    // Two steps: the splitter has moved under the pointer after the first.
    for (const QPoint step : {by / 2, by}) {
        // Both steps are measured from the point of the press, so the drag totals `by` and not one
        // and a half times it. A move names no button of its own; the held one is passed in the
        // buttons argument.
        QMouseEvent move(QEvent::MouseMove, local, global + step, Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&widget, &move);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, local, global + by, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &release);
}

} // namespace

class TestDockLayout : public QObject {
    Q_OBJECT

private:
    // Each control's place in the container its description puts it in (its own parent may lie
    // inside that); a splitter's the bar it draws.
    void Expect(const TForm& form, std::initializer_list<Placement> placements) {
        // A mismatch returns from this helper, so the placements after it go unchecked.
        for (const Placement& placement : placements)
            QCOMPARE(Place(form, placement.name), placement.geometry);
    }

    static QRect Place(const TForm& form, const char* name) {
        const QWidget& control = form.Control<QWidget>(name);
        // The containers outside in: the innermost that holds the control.
        const QWidget* in = &form;
        // The order matters because a later match replaces an earlier one: Panel3 lies in both
        // GroupBox1 and Panel2 and must be measured in Panel2. A new container with children of
        // its own has to be added here, after those that enclose it.
        for (const char* container : {"GroupBox1", "GroupBox2", "Panel1", "Panel2"})
            if (name != std::string_view(container) &&
                form.Control<QWidget>(container).isAncestorOf(&control))
                in = &form.Control<QWidget>(container);
        // mapTo needs an ancestor of the control, which `in` always is: either the form or a
        // container that passed isAncestorOf.
        const QRect place(control.mapTo(in, QPoint(0, 0)), control.size());
        // A splitter's widget can be larger than its bar; the contents margins are the difference.
        return qobject_cast<const TSplitter*>(&control)
                   ? place.marginsRemoved(control.contentsMargins())
                   : place;
    }

private slots:
    void init() { FailOnWarnings(); }
    void DesignSize() {
        TForm form(MainWindowFrame(), {});
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The client pane gets what the docked ones leave: 596 - 204 - 3 - 82 = 307. Inside a
        // frame the bevels count too: Folders is 303 - 4 = 299 wide and 154 - 2 - 23 - 2 = 127
        // high.
        Expect(form, {
                         {"GroupBox1", {0, 0, 307, 411}},
                         {"Panel1", {307, 0, 82, 411}},
                         {"Splitter2", {389, 0, 3, 411}},
                         {"GroupBox2", {392, 0, 204, 411}},
                         {"Panel2", {2, 15, 303, 154}},
                         {"Splitter1", {2, 169, 303, 3}},
                         {"Files", {2, 172, 303, 237}},
                         {"Panel3", {2, 2, 299, 23}},
                         {"Folders", {2, 25, 299, 127}},
                         {"Types", {136, 0, 145, 21}},
                         {"Log", {2, 15, 200, 394}},
                         {"Panel4", {2, 383, 78, 26}},
                         {"Start", {16, 160, 41, 41}},
                     });
    }

    void ResizeKeepsTheDocking() {
        TForm form(MainWindowFrame(), {});
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.resize(800, 500);
        // Polls, since a resize of a shown window may take effect only once events are processed.
        QTRY_COMPARE(form.size(), QSize(800, 500));
        // All 204 added pixels go to GroupBox1 (307 + 204 = 511), while the right-docked controls
        // keep their widths and move. Panel4 stays on the bottom edge at 500 - 2 - 26 = 472.
        Expect(form, {
                         {"GroupBox1", {0, 0, 511, 500}},
                         {"Panel1", {511, 0, 82, 500}},
                         {"Splitter2", {593, 0, 3, 500}},
                         {"GroupBox2", {596, 0, 204, 500}},
                         {"Panel2", {2, 15, 507, 154}},
                         {"Files", {2, 172, 507, 326}},
                         {"Folders", {2, 25, 503, 127}},
                         {"Log", {2, 15, 200, 483}},
                         {"Panel4", {2, 472, 78, 26}},
                         {"Types", {136, 0, 145, 21}},
                     });

        // Smaller than the window's minimum: the minimum holds. The filling part keeps the
        // control that is not docked in view, the result pane beyond the splitter gives way to
        // it down to the splitter's least, and the start button stays clear of the strip docked
        // below it.
        QCOMPARE(form.minimumSize(),
                 QSize(2 + 2 + 136 + 145 + 2 + 82 + 3 + TSplitter::MinSize, 160 + 41 + 26 + 2));
        // The minimum width starts from Types, whose right edge is at 136 + 145 = 281 in Panel2;
        // Panel2's right bevel and the group box's two sides add 6, giving 287. Panel1 and the
        // splitter bring that to 372, where the result pane begins.
        form.resize(250, 100);
        QTRY_COMPARE(form.size(), form.minimumSize());
        // Start ends at 160 + 41 = 201, exactly where Panel4 begins (229 - 2 - 26), so they touch
        // without overlapping.
        Expect(form, {
                         {"GroupBox1", {0, 0, 287, 229}},
                         {"Panel1", {287, 0, 82, 229}},
                         {"GroupBox2", {372, 0, TSplitter::MinSize, 229}},
                         {"Types", {136, 0, 145, 21}},
                         {"Panel2", {2, 15, 283, 154}},
                         {"Panel4", {2, 229 - 2 - 26, 78, 26}},
                         {"Start", {16, 160, 41, 41}},
                     });
        // With room again, the result pane takes its width back.
        form.resize(800, 500);
        // The width of 204 must survive the squeeze: a layout that took the squeezed width as the
        // new setting would fail the next check.
        QTRY_COMPARE(form.size(), QSize(800, 500));
        Expect(form, {{"GroupBox2", {596, 0, 204, 500}}, {"GroupBox1", {0, 0, 511, 500}}});
    }

    void ShownControlTakesItsPlace() {
        TForm form(MainWindowFrame(), {});
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Resized while Names is still hidden, so that it has to appear at the current size and
        // not at the design size.
        form.resize(700, 450);
        QTRY_COMPARE(form.size(), QSize(700, 450));
        form.Control<QWidget>("Files").hide();
        form.Control<QWidget>("Names").show();
        // The place Files held: 700 - 289 - 4 = 407 wide and 450 - 172 - 2 = 276 high.
        QTRY_COMPARE(Place(form, "Names"), QRect(2, 172, 407, 276));
    }

    void SplitterResizesTheControlBeyondIt() {
        TForm form(MainWindowFrame(), {});
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto& splitter2 = form.Control<TSplitter>("Splitter2");
        auto& splitter1 = form.Control<TSplitter>("Splitter1");
        QCOMPARE(splitter2.cursor().shape(), Qt::SplitHCursor);

        // Qt's splitter takes a bar as thin as this one a pixel to the left or up as it grabs it.
        Drag(splitter2, {-10, 7});
        // The result pane grows by 11, the 10 dragged and the one from the grab, and GroupBox1
        // shrinks by 11 to 296. Panel1 only moves, and the 7 pixels downwards have no effect.
        Expect(form, {
                         {"GroupBox2", {381, 0, 215, 411}},
                         {"Splitter2", {378, 0, 3, 411}},
                         {"Panel1", {296, 0, 82, 411}},
                         {"GroupBox1", {0, 0, 296, 411}},
                     });

        // The source pane keeps what its controls need, the result pane the minimum.
        Drag(splitter2, {-1000, 0});
        // The drags in this test add up. GroupBox1 stops at the 287 its controls need, which
        // leaves 596 - 287 - 82 - 3 = 224 for the result pane.
        Expect(form, {{"GroupBox2", {372, 0, 224, 411}}, {"GroupBox1", {0, 0, 287, 411}}});
        Drag(splitter2, {1000, 0});
        Expect(form, {{"GroupBox2", {566, 0, 30, 411}}, {"Splitter2", {563, 0, 3, 411}}});

        Drag(splitter1, {9, 20});
        // Down by 20 less the grab pixel: Panel2 grows from 154 to 173 and the bar moves from 169
        // to 188. The widths are read from the form because the drags of the other splitter
        // changed them.
        Expect(form, {
                         {"Panel2", {2, 15, form.Control<QWidget>("GroupBox1").width() - 4, 173}},
                         {"Splitter1", {2, 188, form.Control<QWidget>("GroupBox1").width() - 4, 3}},
                     });
        // Files begins below the 3-pixel bar, 188 + 3 = 191, and ends at the group box's frame:
        // 411 - 2 - 191 = 218.
        QCOMPARE(Place(form, "Files").top(), 191);
        QCOMPARE(Place(form, "Files").height(), 218);
        Drag(splitter1, {0, -500});
        QCOMPARE(form.Control<QWidget>("Panel2").height(), TSplitter::MinSize);
        // The opposite extreme: now the pane that fills the rest is the one held at the minimum.
        Drag(splitter1, {0, 500});
        QCOMPARE(form.Control<QWidget>("Files").height(), TSplitter::MinSize);
    }
};

QTEST_MAIN(TestDockLayout)
#include "test_dock_layout.moc"
