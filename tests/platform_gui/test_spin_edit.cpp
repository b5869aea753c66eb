/*
 * Drives a TSpinEdit the way a user would, with key presses, clicks, pastes and help events, and
 * compares its text, its value and its count of refused keys after each step. Text and value are
 * checked apart, because the edit may hold text that is no number: the text then stays as it is
 * and the value reads as 0, or as the nearest limit. Tests with many inputs take them as rows from
 * the matching _data method. The helpers above the class find the arrows, describe a form with two
 * edits and read the hint on show.
 */
#include "platform/gui/form.h"
#include "platform/gui/spin_edit.h"
#include "warnings.h"

#include <QClipboard>
#include <QHelpEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyleOptionSpinBox>
#include <QToolTip>
#include <QtTest>
#include <climits>

namespace {

// Asks the widget's style where it puts the arrow, so the clicks land under whichever style is in
// use. The option is filled by hand because a spin box keeps its own initStyleOption protected.
// The point is in the edit's coordinates and depends on its current size, so size the edit before
// asking.
QPoint ArrowCentre(const TSpinEdit& edit, QStyle::SubControl arrow) {
    QStyleOptionSpinBox option;
    option.initFrom(&edit);
    option.subControls = QStyle::SC_All;
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    option.buttonSymbols = edit.buttonSymbols();
    option.frame = edit.hasFrame();
    return edit.style()->subControlRect(QStyle::CC_SpinBox, &option, arrow, &edit).center();
}

// clang-format off
const form::Form& TwoSpinEdits() {
    // Static, so the reference handed out stays valid after the call and each form is built from
    // the same description.
    static const form::Form description{
        .name = "Form",
        .clientWidth = 200, .clientHeight = 100,
        .controls = {
            form::SpinEdit{.name = "Shown", .left = 8, .top = 8, .width = 65, .height = 22,
                           .value = 1, .hint = "Starting number", .showHint = true},
            form::SpinEdit{.name = "Silent", .left = 8, .top = 40, .width = 49, .height = 22,
                           .value = 6, .hint = "Width of the names", .showHint = false},
        },
    };
    return description;
}
// clang-format on

// The hint that resting the pointer at `at` over `widget` shows; empty when none shows.
QString HintAt(QWidget& widget, QPoint at) {
    // Sending the help event directly spares the wait for the hover delay; it carries the point in
    // both widget and screen coordinates.
    QHelpEvent event(QEvent::ToolTip, at, widget.mapToGlobal(at));
    QApplication::sendEvent(&widget, &event);
    // QToolTip is shared by the whole program, so a hint still up from an earlier call would be
    // read here as this widget's.
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

} // namespace

class TestSpinEdit : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this before each test function, and again for every data row.
    void init() { FailOnWarnings(); }
    // Only an optional sign followed by ASCII digits, within the range of int, reads as a number.
    // Every other row expects 0.
    void ValueOfText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("minus only") << "-" << 0;
        QTest::newRow("plus only") << "+" << 0;
        QTest::newRow("digits") << "12" << 12;
        QTest::newRow("plus sign") << "+7" << 7;
        QTest::newRow("minus sign") << "-15" << -15;
        QTest::newRow("leading zeros") << "007" << 7;
        QTest::newRow("minus zero") << "-0" << 0;
        QTest::newRow("largest") << "2147483647" << INT_MAX;
        // One past either end of the range gives 0; it is neither held at the limit nor wrapped
        // round.
        QTest::newRow("one too large") << "2147483648" << 0;
        QTest::newRow("smallest") << "-2147483648" << INT_MIN;
        QTest::newRow("one too small") << "-2147483649" << 0;
        QTest::newRow("many digits") << "99999999999999999999999" << 0;
        QTest::newRow("trailing letter") << "12a" << 0;
        QTest::newRow("leading space") << " 5" << 0;
        QTest::newRow("trailing space") << "5 " << 0;
        QTest::newRow("two signs") << "--5" << 0;
        QTest::newRow("inner sign") << "5-" << 0;
        QTest::newRow("decimal") << "1.5" << 0;
        QTest::newRow("hex") << "0x10" << 0;
        QTest::newRow("arabic-indic digits") << QString::fromUtf8("\u0661\u0662") << 0;
    }

    void ValueOfText() {
        QFETCH(QString, text);
        QFETCH(int, value);
        TSpinEdit edit(nullptr);
        edit.SetText(text);
        QCOMPARE(edit.Value(), value);
        // Reading the value must not tidy the text: "007" reads as 7 and still shows "007".
        QCOMPARE(edit.Text(), text);
    }

    void TypingTakesDigitsSignsAndTheSeparator() {
        TSpinEdit edit(nullptr);
        QSignalSpy refused(&edit, &TSpinEdit::KeyRefused);
        // Clears whatever a new edit starts with, so that the comparison below sees the typed
        // characters alone.
        edit.SetText("");
        // Taken from the locale, since a fixed "." would fail where the decimal separator is a
        // comma.
        const QString separator = QLocale().decimalPoint();
        // Keys are judged one character at a time, not by the text they build: a second sign and a
        // separator get in although the result is no number.
        QTest::keyClicks(&edit, "-12+" + separator + "3");
        QCOMPARE(edit.Text(), "-12+" + separator + "3");
        QCOMPARE(refused.count(), 0);
    }

    void TypingRefusesEverythingElseWithABeep_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("letter") << int(Qt::Key_A) << "a";
        QTest::newRow("space") << int(Qt::Key_Space) << " ";
        QTest::newRow("star") << int(Qt::Key_Asterisk) << "*";
        // No key code belongs to this letter, so the refusal has to come from the event's text.
        QTest::newRow("cyrillic") << int(Qt::Key_unknown) << QString::fromUtf8("й");
        QTest::newRow("enter") << int(Qt::Key_Return) << "\r";
        QTest::newRow("keypad enter") << int(Qt::Key_Enter) << "\r";
    }

    void TypingRefusesEverythingElseWithABeep() {
        QFETCH(int, key);
        QFETCH(QString, text);
        TSpinEdit edit(nullptr);
        edit.SetValue(42);
        QSignalSpy refused(&edit, &TSpinEdit::KeyRefused);
        // Building the event by hand sets key and text independently, as the rows need. sendEvent
        // delivers it before returning, so the spy can be read at once.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(&edit, &press);
        QCOMPARE(refused.count(), 1);
        QCOMPARE(edit.Text(), QString("42"));
    }

    void ControlKeysAndTheClipboardWork() {
        TSpinEdit edit(nullptr);
        QSignalSpy refused(&edit, &TSpinEdit::KeyRefused);
        edit.SetText("123");
        QTest::keyClick(&edit, Qt::Key_Backspace);
        QCOMPARE(edit.Text(), QString("12"));
        // The cursor stands after "12"; two steps left bring it to the start, where Delete removes
        // the "1" and leaves "2".
        QTest::keyClick(&edit, Qt::Key_Left);
        QTest::keyClick(&edit, Qt::Key_Left);
        QTest::keyClick(&edit, Qt::Key_Delete);
        QCOMPARE(edit.Text(), QString("2"));
        QTest::keyClick(&edit, Qt::Key_Escape);

        QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&edit, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QString("2"));

        // Pasted text is taken as it is, and then reads as 0.
        QApplication::clipboard()->setText("ab c");
        // End drops the selection made by Ctrl+A; without it the paste would replace the "2"
        // instead of following it.
        QTest::keyClick(&edit, Qt::Key_End);
        QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit.Text(), QString("2ab c"));
        QCOMPARE(edit.Value(), 0);
        // Covers every key sent above, Escape and the shortcuts included: none of them may count
        // as refused.
        QCOMPARE(refused.count(), 0);
    }

    // Leaving the edit keeps the text as it is, also when it does not read as a number.
    void TheTextStaysWhenTheFocusLeaves() {
        QWidget window;
        TSpinEdit edit(&window);
        QLineEdit other(&window);
        other.move(0, 40);
        window.show();
        // Focus moves only within an active window, so without this wait setFocus would not yet
        // send the focus events under test.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        for (const QString text : {"", "+", "ab", "007"}) {
            edit.setFocus();
            edit.SetText(text);
            other.setFocus();
            QCOMPARE(edit.Text(), text);
            // No limits are set here, so the value is the plain reading of the text: 7 for "007"
            // and 0 for the other three.
            QCOMPARE(edit.Value(), WholeNumberFromText(text).value_or(0));
        }
    }

    void UpAndDownStepByOne_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("after");
        QTest::newRow("up") << "1" << int(Qt::Key_Up) << "2";
        QTest::newRow("down") << "1" << int(Qt::Key_Down) << "0";
        QTest::newRow("down below zero") << "0" << int(Qt::Key_Down) << "-1";
        // With no limits set, a step past the end of int goes round to the other end.
        QTest::newRow("up wraps") << "2147483647" << int(Qt::Key_Up) << "-2147483648";
        QTest::newRow("down wraps") << "-2147483648" << int(Qt::Key_Down) << "2147483647";
        // A step starts from the value, not the text: "abc" reads as 0, so one up writes "1". In
        // the same way "+7" loses its sign and becomes "8".
        QTest::newRow("up from letters") << "abc" << int(Qt::Key_Up) << "1";
        QTest::newRow("up from sign") << "+7" << int(Qt::Key_Up) << "8";
    }

    void UpAndDownStepByOne() {
        QFETCH(QString, text);
        QFETCH(int, key);
        QFETCH(QString, after);
        TSpinEdit edit(nullptr);
        edit.SetText(text);
        QTest::keyClick(&edit, Qt::Key(key));
        QCOMPARE(edit.Text(), after);
    }

    void ArrowsStepByOne() {
        TSpinEdit edit(nullptr);
        edit.resize(65, 22);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        edit.SetValue(5);
        QTest::mouseClick(&edit, Qt::LeftButton, {}, ArrowCentre(edit, QStyle::SC_SpinBoxUp));
        QCOMPARE(edit.Value(), 6);
        QTest::mouseClick(&edit, Qt::LeftButton, {}, ArrowCentre(edit, QStyle::SC_SpinBoxDown));
        QTest::mouseClick(&edit, Qt::LeftButton, {}, ArrowCentre(edit, QStyle::SC_SpinBoxDown));
        // From 5, one click up gives 6 and two clicks down give 4.
        QCOMPARE(edit.Value(), 4);
    }

    void LimitsBoundTheValue() {
        TSpinEdit edit(nullptr);
        edit.SetMinValue(1);
        edit.SetMaxValue(10);
        edit.SetValue(50);
        QCOMPARE(edit.Text(), QString("10"));
        // Once limits are set, a step at the limit stays there and does not wrap.
        QTest::keyClick(&edit, Qt::Key_Up);
        QCOMPARE(edit.Value(), 10);
        edit.SetValue(-3);
        QCOMPARE(edit.Value(), 1);
        QTest::keyClick(&edit, Qt::Key_Down);
        QCOMPARE(edit.Value(), 1);
        edit.SetText("x");
        // Text that is no number reads as 0, which lies below the minimum of 1, so the limit is
        // returned.
        QCOMPARE(edit.Value(), 1);
    }

    void TakesPropertiesAndFocus() {
        TForm form(TwoSpinEdits(), {});
        QCOMPARE(form.Control<TSpinEdit>("Shown").Value(), 1);
        QCOMPARE(form.Control<TSpinEdit>("Silent").Value(), 6);
        QVERIFY(form.Control<TSpinEdit>("Shown").focusPolicy() & Qt::TabFocus);
    }

    // The hint shows over the edit field and over the arrows when ShowHint is True, never
    // when it is False.
    void HintFollowsShowHint() {
        TForm form(TwoSpinEdits(), {});
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto& shown = form.Control<TSpinEdit>("Shown");
        auto& silent = form.Control<TSpinEdit>("Silent");

        // The silent edit is asked first, while no hint is up; a hint left by the other edit would
        // spoil the check for an empty one. The inner line edit is a widget of its own and gets
        // its own help events, so field and arrows are tested separately.
        auto* silentField = silent.findChild<QLineEdit*>();
        QVERIFY(silentField);
        QCOMPARE(HintAt(*silentField, silentField->rect().center()), QString());
        QCOMPARE(HintAt(silent, ArrowCentre(silent, QStyle::SC_SpinBoxUp)), QString());

        auto* shownField = shown.findChild<QLineEdit*>();
        QVERIFY(shownField);
        QCOMPARE(HintAt(*shownField, shownField->rect().center()), QString("Starting number"));
        QCOMPARE(HintAt(shown, ArrowCentre(shown, QStyle::SC_SpinBoxDown)),
                 QString("Starting number"));
    }
};

// Supplies main with a QApplication. The test class is declared in a .cpp, so its moc output has
// to be included after it.
QTEST_MAIN(TestSpinEdit)
#include "test_spin_edit.moc"
