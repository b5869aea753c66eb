#include "platform/gui/directory_list_box.h"
#include "platform/gui/drive_combo_box.h"
#include "platform/gui/file_list_box.h"
#include "platform/gui/filter_combo_box.h"
#include "platform/gui/list_box.h"
#include "platform/gui/message_boxes.h"
#include "platform/sys/io_error.h"
#include "testutils.h"
#include "warnings.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCollator>
#include <QDir>
#include <QMessageBox>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

using testutils::TempDir;
using testutils::WriteFile;
namespace fs = std::filesystem;

namespace {

constexpr char kFilter[] = "All files (*.*)|*.*|JPG|*.jpg|BMP|*.bmp|GIF|*.gif|PCX|*.pcx|TXT|*.txt|"
                           "MID|*.mid|MP3|*.mp3|WAV|*.wav";

using Names = QList<QByteArray>;

Names Items(const NameListView& list) {
    Names names;
    for (int i = 0; i < list.Count(); ++i)
        names.append(QByteArray::fromStdString(list.Item(i)));
    return names;
}

QStringList Rows(const TDirectoryListBox& list) {
    QStringList rows;
    for (int i = 0; i < list.Count(); ++i)
        rows.append(list.RowText(i));
    return rows;
}

// A folder with files of mixed case, hidden files, sub-folders, a FIFO, links to a file and to a
// folder, a dangling link, and names with spaces at the ends, '\' and ':', several dots,
// Cyrillic letters and bytes that are not UTF-8.
void MakeFixture(const TempDir& dir) {
    for (const char* name :
         {"b.txt",      "A.jpg",     "c.JPG",         "d.Jpg.bmp", "e.gif",
          "f.pcx",      "g.TXT",     "h.mid",         "i.midi",    "j.mp3",
          "k.wav",      "README",    " spaced .jpg ", " lead.jpg", "back\\slash.gif",
          "co:lon.txt", "a.b.c.mp3", "\xff\xfe.jpg",  "ending.",   "same.txt",
          "Same.txt",   "Яма.txt",   "арбуз.txt",     "ёж.txt",    ".hidden.jpg",
          ".profile"})
        WriteFile(dir / name, "x");
    fs::create_directory(dir / "folder.jpg");
    fs::create_directory(dir / "Sub");
    WriteFile(dir / "Sub/inner.txt", "x");
    QCOMPARE(mkfifo((dir / "fifo.jpg").c_str(), 0600), 0);
    fs::create_symlink("A.jpg", dir / "link.jpg");
    fs::create_directory_symlink("Sub", dir / "dirlink.jpg");
    fs::create_symlink("missing.jpg", dir / "dangling.jpg");
}

// The fixture's files in the order of the C locale: letters by their case-folded code points,
// so Cyrillic after Latin and 'ё' (U+0451) after 'я' (U+044F); the two names that differ only
// in case by their bytes; the bytes that are not UTF-8 (sorted as U+FFFD) last.
const Names kOrderC{" lead.jpg",       " spaced .jpg ", "a.b.c.mp3",  "A.jpg",       "b.txt",
                    "back\\slash.gif", "c.JPG",         "co:lon.txt", "d.Jpg.bmp",   "e.gif",
                    "ending.",         "f.pcx",         "g.TXT",      "h.mid",       "i.midi",
                    "j.mp3",           "k.wav",         "README",     "Same.txt",    "same.txt",
                    "арбуз.txt",       "Яма.txt",       "ёж.txt",     "\xff\xfe.jpg"};

// In American English 'ё' sorts with 'е', before 'я'; the rest as in the C locale.
const Names kOrderEnUs{" lead.jpg",       " spaced .jpg ", "a.b.c.mp3",  "A.jpg",       "b.txt",
                       "back\\slash.gif", "c.JPG",         "co:lon.txt", "d.Jpg.bmp",   "e.gif",
                       "ending.",         "f.pcx",         "g.TXT",      "h.mid",       "i.midi",
                       "j.mp3",           "k.wav",         "README",     "Same.txt",    "same.txt",
                       "арбуз.txt",       "ёж.txt",        "Яма.txt",    "\xff\xfe.jpg"};

// Closes the error box that action shows and returns its text; empty when none showed.
QString ErrorShownBy(const std::function<void()>& action) {
    QString text;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box && box->isVisible() && box->objectName() == kErrorBoxName) {
                text = box->text();
                box->done(QMessageBox::Ok);
            }
        }
    });
    poll.start(10);
    action();
    return text;
}

// The controls of the left pane, linked as the main window links them.
struct LinkedControls {
    QWidget window;
    TFileListBox* files = new TFileListBox(&window);
    TDirectoryListBox* folders = new TDirectoryListBox(&window);
    TDriveComboBox* drives = new TDriveComboBox(&window);
    TFilterComboBox* filters = new TFilterComboBox(&window);

    LinkedControls() {
        folders->move(0, 0);
        folders->resize(300, 200);
        files->move(0, 200);
        files->resize(300, 200);
        drives->move(300, 0);
        filters->move(300, 40);
        window.resize(500, 400);
        folders->SetFileList(files);
        drives->SetDirList(folders);
        filters->SetFilter(kFilter);
        filters->SetFileList(files);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
};

int RowOf(const TDirectoryListBox& list, const QString& text) {
    for (int i = 0; i < list.Count(); ++i)
        if (list.RowText(i) == text)
            return i;
    return -1;
}

} // namespace

class TestFileControls : public QObject {
    Q_OBJECT
private slots:
    void init() {
        FailOnWarnings();
        QLocale::setDefault(QLocale::c());
    }

    void fileListHoldsTheFilesInTheLocalesOrder_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<Names>("expected");
        QTest::newRow("C") << QLocale::c() << kOrderC;
        QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << kOrderEnUs;
    }
    void fileListHoldsTheFilesInTheLocalesOrder() {
        QFETCH(QLocale, locale);
        QFETCH(Names, expected);
        QLocale::setDefault(locale);
        TempDir dir;
        MakeFixture(dir);
        TFileListBox list;
        list.SetDirectory(dir.Dir());
        QCOMPARE(list.Directory(), dir.Path().string());
        QCOMPARE(list.Mask(), std::string("*.*"));
        QCOMPARE(Items(list), expected);
        // Kept as bytes, shown with escapes.
        QCOMPARE(list.model()->index(expected.size() - 1, 0).data().toString(),
                 QString("$'\\xff\\xfe''.jpg'"));
    }

    // In the C locale keys that share their first eight bytes are told apart by the rest, a key
    // that ends first comes first, and names of equal keys come in the order of their bytes;
    // names of ASCII only and others, whose keys are made apart, compare alike.
    void namesSortBeyondTheirFirstBytes() {
        const std::vector<std::string> expected{
            "IMG_2023",           "IMG_20231224_0.jpg",  "IMG_20231224_1.jpg",
            "img_20231224_1.JPG", "img_20231224_10.jpg", "IMG_20231224_2.jpg",
            "img_2023z.jpg",      "img_2023ä.jpg",       "IMG_2023Ä1.jpg"};
        for (int shift = 0; shift < int(expected.size()); ++shift) {
            NameList names;
            for (std::size_t i = 0; i < expected.size(); ++i)
                names.push_back(expected[(expected.size() - 1 - i + shift) % expected.size()]);
            const NameList sorted = SortedNames(names);
            QCOMPARE(sorted.size(), expected.size());
            for (std::size_t i = 0; i < expected.size(); ++i)
                QCOMPARE(std::string(sorted[i]), expected[i]);
        }
    }

    // In every locale the names come in the order of Qt's own case-insensitive collator, names
    // it holds equal (capitals, composed and decomposed letters) in the order of their bytes.
    void namesSortAsQtsCollatorOrdersThem_data() {
        QTest::addColumn<QLocale>("locale");
        for (const char* name : {"en_US", "de_DE", "sv_SE", "da_DK", "tr_TR", "ru_RU", "ja_JP",
                                 "zh_CN", "ar_EG", "fr_CA"})
            QTest::newRow(name) << QLocale(QString::fromLatin1(name));
    }
    void namesSortAsQtsCollatorOrdersThem() {
        QFETCH(QLocale, locale);
        QLocale::setDefault(locale);
        const std::vector<std::string> names{
            "Äpfel.jpg",  "apfel.jpg", "Apfel.jpg",    "zebra.jpg",    "ångström.txt",
            "Ærø.txt",    "aa.txt",    "ab.txt",       "a b.txt",      "a-b.txt",
            "a_b.txt",    "ıi.txt",    "İstanbul.txt", "istanbul.txt", "Istanbul.txt",
            "Ёлка.jpg",   "елка.jpg",  "Ель.jpg",      "日本.jpg",     "にほん.jpg",
            "ニホン.jpg", "é.txt",     "e\u0301.txt",  "E.txt",        "e.txt",
            "IMG_10.jpg", "IMG_9.jpg", "img_9.JPG",    "\xff\xfe.jpg", "\xff.jpg",
            "",           "🙂.png",  "ǅ.txt",        "ǆ.txt",        "ß.txt",
            "ss.txt",     "Œuvre.txt", "oeuvre.txt",   "ٱ.txt",        "ا.txt",
            "1.txt",      "١.txt"};
        NameList list;
        for (const std::string& name : names)
            list.push_back(name);
        QCollator collator(locale);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::vector<std::string> expected = names;
        std::sort(
            expected.begin(), expected.end(), [&](const std::string& a, const std::string& b) {
                const int order = collator.compare(QString::fromUtf8(a), QString::fromUtf8(b));
                return order != 0 ? order < 0 : a < b;
            });
        const NameList sorted = SortedNames(list);
        std::vector<std::string> got;
        for (std::size_t i = 0; i < sorted.size(); ++i)
            got.emplace_back(sorted[i]);
        QCOMPARE(got, expected);
    }

    // The lists are on the working directory at once; its names come once the event loop runs
    // and the folder is read, so that a large folder does not hold up the window's start.
    void fileListStartsOnTheWorkingDirectory() {
        TempDir dir;
        WriteFile(dir / "b", "x");
        WriteFile(dir / "A", "x");
        fs::create_directory(dir / "sub");
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(QString::fromStdString(dir.Path().string())));
        TFileListBox list;
        TDirectoryListBox folders;
        QDir::setCurrent(previous);
        QCOMPARE(list.Directory(), dir.Path().string());
        QCOMPARE(list.Mask(), std::string("*.*"));
        QCOMPARE(list.Count(), 0);
        QCOMPARE(folders.Directory(), dir.Path().string());
        QTRY_COMPARE(Items(list), (Names{"A", "b"}));
        QTRY_COMPARE(Rows(folders).last(), QString("sub"));
    }

    // A change of folder or mask asked for while a folder is being read wins: the read under
    // way is dropped, and what shows is the latest folder with the latest mask. The change is
    // posted before the read begins, so it comes before the read ends whatever the timing.
    void aChangeAskedForDuringARead_data() {
        using Change = std::function<void(LinkedControls&, const TempDir&)>;
        QTest::addColumn<Change>("change");
        QTest::addColumn<std::string>("directory");
        QTest::addColumn<Names>("shown");
        QTest::addColumn<QString>("lastFolderRow");
        QTest::newRow("another folder") << Change([](LinkedControls& c, const TempDir& dir) {
            c.folders->SetDirectory(dir / "small");
        }) << std::string("small") << Names{"s.jpg", "s.txt"}
                                        << QString("small");
        QTest::newRow("another mask")
            << Change([](LinkedControls& c, const TempDir&) { c.filters->ChooseFilter(1); })
            << std::string("large") << Names{"1.jpg", "3.jpg"} << QString("large");
        QTest::newRow("the start's folder again")
            << Change([](LinkedControls& c, const TempDir& dir) {
                   c.folders->SetDirectory(dir.Dir());
               })
            << std::string() << Names{} << QString("small");
    }
    void aChangeAskedForDuringARead() {
        using Change = std::function<void(LinkedControls&, const TempDir&)>;
        QFETCH(Change, change);
        QFETCH(std::string, directory);
        QFETCH(Names, shown);
        QFETCH(QString, lastFolderRow);
        TempDir dir;
        fs::create_directory(dir / "large");
        for (int i = 0; i < 4; ++i)
            WriteFile(dir / ("large/" + std::to_string(i) + (i % 2 ? ".jpg" : ".txt")), "");
        fs::create_directory(dir / "small");
        WriteFile(dir / "small/s.jpg", "");
        WriteFile(dir / "small/s.txt", "");
        LinkedControls controls;
        controls.folders->SetDirectory(dir.Dir());
        bool handled = false;
        QMetaObject::invokeMethod(
            controls.files,
            [&] {
                handled = true;
                change(controls, dir);
            },
            Qt::QueuedConnection);
        controls.folders->SetDirectory(dir / "large");
        QVERIFY(handled);
        const std::string expected = directory.empty() ? dir.Path().string() : dir / directory;
        QCOMPARE(controls.files->Directory(), expected);
        QCOMPARE(controls.folders->Directory(), expected);
        QCOMPARE(Items(*controls.files), shown);
        QCOMPARE(Rows(*controls.folders).last(), lastFolderRow);
        QCOMPARE(controls.files->SelectedIndex(), -1);
    }

    // The first read of the working directory gives way to a change made before it ends.
    void theFirstReadGivesWayToAChange() {
        TempDir dir;
        WriteFile(dir / "at-start.txt", "x");
        fs::create_directory(dir / "other");
        WriteFile(dir / "other/chosen.txt", "x");
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(QString::fromStdString(dir.Path().string())));
        TFileListBox list;
        QDir::setCurrent(previous);
        QSignalSpy shown(&list, &TFileListBox::DirectoryShown);
        // Posted after the first read is asked for, so it comes while that read goes on.
        QTimer::singleShot(0, &list, [&] { list.SetDirectory(dir / "other"); });
        QTRY_COMPARE(shown.count(), 1);
        // Once no read is under way (the busy pointer gone), the first one has come back too.
        QTRY_VERIFY(!list.viewport()->testAttribute(Qt::WA_SetCursor));
        QCOMPARE(shown.count(), 1);
        QCOMPARE(list.Directory(), dir / "other");
        QCOMPARE(Items(list), (Names{"chosen.txt"}));
    }

    void eachFilterChoiceSetsTheMaskAndRereads() {
        TempDir dir;
        MakeFixture(dir);
        LinkedControls controls;
        controls.files->SetDirectory(dir.Dir());
        QCOMPARE(controls.filters->count(), 9);
        QCOMPARE(controls.filters->currentText(), QString("All files (*.*)"));
        QVERIFY(!controls.filters->isEditable());

        const std::pair<const char*, Names> choices[] = {
            {"*.*", kOrderC},
            {"*.jpg", {" lead.jpg", "A.jpg", "c.JPG", "\xff\xfe.jpg"}},
            {"*.bmp", {"d.Jpg.bmp"}},
            {"*.gif", {"back\\slash.gif", "e.gif"}},
            {"*.pcx", {"f.pcx"}},
            {"*.txt",
             {"b.txt", "co:lon.txt", "g.TXT", "Same.txt", "same.txt", "арбуз.txt", "Яма.txt",
              "ёж.txt"}},
            {"*.mid", {"h.mid"}},
            {"*.mp3", {"a.b.c.mp3", "j.mp3"}},
            {"*.wav", {"k.wav"}},
        };
        for (int i = 0; i < 9; ++i) {
            controls.filters->ChooseFilter(i);
            QCOMPARE(controls.files->Mask(), std::string(choices[i].first));
            QCOMPARE(Items(*controls.files), choices[i].second);
        }

        // As the user chooses: the keyboard on the closed drop-down list.
        controls.filters->setFocus();
        QTest::keyClick(controls.filters, Qt::Key_Up);
        QCOMPARE(controls.filters->currentText(), QString("MP3"));
        QCOMPARE(controls.files->Mask(), std::string("*.mp3"));
        QCOMPARE(Items(*controls.files), (Names{"a.b.c.mp3", "j.mp3"}));
    }

    // A link follows the control it was given last: deleting one it was given before changes
    // nothing, deleting the linked one leaves it unlinked, and a choice then changes nothing.
    void aLinkFollowsTheControlGivenLast() {
        TempDir dir;
        fs::create_directory(dir / "sub");
        WriteFile(dir / "a.jpg", "x");
        auto relink = [](auto& control, auto setLink, auto link, auto choose, auto check) {
            using Target = std::remove_pointer_t<decltype(link(control))>;
            auto* before = new Target;
            auto* now = new Target;
            (control.*setLink)(before);
            (control.*setLink)(now);
            delete before;
            QCOMPARE(link(control), now);
            choose(control);
            check(*now);
            delete now;
            QCOMPARE(link(control), nullptr);
            choose(control);
        };
        TFilterComboBox filters;
        filters.SetFilter(kFilter);
        relink(
            filters, &TFilterComboBox::SetFileList, [](auto& c) { return c.FileList(); },
            [](auto& c) { c.ChooseFilter(1); },
            [](TFileListBox& files) { QCOMPARE(files.Mask(), std::string("*.jpg")); });
        TDirectoryListBox folders;
        folders.SetDirectory(dir.Dir());
        relink(
            folders, &TDirectoryListBox::SetFileList, [](auto& c) { return c.FileList(); },
            [&](auto& c) { c.SetDirectory(dir / "sub"); },
            [&](TFileListBox& files) { QCOMPARE(files.Directory(), dir / "sub"); });
        TDriveComboBox drives;
        drives.SetVolumes({"/", dir.Path().string()});
        relink(
            drives, &TDriveComboBox::SetDirList, [](auto& c) { return c.DirList(); },
            [](auto& c) { c.ChooseVolume(1); },
            [&](TDirectoryListBox& list) { QCOMPARE(list.Directory(), dir.Path().string()); });
    }

    void fileListRereadsAndLeavesNothingSelected() {
        TempDir dir;
        WriteFile(dir / "a.txt", "x");
        WriteFile(dir / "b.txt", "x");
        TFileListBox list;
        list.SetDirectory(dir.Dir());
        list.setCurrentIndex(list.model()->index(1, 0));
        QCOMPARE(list.SelectedIndex(), 1);

        fs::remove(dir / "a.txt");
        WriteFile(dir / "C.txt", "x");
        list.Update();
        QCOMPARE(Items(list), (Names{"b.txt", "C.txt"}));
        QCOMPARE(list.SelectedIndex(), -1);
        QVERIFY(!list.currentIndex().isValid());

        list.SetMask("*.jpg;c*");
        QCOMPARE(Items(list), (Names{"C.txt"}));
    }

    // A re-read lets the event loop turn; a change of mask handled meanwhile shows its own
    // names, and the re-read it interrupted is dropped. The change is posted before the re-read,
    // so it comes before the end of the reading whatever the timing.
    void aRereadHandlesEventsAndYieldsToAChangeMadeMeanwhile() {
        TempDir dir;
        for (int i = 0; i < 400; ++i)
            WriteFile(dir / (std::to_string(i) + (i % 2 ? ".jpg" : ".txt")), "");
        TFileListBox list;
        list.SetDirectory(dir.Dir());
        bool handled = false;
        QMetaObject::invokeMethod(
            &list,
            [&] {
                handled = true;
                list.SetMask("*.jpg");
            },
            Qt::QueuedConnection);
        // A change of the folder, so that the re-read is made whatever its times say.
        WriteFile(dir / "new.txt", "");
        list.Update();
        QVERIFY(handled);
        QCOMPARE(list.Count(), 200);
        for (int i = 0; i < list.Count(); ++i)
            QVERIFY(list.Item(i).ends_with(".jpg"));
    }

    // A folder whose times show that nothing changed since the list read it is not read again;
    // any change is seen at the next re-read, also one made right after the read. The read finds
    // the hidden names of renaming runs' own files too.
    void aRereadOfAFolderThatDidNotChangeIsLeftOut() {
        TempDir dir;
        if (!FolderStampOf(dir.Dir())->timesKept)
            QSKIP("the temporary folder's file system is not one known to keep a folder's times");
        WriteFile(dir / "a.txt", "x");
        WriteFile(dir / ".zembrin-0123456789abcdef", "x");
        WriteFile(dir / ".other", "x");
        // Sound as a sleep: the folder's times must be older than the clock's tick by a margin
        // (100 ms) before a read can tell that nothing changed after it.
        QTest::qSleep(300);
        TFileListBox list;
        list.SetDirectory(dir.Dir());
        QCOMPARE(Items(list), (Names{"a.txt"}));
        QCOMPARE(*list.RunFiles(), NameList({".zembrin-0123456789abcdef"}));
        // A read lets the event loop turn, and a re-read left out does not.
        bool turned = false;
        const auto markTurn = [&] {
            turned = false;
            QMetaObject::invokeMethod(
                &list, [&] { turned = true; }, Qt::QueuedConnection);
        };
        markTurn();
        list.Update();
        QVERIFY(!turned);
        QCOMPARE(Items(list), (Names{"a.txt"}));

        WriteFile(dir / "b.txt", "x");
        markTurn();
        list.Update();
        QVERIFY(turned);
        QCOMPARE(Items(list), (Names{"a.txt", "b.txt"}));
        // Right after that read, in the same tick of the clock.
        WriteFile(dir / "c.txt", "x");
        list.Update();
        QCOMPARE(Items(list), (Names{"a.txt", "b.txt", "c.txt"}));
    }

    // A re-read asked for while the first read is under way waits for it instead of reading the
    // folder a second time (a folder of a million names would be sorted twice at once), and still
    // sees a change made after that read began. A read opens the folder once; inotify tells.
    void aRereadDuringTheFirstReadWaitsForIt() {
        TempDir dir;
        if (!FolderStampOf(dir.Dir())->timesKept)
            QSKIP("the temporary folder's file system is not one known to keep a folder's times");
        for (int i = 0; i < 20000; ++i)
            WriteFile(dir / ("IMG_" + std::to_string(100000 + i) + ".jpg"), "");
        QTest::qSleep(300);
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        QVERIFY(inotify_add_watch(watch, dir.Path().c_str(), IN_OPEN | IN_CLOSE_NOWRITE) >= 0);
        // The opens of the folder itself since last asked; a close between two opens keeps
        // inotify from merging them.
        const auto folderOpens = [&] {
            int opens = 0;
            alignas(inotify_event) char events[4096];
            for (ssize_t got; (got = read(watch, events, sizeof events)) > 0;)
                for (char* at = events; at < events + got;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(at);
                    opens += event->len == 0 && (event->mask & IN_OPEN) ? 1 : 0;
                    at += sizeof(inotify_event) + event->len;
                }
            return opens;
        };
        for (const bool changed : {false, true}) {
            const QString previous = QDir::currentPath();
            QVERIFY(QDir::setCurrent(QString::fromStdString(dir.Path().string())));
            TFileListBox list;
            QDir::setCurrent(previous);
            folderOpens();
            int opens = 0;
            QSignalSpy shown(&list, &TFileListBox::DirectoryShown);
            // Posted after the first read is asked for: once that read has opened the folder, and
            // before it can be taken.
            QTimer::singleShot(0, &list, [&] {
                for (int wait = 0; opens == 0 && wait < 5000; ++wait) {
                    opens += folderOpens();
                    QTest::qSleep(1);
                }
                if (changed)
                    WriteFile(dir / "added.jpg", "");
                list.Update();
            });
            QTRY_VERIFY(shown.count() > 0 && !list.viewport()->testAttribute(Qt::WA_SetCursor));
            QCOMPARE(opens + folderOpens(), changed ? 2 : 1);
            QCOMPARE(list.Count(), changed ? 20001 : 20000);
        }
        close(watch);
    }

    void fileListReportsAFolderThatCannotBeRead() {
        TempDir dir;
        WriteFile(dir / "a.txt", "x");
        TFileListBox list;
        list.SetDirectory(dir.Dir());

        // Changing to a missing folder changes nothing.
        QVERIFY_THROWS_EXCEPTION(IoError, list.SetDirectory(dir / "missing"));
        QCOMPARE(list.Directory(), dir.Path().string());
        QCOMPARE(Items(list), (Names{"a.txt"}));

        // The folder itself gone: the re-read raises and lists nothing.
        fs::remove_all(dir.Path());
        QVERIFY_THROWS_EXCEPTION(IoError, list.Update());
        QCOMPARE(list.Count(), 0);
        QCOMPARE(list.Directory(), dir.Path().string());
    }

    // A long sub-folder name anywhere shows whole: every row is as wide as the widest, indent
    // included, and the list scrolls sideways; of many sub-folders the widest is found beside the
    // window, which the list then takes.
    void folderNamesAreNeverElided_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("at");
        const int many = NameListView::kNamesMeasuredAtOnce + 1;
        QTest::newRow("first of a few") << 20 << 0;
        QTest::newRow("last of a few") << 20 << 19;
        QTest::newRow("last of many") << many << many - 1;
    }
    void folderNamesAreNeverElided() {
        QFETCH(int, count);
        QFETCH(int, at);
        const QString longName = "Фотографии с очень длинным названием из отпуска";
        TempDir dir;
        for (int i = 0; i < count; ++i)
            fs::create_directory(dir /
                                 (i == at ? longName.toStdString() : "d" + std::to_string(i)));
        TDirectoryListBox folders;
        folders.resize(150, 100);
        folders.show();
        QVERIFY(QTest::qWaitForWindowExposed(&folders));
        folders.SetDirectory(dir.Dir());
        QCOMPARE(folders.textElideMode(), Qt::ElideNone);
        const int row = RowOf(folders, longName);
        QVERIFY(row > 0);
        const int textWidth = folders.fontMetrics().horizontalAdvance(longName);
        for (const int shown : {0, row, folders.Count() - 1})
            QTRY_VERIFY(folders.visualRect(folders.model()->index(shown, 0)).width() > textWidth);
        QTRY_VERIFY(folders.horizontalScrollBar()->isVisible());
        QVERIFY(folders.horizontalScrollBar()->maximum() + folders.viewport()->width() > textWidth);
    }

    void folderListShowsThePathThenTheSortedSubFolders() {
        TempDir dir;
        for (const char* name : {"b", "A", " spaced ", ".hidden", "x\xff"})
            fs::create_directory(dir / name);
        fs::create_directory_symlink("b", dir / "to-b");
        fs::create_symlink("missing", dir / "dangling");
        WriteFile(dir / "file", "x");
        TDirectoryListBox folders;
        folders.SetDirectory(dir.Dir());

        QStringList expected{"/"};
        for (const auto& part : dir.Path().relative_path())
            expected.append(QString::fromStdString(part.string()));
        const int depth = int(expected.size());
        expected << "' spaced '"
                 << "A"
                 << "b"
                 << "to-b"
                 << "'x'$'\\xff'";
        QCOMPARE(Rows(folders), expected);
        QCOMPARE(folders.CurrentRow(), depth - 1);
        // An open folder for each folder of the path, a closed one for each sub-folder: the
        // pictures of Qt's own style (offscreen there is no icon theme to take them from).
        const auto picture = [&](QStyle::StandardPixmap which) {
            return folders.style()->standardIcon(which).pixmap(16).toImage();
        };
        const QImage open = picture(QStyle::SP_DirOpenIcon);
        const QImage closed = picture(QStyle::SP_DirClosedIcon);
        QVERIFY(!open.isNull() && !closed.isNull() && open != closed);
        for (int row = 0; row < folders.Count(); ++row)
            QCOMPARE(folders.model()
                         ->index(row, 0)
                         .data(Qt::DecorationRole)
                         .value<QIcon>()
                         .pixmap(16)
                         .toImage(),
                     row < depth ? open : closed);

        folders.show();
        QVERIFY(QTest::qWaitForWindowExposed(&folders));
        QCOMPARE(folders.visualRect(folders.model()->index(1, 0)).height(), 16);
    }

    void folderListOpensOnDoubleClickOrEnterAndKeepsTheFileListWithIt() {
        TempDir dir;
        MakeFixture(dir);
        fs::create_directory(dir / "Sub/deeper");
        LinkedControls controls;
        controls.folders->SetDirectory(dir.Dir());
        QCOMPARE(controls.files->Directory(), dir.Path().string());
        QCOMPARE(Items(*controls.files), kOrderC);

        // A click only selects.
        const int sub = RowOf(*controls.folders, "Sub");
        QVERIFY(sub > 0);
        const QModelIndex item = controls.folders->model()->index(sub, 0);
        controls.folders->scrollTo(item);
        const QPoint centre = controls.folders->visualRect(item).center();
        QTest::mouseClick(controls.folders->viewport(), Qt::LeftButton, {}, centre);
        QCOMPARE(controls.folders->CurrentRow(), sub);
        QCOMPARE(controls.folders->Directory(), dir.Path().string());

        // A double click opens: the file list re-reads the new folder.
        QTest::mouseDClick(controls.folders->viewport(), Qt::LeftButton, {}, centre);
        QCOMPARE(controls.folders->Directory(), dir / "Sub");
        QCOMPARE(controls.files->Directory(), dir / "Sub");
        QCOMPARE(Items(*controls.files), (Names{"inner.txt"}));
        QCOMPARE(Rows(*controls.folders).last(), QString("deeper"));

        // Enter on the parent's row goes back up.
        controls.folders->setFocus();
        controls.folders->SetCurrentRow(RowOf(*controls.folders, "Sub") - 1);
        QTest::keyClick(controls.folders, Qt::Key_Return);
        QCOMPARE(controls.folders->Directory(), dir.Path().string());
        QCOMPARE(Items(*controls.files), kOrderC);

        // A link to a folder is entered as the link.
        controls.folders->OpenItem(RowOf(*controls.folders, "dirlink.jpg"));
        QCOMPARE(controls.files->Directory(), dir / "dirlink.jpg");
        QCOMPARE(Items(*controls.files), (Names{"inner.txt"}));
        controls.folders->OpenItem(RowOf(*controls.folders, "dirlink.jpg") - 1);
        QCOMPARE(controls.files->Directory(), dir.Path().string());

        // The folder list follows the file list when the list changes folder.
        controls.files->SetDirectory(dir / "Sub/deeper");
        QCOMPARE(controls.folders->Directory(), dir / "Sub/deeper");
        QCOMPARE(Rows(*controls.folders).last(), QString("deeper"));
    }

    void folderListReportsAFolderThatHasGone() {
        TempDir dir;
        fs::create_directory(dir / "gone");
        WriteFile(dir / "a.txt", "x");
        LinkedControls controls;
        controls.folders->SetDirectory(dir.Dir());
        const int gone = RowOf(*controls.folders, "gone");
        fs::remove(dir / "gone");

        const QString error = ErrorShownBy([&] { controls.folders->OpenItem(gone); });
        QVERIFY2(error.contains(QString::fromStdString(dir / "gone")), qPrintable(error));
        QCOMPARE(controls.folders->Directory(), dir.Path().string());
        QCOMPARE(controls.files->Directory(), dir.Path().string());
        QCOMPARE(Items(*controls.files), (Names{"a.txt"}));
    }

    void driveSelectorShowsEachVolumesRememberedFolder() {
        TempDir dir;
        for (const char* folder : {"one/photos", "two"})
            fs::create_directories(dir / folder);
        WriteFile(dir / "one/photos/p.jpg", "x");
        WriteFile(dir / "one/o.txt", "x");
        WriteFile(dir / "two/t.txt", "x");
        LinkedControls controls;
        controls.drives->SetVolumes({"/", dir / "one", dir / "two", dir / "missing"});
        QCOMPARE(controls.drives->count(), 4);

        // First the volume's own folder.
        controls.drives->ChooseVolume(1);
        QCOMPARE(controls.folders->Directory(), dir / "one");
        QCOMPARE(Items(*controls.files), (Names{"o.txt"}));
        controls.folders->OpenItem(RowOf(*controls.folders, "photos"));
        QCOMPARE(Items(*controls.files), (Names{"p.jpg"}));

        controls.drives->ChooseVolume(2);
        QCOMPARE(controls.files->Directory(), dir / "two");
        QCOMPARE(Items(*controls.files), (Names{"t.txt"}));

        // Then the folder last shown in it.
        controls.drives->ChooseVolume(1);
        QCOMPARE(controls.files->Directory(), dir / "one/photos");

        // The selector follows the folder list onto another volume.
        controls.folders->SetDirectory(dir / "two");
        QCOMPARE(controls.drives->Volume(), dir / "two");
        controls.folders->SetDirectory("/");
        QCOMPARE(controls.drives->currentIndex(), 0);

        // A remembered folder that has gone: the volume's own folder.
        fs::remove_all(dir / "one/photos");
        controls.drives->ChooseVolume(1);
        QCOMPARE(controls.files->Directory(), dir / "one");

        // A volume that cannot be read: the error box; the lists stay, the selector shows it.
        const QString error = ErrorShownBy([&] { controls.drives->ChooseVolume(3); });
        QVERIFY2(error.contains(QString::fromStdString(dir / "missing")), qPrintable(error));
        QCOMPARE(controls.drives->Volume(), dir / "missing");
        QCOMPARE(controls.folders->Directory(), dir / "one");
        QCOMPARE(controls.files->Directory(), dir / "one");
        QCOMPARE(Items(*controls.files), (Names{"o.txt"}));
    }

    // Opened, either selector's list shows every entry whole, however long, beside the box.
    void selectorsListsElideNoEntry() {
        LinkedControls controls;
        const QString longVolume = "/media/" + QString(60, u'x');
        controls.drives->SetVolumes({"/", longVolume.toStdString()});
        for (QComboBox* selector : {static_cast<QComboBox*>(controls.drives),
                                    static_cast<QComboBox*>(controls.filters)}) {
            selector->showPopup();
            QAbstractItemView& list = *selector->view();
            QVERIFY(QTest::qWaitForWindowExposed(list.window()));
            QCOMPARE(list.textElideMode(), Qt::ElideNone);
            for (int row = 0; row < selector->count(); ++row) {
                const QString text = selector->itemText(row);
                QVERIFY2(list.visualRect(selector->model()->index(row, 0)).width() >
                             list.fontMetrics().horizontalAdvance(text),
                         qPrintable(text));
            }
            selector->hidePopup();
        }
    }

    void driveSelectorListsTheMountedVolumes() {
        TDriveComboBox drives;
        QVERIFY(drives.count() >= 1);
        QCOMPARE(drives.itemText(0), QString("/"));
        QCOMPARE(drives.Volumes().front(), std::string("/"));
    }
};

QTEST_MAIN(TestFileControls)
#include "test_file_controls.moc"
