#include "modal_helpers.h"
#include "platform/gui/buttons.h"
#include "platform/gui/form.h"
#include "platform/gui/message_boxes.h"
#include "platform/gui/panels.h"
#include "platform/gui/rich_edit.h"
#include "platform/gui/spin_edit.h"
#include "platform/sys/io_error.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QtTest>
#include <cerrno>

namespace {

// clang-format off
const FormDescription& Dialog() {
    static const FormDescription form{
        "Dialog", -1, -1, 298, 247,
        {{"Caption", "About"},
         {"BorderStyle", "bsDialog"},
         {"Color", "clSilver"},
         {"Font.Name", "MS Sans Serif"},
         {"Font.Height", "-11"}},
        {
            {"Panel1", "Dialog", ControlKind::Panel, Align::None, 8, 8, 281, 185,
             {{"BevelInner", "bvRaised"}, {"BevelOuter", "bvLowered"}, {"ShowHint", "True"}}},
            {"Title", "Panel1", ControlKind::Label, Align::None, 88, 16, 0, 0,
             {{"Caption", "Zembrina"},
              {"Font.Height", "-19"},
              {"Font.Style", "[fsBold]"},
              {"Font.Color", "clNavy"},
              {"Transparent", "True"},
              {"Hint", "The name"}}},
            {"Quiet", "Panel1", ControlKind::Label, Align::None, 8, 96, 0, 0,
             {{"Caption", "x"}, {"Hint", "Never shown"}, {"ParentShowHint", "False"}}},
            {"Hidden", "Panel1", ControlKind::Label, Align::None, 8, 112, 0, 0,
             {{"Caption", "y"}, {"Visible", "False"}}},
            {"Log", "Dialog", ControlKind::RichEdit, Align::None, 8, 196, 90, 40,
             {{"Color", "clYellow"}, {"Hint", "Form hints are off"}}},
            {"Start", "Dialog", ControlKind::SpeedButton, Align::None, 200, 200, 41, 41,
             {{"OnClick", "StartClick"}, {"Cursor", "crHandPoint"}}},
            {"OKButton", "Dialog", ControlKind::Button, Align::None, 111, 212, 75, 25,
             {{"Caption", "OK"}, {"Default", "True"}, {"ModalResult", "mrOk"}}},
        },
    };
    return form;
}
// clang-format on

FormDescription Placed(int left, int top, int width, int height) {
    return {"Placed", left, top, width, height, {}, {}};
}

// The keyboard visits C, B (inside Box, first), then D and A.
// clang-format off
const FormDescription& TabOrders() {
    static const FormDescription form{
        "Tabs", 0, 0, 300, 200, {},
        {
            {"A", "Tabs", ControlKind::SpinEdit, Align::None, 0, 0, 50, 22, {{"TabOrder", "2"}}},
            {"Box", "Tabs", ControlKind::Panel, Align::None, 0, 30, 200, 100, {{"TabOrder", "0"}}},
            {"B", "Box", ControlKind::SpinEdit, Align::None, 0, 0, 50, 22, {{"TabOrder", "1"}}},
            {"C", "Box", ControlKind::RichEdit, Align::None, 0, 30, 50, 50, {{"TabOrder", "0"}}},
            {"Label", "Tabs", ControlKind::Label, Align::None, 0, 140, 0, 0, {{"Caption", "-"}}},
            {"D", "Tabs", ControlKind::SpinEdit, Align::None, 0, 160, 50, 22, {{"TabOrder", "1"}}},
        },
    };
    return form;
}
// clang-format on

// A form whose close can be refused.
class GuardedForm : public TForm {
public:
    using TForm::TForm;
    bool allowClose = true;

protected:
    bool CloseQuery() override { return allowClose; }
};

} // namespace

class TestForm : public QObject {
    Q_OBJECT

private slots:
    void BuildsTheDescribedControls() {
        TForm form(Dialog(), {{"StartClick", [] {}}});
        QCOMPARE(form.objectName(), QString("Dialog"));
        QCOMPARE(form.windowTitle(), QString("About"));
        QVERIFY(form.windowFlags() & Qt::Dialog);
        QCOMPARE(form.minimumSize(), QSize(298, 247));
        QCOMPARE(form.maximumSize(), QSize(298, 247));
        QCOMPARE(form.palette().color(QPalette::Window), QColor(0xC0C0C0));
        QCOMPARE(form.font().pixelSize(), 11);

        auto& panel = form.Control<TPanel>("Panel1");
        QCOMPARE(panel.parentWidget(), &form);
        QCOMPARE(panel.geometry(), QRect(8, 8, 281, 185));
        QCOMPARE(panel.BevelInner(), Bevel::Raised);
        QCOMPARE(panel.BevelOuter(), Bevel::Lowered);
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
        QCOMPARE(form.Control<TLabel>("Quiet").font().pixelSize(), 11);

        QVERIFY(form.Control<TLabel>("Hidden").isHidden());
        QVERIFY(!form.Control<TLabel>("Quiet").isHidden());

        auto& log = form.Control<TRichEdit>("Log");
        QCOMPARE(log.palette().color(QPalette::Base), QColor(0xFFFF00));
        QCOMPARE(form.Control<TSpeedButton>("Start").cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(form.Control<TSpeedButton>("Start").focusPolicy(), Qt::NoFocus);
        auto& ok = form.Control<TButton>("OKButton");
        QCOMPARE(ok.text(), QString("OK"));
        QVERIFY(ok.isDefault());
        QCOMPARE(ok.ModalResult(), int(mrOk));
    }

    // A hint shows where ShowHint is True, on the control or on the parent it follows.
    void HintsFollowShowHint() {
        TForm form(Dialog(), {{"StartClick", [] {}}});
        QCOMPARE(form.Control<TLabel>("Title").toolTip(), QString("The name"));
        QCOMPARE(form.Control<TLabel>("Quiet").toolTip(), QString());
        QCOMPARE(form.Control<TRichEdit>("Log").toolTip(), QString());
    }

    // A handler runs on each click; an error escaping it ends in the standard error box.
    void ClickRunsTheBoundHandler() {
        int clicks = 0;
        bool fail = false;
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
        SeenBox seen;
        WhenBoxOpens(seen, [](QMessageBox& box) { box.accept(); });
        start.click();
        QCOMPARE(clicks, 3);
        QVERIFY(seen.opened);
        QCOMPARE(seen.objectName, QString(kErrorBoxName));
        QVERIFY(seen.text.contains("/folder/a.jpg"));
    }

    void ShowModalEndsWithTheResult_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("result");
        QTest::newRow("button") << "click" << int(mrOk);
        QTest::newRow("enter") << "enter" << int(mrOk);
        QTest::newRow("close box") << "close" << int(mrCancel);
    }

    void ShowModalEndsWithTheResult() {
        QFETCH(QString, answer);
        QFETCH(int, result);
        TForm form(Dialog(), {{"StartClick", [] {}}});
        WhenModalOpens([&form, answer](QWidget& modal) {
            QCOMPARE(&modal, &form);
            if (answer == "click")
                form.Control<TButton>("OKButton").click();
            else if (answer == "enter")
                QTest::keyClick(&form, Qt::Key_Return);
            else
                form.close();
        });
        QCOMPARE(form.ShowModal(), result);
        QVERIFY(form.isHidden());
        QCOMPARE(form.windowModality(), Qt::NonModal);
    }

    void EscapeDoesNotCloseAndCloseQueryCanRefuse() {
        GuardedForm form(Dialog(), {{"StartClick", [] {}}});
        bool stillOpen = false;
        WhenModalOpens([&](QWidget&) {
            QTest::keyClick(&form, Qt::Key_Escape);
            form.allowClose = false;
            form.Control<TButton>("OKButton").click();
            form.close();
            stillOpen = form.isVisible();
            form.allowClose = true;
            form.Control<TButton>("OKButton").click();
        });
        QCOMPARE(form.ShowModal(), int(mrOk));
        QVERIFY(stillOpen);
    }

    // Centred on the screen the first time, never beyond its top-left corner; afterwards
    // where it was left.
    void FirstShownCentredThenWhereItWasLeft() {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        TForm form(Dialog(), {{"StartClick", [] {}}});
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.frameGeometry().center(), screen.center());
        form.move(30, 40);
        QTRY_COMPARE(form.pos(), QPoint(30, 40));
        form.hide();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.pos(), QPoint(30, 40));

        TForm large(Placed(-1, -1, screen.width() + 200, screen.height() + 100), {});
        large.show();
        QVERIFY(QTest::qWaitForWindowExposed(&large));
        QCOMPARE(large.pos(), screen.topLeft());

        TForm placed(Placed(192, 107, 596, 411), {});
        placed.show();
        QVERIFY(QTest::qWaitForWindowExposed(&placed));
        QCOMPARE(placed.pos(), QPoint(192, 107));
        QCOMPARE(placed.size(), QSize(596, 411));
        QVERIFY(placed.maximumSize() != placed.minimumSize()); // sizeable
    }

    // TabOrder orders the controls within their parent; a container's controls come at its
    // turn.
    void TabOrderOrdersWithinEachParent() {
        TForm form(TabOrders(), {});
        std::vector<QString> visited;
        QWidget* first = &form.Control<QWidget>("C");
        QWidget* at = first;
        do {
            if (at->focusPolicy() & Qt::TabFocus && !at->focusProxy() && at != &form)
                visited.push_back(at->objectName());
            at = at->nextInFocusChain();
        } while (at != first);
        QCOMPARE(visited, (std::vector<QString>{"C", "B", "D", "A"}));
    }
};

QTEST_MAIN(TestForm)
#include "test_form.moc"
