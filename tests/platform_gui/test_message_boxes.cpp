/*
 * Checks the message box functions, Application's title and its event wrapper by opening real
 * modal boxes under Qt Test. A ModalAnswerer is set up before each call that opens a box; it
 * answers the box while it is open and keeps a SeenModal snapshot, which the test compares once
 * the call has returned. The title is state shared by the whole program, so tests that check a
 * caption set it first. Slots ending in _data supply rows to the test of the same name, which runs
 * once for each row.
 */
#include "modal_helpers.h"
#include "platform/gui/application.h"
#include "platform/gui/message_boxes.h"
#include "platform/sys/io_error.h"
#include "warnings.h"

#include <QAccessible>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QtTest>
#include <cerrno>
#include <stdexcept>

namespace {

// Sends the key to the box itself, not to a button, so the box has to find the button that the key
// stands for.
void PressKey(QMessageBox& box, Qt::Key key) {
    QTest::keyClick(&box, key);
}

} // namespace

class TestMessageBoxes : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init before each data row, not just once for each test function.
    void init() { FailOnWarnings(); }
    // The rows pin down one rule: cut at the first dot, keep the first character's case and lower
    // the rest. So "Z-80_Tool" keeps its Z and becomes "Z-80_tool", while "zEmBrIn" keeps its
    // small z.
    void DefaultTitle_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("title");
        QTest::newRow("upper case with extension") << "ZEMBRIN.EXE"
                                                   << "Zembrin";
        QTest::newRow("lower case") << "zembrin"
                                    << "zembrin";
        QTest::newRow("mixed") << "zEmBrIn"
                               << "zembrin";
        QTest::newRow("cut at the first dot") << "My.Tool.exe"
                                              << "My";
        QTest::newRow("leading dot") << ".hidden"
                                     << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("digits and signs") << "Z-80_Tool"
                                          << "Z-80_tool";
        // These letters take two bytes each in UTF-8, so the case change must work on characters,
        // not on the bytes of the std::string.
        QTest::newRow("cyrillic") << QString::fromUtf8("ПРОГРАММА.EXE")
                                  << QString::fromUtf8("Программа");
    }

    void DefaultTitle() {
        QFETCH(QString, fileName);
        QFETCH(QString, title);
        // The leading :: is needed: inside the class the plain name would find this test slot
        // instead of the function under test.
        QCOMPARE(QString::fromStdString(::DefaultTitle(fileName.toStdString())), title);
    }

    // Until a title is set, the caption comes from the program file: this test's own.
    void TitleDefaultsToTheProgramFile() {
        // Qt Test runs slots in the order of their declaration, so this one must stay ahead of the
        // tests that call SetTitle.
        QCOMPARE(Application::Title(), std::string("test_message_boxes"));
    }

    void PlainMessage_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("enter") << int(Qt::Key_Return);
        QTest::newRow("escape") << int(Qt::Key_Escape);
    }

    void PlainMessage() {
        QFETCH(int, key);
        Application::SetTitle("Zembrin");
        // A window in a corner is active: the box still opens in the middle of the screen.
        QWidget window;
        window.setGeometry(10, 10, 200, 150);
        window.show();
        window.activateWindow();
        // Activation arrives asynchronously. Without the wait the box could open while no window
        // is active, and the case would not be tested.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        bool closed = false;
        ModalAnswerer answerer([&](QWidget& modal) {
            auto& box = static_cast<QMessageBox&>(modal);
            PressKey(box, Qt::Key(key));
            closed = !box.isVisible();
            // If the key did not close the box, end it here so that ShowPlainMessage returns and
            // the test fails at QVERIFY(closed) instead of hanging.
            if (!closed)
                box.done(0);
        });
        ShowPlainMessage("Одна копия приложения : \"<b>x</b>\" - уже работает");
        // A failing QCOMPARE leaves the test function, so the index below is reached only when
        // there is an entry.
        QCOMPARE(answerer.Seen().size(), 1u);
        const SeenModal& seen = answerer.Seen()[0];
        QVERIFY(closed);
        QCOMPARE(seen.objectName, QString(kPlainMessageName));
        QCOMPARE(seen.caption, QString("Zembrin"));
        QCOMPARE(seen.icon, QMessageBox::NoIcon);
        QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(seen.text,
                 QString::fromUtf8("Одна копия приложения : \"<b>x</b>\" - уже работает"));
        // With Qt's automatic format detection the <b> tag would turn the text into rich text and
        // vanish from view.
        QCOMPARE(seen.textFormat, Qt::PlainText);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // One pixel of slack covers integer rounding: a box 201 wide on a screen 1920 wide may
        // start at 859 or 860, giving a centre of 959 or 960.
        QVERIFY(qAbs(seen.geometry.center().x() - screen.center().x()) <= 1);
        QVERIFY(qAbs(seen.geometry.center().y() - screen.center().y()) <= 1);
    }

    // The text wraps at half the screen's width, at spaces; a word wider than a line alone is
    // broken between characters, filling each line.
    void PlainMessageWrapsAtHalfTheScreenWidth_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        // Half of the full screen geometry, whereas the centring checks use the available area,
        // which leaves out panels and docks.
        const int half = QGuiApplication::primaryScreen()->geometry().width() / 2;
        // The expected lines hold only if this is the font the box draws with, as the widths are
        // measured here.
        const QFontMetrics metrics(QApplication::font("QMessageBox"));
        QString word; // the widest run of 'x' that fits on a line
        while (metrics.horizontalAdvance(word + 'x') <= half)
            word += 'x';
        // Two thirds of a line: if 40 x's fit, this is 26. Two such words cannot share a line, but
        // one followed by " ab" fits.
        const QString wide = word.left(word.size() * 2 / 3);
        QTest::newRow("one line") << "Укажите кол-во символов в имени файлов"
                                  << QStringList{"Укажите кол-во символов в имени файлов"};
        // Both spaces at the break disappear from the shown lines.
        QTest::newRow("at the spaces")
            << wide + "  " + wide + " ab" << QStringList{wide, wide + " ab"};
        // The long word starts on a new line instead of filling up the one that holds "a", then is
        // cut into two full lines and a rest.
        QTest::newRow("inside a wide word")
            << "a " + word + word + "yy" << QStringList{"a", word, word, "yy"};
    }

    void PlainMessageWrapsAtHalfTheScreenWidth() {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        QString shown;
        QString read;
        ModalAnswerer answerer([&](QWidget& box) {
            const auto* label = box.findChild<QLabel*>("MessageText");
            shown = label->text();
            read = QAccessible::queryAccessibleInterface(const_cast<QLabel*>(label))
                       ->text(QAccessible::Name);
            // The box is an alert that holds the text, to a screen reader.
            const QAccessibleInterface* alert = QAccessible::queryAccessibleInterface(&box);
            QCOMPARE(alert->role(), QAccessible::AlertMessage);
            QCOMPARE(alert->text(QAccessible::Value), text);
            // Compared with the current title, not a literal, because this test sets none and
            // earlier tests may have.
            QCOMPARE(alert->text(QAccessible::Name), QString::fromStdString(Application::Title()));
            box.close();
        });
        ShowPlainMessage(text.toStdString());
        // The breaks are real newline characters in the label's text, so the accessible name has
        // to be supplied separately to stay unbroken.
        QCOMPARE(shown, lines.join(u'\n'));
        QCOMPARE(read, text); // a screen reader reads the text as it is
    }

    void Confirm_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("enter") << "enter" << true;
        QTest::newRow("ok button") << "ok" << true;
        QTest::newRow("escape") << "escape" << false;
        QTest::newRow("cancel button") << "cancel" << false;
        QTest::newRow("close box") << "close" << false;
    }

    void Confirm() {
        QFETCH(QString, answer);
        QFETCH(bool, confirmed);
        Application::SetTitle("Zembrin");
        Qt::WindowFlags flags;
        ModalAnswerer answerer([answer, &flags](QWidget& modal) {
            auto& box = static_cast<QMessageBox&>(modal);
            // Copied while the box is open, for the checks after ConfirmDialog has returned.
            flags = box.windowFlags();
            if (answer == "enter")
                PressKey(box, Qt::Key_Return);
            else if (answer == "escape")
                PressKey(box, Qt::Key_Escape);
            else if (answer == "ok")
                box.button(QMessageBox::Ok)->click();
            else if (answer == "cancel")
                box.button(QMessageBox::Cancel)->click();
            else
                box.close();
        });
        QCOMPARE(ConfirmDialog("Переименование файлов!  Вы уверены ?"), confirmed);
        QCOMPARE(answerer.Seen().size(), 1u);
        const SeenModal& seen = answerer.Seen()[0];
        QCOMPARE(seen.objectName, QString(kConfirmDialogName));
        QCOMPARE(seen.caption, QString("Confirm"));
        QCOMPARE(seen.icon, QMessageBox::Question);
        QCOMPARE(seen.buttons, QMessageBox::Ok | QMessageBox::Cancel);
        // OK being the default button is what makes Return confirm in the "enter" row.
        QCOMPARE(seen.defaultButton, QMessageBox::Ok);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(qAbs(seen.geometry.center().x() - screen.center().x()) <= 1);
        QVERIFY(qAbs(seen.geometry.center().y() - screen.center().y()) <= 1);
        // A box of a fixed size offers neither minimising nor maximising.
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(flags & Qt::WindowCloseButtonHint);
    }

    void ErrorBox() {
        Application::SetTitle("Zembrin");
        ModalAnswerer answerer(Qt::Key_Return);
        ShowErrorBox("No such file or directory");
        QCOMPARE(answerer.Seen().size(), 1u);
        const SeenModal& seen = answerer.Seen()[0];
        QCOMPARE(seen.objectName, QString(kErrorBoxName));
        QCOMPARE(seen.caption, QString("Zembrin"));
        QCOMPARE(seen.icon, QMessageBox::Critical);
        QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(seen.text, QString("No such file or directory"));
    }

    // An error escaping a handler ends the handler and shows the standard error box with its
    // text; nothing propagates to the caller.
    void HandleEventShowsEscapingErrors() {
        Application::SetTitle("Zembrin");
        const IoError ioError(ENOENT, "/no/such/folder");
        const std::runtime_error other("RichEdit line insertion error");
        for (const std::exception* error : {static_cast<const std::exception*>(&ioError),
                                            static_cast<const std::exception*>(&other)}) {
            // A new answerer for each error keeps the count of seen boxes at one per pass.
            ModalAnswerer answerer(Qt::Key_Return);
            Application::HandleEvent([&] {
                // Throwing *error would copy only the std::exception base and lose the message, so
                // the pointer merely selects which complete object to throw.
                if (error == &ioError)
                    throw ioError;
                throw other;
            });
            QCOMPARE(answerer.Seen().size(), 1u);
            const SeenModal& seen = answerer.Seen()[0];
            QCOMPARE(seen.objectName, QString(kErrorBoxName));
            QCOMPARE(seen.caption, QString("Zembrin"));
            QCOMPARE(seen.text, QString::fromUtf8(error->what()));
        }
        // The loop compares the box with what() alone; this makes sure that text names the path at
        // all.
        QVERIFY(QString::fromUtf8(ioError.what()).contains("/no/such/folder"));
    }

    void HandleEventRunsTheHandler() {
        int runs = 0;
        Application::HandleEvent([&] { ++runs; });
        // Read straight after the call, so the handler must have run before HandleEvent returned,
        // and only once.
        QCOMPARE(runs, 1);
    }
};

// Supplies main with a QApplication, which the widgets need. The .moc include follows because the
// Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestMessageBoxes)
#include "test_message_boxes.moc"
