#include "platform/gui/gauge.h"
#include "warnings.h"

#include <QtTest>
#include <climits>

namespace {

constexpr QRgb kSilver = 0xFFC0C0C0;
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kInvertedSilver = 0xFF3F3F3F;

QImage Grab(TGauge& gauge) {
    return gauge.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The gauge as drawn: 65 x 25 with the colours of the main window.
QImage Draw(int progress) {
    TGauge gauge(nullptr);
    gauge.resize(65, 25);
    gauge.SetBackColor(QColor(kSilver));
    gauge.SetForeColor(Qt::black);
    gauge.SetProgress(progress);
    return Grab(gauge);
}

// The bounding box of the pixels of one colour inside the frame, and how many there are.
QRect Extent(const QImage& image, QRgb color, int& count) {
    QRect extent;
    count = 0;
    for (int y = 1; y < image.height() - 1; ++y)
        for (int x = 1; x < image.width() - 1; ++x)
            if (image.pixel(x, y) == color) {
                extent |= QRect(x, y, 1, 1);
                ++count;
            }
    return extent;
}

// Counts the paint events of a gauge and the progress each of them showed.
struct PaintCounter : QObject {
    explicit PaintCounter(TGauge& gauge) : gauge_(gauge) { gauge.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++count;
            shown = gauge_.Progress();
        }
        return false;
    }
    int count = 0;
    int shown = -1;

private:
    TGauge& gauge_;
};

} // namespace

class TestGauge : public QObject {
    Q_OBJECT

private slots:
    void init() { FailOnWarnings(); }
    void ClampsAndShowsTheWholePercentage_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("progress");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0 << 0 << "0%";
        QTest::newRow("a third") << 33 << 33 << "33%";
        QTest::newRow("full") << 100 << 100 << "100%";
        QTest::newRow("negative") << -5 << 0 << "0%";
        QTest::newRow("smallest") << INT_MIN << 0 << "0%";
        QTest::newRow("above") << 101 << 100 << "100%";
        QTest::newRow("largest") << INT_MAX << 100 << "100%";
    }

    void ClampsAndShowsTheWholePercentage() {
        QFETCH(int, value);
        QFETCH(int, progress);
        QFETCH(QString, text);
        TGauge gauge(nullptr);
        gauge.SetProgress(value);
        QCOMPARE(gauge.Progress(), progress);
        QCOMPARE(gauge.Text(), text);
    }

    void FrameIsBlack() {
        const QImage image = Draw(40);
        for (int x = 0; x < image.width(); ++x) {
            QCOMPARE(image.pixel(x, 0), kBlack);
            QCOMPARE(image.pixel(x, image.height() - 1), kBlack);
        }
        for (int y = 0; y < image.height(); ++y) {
            QCOMPARE(image.pixel(0, y), kBlack);
            QCOMPARE(image.pixel(image.width() - 1, y), kBlack);
        }
    }

    // A gauge painted again shows only its new state, also at a new size.
    void RepaintingShowsOnlyTheNewState() {
        TGauge gauge(nullptr);
        gauge.resize(65, 25);
        gauge.SetBackColor(QColor(kSilver));
        for (int progress : {100, 50, 0, 33}) {
            gauge.SetProgress(progress);
            Grab(gauge);
        }
        QCOMPARE(Grab(gauge), Draw(33));

        gauge.resize(40, 20);
        const QImage smaller = Grab(gauge);
        QCOMPARE(smaller.size(), QSize(40, 20));
        QCOMPARE(smaller.pixel(39, 19), kBlack);
        QCOMPARE(smaller.pixel(38, 18), kSilver);
        gauge.resize(65, 25);
        QCOMPARE(Grab(gauge), Draw(33));
    }

    // Changes in quick succession reach the screen together with the next turn of the event
    // loop, showing the last of them; an unchanged value paints nothing.
    void ChangesArePaintedOnceWithTheNextTurn() {
        TGauge gauge(nullptr);
        gauge.resize(65, 25);
        gauge.show();
        QVERIFY(QTest::qWaitForWindowExposed(&gauge));
        PaintCounter paints(gauge);
        for (int progress = 1; progress <= 40; ++progress)
            gauge.SetProgress(progress);
        QCOMPARE(paints.count, 0);
        QCOMPARE(gauge.Text(), QString("40%"));
        QTRY_COMPARE(paints.count, 1);
        QCOMPARE(paints.shown, 40);

        gauge.SetProgress(40);
        QCoreApplication::processEvents();
        QCOMPARE(paints.count, 1);
    }

    // Empty: silver with the text in silver's inverse, centred.
    void TextIsInvertedOverTheEmptyBar() {
        const QImage image = Draw(0);
        int text = 0, bar = 0;
        const QRect extent = Extent(image, kInvertedSilver, text);
        Extent(image, kSilver, bar);
        QVERIFY(text > 0);
        QCOMPARE(text + bar, (image.width() - 2) * (image.height() - 2));
        QVERIFY(qAbs(extent.center().x() - image.width() / 2) <= 1);
        QVERIFY(qAbs(extent.center().y() - image.height() / 2) <= 2);
    }

    // Full: black with white text.
    void TextIsInvertedOverTheFullBar() {
        const QImage image = Draw(100);
        int text = 0, bar = 0;
        Extent(image, kWhite, text);
        Extent(image, kBlack, bar);
        QVERIFY(text > 0);
        QCOMPARE(text + bar, (image.width() - 2) * (image.height() - 2));
    }

    // Half: the text lies across the edge of the fill, each part inverted over what is below it.
    void TextIsInvertedOverBothParts() {
        const QImage image = Draw(50);
        const int edge = 1 + (image.width() - 2) * 50 / 100;
        int white = 0, dark = 0;
        const QRect whiteExtent = Extent(image, kWhite, white);
        const QRect darkExtent = Extent(image, kInvertedSilver, dark);
        QVERIFY(white > 0);
        QVERIFY(dark > 0);
        QVERIFY(whiteExtent.right() < edge);
        QVERIFY(darkExtent.left() >= edge);
        for (int y = 1; y < image.height() - 1; ++y) {
            QVERIFY(image.pixel(1, y) == kBlack || image.pixel(1, y) == kWhite);
            QVERIFY(image.pixel(image.width() - 2, y) == kSilver);
        }
    }
};

QTEST_MAIN(TestGauge)
#include "test_gauge.moc"
