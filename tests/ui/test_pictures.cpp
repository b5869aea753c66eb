// The main window and the About box as they look, offscreen with the fonts that
// scripts/install-deps.sh installs, compared with pictures kept in tests/data/pictures. A picture
// that differs is written beside the test's build folder for a look.

#include "log_pane_helpers.h"
#include "platform/gui/application.h"
#include "platform/gui/drive_combo_box.h"
#include "platform/gui/file_list_box.h"
#include "platform/gui/gauge.h"
#include "platform/gui/list_box.h"
#include "platform/gui/rich_edit.h"
#include "testutils.h"
#include "ui/about_box.h"
#include "ui/main_window.h"
#include "warnings.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The folder the window shows: its path is part of the picture, so it is always the same one.
const fs::path kFolder = "/tmp/zembrin-pictures";

// kFolder as this test's own while it lives: a folder of this user's that no one else may write
// to, held against other runs of the test by a lock, made anew and removed at the end. Another
// user's folder or a link under that name is never written to.
class PictureFolder {
public:
    PictureFolder() { Make(); }
    ~PictureFolder() {
        if (problem_.isEmpty()) {
            std::error_code ignored;
            fs::remove_all(kFolder, ignored);
        }
        if (fd_ >= 0)
            close(fd_);
    }
    PictureFolder(const PictureFolder&) = delete;
    PictureFolder& operator=(const PictureFolder&) = delete;

    // Why the folder cannot be had, empty when it is ready.
    const QString& Problem() const { return problem_; }

private:
    void Make() {
        struct stat held {};
        for (;;) {
            if (mkdir(kFolder.c_str(), 0700) != 0 && errno != EEXIST)
                return Refuse("cannot make it", errno);
            fd_ = open(kFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd_ < 0)
                return Refuse("it is not a folder", errno);
            struct stat named {};
            if (flock(fd_, LOCK_EX) != 0 || fstat(fd_, &held) != 0)
                return Refuse("cannot lock it", errno);
            if (lstat(kFolder.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
                named.st_ino == held.st_ino)
                break;
            close(fd_); // removed by the run that held it before: again
        }
        if (held.st_uid != geteuid() || fchmod(fd_, 0700) != 0)
            return Refuse("it is another user's; remove it");
        for (const auto& entry : fs::directory_iterator(kFolder))
            fs::remove_all(entry.path());
        fs::create_directory(kFolder / "Фото");
        fs::create_directory(kFolder / "documents");
        for (const char* name : {"b.txt", "a.jpg", "C.gif", "IMG_0042.JPG", "Отпуск 2004.jpg"})
            testutils::WriteFile((kFolder / name).string(), name);
    }

    void Refuse(const char* why, int error = 0) {
        problem_ = QString("%1 cannot be the pictures' folder: %2")
                       .arg(QString::fromStdString(kFolder.string()), why);
        if (error != 0)
            problem_ += QString(" (%1)").arg(strerror(error));
    }

    int fd_ = -1;
    QString problem_;
};

QString ReferencePath(const QString& name) {
    return QStringLiteral(ZEMBRIN_TEST_DATA) + "/pictures/" + name + ".png";
}

// Pixels that differ in any colour channel by more than the tolerance.
int DifferentPixels(const QImage& a, const QImage& b, int tolerance) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > tolerance ||
                std::abs(qGreen(p) - qGreen(q)) > tolerance ||
                std::abs(qBlue(p) - qBlue(q)) > tolerance)
                ++count;
        }
    return count;
}

void ComparePicture(QWidget& window, const QString& name) {
    const QImage shown = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage expected = QImage(ReferencePath(name)).convertToFormat(QImage::Format_RGB32);
    const QString written = QDir::current().absoluteFilePath(name + ".png");
    if (expected.isNull() || shown.size() != expected.size() ||
        DifferentPixels(shown, expected, 0) != 0) {
        shown.save(written);
        if (expected.isNull())
            QFAIL(qPrintable("no picture " + ReferencePath(name) + "; the window's is " + written));
        QCOMPARE(shown.size(), expected.size());
        QFAIL(qPrintable(QString("%1 pixels differ from %2; the window's picture is %3")
                             .arg(DifferentPixels(shown, expected, 0))
                             .arg(ReferencePath(name), written)));
    }
}

} // namespace

class TestPictures : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        folder_ = std::make_unique<PictureFolder>();
        QVERIFY2(folder_->Problem().isEmpty(), qPrintable(folder_->Problem()));
    }
    void cleanupTestCase() { folder_.reset(); }
    void init() { FailOnWarnings(); }

    void theMainWindowAtStart() {
        auto form = MainWindow();
        ComparePicture(*form, "main-window");
    }

    // A run under way: the name list in the file list's place with its current name, the log,
    // the gauge part filled with its percentage drawn over the bar.
    void theMainWindowDuringARun() {
        auto form = MainWindow();
        auto& names = form->Control<TListBox>("ListF0");
        auto& files = form->Control<TFileListBox>("ListF1");
        names.Append(files.Names());
        files.hide();
        names.show();
        names.SelectItem(2);
        auto& log = form->Control<TRichEdit>("ListF2");
        log.AppendLine("000001.jpg <- a.jpg");
        log.AppendLine("000002.txt <- b.txt");
        form->Control<TGauge>("Gauge1").SetProgress(33);
        QVERIFY(testutils::WaitUntilShown(log));
        QTRY_VERIFY(names.selectionModel()->isSelected(names.model()->index(2, 0)));
        ComparePicture(*form, "main-window-running");
    }

    // After a run: a log longer and wider than the pane, and the gauge full.
    void theMainWindowAfterARun() {
        auto form = MainWindow();
        auto& log = form->Control<TRichEdit>("ListF2");
        for (int i = 1; i <= 40; ++i)
            log.AppendLine(QString("%1.jpg <- IMG_%2 holiday by the sea.jpg")
                               .arg(i, 6, 10, QChar('0'))
                               .arg(i + 1000));
        form->Control<TGauge>("Gauge1").SetProgress(100);
        QVERIFY(testutils::WaitUntilShown(log));
        ComparePicture(*form, "main-window-after-run");
    }

    void theGaugeAtEachStage_data() {
        QTest::addColumn<int>("percent");
        for (int percent : {0, 12, 50, 66, 99})
            QTest::addRow("%d", percent) << percent;
    }

    void theGaugeAtEachStage() {
        QFETCH(int, percent);
        auto form = MainWindow();
        auto& gauge = form->Control<TGauge>("Gauge1");
        gauge.SetProgress(percent);
        ComparePicture(gauge, QString("gauge-%1").arg(percent));
    }

    void theAboutBox() {
        TAboutBox box;
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        ComparePicture(box, "about-box");
    }

private:
    std::unique_ptr<TForm1> MainWindow() {
        const fs::path previous = fs::current_path();
        fs::current_path(kFolder);
        auto form = std::make_unique<TForm1>(aboutBox_);
        fs::current_path(previous);
        form->Control<TDriveComboBox>("DriveComboBox1").SetVolumes({"/"});
        QSignalSpy listed(&form->Control<TFileListBox>("ListF1"), &TFileListBox::DirectoryShown);
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            QTest::qFail("the window was not shown", __FILE__, __LINE__);
        if (listed.isEmpty() && !listed.wait())
            QTest::qFail("the file list did not read its folder", __FILE__, __LINE__);
        return form;
    }

    std::unique_ptr<PictureFolder> folder_;
    TAboutBox aboutBox_;
};

int main(int argc, char** argv) {
    Application application(argc, argv);
    // The order of the names in the lists is that of the C locale, whatever the environment's.
    QLocale::setDefault(QLocale::c());
    TestPictures test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_pictures.moc"
