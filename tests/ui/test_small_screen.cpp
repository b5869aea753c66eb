// The main window on a screen smaller than its design, as at scale 2 on a small laptop screen:
// run with QT_SCALE_FACTOR=2, which halves the offscreen screen to 400 x 300.

#include <QApplication>
#include <QScreen>
#include <QTest>

#include "platform/gui/application.h"
#include "ui/about_box.h"
#include "ui/main_window.h"
#include "warnings.h"

namespace {

// Every control shown lies wholly inside the window.
void ExpectEveryControlInView(const TForm& form) {
    for (const QWidget* control : form.findChildren<QWidget*>()) {
        if (control->objectName().isEmpty() || control->objectName().startsWith("qt_") ||
            !control->isVisibleTo(&form))
            continue;
        const QRect shown(control->mapTo(&form, QPoint(0, 0)), control->size());
        if (!form.rect().contains(shown))
            QTest::qFail(qPrintable(control->objectName() + " is not wholly in view"), __FILE__,
                         __LINE__);
        // No control lies over the file type selector, which is not docked.
        if (control->objectName() == "FilterComboBox1" && control->visibleRegion().isEmpty())
            QTest::qFail("the file type selector is hidden", __FILE__, __LINE__);
    }
}

} // namespace

class TestSmallScreen : public QObject {
    Q_OBJECT

private slots:
    void init() { FailOnWarnings(); }

    // Shrunk to the screen's height and moved inside it; its width cannot go below what keeps
    // every control in view.
    void theWindowIsShrunkToTheScreen() {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(area.height() < 411, "run with QT_SCALE_FACTOR=2");
        TAboutBox about;
        TForm1 form(about);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.frameGeometry().top(), area.top());
        QCOMPARE(form.frameGeometry().bottom(), area.bottom());
        QCOMPARE(form.frameGeometry().left(), area.left());
        QVERIFY(form.height() >= form.minimumHeight());
        // Narrower than the least width, which is less than the designed one.
        QVERIFY(area.width() < form.minimumWidth() && form.minimumWidth() < 596);
        QCOMPARE(form.width(), form.minimumWidth());
        ExpectEveryControlInView(form);

        // The smallest the window can be still shows every control.
        form.resize(50, 50);
        QTRY_COMPARE(form.size(), form.minimumSize());
        ExpectEveryControlInView(form);
    }
};

int main(int argc, char** argv) {
    Application application(argc, argv);
    TestSmallScreen test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_small_screen.moc"
