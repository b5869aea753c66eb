/*
 * Exercises the About box through Qt Test on real widgets, checking what a user and a screen
 * reader would meet. Tests that need the box modal go through ShowModalAnd, which performs an
 * action while ShowModal blocks and hands back both the result and whether the box was still
 * shown. The others read properties directly or call show() and look at grabbed pixels or the
 * accessibility tree. Each test builds its own TAboutBox, so a remembered place or a decoded
 * picture never carries over from one test to the next.
 */
#include "modal_helpers.h"
#include "platform/gui/image.h"
#include "ui/about_box.h"
#include "warnings.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <functional>

// The About box offscreen: its fixed content, focus, the keys that close it, its placement and
// its picture.
class TestAboutBox : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init before each test and before each data row.
    void init() { FailOnWarnings(); }
    void ShowsTheFixedContent();
    void TitleIsNavyOverABlackShadow();
    void OkButtonIsTheOnlyControlTakingFocus();
    void Closes_data();
    void Closes();
    void EscapeDoesNotClose();
    void CentredFirstThenWhereItWasClosed();
    void PictureIsDecodedWhenFirstPaintedAndStretched();
    void IsADialogToAScreenReader();
};

namespace {

struct Outcome {
    ModalResult result; // what ShowModal returned
    bool stayedOpen;    // the box was still shown after the action
};

// Runs action once the box is shown modally and active. A box that the action left open is then
// hidden.
Outcome ShowModalAnd(TAboutBox& box, const std::function<void()>& action) {
    // Written by the callback while ShowModal, further down, is still blocking, and read once it
    // has returned.
    bool stayedOpen = false;
    ModalAnswerer answerer([&](QWidget&) {
        // The actions send keys to the focus widget, which exists only in an active window. If the
        // box never becomes active the action is skipped and the box counts as left open.
        if (QTest::qWaitForWindowActive(&box))
            action();
        // Lets a close that the action only queued take effect before the visibility is read.
        QCoreApplication::processEvents();
        stayedOpen = box.isVisible();
        if (stayedOpen)
            box.hide();
    });
    const ModalResult result = box.ShowModal();
    // No modal seen means the action never ran, and more than one means that another box opened.
    // qFail records the failure without leaving the function, so the outcome is still returned.
    if (answerer.Seen().size() != 1)
        QTest::qFail("the box was not answered once", __FILE__, __LINE__);
    return {result, stayedOpen};
}

QPushButton& OkButton(TAboutBox& box) {
    return box.Control<QPushButton>("OKButton");
}

void ClickOk(TAboutBox& box) {
    QTest::mouseClick(&OkButton(box), Qt::LeftButton);
}

} // namespace

void TestAboutBox::ShowsTheFixedContent() {
    TAboutBox box;
    QVERIFY(!box.isVisible());
    QCOMPARE(box.windowTitle(), QString("About"));
    QCOMPARE(box.size(), QSize(298, 247));
    QCOMPARE(box.minimumSize(), box.maximumSize()); // fixed dialog border
    QVERIFY(!(box.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

    struct Expected {
        const char* name;
        const char* caption;
        QPoint position;
    };
    // ProductName and Label1 carry the same caption one pixel apart: they are the shadow and the
    // title drawn over it.
    const Expected labels[] = {
        {"ProductName", "Zembrina", {88, 16}},
        {"Label1", "Zembrina", {89, 16}},
        {"Version", "Version  1.01  (07.01.2004)", {64, 48}},
        {"Copyright", "Zembrin team, Tomsk, 2004", {8, 96}},
        {"Label2", "http://www.example.org/zembrin/", {8, 112}},
        {"Comments", "Простой переименовальщик имен файлов", {2, 143}},
    };
    for (const Expected& expected : labels) {
        const QLabel& label = box.Control<QLabel>(expected.name);
        QCOMPARE(label.text(), QString::fromUtf8(expected.caption));
        QCOMPARE(label.pos(), expected.position);
    }
    const QLabel& comments = box.Control<QLabel>("Comments");
    QCOMPARE(comments.size(), QSize(277, 40));
    QVERIFY(comments.wordWrap());
    QCOMPARE(comments.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QCOMPARE(comments.font().pixelSize(), 16);
    QCOMPARE(box.Control<QLabel>("Version").font().pixelSize(), 11);

    const QWidget& panel = box.Control<QWidget>("Panel1");
    QCOMPARE(panel.geometry(), QRect(8, 8, 281, 185));
    QCOMPARE(box.Control<TImage>("ProgramIcon").geometry(), QRect(8, 8, 49, 81));
    QCOMPARE(box.Control<TImage>("ProgramIcon").parentWidget(), &panel);
    QCOMPARE(OkButton(box).geometry(), QRect(111, 212, 75, 25));
    QCOMPARE(OkButton(box).text(), QString("OK"));
    QVERIFY(OkButton(box).isDefault());
}

void TestAboutBox::TitleIsNavyOverABlackShadow() {
    TAboutBox box;
    const QLabel& shadow = box.Control<QLabel>("ProductName");
    const QLabel& title = box.Control<QLabel>("Label1");
    for (const QLabel* label : {&shadow, &title}) {
        QVERIFY(label->font().bold());
        QCOMPARE(label->font().pixelSize(), 19);
    }
    QCOMPARE(title.palette().color(title.foregroundRole()), QColor(0x00, 0x00, 0x80));
    QCOMPARE(shadow.palette().color(shadow.foregroundRole()),
             QApplication::palette().color(QPalette::Text));
    QVERIFY(!title.autoFillBackground());
    QCOMPARE(title.pos(), shadow.pos() + QPoint(1, 0));
    // Siblings are stacked in the order of the parent's child list, so the later one is painted on
    // top.
    const QObjectList& siblings = title.parent()->children();
    QVERIFY(siblings.indexOf(&title) > siblings.indexOf(&shadow)); // painted after it

    // On screen: navy letters, each with a dark shadow column on its left.
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const QImage picture =
        box.Control<QWidget>("Panel1").grab(shadow.geometry().united(title.geometry())).toImage();
    int navy = 0, shadowed = 0;
    // Starts at column 1, since the pixel at x - 1 is read for each navy one.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 1; x < picture.width(); ++x)
            if (picture.pixelColor(x, y) == QColor(0x00, 0x00, 0x80)) {
                ++navy;
                const QColor left = picture.pixelColor(x - 1, y);
                // A navy neighbour means the pixel is inside a stroke, so only left edges count.
                // Navy itself has a lightness of about 64 of 255, hence a limit of 40 for the dark
                // shadow.
                if (left != QColor(0x00, 0x00, 0x80) && left.lightness() < 40)
                    ++shadowed;
            }
    // Smoothed letter edges are not pure navy and their number depends on the font, so the counts
    // are lower bounds, not exact values.
    QVERIFY(navy > 20);
    QVERIFY(shadowed > 5);
}

void TestAboutBox::OkButtonIsTheOnlyControlTakingFocus() {
    TAboutBox box;
    for (const QWidget* control : box.findChildren<QWidget*>())
        if (control->focusPolicy() != Qt::NoFocus)
            QCOMPARE(control->objectName(), QString("OKButton"));
    // Read inside the action, because the focus leaves the box once it is hidden.
    QWidget* focused = nullptr;
    ShowModalAnd(box, [&] { focused = QApplication::focusWidget(); });
    QCOMPARE(focused, &OkButton(box));
}

// Each row pairs a way of closing with the result ShowModal must give. The keys go to whichever
// widget has the focus, as typed ones would, rather than to the box itself.
void TestAboutBox::Closes_data() {
    QTest::addColumn<std::function<void(TAboutBox&)>>("close");
    QTest::addColumn<ModalResult>("result");
    // The key and its modifiers are captured by value: the row is run after this function has
    // returned.
    auto key = [](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        return std::function<void(TAboutBox&)>([k, modifiers](TAboutBox&) {
            QTest::keyClick(QApplication::focusWidget(), k, modifiers);
        });
    };
    QTest::newRow("Enter") << key(Qt::Key_Return) << ModalResult::Ok;
    QTest::newRow("keypad Enter") << key(Qt::Key_Enter, Qt::KeypadModifier) << ModalResult::Ok;
    QTest::newRow("Space") << key(Qt::Key_Space) << ModalResult::Ok;
    QTest::newRow("click") << std::function<void(TAboutBox&)>(ClickOk) << ModalResult::Ok;
    QTest::newRow("close box") << std::function<void(TAboutBox&)>([](TAboutBox& box) {
        box.close();
    }) << ModalResult::Cancel;
    // The key event goes straight to a widget, with no window manager to turn it into a close, so
    // the program itself has to answer it.
    QTest::newRow("Alt+F4") << key(Qt::Key_F4, Qt::AltModifier) << ModalResult::Cancel;
}

void TestAboutBox::Closes() {
    QFETCH(std::function<void(TAboutBox&)>, close);
    QFETCH(ModalResult, result);
    TAboutBox box;
    const Outcome outcome = ShowModalAnd(box, [&] { close(box); });
    QVERIFY(!outcome.stayedOpen);
    QCOMPARE(outcome.result, result);
}

void TestAboutBox::EscapeDoesNotClose() {
    TAboutBox box;
    // Only stayedOpen is checked; the result would come from the helper hiding the box, not from
    // the key.
    const Outcome outcome =
        ShowModalAnd(box, [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); });
    QVERIFY(outcome.stayedOpen);
}

void TestAboutBox::CentredFirstThenWhereItWasClosed() {
    TAboutBox box;
    QPoint first;
    ShowModalAnd(box, [&] {
        first = box.frameGeometry().center();
        ClickOk(box);
    });
    const QRect screen = box.screen()->availableGeometry();
    // QRect::center rounds down: a width of 298 starting at 0 has its centre at 148, half a pixel
    // off. Two such roundings may differ by one.
    QVERIFY(qAbs(first.x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(first.y() - screen.center().y()) <= 1);

    const QPoint moved = screen.topLeft() + QPoint(30, 40);
    // The same box is shown three times: again is read after a close without a move, second after
    // a close at the moved place.
    QPoint again, second;
    ShowModalAnd(box, [&] {
        again = box.frameGeometry().center();
        box.move(moved);
        QCoreApplication::processEvents();
        ClickOk(box);
    });
    ShowModalAnd(box, [&] {
        second = box.pos();
        ClickOk(box);
    });
    QCOMPARE(again, first); // unmoved: the centre again
    QCOMPARE(second, moved);
}

void TestAboutBox::PictureIsDecodedWhenFirstPaintedAndStretched() {
    TAboutBox box;
    const TImage& picture = box.Control<TImage>("ProgramIcon");
    QCOMPARE(picture.PictureSize(), QSize(44, 69)); // read when created
    QVERIFY(picture.DecodedPicture().isNull());     // not yet painted

    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // The picture's geometry is relative to its panel, so the panel's position is added: (8, 8) in
    // a panel at (8, 8) is (16, 16) in the box.
    const QImage shown =
        box.grab(picture.geometry().translated(picture.parentWidget()->pos())).toImage();
    QCOMPARE(picture.DecodedPicture().size(), QSize(44, 69));
    // The cache key identifies one image's data, so an equal key after the next paint shows that
    // the same decoded image is still held.
    const qint64 decodedKey = picture.DecodedPicture().cacheKey();

    // Stretched to 49 x 81: the white corners and the red shirt at its scaled place.
    QCOMPARE(shown.size(), QSize(49, 81));
    QVERIFY(shown.pixelColor(1, 1).lightness() > 230);
    QVERIFY(shown.pixelColor(47, 79).lightness() > 230);
    // A point of the 44 x 69 original scaled to the shown size in whole numbers: 22 * 49 / 44 = 24
    // and 36 * 81 / 69 = 42.
    const QColor shirt = shown.pixelColor(22 * 49 / 44, 36 * 81 / 69);
    QVERIFY(shirt.red() > 180 && shirt.green() < 90 && shirt.blue() < 90);

    box.grab(); // painted again: kept decoded, not decoded anew
    QCOMPARE(picture.DecodedPicture().cacheKey(), decodedKey);
}

// A dialog named by its caption, its texts and picture readable, its button named.
void TestAboutBox::IsADialogToAScreenReader() {
    TAboutBox box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(&box);
    QCOMPARE(dialog->role(), QAccessible::Dialog);
    QCOMPARE(dialog->text(QAccessible::Name), QString("About"));
    QAccessibleInterface* picture =
        QAccessible::queryAccessibleInterface(&box.Control<QWidget>("ProgramIcon"));
    QCOMPARE(picture->role(), QAccessible::Graphic);
    QCOMPARE(picture->text(QAccessible::Name), QString("Человечек машет рукой"));
    QVERIFY(picture->imageInterface());
    QCOMPARE(picture->imageInterface()->imageSize(), QSize(49, 81));
    // The texts read as one, top to bottom, the title once: its shadow is left out. Every text is
    // read, also those of a word or two that a reader would take for some control's label.
    QAccessibleInterface* texts =
        QAccessible::queryAccessibleInterface(&box.Control<QWidget>("Panel1"));
    QCOMPARE(texts->role(), QAccessible::StaticText);
    QCOMPARE(texts->text(QAccessible::Name),
             QString("Zembrina\nVersion  1.01  (07.01.2004)\nZembrin team, Tomsk, 2004\n"
                     "http://www.example.org/zembrin/\nПростой переименовальщик имен файлов"));
    // The labels are not children of their own, since the panel's name already reads them; only
    // the picture is.
    QCOMPARE(texts->childCount(), 1);
    QCOMPARE(texts->child(0)->object(), &box.Control<QWidget>("ProgramIcon"));
    QCOMPARE(texts->indexOfChild(picture), 0);
    QStringList read;
    // A std::function, because the lambda has to call itself to walk the whole tree.
    const std::function<void(QAccessibleInterface&)> readAll = [&](QAccessibleInterface& at) {
        read.append(at.text(QAccessible::Name));
        for (int i = 0; i < at.childCount(); ++i)
            readAll(*at.child(i));
    };
    readAll(*dialog);
    // The team's line and the web address lack the final "a", so they do not match; a shadow that
    // was read as well would make the count 2.
    QCOMPARE(read.join(u'\n').count("Zembrina"), 1);
    QAccessibleInterface* ok = QAccessible::queryAccessibleInterface(&OkButton(box));
    QCOMPARE(ok->role(), QAccessible::Button);
    QCOMPARE(ok->text(QAccessible::Name), QString("OK"));
}

// Creates the QApplication before the test object, which no widget can do without.
QTEST_MAIN(TestAboutBox)
#include "test_about_box.moc"
