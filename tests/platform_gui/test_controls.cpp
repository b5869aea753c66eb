/*
 * Drives the speed button, panel, group box and label through their public calls and checks the
 * sizes, pixels and fonts that result. Each test builds its own controls on the stack, so none
 * depends on what another left behind. Expected values come from a small image drawn here or from
 * the metrics of the font in use, so the caption sizes hold for whatever font the platform
 * substitutes. Where a test needs a live window, it waits for the exposure before it clicks or
 * measures.
 */
#include "platform/gui/buttons.h"
#include "platform/gui/panels.h"
#include "warnings.h"

#include <QtTest>
#include <optional>
#include <utility>

namespace {

constexpr QRgb kOlive = 0xFF808000;
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kGrey = 0xFF808080;

// Two 4 x 4 images side by side: red on olive, then grey on olive.
QImage TwoGlyphs() {
    // This format has no alpha channel, so any transparency found in a glyph later was put there
    // by the button.
    QImage image(8, 4, QImage::Format_RGB32);
    image.fill(kOlive);
    // Each square covers columns 1 and 2 and rows 0 and 1 of its own 4 x 4 half; the grey one
    // therefore starts at column 4 + 1 = 5.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            image.setPixel(1 + x, y, kRed);
            image.setPixel(5 + x, y, kGrey);
        }
    return image;
}

} // namespace

class TestControls : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and before each row of a data-driven one.
    void init() { FailOnWarnings(); }
    // The bottom-left colour is transparent wherever it occurs; with two images the second is
    // the greyed one.
    void SpeedButtonGlyphs() {
        TSpeedButton button(nullptr);
        button.SetGlyph(TwoGlyphs(), 2);
        const QImage normal = button.NormalGlyph().toImage();
        const QImage greyed = button.DisabledGlyph().toImage();
        QCOMPARE(normal.size(), QSize(4, 4));
        QCOMPARE(greyed.size(), QSize(4, 4));
        QCOMPARE(normal.pixel(1, 0), kRed);
        QCOMPARE(greyed.pixel(1, 0), kGrey);
        QCOMPARE(qAlpha(normal.pixel(0, 3)), 0);
        // Olive away from the corner: clearing just the bottom-left pixel would pass the check
        // above and fail here.
        QCOMPARE(qAlpha(normal.pixel(3, 0)), 0);
        QCOMPARE(qAlpha(greyed.pixel(0, 0)), 0);

        // One image: the greyed one is made from it.
        button.SetGlyph(TwoGlyphs().copy(0, 0, 4, 4), 1);
        QCOMPARE(button.NormalGlyph().size(), QSize(4, 4));
        QCOMPARE(button.DisabledGlyph().size(), QSize(4, 4));
        // Only a change from red is required; the exact shade of the derived image is left open.
        QVERIFY(button.DisabledGlyph().toImage().pixel(1, 0) != kRed);
        QCOMPARE(qAlpha(button.DisabledGlyph().toImage().pixel(0, 3)), 0);
    }

    void SpeedButtonDrawsItsGlyphCentred() {
        TSpeedButton button(nullptr);
        button.resize(41, 41);
        button.SetGlyph(TwoGlyphs(), 2);
        QCOMPARE(button.focusPolicy(), Qt::NoFocus);

        // Drawn centred: the red square lies in the middle, the olive nowhere.
        const QImage drawn = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // A 4-pixel glyph in 41 pixels starts at (41 - 4) / 2 = 18, so the red square covers x 19
        // to 20 and y 18 to 19; these are its two opposite corners.
        QCOMPARE(drawn.pixel(19, 18), kRed);
        QCOMPARE(drawn.pixel(20, 19), kRed);
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                QVERIFY(drawn.pixel(x, y) != kOlive);
    }

    void ButtonClickRunsItsHandler() {
        TSpeedButton button(nullptr);
        int clicks = 0;
        connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
        button.resize(23, 22);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicks, 1);
    }

    void PanelFrameInsetsItsArea_data() {
        QTest::addColumn<std::optional<std::pair<Bevel, Bevel>>>("bevels"); // outer, inner
        QTest::addColumn<int>("inset");
        using Bevels = std::optional<std::pair<Bevel, Bevel>>;
        // An empty optional leaves both setters uncalled, so this row checks the bevels a new
        // panel starts with.
        QTest::newRow("default raised") << Bevels() << 1;
        QTest::newRow("none") << Bevels({Bevel::None, Bevel::None}) << 0;
        QTest::newRow("inner only") << Bevels({Bevel::None, Bevel::Lowered}) << 1;
        // Each bevel that is not None takes one pixel a side, raised or lowered alike, so two of
        // them inset by 2.
        QTest::newRow("two raised") << Bevels({Bevel::Raised, Bevel::Raised}) << 2;
        QTest::newRow("etched") << Bevels({Bevel::Lowered, Bevel::Raised}) << 2;
        QTest::newRow("ridge") << Bevels({Bevel::Raised, Bevel::Lowered}) << 2;
    }

    void PanelFrameInsetsItsArea() {
        using Bevels = std::optional<std::pair<Bevel, Bevel>>;
        // The alias is needed because the commas inside the full type would split the macro's
        // arguments; it must name the same type as the column.
        QFETCH(Bevels, bevels);
        QFETCH(int, inset);
        TPanel panel(nullptr);
        panel.resize(100, 50);
        if (bevels) {
            panel.SetBevelOuter(bevels->first);
            panel.SetBevelInner(bevels->second);
        }
        // With an inset of 2 this expects a 96 x 46 area at (2, 2).
        QCOMPARE(panel.contentsRect(), QRect(inset, inset, 100 - 2 * inset, 50 - 2 * inset));
    }

    void GroupBoxInsetsByItsCaption() {
        TGroupBox box(nullptr);
        QFont font("MS Sans Serif");
        font.setPixelSize(11);
        box.setFont(font);
        box.resize(204, 411);
        box.SetCaption(QString::fromUtf8("Результат : "));
        QCOMPARE(box.Caption(), QString::fromUtf8("Результат : "));
        const int caption = QFontMetrics(font).height();
        // The frame takes 2 pixels on each side and the caption's height is added at the top: the
        // area ends at row 409, leaving rows 409 and 410 for the frame.
        QCOMPARE(box.contentsRect(), QRect(2, caption + 2, 200, 411 - caption - 4));

        // The etched frame lies outside the children's area, its top through the caption.
        const QImage drawn = box.grab().toImage();
        const QRgb shadow = box.palette().color(QPalette::Dark).rgb();
        const QRgb light = box.palette().color(QPalette::Light).rgb();
        // The two top lines run through the middle of the caption: for a font 13 pixels high, rows
        // 5 and 6.
        const int top = caption / 2 - 1;
        QCOMPARE(drawn.pixel(0, 200), shadow);
        QCOMPARE(drawn.pixel(1, 200), light);
        QCOMPARE(drawn.pixel(202, 200), shadow);
        QCOMPARE(drawn.pixel(203, 200), light);
        QCOMPARE(drawn.pixel(100, 409), shadow);
        QCOMPARE(drawn.pixel(100, 410), light);
        QCOMPARE(drawn.pixel(180, top), shadow);
        QCOMPARE(drawn.pixel(180, top + 1), light);
        QVERIFY(drawn.pixel(4, top) != drawn.pixel(12, top)); // the caption interrupts it

        // The area must follow a new font by itself, with no further SetCaption or resize.
        font.setPixelSize(22);
        box.setFont(font);
        QCOMPARE(box.contentsRect().top(), QFontMetrics(font).height() + 2);
    }

    void LabelSizesItselfToItsText() {
        TLabel label(nullptr);
        label.setGeometry(4, 112, 0, 0);
        label.SetCaption(QString::fromUtf8("1-й номер :"));
        QCOMPARE(label.pos(), QPoint(4, 112));
        QCOMPARE(label.size(),
                 QSize(label.fontMetrics().horizontalAdvance(QString::fromUtf8("1-й номер :")),
                       label.fontMetrics().height()));
        QCOMPARE(label.textFormat(), Qt::PlainText);

        // Word wrap keeps the width and takes the height of the wrapped lines.
        label.SetWordWrap(true);
        // The height of 10 is a throwaway: setting the caption next has to replace it but keep the
        // 40.
        label.resize(40, 10);
        label.SetCaption(QString::fromUtf8("Простой переименовальщик имен файлов"));
        QCOMPARE(label.width(), 40);
        // A lower bound, because where the lines break depends on the font.
        QVERIFY(label.height() >= 3 * label.fontMetrics().height());

        // Without AutoSize the given size stays.
        label.SetAutoSize(false);
        label.resize(99, 24);
        label.SetCaption("Zembrina");
        QCOMPARE(label.size(), QSize(99, 24));
    }

    // A caption that would reach the bevel of its panel is narrowed just enough to keep clear of
    // it, wherever the label is placed; one with room to spare is left as it is.
    void LabelKeepsClearOfItsPanelsEdge() {
        TPanel panel(nullptr);
        panel.resize(82, 100);
        QFont font("MS Sans Serif");
        font.setPixelSize(11);
        panel.setFont(font);
        panel.SetBevelOuter(Bevel::Raised);
        panel.SetBevelInner(Bevel::Raised);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // QRect::right() is the last column inside: two bevels leave columns 2 to 79 of the 82, so
        // this is 79 and the label may reach column 77.
        const int inside = panel.contentsRect().right();
        TLabel label(&panel);
        // A child created after its parent was shown stays hidden until it is shown itself.
        label.show();
        label.move(2, 8);
        label.SetCaption("кол-во симв :");
        const int natural = label.width();
        QCOMPARE(label.font().stretch(), int(QFont::AnyStretch));

        // Puts the right edge exactly on the last allowed column: a label 60 wide goes to x = 18
        // and ends at 77, which still needs no narrowing.
        label.move(inside - 2 - natural + 1, 8);
        QCOMPARE(label.width(), natural);
        QCOMPARE(label.font().stretch(), int(QFont::AnyStretch));

        // Three pixels further the natural width would overrun the limit by three, so the font has
        // to give way.
        label.move(label.x() + 3, 8);
        QVERIFY(label.geometry().right() <= inside - 2);
        QVERIFY(label.font().stretch() < 100);
        QCOMPARE(label.size(), label.sizeHint());
        // The least narrowing that fits, as the caption measures with each stretch set.
        const int room = inside - 2 - label.x() + 1;
        const auto width = [&](int stretch) {
            QFont narrowed = font;
            narrowed.setStretch(stretch);
            return QFontMetrics(narrowed)
                .boundingRect(QRect(), label.alignment(), label.text())
                .width();
        };
        // Every stretch above the chosen one must be too wide and the chosen one must fit, which
        // together make it the largest that fits.
        for (int stretch = 100; stretch > label.font().stretch(); --stretch)
            QVERIFY(width(stretch) > room);
        QVERIFY(width(label.font().stretch()) <= room);

        // A short caption ends the narrowing, but the stretch then reads an explicit 100, not the
        // AnyStretch the label began with.
        label.SetCaption("1-й :");
        QCOMPARE(label.font().stretch(), 100);
    }
};

QTEST_MAIN(TestControls)
#include "test_controls.moc"
