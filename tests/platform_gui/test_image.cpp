/*
 * Checks pictures in two ways. TImage is painted on a coloured parent and the grabbed pixels tell
 * where the picture was drawn; ReadPicture is given temporary files and resources and its result
 * is examined directly. Each test slot runs once for each row of its _data slot. The reading test
 * also walks the libraries loaded into the process, to show that no image format plugin was
 * needed.
 */
#include "platform/gui/image.h"
#include "testutils.h"
#include "warnings.h"

#include <QTest>
#include <link.h>
#include <string>

// The picture control on its own: drawn at its size or the picture's, and empty for a picture
// that cannot be decoded.
class TestImage : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each data row, not once for the whole class.
    void init() { FailOnWarnings(); }
    void Draws_data();
    void Draws();
    void ReadsAPictureByItsSuffixWithoutImagePlugins_data();
    void ReadsAPictureByItsSuffixWithoutImagePlugins();
};

namespace {

// The lightness of this colour is (0 + 128) / 2 = 64, far below the 230 that counts as picture in
// Draws, so the two cannot be confused.
const QColor kBackground(0x00, 0x80, 0x80);

// Two pixels: red, then transparent.
constexpr char kXpm[] = "/* XPM */\n"
                        "static const char* const picture[] = {\n"
                        "\"2 1 2 1\",\n"
                        "\"r c #FF0000\",\n"
                        "\". c None\",\n"
                        "\"r.\"};\n";

// The image format plugins loaded into the process.
QStringList LoadedImagePlugins() {
    QStringList plugins;
    // The callback is a plain C function pointer, so the lambda can capture nothing and the list
    // travels through the void pointer.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* found) {
            const QString name = QString::fromLocal8Bit(info->dlpi_name);
            if (name.contains("/imageformats/"))
                static_cast<QStringList*>(found)->append(name);
            // Any other value would end the walk before all libraries were seen.
            return 0;
        },
        &plugins);
    return plugins;
}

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
    // The size stands in the header at the front, so half the file still reports 44 x 69 although
    // nothing can be drawn.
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
    // The parent is 10 pixels larger than the control each way. Even for the stretched picture the
    // outside probe at (91, 121) therefore lands on the parent.
    parent.resize(100, 130);
    // Declared after its parent, the image is destroyed first and leaves the parent's child list,
    // so it is not deleted twice.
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
        // This point is inside the 90 x 120 control but outside 44 x 69, so it would catch a
        // picture drawn stretched by mistake.
        QCOMPARE(shown.pixelColor(60, 100), kBackground);
    } else {
        QVERIFY(drawn(1, 1));
        // At natural size the probes are (42, 67) just inside the picture and (45, 70) just
        // outside it, which pins the drawn edge to within a few pixels.
        QVERIFY(drawn(drawnSize.width() - 2, drawnSize.height() - 2));
        QCOMPARE(shown.pixelColor(drawnSize.width() + 1, drawnSize.height() + 1), kBackground);
    }
}

void TestImage::ReadsAPictureByItsSuffixWithoutImagePlugins_data() {
    QTest::addColumn<QString>("name"); // in a temporary folder, holding kXpm; or a resource
    QTest::addColumn<QSize>("size");   // empty: no picture
    QTest::newRow("XPM") << "a.xpm" << QSize(2, 1);
    QTest::newRow("suffix in capitals") << "A.XPM" << QSize(2, 1);
    QTest::newRow("PNG resource") << ":/qt-project.org/styles/commonstyle/images/diropen-16.png"
                                  << QSize(16, 16);
    // The file holds valid XPM text under a PNG name: the suffix picks the format, and the content
    // does not override it.
    QTest::newRow("suffix of another format") << "a.png" << QSize();
    QTest::newRow("no suffix") << "picture" << QSize();
    QTest::newRow("missing") << ":/missing.xpm" << QSize();
}

void TestImage::ReadsAPictureByItsSuffixWithoutImagePlugins() {
    QFETCH(QString, name);
    QFETCH(QSize, size);
    testutils::TempDir dir;
    QString path = name;
    // A leading colon marks a Qt resource, which is read where it is; other names become files in
    // the temporary folder.
    if (!name.startsWith(':')) {
        path = QString::fromStdString(dir / name.toStdString());
        testutils::WriteFile(path.toStdString(), kXpm);
    }
    const QImage picture = ReadPicture(path);
    QCOMPARE(picture.isNull(), size.isEmpty());
    if (!size.isEmpty())
        QCOMPARE(picture.size(), size);
    // This size belongs to the XPM rows alone; the PNG resource is checked by its size only.
    if (size == QSize(2, 1)) {
        QCOMPARE(picture.pixel(0, 0), qRgb(0xFF, 0x00, 0x00));
        QCOMPARE(qAlpha(picture.pixel(1, 0)), 0);
    }
    // Checked after the reading, since a plugin would be loaded on demand by it. A plugin that
    // stays loaded also shows up in later rows.
    QCOMPARE(LoadedImagePlugins(), QStringList());
}

QTEST_MAIN(TestImage)
#include "test_image.moc"
