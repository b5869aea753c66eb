#include "platform/gui/image.h"
#include "testutils.h"
#include "warnings.h"

#include <QTest>
#include <string>

// The picture control on its own: drawn at its size or the picture's, and empty for a picture
// that cannot be decoded.
class TestImage : public QObject {
    Q_OBJECT
private slots:
    void init() { FailOnWarnings(); }
    void Draws_data();
    void Draws();
};

namespace {

const QColor kBackground(0x00, 0x80, 0x80);

} // namespace

void TestImage::Draws_data() {
    const std::string jpeg = testutils::ReadFile(testutils::DataFile("program_picture.jpg"));
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("stretch");
    QTest::addColumn<QSize>("pictureSize");
    QTest::addColumn<QSize>("drawnSize"); // empty: nothing drawn
    const QByteArray whole(jpeg.data(), qsizetype(jpeg.size()));
    QTest::newRow("stretched") << whole << true << QSize(44, 69) << QSize(90, 120);
    QTest::newRow("natural size") << whole << false << QSize(44, 69) << QSize(44, 69);
    QTest::newRow("truncated") << whole.left(whole.size() / 2) << true << QSize(44, 69) << QSize();
    QTest::newRow("not a JPEG") << QByteArray("GIF89a") << true << QSize() << QSize();
}

void TestImage::Draws() {
    QFETCH(QByteArray, data);
    QFETCH(bool, stretch);
    QFETCH(QSize, pictureSize);
    QFETCH(QSize, drawnSize);

    QWidget parent;
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, kBackground);
    parent.setPalette(palette);
    parent.setAutoFillBackground(true);
    parent.resize(100, 130);
    TImage image(&parent);
    image.setGeometry(0, 0, 90, 120);
    image.SetStretch(stretch);
    image.SetPicture(std::string_view(data.constData(), size_t(data.size())));
    QCOMPARE(image.PictureSize(), pictureSize);

    const QImage shown = parent.grab().toImage();
    QCOMPARE(image.DecodedPicture().isNull(), drawnSize.isEmpty());
    // White picture where it is drawn, the parent's colour everywhere else.
    auto drawn = [&](int x, int y) { return shown.pixelColor(x, y).lightness() > 230; };
    if (drawnSize.isEmpty()) {
        QCOMPARE(shown.pixelColor(1, 1), kBackground);
        QCOMPARE(shown.pixelColor(60, 100), kBackground);
    } else {
        QVERIFY(drawn(1, 1));
        QVERIFY(drawn(drawnSize.width() - 2, drawnSize.height() - 2));
        QCOMPARE(shown.pixelColor(drawnSize.width() + 1, drawnSize.height() + 1), kBackground);
    }
}

QTEST_MAIN(TestImage)
#include "test_image.moc"
