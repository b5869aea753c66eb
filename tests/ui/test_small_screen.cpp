// The main window on a screen smaller than its design, as at scale 2 on an 800 x 600 screen:
// run with QT_SCALE_FACTOR=2, which halves the offscreen screen to 400 x 300.

#include "platform/gui/application.h"
#include "platform/gui/panels.h"
#include "ui/about_box.h"
#include "ui/main_window.h"
#include "warnings.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <algorithm>

namespace {

bool IsControl(const QWidget& widget) {
    return !widget.objectName().isEmpty() && !widget.objectName().startsWith("qt_");
}

// Every control shown lies wholly inside the window, and none lies under a sibling made after
// it, which is drawn over it: the gauge under the strip of the About button, say. A transparent
// label (a shadow) and a container that another control lies over by design are left out.
void ExpectEveryControlInView(const TForm& form) {
    for (const QWidget* control : form.findChildren<QWidget*>()) {
        if (!IsControl(*control) || !control->isVisibleTo(&form))
            continue;
        const QRect shown(control->mapTo(&form, QPoint(0, 0)), control->size());
        if (!form.rect().contains(shown))
            QTest::qFail(qPrintable(control->objectName() + " is not wholly in view"), __FILE__,
                         __LINE__);
        const bool container =
            !control->findChildren<QWidget*>().isEmpty() &&
            std::ranges::any_of(control->findChildren<QWidget*>(),
                                [](const QWidget* part) { return IsControl(*part); });
        if (container || !control->parentWidget())
            continue;
        const QObjectList siblings = control->parentWidget()->children();
        for (qsizetype i = siblings.indexOf(control) + 1; i < siblings.size(); ++i) {
            const auto* above = qobject_cast<const QWidget*>(siblings[i]);
            const auto* label = qobject_cast<const TLabel*>(above);
            if (above && IsControl(*above) && above->isVisibleTo(&form) &&
                !(label && label->Transparent()) &&
                above->geometry().intersects(control->geometry()))
                QTest::qFail(
                    qPrintable(control->objectName() + " lies under " + above->objectName()),
                    __FILE__, __LINE__);
        }
    }
}

} // namespace

class TestSmallScreen : public QObject {
    Q_OBJECT

private slots:
    void init() { FailOnWarnings(); }

    // Shrunk to the screen's height and width, and moved inside it: the least width fits, the
    // result pane gives way to the source pane's controls, and every control stays in view.
    void theWindowIsShrunkToTheScreen() {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(area.width() < 596 && area.height() < 411, "run with QT_SCALE_FACTOR=2");
        TAboutBox about;
        TForm1 form(about);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(form.minimumWidth() <= area.width());
        QVERIFY(form.minimumHeight() <= area.height());
        QCOMPARE(form.frameGeometry(), area);
        ExpectEveryControlInView(form);
        QVERIFY(form.Control<QWidget>("GroupBox2").width() >= TSplitter::MinSize);

        // The smallest the window can be still shows every control, none under another.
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
