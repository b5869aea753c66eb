/*
 * Checks the pictures built into the program's Qt resources: the icon and the two button strips.
 * One helper gathers the distinct pixel values of an image, and the checks of size, colour count
 * and transparency rest on it and on single pixels. The strip test runs once for each row its
 * _data method adds, so another strip needs only another row.
 */
#include "warnings.h"

#include <QImage>
#include <QSet>
#include <QTest>

// The program's own pictures, as the program loads them from its resources.
class TestResources : public QObject {
    Q_OBJECT
private slots:
    void init() { FailOnWarnings(); }
    void IconIsA32By32PictureOfAtMost16Colours();
    void GlyphsHoldANormalAndAGreyedImageWithTransparentCorner_data();
    void GlyphsHoldANormalAndAGreyedImageWithTransparentCorner();
};

namespace {

// Alpha is part of a QRgb, so the transparent background takes one of the 16 places the tests
// allow.
QSet<QRgb> Colours(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    return colours;
}

} // namespace

void TestResources::IconIsA32By32PictureOfAtMost16Colours() {
    const QImage icon(":/zembrin.xpm");
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.size(), QSize(32, 32));
    QVERIFY(Colours(icon).size() <= 16);
    QCOMPARE(icon.pixel(10, 10), qRgb(0x00, 0x80, 0x00)); // the green of a drawer
    QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
}

void TestResources::GlyphsHoldANormalAndAGreyedImageWithTransparentCorner_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QPoint>("colouredPixel");
    QTest::addColumn<QRgb>("colour");
    QTest::newRow("start") << ":/start.xpm" << QPoint(0, 7) << qRgb(0xFF, 0x00, 0x00);
    QTest::newRow("about") << ":/about.xpm" << QPoint(7, 3) << qRgb(0xFF, 0x00, 0x00);
}

void TestResources::GlyphsHoldANormalAndAGreyedImageWithTransparentCorner() {
    QFETCH(QString, path);
    QFETCH(QPoint, colouredPixel);
    QFETCH(QRgb, colour);
    const QImage strip(path);
    QVERIFY(!strip.isNull());
    QCOMPARE(strip.size(), QSize(32, 16)); // normal image, then greyed image
    QVERIFY(Colours(strip).size() <= 16);
    const QImage normal = strip.copy(0, 0, 16, 16);
    // The copy has coordinates of its own: its pixel (0, 15) is (16, 15) in the strip.
    const QImage greyed = strip.copy(16, 0, 16, 16);
    QCOMPARE(qAlpha(normal.pixel(0, 15)), 0);
    QCOMPARE(qAlpha(greyed.pixel(0, 15)), 0);
    QCOMPARE(normal.pixel(colouredPixel), colour);
    // A transparent pixel passes whatever its channels hold, and the rest must be pure greys.
    for (QRgb pixel : Colours(greyed))
        QVERIFY(qAlpha(pixel) == 0 ||
                (qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel)));
}

QTEST_MAIN(TestResources)
#include "test_resources.moc"
