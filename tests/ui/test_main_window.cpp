/*
 * Drives the main window as a user would, with clicks, keys and accessibility calls on real files
 * in temporary folders, then checks the controls, the log and what is on disk. A new TForm1 is
 * built before each test and destroyed after it, while one About box is shared by them all and
 * outlives every form. A rename run starts with a click on SpeedButton1, which returns only when
 * the dialogs it opens are answered, so a ModalAnswerer has to be alive before the click. What
 * that answerer saw is then compared with the dialogs expected.
 */
#include "folder_probe.h"
#include "modal_helpers.h"
#include "platform/gui/application.h"
#include "platform/gui/buttons.h"
#include "platform/gui/directory_list_box.h"
#include "platform/gui/drive_combo_box.h"
#include "platform/gui/file_list_box.h"
#include "platform/gui/filter_combo_box.h"
#include "platform/gui/gauge.h"
#include "platform/gui/list_box.h"
#include "platform/gui/panels.h"
#include "platform/gui/rich_edit.h"
#include "platform/gui/spin_edit.h"
#include "platform/sys/display_name.h"
#include "testutils.h"
#include "ui/about_box.h"
#include "ui/main_window.h"
#include "ui/main_window_form.h"
#include "warnings.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

using testutils::TempDir;
using testutils::WriteFile;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

namespace {

// Decodes the names as UTF-8, so it suits plain names only: bytes that are not valid UTF-8 would
// be lost. Tests with odd names compare Rows with ShownForItems instead.
QStringList Items(const TFileListBox& list) {
    QStringList items;
    for (int i = 0; i < list.Count(); ++i)
        items << QString::fromStdString(list.Item(i));
    return items;
}

// Names that could mislead, and what every view shows for them.
struct OddName {
    std::string name;
    QString shown;
};
// What cannot be shown as it is goes into a $'...' piece between quoted ones: a line feed after
// "line" gives 'line', then $'\n', then 'feed.jpg'. The names with bytes ff and fe would look
// alike if both were decoded to a replacement character, so they must stay distinct. When adding a
// name, note that a \x escape in C++ swallows every hex digit after it; here each is followed by a
// character that is not one.
const OddName kOddNames[] = {
    {"line\nfeed.jpg", "'line'$'\\n''feed.jpg'"},
    {"tab\t.jpg", "'tab'$'\\t''.jpg'"},
    {"esc\x1b[2J.jpg", "'esc'$'\\x1b''[2J.jpg'"},
    {"del\x7f.jpg", "'del'$'\\x7f''.jpg'"},
    {"bad\xff.jpg", "'bad'$'\\xff''.jpg'"},
    {"bad\xfe.jpg", "'bad'$'\\xfe''.jpg'"},
    {"photo\u202egpj.exe", "'photo'$'\\u202e''gpj.exe'"},
    {"back\\slash.jpg", "back\\slash.jpg"},
    {"Фото отпуска.jpg", "Фото отпуска.jpg"},
    {"trailing.jpg ", "'trailing.jpg '"},
    {"'quoted'.jpg", "''\\''quoted'\\''.jpg'"},
    {"it's.jpg", "it's.jpg"},
};

// Looks the name up by its exact bytes. A name missing from the table yields a text that no list
// shows, so the comparison fails with a readable message.
QString ShownFor(const std::string& name) {
    for (const OddName& odd : kOddNames)
        if (odd.name == name)
            return odd.shown;
    return "(not in the table)";
}

// The texts a list shows, row by row.
QStringList Rows(const QAbstractItemView& view, int first = 0) {
    QStringList rows;
    // Rows before first are left out; the folder list uses this to skip the rows of the path above
    // its sub-folders.
    for (int row = first; row < view.model()->rowCount(); ++row)
        rows << view.model()->index(row, 0).data().toString();
    return rows;
}

// Takes the order from the list itself, so that comparing it with Rows checks the shown texts and
// not how the list sorts odd names.
QStringList ShownForItems(const NameListView& list) {
    QStringList shown;
    for (int i = 0; i < list.Count(); ++i)
        shown << ShownFor(list.Item(i));
    return shown;
}
// The working directory while it lives.
class WorkingFolder {
public:
    // The old directory is read before the new one is set and is put back by the destructor, also
    // when a failed check returns early. The working directory belongs to the whole process, so a
    // later test would otherwise start in a folder that has been removed.
    explicit WorkingFolder(const std::filesystem::path& path)
        : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~WorkingFolder() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};

// What a choice in the left pane is made with: a fixture folder holding a.jpg and b.txt, and its
// sub-folder "sub" holding c.jpg and d.txt.
struct Fixture {
    TempDir dir;
    Fixture() {
        WriteFile(dir / "a.jpg", "A");
        WriteFile(dir / "b.txt", "B");
        std::filesystem::create_directory(dir / "sub");
        WriteFile(dir / "sub/c.jpg", "C");
        WriteFile(dir / "sub/d.txt", "D");
    }
};

} // namespace

// The private slots are the tests, run in the order they are declared; a slot whose name ends in
// _data supplies the rows for the one it is named after. The functions after the second "private:"
// are not slots, so Qt Test does not run them.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    // A new window for each test and each data row, so a directory, log or spin edit value set by
    // one does not reach the next. A failed wait here makes Qt Test skip the test itself.
    void init() {
        FailOnWarnings();
        form_ = std::make_unique<TForm1>(aboutBox_);
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    }
    void cleanup() { form_.reset(); }

    void controlsAtTheDesignSize() {
        QCOMPARE(
            form_->windowTitle(),
            QString("Переименование файлов каталога (файлам присваиваются новые цифровые имена)"));
        // The four columns fill the width exactly: 307 + 82 + 3 + 204 = 596.
        QCOMPARE(form_->size(), QSize(596, 411));
        // Each in the container its description puts it in.
        const struct {
            const char* name;
            const char* in;
            QRect geometry;
        } expected[] = {
            {"GroupBox1", "Form1", {0, 0, 307, 411}},
            {"Panel1", "Form1", {307, 0, 82, 411}},
            {"Splitter2", "Form1", {389, 0, 3, 411}},
            {"GroupBox2", "Form1", {392, 0, 204, 411}},
            {"Panel2", "GroupBox1", {2, 15, 303, 154}},
            {"Splitter1", "GroupBox1", {2, 169, 303, 3}},
            {"ListF1", "GroupBox1", {2, 172, 303, 237}},
            {"Panel3", "Panel2", {2, 2, 299, 23}},
            {"DirectoryListBox1", "Panel2", {2, 25, 299, 127}},
            {"FilterComboBox1", "Panel2", {136, 0, 145, 21}},
            {"DriveComboBox1", "Panel3", {8, 2, 105, 19}},
            {"ListF2", "GroupBox2", {2, 15, 200, 394}},
            {"SpeedButton1", "Panel1", {16, 160, 41, 41}},
            {"Gauge1", "Panel1", {8, 208, 65, 25}},
            {"SE1", "Panel1", {8, 128, 65, 22}},
            {"SE2", "Panel1", {16, 32, 49, 22}},
            {"Panel4", "Panel1", {2, 383, 78, 26}},
            {"SpeedButton2", "Panel4", {24, 2, 23, 22}},
        };
        // The positions are relative to the named container, which need not be the control's
        // direct parent; Place does the conversion.
        for (const auto& control : expected)
            QCOMPARE(Place(control.name, control.in), control.geometry);

        QCOMPARE(form_->Control<TGroupBox>("GroupBox1").Caption(), QString("Исходные файлы : "));
        QCOMPARE(form_->Control<TGroupBox>("GroupBox2").Caption(), QString("Результат : "));
        QCOMPARE(form_->Control<QLabel>("Label1").text(), QString("1-й номер :"));
        QCOMPARE(form_->Control<QLabel>("Label2").text(), QString("кол-во симв :"));
        QCOMPARE(form_->Control<TSpinEdit>("SE1").Value(), 1);
        QCOMPARE(form_->Control<TSpinEdit>("SE2").Value(), 6);
        QCOMPARE(form_->Control<TSpinEdit>("SE1").toolTip(),
                 QString("Начиная с этого номера будут перенумерованы файлы"));
        QCOMPARE(form_->Control<TGauge>("Gauge1").Progress(), 0);
        QCOMPARE(form_->Control<TRichEdit>("ListF2").LineCount(), 0);
        // ListF1 and ListF0 take turns in the same place: file list while browsing, name list
        // during a run.
        QVERIFY(form_->Control<TFileListBox>("ListF1").isVisible());
        QVERIFY(!form_->Control<TListBox>("ListF0").isVisible());
        // The window was given no folder, so it starts in the working directory of the process.
        // RebuildIn relies on this to start it elsewhere.
        QCOMPARE(form_->Control<TFileListBox>("ListF1").Directory(),
                 std::filesystem::current_path().string());
        QCOMPARE(form_->Control<QComboBox>("FilterComboBox1").currentText(),
                 QString("All files (*.*)"));
        QCOMPARE(form_->Control<QComboBox>("FilterComboBox1").count(), 9);
    }

    // The two selectors are fields of silver, as the lists are, not push buttons.
    void theSelectorsAreSilverFields() {
        for (const char* name : {"DriveComboBox1", "FilterComboBox1"}) {
            auto& box = form_->Control<QComboBox>(name);
            QStyleOptionComboBox option;
            // initFrom copies the box's rectangle, palette and state but not whether it is
            // editable, which decides how the style lays out the field.
            option.initFrom(&box);
            option.editable = true;
            const QRect field = box.style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                            QStyle::SC_ComboBoxEditField, &box);
            const QImage image = box.grab().toImage();
            // Both samples are at the right end of the field, clear of the text that starts on the
            // left. One is at mid height and one near the top, so a button's shading from top to
            // bottom would show in one of them.
            QCOMPARE(image.pixelColor(field.right() - 1, field.center().y()), QColor(0xC0C0C0));
            QCOMPARE(image.pixelColor(field.right() - 1, field.top() + 1), QColor(0xC0C0C0));
        }
    }

    // With the fonts at hand, each caption of the middle column ends inside the panel, as far
    // from its right edge as it starts from its left one, and shows its whole text.
    void theCaptionsEndInsideTheirPanel() {
        const QRect room = form_->Control<TPanel>("Panel1").contentsRect();
        for (const char* name : {"Label1", "Label2"}) {
            auto& label = form_->Control<QLabel>(name);
            // The caption's distance from the left edge also serves as the least distance it must
            // keep from the right edge.
            const int gap = label.x() - room.left();
            QVERIFY(label.geometry().right() <= room.right() - gap);
            // Measured with the label's own font, because a fallback font could be wider and cut
            // the caption off.
            QVERIFY(QFontMetrics(label.font()).horizontalAdvance(label.text()) <= label.width());
            QCOMPARE(label.font().family(), form_->font().family());
            QCOMPARE(label.font().pixelSize(), 11);
        }
    }

    void resizingKeepsTheDocking() {
        // The right columns keep their widths and the left one takes the rest: 800 - 204 = 596 for
        // the result, less 3 for the splitter is 593, less 82 for the panel is 511. ListF1 then
        // gets a height of 500 - 172 - 2 = 326.
        form_->resize(800, 500);
        // The layout may be done only after resize returns, so the first comparison is retried;
        // once it holds, the others can be made at once.
        QTRY_COMPARE(Place("GroupBox2", "Form1"), QRect(596, 0, 204, 500));
        QCOMPARE(Place("Splitter2", "Form1"), QRect(593, 0, 3, 500));
        QCOMPARE(Place("Panel1", "Form1"), QRect(511, 0, 82, 500));
        QCOMPARE(Place("GroupBox1", "Form1"), QRect(0, 0, 511, 500));
        QCOMPARE(Place("ListF1", "GroupBox1"), QRect(2, 172, 507, 326));
    }

    void tabVisitsTheControlsInOrder() {
        // Focus moves only within an active window, so the keys would go nowhere if they were sent
        // earlier.
        QApplication::setActiveWindow(form_.get());
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
        // The first name is repeated at the end to check that Tab wraps round from the last
        // control to the first.
        const QStringList order = {"DirectoryListBox1",
                                   "DriveComboBox1",
                                   "FilterComboBox1",
                                   "ListF1",
                                   "ListF2",
                                   "SE1",
                                   "SE2",
                                   "DirectoryListBox1"};
        QCOMPARE(FocusedControl(), order[0]);
        for (int i = 1; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(FocusedControl(), order[i]);
        }
    }

    // Tab shows where the focus is on the file list before any name is selected, and on the log.
    void tabShowsTheFocusOnTheListsAndTheLog() {
        Fixture fixture;
        // The list needs a name in it, or there would be no row to show the focus on.
        RebuildIn(fixture.dir.Path());
        QApplication::setActiveWindow(form_.get());
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
        auto& files = form_->Control<TFileListBox>("ListF1");
        auto& log = form_->Control<TRichEdit>("ListF2");
        // Both pictures are taken before Tab reaches either control; any difference later comes
        // from the focus.
        const QImage filesUnfocused = files.grab().toImage();
        const QImage logUnfocused = log.grab().toImage();
        // Three steps: from the folder list to the drive selector, the filter and then the file
        // list.
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), &files);
        // The current row and the selection are separate here: the focus marks row 0 while nothing
        // is selected, so tabbing through picks no file.
        QCOMPARE(files.currentIndex().row(), 0);
        QCOMPARE(files.SelectedIndex(), -1);
        QVERIFY(files.grab().toImage() != filesUnfocused);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(FocusedControl(), QString("ListF2"));
        QVERIFY(log.grab().toImage() != logUnfocused);
    }

    // What a screen reader meets: every control with its role and name, the window by its
    // caption.
    void everyControlHasARoleAndAName() {
        // ListF0 is hidden at this point but is checked all the same. It has the file list's name,
        // so the pane is announced alike when the two swap during a run.
        const struct {
            const char* control;
            QAccessible::Role role;
            const char* name;
        } expected[] = {
            {"DirectoryListBox1", QAccessible::List, "Папки"},
            {"DriveComboBox1", QAccessible::ComboBox, "Диск"},
            {"FilterComboBox1", QAccessible::ComboBox, "Тип файлов"},
            {"ListF1", QAccessible::List, "Исходные файлы"},
            {"ListF0", QAccessible::List, "Исходные файлы"},
            {"ListF2", QAccessible::EditableText, "Результат"},
            {"SE1", QAccessible::SpinBox, "1-й номер"},
            {"SE2", QAccessible::SpinBox, "кол-во симв"},
            {"SpeedButton1", QAccessible::Button, "Переименовать"},
            {"SpeedButton2", QAccessible::Button, "О программе"},
            {"Gauge1", QAccessible::ProgressBar, "Выполнено"},
            {"GroupBox1", QAccessible::Grouping, "Исходные файлы : "},
            {"GroupBox2", QAccessible::Grouping, "Результат : "},
            {"Label1", QAccessible::StaticText, "1-й номер :"},
            {"Splitter1", QAccessible::Splitter, "Высота списка папок"},
            {"Splitter2", QAccessible::Splitter, "Ширина результата"},
        };
        for (const auto& control : expected) {
            QAccessibleInterface* shown = Accessible(control.control);
            QCOMPARE(shown->role(), control.role);
            // On Linux a selector's name is its current entry, as in every Qt program; what it
            // chooses is its description.
            const QAccessible::Text named = control.role == QAccessible::ComboBox
                                                ? QAccessible::Description
                                                : QAccessible::Name;
            QCOMPARE(shown->text(named), QString(control.name));
        }
        // A panel shows no text: it is not named by the group box around it, whose caption
        // would be read twice.
        for (const char* panel : {"Panel1", "Panel2", "Panel3", "Panel4"}) {
            QCOMPARE(Accessible(panel)->role(), QAccessible::Pane);
            QCOMPARE(Accessible(panel)->text(QAccessible::Name), QString());
        }
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(form_.get());
        QCOMPARE(window->role(), QAccessible::Window);
        QCOMPARE(window->text(QAccessible::Name), form_->windowTitle());
        // A caption names the edit it labels.
        const auto labelled = Accessible("Label1")->relations(QAccessible::Labelled);
        // Each relation is a pair of the related control's interface and the kind of relation, so
        // first is the edit.
        QCOMPARE(labelled.size(), 1);
        QCOMPARE(labelled[0].first->object(), &form_->Control<QWidget>("SE1"));
        // The hint of the width's edit describes it, though it is never shown.
        QCOMPARE(Accessible("SE2")->text(QAccessible::Description),
                 QString("Кол-во символов в имени файлов (не считая расширения)."));
    }

    // The values a screen reader reads: the spin edits' numbers over the 32-bit range, the
    // gauge's percentage, the log's text.
    void theValuesAreReadable() {
        QAccessibleValueInterface* first = Accessible("SE1")->valueInterface();
        QCOMPARE(first->currentValue().toInt(), 1);
        // The full int range is open to a screen reader; refusing an unusable value is left to the
        // run, as the test with an empty width shows.
        QCOMPARE(first->minimumValue().toInt(), INT_MIN);
        QCOMPARE(first->maximumValue().toInt(), INT_MAX);
        QCOMPARE(Accessible("SE2")->valueInterface()->currentValue().toInt(), 6);
        QCOMPARE(Accessible("SE2")->textInterface()->text(0, 1), QString("6"));
        form_->Control<TGauge>("Gauge1").SetProgress(33);
        QCOMPARE(Accessible("Gauge1")->valueInterface()->currentValue().toInt(), 33);
        QCOMPARE(Accessible("Gauge1")->text(QAccessible::Value), QString("33"));
        // A splitter's value is the width of the result pane, which setting it changes as a drag
        // does, within what keeps the source pane's controls in view.
        QAccessibleValueInterface* divider = Accessible("Splitter2")->valueInterface();
        QCOMPARE(divider->currentValue().toInt(), 204);
        QCOMPARE(divider->minimumValue().toInt(), TSplitter::MinSize);
        // The result pane can grow until the source pane is at its minimum width. The middle
        // panel's 82 and the splitter's 3 do not give way, which leaves 511 less that minimum.
        QCOMPARE(divider->maximumValue().toInt(),
                 596 - 82 - 3 - form_->Control<QWidget>("GroupBox1").minimumWidth());
        // Ten pixels wider than before: the right edge stays at 596, so the pane now starts at 596
        // - 214 = 382.
        divider->setCurrentValue(214);
        QCOMPARE(Place("GroupBox2", "Form1"), QRect(382, 0, 214, 411));
        auto& log = form_->Control<TRichEdit>("ListF2");
        log.AppendLine("000001.jpg <- a.jpg");
        log.AppendLine("000002.txt <- b.txt");
        const QString text = "000001.jpg <- a.jpg\n000002.txt <- b.txt";
        QAccessibleTextInterface* shown = Accessible("ListF2")->textInterface();
        // Appended lines may reach the text interface a little later, so the length is waited for
        // before the text is compared. There is no line break after the last line.
        QTRY_COMPARE(shown->characterCount(), int(text.size()));
        QCOMPARE(shown->text(0, shown->characterCount()), text);
    }

    // During a run, the name list takes the file list's place in the order of Tab.
    void tabVisitsTheNameListDuringARun() {
        QApplication::setActiveWindow(form_.get());
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
        // Swaps the two lists by hand, as a run does, so that the order of Tab can be checked
        // without timing a real run.
        form_->Control<TFileListBox>("ListF1").hide();
        form_->Control<TListBox>("ListF0").show();
        const QStringList order = {"DirectoryListBox1",
                                   "DriveComboBox1",
                                   "FilterComboBox1",
                                   "ListF0",
                                   "ListF2",
                                   "SE1",
                                   "SE2",
                                   "DirectoryListBox1"};
        // Gives the walk a known start, whatever had the focus before the lists were swapped.
        form_->Control<QWidget>("DirectoryListBox1").setFocus();
        for (int i = 1; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(FocusedControl(), order[i]);
        }
    }

    void aConfirmedRunRenamesLogsAndShowsTheNewNames() {
        TempDir dir;
        // Written out of order so that the order of creation cannot pass for sorting. C.gif has to
        // get number 3, although a capital C comes before a and b by bytes: the numbering ignores
        // case.
        WriteFile(dir / "b.txt", "B");
        WriteFile(dir / "a.jpg", "A");
        WriteFile(dir / "C.gif", "C");
        auto& files = form_->Control<TFileListBox>("ListF1");
        files.SetDirectory(dir.Path().string());
        ModalAnswerer answerer(Qt::Key_Return);

        QTest::mouseClick(&form_->Control<TSpeedButton>("SpeedButton1"), Qt::LeftButton);

        QCOMPARE(answerer.Seen().size(), 1u);
        QCOMPARE(answerer.Seen()[0].caption, QString("Confirm"));
        QCOMPARE(answerer.Seen()[0].text, QString("Переименование файлов!  Вы уверены ?"));
        // The log puts the new name first and the old one after the arrow, and each file keeps its
        // own extension.
        QCOMPARE(
            form_->Control<TRichEdit>("ListF2").Lines(),
            QStringList({"000001.jpg <- a.jpg", "000002.txt <- b.txt", "000003.gif <- C.gif"}));
        QCOMPARE(form_->Control<TGauge>("Gauge1").Progress(), 100);
        QVERIFY(files.isVisible());
        QVERIFY(!form_->Control<TListBox>("ListF0").isVisible());
        QCOMPARE(Items(files), QStringList({"000001.jpg", "000002.txt", "000003.gif"}));
        // The names alone could be right with the contents mixed up, so the file that was b.txt is
        // read back.
        QCOMPARE(testutils::ReadFile(dir / "000002.txt"), std::string("B"));
    }

    void cancellingOrAZeroWidthChangesNothing() {
        TempDir dir;
        WriteFile(dir / "a.jpg", "A");
        form_->Control<TFileListBox>("ListF1").SetDirectory(dir.Path().string());
        auto& log = form_->Control<TRichEdit>("ListF2");
        // The old log line and the gauge's 42 are there to be lost: a press that cleared either
        // before it was confirmed would be noticed.
        log.AppendLine("previous line");
        form_->Control<TGauge>("Gauge1").SetProgress(42);
        ModalAnswerer answerer(Qt::Key_Escape);

        QTest::mouseClick(&form_->Control<TSpeedButton>("SpeedButton1"), Qt::LeftButton);
        // Empties the edit instead of typing 0. Both are to count as no width, and the press has
        // to end in a message without asking for confirmation first.
        form_->Control<TSpinEdit>("SE2").SetText("");
        QTest::mouseClick(&form_->Control<TSpeedButton>("SpeedButton1"), Qt::LeftButton);

        // One dialog for each press: the confirmation, answered with Escape, then the message
        // about the width.
        QCOMPARE(answerer.Seen().size(), 2u);
        QCOMPARE(answerer.Seen()[0].objectName, QString("ConfirmDialog"));
        QCOMPARE(answerer.Seen()[1].objectName, QString("PlainMessage"));
        QCOMPARE(answerer.Seen()[1].text, QString("Укажите кол-во символов в имени файлов"));
        QCOMPARE(log.Lines(), QStringList({"previous line"}));
        QCOMPARE(form_->Control<TGauge>("Gauge1").Progress(), 42);
        QCOMPARE(testutils::Names(dir.Path()), std::vector<std::string>{"a.jpg"});
    }

    void anIoErrorIsShownAndLeavesTheRunningPane() {
        TempDir dir;
        WriteFile(dir / "a.jpg", "A");
        form_->Control<TFileListBox>("ListF1").SetDirectory(dir.Path().string());
        // 255 digits and ".jpg" make a name longer than the file system allows.
        form_->Control<TSpinEdit>("SE2").SetValue(255);
        ModalAnswerer answerer(Qt::Key_Return);

        QTest::mouseClick(&form_->Control<TSpeedButton>("SpeedButton1"), Qt::LeftButton);

        QCOMPARE(answerer.Seen().size(), 2u);
        QCOMPARE(answerer.Seen()[1].objectName, QString("ErrorBox"));
        QVERIFY(answerer.Seen()[1].text.contains(QString::fromLocal8Bit(strerror(ENAMETOOLONG))));
        // After an error the name list stays in view and the log keeps its one line, though the
        // folder still holds only the old name.
        QVERIFY(form_->Control<TListBox>("ListF0").isVisible());
        QVERIFY(!form_->Control<TFileListBox>("ListF1").isVisible());
        QCOMPARE(form_->Control<TRichEdit>("ListF2").LineCount(), 1);
        QCOMPARE(testutils::Names(dir.Path()), std::vector<std::string>{"a.jpg"});

        // The next press returns to browsing, even when it is cancelled.
        answerer.SetKey(Qt::Key_Escape);
        QTest::mouseClick(&form_->Control<TSpeedButton>("SpeedButton1"), Qt::LeftButton);
        QVERIFY(!form_->Control<TListBox>("ListF0").isVisible());
        QVERIFY(form_->Control<TFileListBox>("ListF1").isVisible());
    }

    void aPressOrACloseDuringARunWaitsForItsEnd() {
        TempDir dir;
        // Four-digit names from f1000 to f1199 sort the same by text and by number, and none of
        // them has an extension.
        for (int i = 0; i < 200; ++i)
            WriteFile(dir / ("f" + std::to_string(1000 + i)), "x");
        form_->Control<TFileListBox>("ListF1").SetDirectory(dir.Path().string());
        auto& names = form_->Control<TListBox>("ListF0");
        bool pressedAndClosed = false;
        bool visibleAfterClose = false;
        QTimer duringRun;
        // An interval of 0 fires each time the event loop is idle, so this gets its turn whenever
        // the run lets events through. The name list being visible is the sign that the run is
        // under way.
        QObject::connect(&duringRun, &QTimer::timeout, [&] {
            if (!names.isVisible() || pressedAndClosed)
                return;
            // Set before the click and the close, so that a timer tick arriving while they are
            // handled does not repeat them.
            pressedAndClosed = true;
            form_->Control<TSpeedButton>("SpeedButton1").click();
            form_->close();
            // Read straight after close(): the window must refuse to go while files are still
            // being renamed, and only the last check of the test waits for it to disappear.
            visibleAfterClose = form_->isVisible();
        });
        duringRun.start(0);
        ModalAnswerer answerer(Qt::Key_Return);

        QTest::mouseClick(&form_->Control<TSpeedButton>("SpeedButton1"), Qt::LeftButton);

        QVERIFY(pressedAndClosed);
        QVERIFY(visibleAfterClose);
        // A press that had been accepted during the run would have asked for a second
        // confirmation.
        QCOMPARE(answerer.Seen().size(), 1u);
        const auto after = testutils::Names(dir.Path());
        QCOMPARE(after.size(), 200u);
        QCOMPARE(after.front(), std::string("000001"));
        QCOMPARE(after.back(), std::string("000200"));
        QTRY_VERIFY(!form_->isVisible());
    }

    // The About box opened during a run halts it, within the two batches under way, until it
    // is closed.
    void theAboutBoxHaltsARunUntilItIsClosed() {
        TempDir dir;
        const int count = 3000;
        // Every old name starts with f and every new one with a digit, which lets originals count
        // the files not yet renamed by their first character.
        for (int i = 0; i < count; ++i)
            WriteFile(dir / ("f" + std::to_string(10000 + i)), "x");
        form_->Control<TFileListBox>("ListF1").SetDirectory(dir.Path().string());
        auto& log = form_->Control<TRichEdit>("ListF2");
        const auto originals = [&] {
            int left = 0;
            for (const auto& entry : fs::directory_iterator(dir.Path()))
                left += entry.path().filename().string()[0] == 'f';
            return left;
        };
        int shownAtOpen = -1;
        QTimer duringRun;
        QObject::connect(&duringRun, &QTimer::timeout, [&] {
            if (shownAtOpen < 0 && form_->Control<TListBox>("ListF0").isVisible() &&
                log.LineCount() > 0) {
                // Stored before the click, because the click blocks in the About box while the
                // timer goes on firing; with the value still negative, each tick would press the
                // button again.
                shownAtOpen = log.LineCount();
                form_->Control<TSpeedButton>("SpeedButton2").click();
            }
        });
        duringRun.start(0);
        const testutils::CopyWatch copies(dir.Path().string());
        bool stoodStill = false;
        int leftWhileOpen = -1;
        ModalAnswerer answerer([&](QWidget& modal) {
            if (modal.objectName() == "AboutBox") {
                // WaitUntil sleeps between its looks and handles no events, so the window's thread
                // does nothing for the run meanwhile. The originals are counted only once the
                // copying has stopped, or the number would be out of date at once.
                stoodStill = testutils::WaitUntil([&] { return copies.StandsStill(); });
                leftWhileOpen = originals();
            }
            // The same key answers the confirmation that starts the run and closes the About box.
            QTest::keyClick(&modal, Qt::Key_Return);
        });

        QTest::mouseClick(&form_->Control<TSpeedButton>("SpeedButton1"), Qt::LeftButton);

        QVERIFY(shownAtOpen > 0);
        QVERIFY2(stoodStill, "the run did not stand still while the About box was open");
        QVERIFY(leftWhileOpen > 0);
        // Gone at most are the files already logged and two batches of 256. With 256 lines logged
        // when the box opened, at least 3000 - 256 - 512 = 2232 must be left.
        QVERIFY(leftWhileOpen >= count - shownAtOpen - 2 * 256);
        // With the box closed, the halted run has to go on to its end and lose no file.
        QCOMPARE(originals(), 0);
        QCOMPARE(log.LineCount(), count);
        QCOMPARE(form_->Control<TGauge>("Gauge1").Progress(), 100);
    }

    void oddNamesShowEscapedInTheFileListNameListAndLog() {
        TempDir dir;
        // Each file holds its own name, which later tells which old file a new name was made from.
        for (const OddName& odd : kOddNames)
            WriteFile(dir / odd.name, odd.name);
        auto& files = form_->Control<TFileListBox>("ListF1");
        files.SetDirectory(dir.Path().string());
        QCOMPARE(files.Count(), int(std::size(kOddNames)));
        QCOMPARE(Rows(files), ShownForItems(files));
        ModalAnswerer answerer(Qt::Key_Return);

        QTest::mouseClick(&form_->Control<TSpeedButton>("SpeedButton1"), Qt::LeftButton);

        // The name list is hidden again after the run but still holds the old names in the order
        // they were numbered, so it can be read here.
        const auto& names = form_->Control<TListBox>("ListF0");
        QCOMPARE(names.Count(), int(std::size(kOddNames)));
        QCOMPARE(Rows(names), ShownForItems(names));
        QStringList log;
        QStringList renamed;
        for (int k = 0; k < names.Count(); ++k) {
            const std::string& old = names.Item(k);
            const std::string number = std::to_string(k + 1);
            // The number padded to six digits, then the old name from its last dot on: the first
            // name ending in ".jpg" gives "000001.jpg". Without a dot, rfind returns npos, which
            // min cuts to the length, so that the extension is empty. "trailing.jpg " keeps its
            // space, and its new name is therefore still shown in quotes.
            const std::string planned = std::string(6 - number.size(), '0') + number +
                                        old.substr(std::min(old.rfind('.'), old.size()));
            // The run worked on the bytes: each new file holds its old name.
            QCOMPARE(testutils::ReadFile(dir / planned), old);
            renamed << QString::fromStdString(DisplayName(planned));
            log << renamed.back() + " <- " + ShownFor(old);
        }
        QCOMPARE(form_->Control<TRichEdit>("ListF2").Lines(), log);
        // The reloaded file list sorts the new names in the order of their numbers, as the leading
        // zeros ensure.
        QCOMPARE(Rows(files), renamed);
    }

    void oddNamesShowEscapedInTheFolderListAndDriveSelector() {
        TempDir dir;
        for (const OddName& odd : kOddNames)
            fs::create_directory(dir / odd.name);
        auto& folders = form_->Control<TDirectoryListBox>("DirectoryListBox1");
        folders.SetDirectory(dir.Path().string());
        // The list begins with the rows of the path down to the current folder. What is left after
        // taking off the sub-folders is how many such rows there are.
        const int depth = folders.Count() - int(std::size(kOddNames));
        QStringList shown;
        for (const OddName& odd : kOddNames)
            shown << odd.shown;
        QStringList rows = Rows(folders, depth);
        // Both sides are sorted, since the list has its own order and only the set of shown texts
        // matters here.
        rows.sort();
        shown.sort();
        QCOMPARE(rows, shown);

        for (const OddName& odd : kOddNames) {
            folders.SetDirectory(dir / odd.name);
            // Once a sub-folder is entered it becomes the last row of the path, one below its
            // parent, and so has the index depth.
            QCOMPARE(folders.RowText(depth), odd.shown);
            QCOMPARE(form_->Control<TFileListBox>("ListF1").Directory(), dir / odd.name);
        }

        auto& drives = form_->Control<TDriveComboBox>("DriveComboBox1");
        // The paths are handed over directly and need not exist, as only the text of the entries
        // is checked.
        drives.SetVolumes({"/", "/media/u/USB\nstick", "/media/u/Фото"});
        QCOMPARE(drives.itemText(1), QString("'/media/u/USB'$'\\n''stick'"));
        QCOMPARE(drives.itemText(2), QString("/media/u/Фото"));
    }

    void oddNamesShowEscapedInTheMessages() {
        TempDir dir;
        WriteFile(dir / "a.jpg", "A");
        WriteFile(dir / "line\nfeed.jpg", "B");
        form_->Control<TFileListBox>("ListF1").SetDirectory(dir.Path().string());
        // The second file becomes a FIFO once it is listed, so its copy fails.
        ModalAnswerer answerer([&](QWidget& modal) {
            // The callback is called for every dialog. The swap is made at the first confirmation
            // only; at the second run's, the name already belongs to a FIFO and is left alone.
            if (modal.objectName() == "ConfirmDialog" && !fs::is_fifo(dir / "line\nfeed.jpg")) {
                fs::remove(dir / "line\nfeed.jpg");
                QCOMPARE(mkfifo((dir / "line\nfeed.jpg").c_str(), 0600), 0);
            }
            QTest::keyClick(&modal, Qt::Key_Return);
        });

        QTest::mouseClick(&form_->Control<TSpeedButton>("SpeedButton1"), Qt::LeftButton);

        QCOMPARE(answerer.Seen().size(), 2u);
        const QString folder = QString::fromStdString(dir.Path().string());
        // The first file was copied without complaint, so the message is about number 2. The old
        // path is quoted as a whole from its first character, while the plain new path stays
        // without quotes.
        QCOMPARE(answerer.Seen()[1].text, "Неудачное копирование файла : '" + folder +
                                              "/line'$'\\n''feed.jpg' -> " + folder +
                                              "/000002.jpg");

        // The standard error box shows the path of an I/O error the same way.
        const std::size_t before = answerer.Seen().size();
        // The odd byte is now in the folder's name, so it turns up in the middle of the path in
        // the message and not at its end.
        fs::create_directory(dir / "bad\xff");
        WriteFile(dir / "bad\xff/a.jpg", "A");
        form_->Control<TFileListBox>("ListF1").SetDirectory(dir / "bad\xff");
        form_->Control<TSpinEdit>("SE2").SetValue(255);
        QTest::mouseClick(&form_->Control<TSpeedButton>("SpeedButton1"), Qt::LeftButton);
        // Seen keeps growing as long as the answerer lives, so the two dialogs of this run are
        // counted from where the list stood before.
        QCOMPARE(answerer.Seen().size(), before + 2);
        QCOMPARE(answerer.Seen()[before + 1].objectName, QString("ErrorBox"));
        // Only the beginning is compared: what follows is the new name of 255 digits.
        QVERIFY(answerer.Seen()[before + 1].text.startsWith(
            QString::fromLocal8Bit(strerror(ENAMETOOLONG)) + ": '" + folder +
            "/bad'$'\\xff''/000"));
    }

    // The left pane's three links, as a user meets them: each choice changes what the file list
    // shows and what a run renames.
    void aChoiceInTheLeftPaneChangesTheFilesShownAndRenamed_data() {
        using Choice = std::function<void(TForm1&, const TempDir&)>;
        QTest::addColumn<Choice>("choose");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<Names>("folderAfter"); // the fixture folder after the run
        QTest::addColumn<Names>("subAfter");    // its sub-folder
        // A row that leads into the sub-folder expects the folder untouched and the sub-folder
        // renumbered. The row for the type is the other way round, and b.txt keeps its name there
        // because the filter hides it.
        const Names untouched{"a.jpg", "b.txt", "sub"};
        const Names renumbered{"000001.jpg", "000002.txt"};
        QTest::newRow("folder") << Choice([](TForm1& form, const TempDir&) {
            auto& folders = form.Control<TDirectoryListBox>("DirectoryListBox1");
            const int sub = folders.Count() - 1; // the only sub-folder, after the path
            QCOMPARE(folders.RowText(sub), QString("sub"));
            folders.SetCurrentRow(sub);
            QTest::keyClick(&folders, Qt::Key_Return);
        }) << QStringList{"c.jpg", "d.txt"}
                                << untouched << renumbered;
        QTest::newRow("type") << Choice([](TForm1& form, const TempDir&) {
            auto& filter = form.Control<QComboBox>("FilterComboBox1");
            // One step down from the first entry, which shows all files, to the first single type.
            QTest::keyClick(&filter, Qt::Key_Down);
            QCOMPARE(filter.currentText(), QString("JPG"));
        }) << QStringList{"a.jpg"}
                              << Names{"000001.jpg", "b.txt", "sub"} << Names{"c.jpg", "d.txt"};
        QTest::newRow("drive") << Choice([](TForm1& form, const TempDir& dir) {
            auto& drives = form.Control<TDriveComboBox>("DriveComboBox1");
            // The two folders stand in for mounted volumes. The first is the one the window
            // already shows, so that one step down chooses the other.
            drives.SetVolumes({dir.Path().string(), dir / "sub"});
            QTest::keyClick(&drives, Qt::Key_Down);
            QCOMPARE(drives.Volume(), dir / "sub");
            QCOMPARE(form.Control<TDirectoryListBox>("DirectoryListBox1").Directory(), dir / "sub");
        }) << QStringList{"c.jpg", "d.txt"}
                               << untouched << renumbered;
    }

    void aChoiceInTheLeftPaneChangesTheFilesShownAndRenamed() {
        using Choice = std::function<void(TForm1&, const TempDir&)>;
        QFETCH(Choice, choose);
        QFETCH(QStringList, shown);
        QFETCH(Names, folderAfter);
        QFETCH(Names, subAfter);
        Fixture fixture;
        // The window is rebuilt inside the fixture folder, so each choice starts from the state
        // the program has when it is launched there.
        RebuildIn(fixture.dir.Path());
        choose(*form_, fixture.dir);
        QCOMPARE(Items(form_->Control<TFileListBox>("ListF1")), shown);
        RunConfirmed();
        QCOMPARE(testutils::Names(fixture.dir.Path()), folderAfter);
        QCOMPARE(testutils::Names(fixture.dir / "sub"), subAfter);
    }

    // The About button shows the About box the window was given, modally.
    void theAboutButtonShowsItsAboutBox() {
        ModalAnswerer answerer(Qt::Key_Return);
        QTest::mouseClick(&form_->Control<TSpeedButton>("SpeedButton2"), Qt::LeftButton);
        QCOMPARE(answerer.Seen().size(), 1u);
        QCOMPARE(answerer.Seen()[0].objectName, QString("AboutBox"));
        QCOMPARE(answerer.Seen()[0].owner, form_->windowHandle()); // a dialog of the window
        // The shared box has to be closed again, or the following tests would start with it still
        // open.
        QVERIFY(aboutBox_.isHidden());
    }

    // The picture buttons take no focus and Tab passes them by, but their keys press them
    // wherever the focus is: no control of the window takes the keys for itself. The keys are
    // named in each button's tooltip, description and action.
    void eachButtonHasKeysThatWorkFromEveryControl() {
        const struct {
            const char* button;
            QKeySequence keys;
            const char* opens;
            Qt::Key closes;
            const char* tooltip;
        } buttons[] = {
            {"SpeedButton1", QKeySequence(Qt::CTRL | Qt::Key_R), "ConfirmDialog", Qt::Key_Escape,
             "Переименовать (Ctrl+R)"},
            {"SpeedButton2", QKeySequence(Qt::Key_F1), "AboutBox", Qt::Key_Return,
             "О программе (F1)"},
        };
        for (const auto& button : buttons) {
            auto& pressed = form_->Control<TSpeedButton>(button.button);
            QCOMPARE(pressed.focusPolicy(), Qt::NoFocus);
            QCOMPARE(pressed.toolTip(), QString(button.tooltip));
            QCOMPARE(Accessible(button.button)->text(QAccessible::Description),
                     button.keys.toString(QKeySequence::NativeText));
            QAccessibleActionInterface* actions = Accessible(button.button)->actionInterface();
            // The binding told to a screen reader is compared with the same key sequence that is
            // pressed further down, so the two cannot drift apart.
            QCOMPARE(actions->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
                     QStringList{button.keys.toString(QKeySequence::NativeText)});
            for (const char* control : {"DirectoryListBox1", "DriveComboBox1", "FilterComboBox1",
                                        "ListF1", "ListF2", "SE1", "SE2"}) {
                // The dialog of the previous round took the activation, and without an active
                // window setFocus would not give the control the focus.
                QApplication::setActiveWindow(form_.get());
                form_->Control<QWidget>(control).setFocus();
                QCOMPARE(FocusedControl(), QString(control));
                // A new answerer for each round starts with an empty list, so a count of one
                // belongs to this key press.
                ModalAnswerer answerer(button.closes);
                // Sent to the focused widget, not to the window: a control that used up the keys
                // would keep the button from being pressed, and the wait below would fail.
                QTest::keySequence(QApplication::focusWidget(), button.keys);
                QTRY_COMPARE(answerer.Seen().size(), 1u);
                QCOMPARE(answerer.Seen()[0].objectName, QString(button.opens));
            }
        }
    }

    // A screen reader's press returns before the box it opens is shown, which then opens.
    void aScreenReadersPressReturnsAtOnce() {
        ModalAnswerer answerer(Qt::Key_Escape);
        Accessible("SpeedButton1")
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        // Checked before any events are handled, so a press that opened the box directly would
        // already have been seen. The QTRY that follows runs the event loop, in which the box then
        // appears.
        QCOMPARE(answerer.Seen().size(), 0u);
        QVERIFY(!QApplication::activeModalWidget());
        QTRY_COMPARE(answerer.Seen().size(), 1u);
        QCOMPARE(answerer.Seen()[0].objectName, QString("ConfirmDialog"));
    }

    // Given none, the window makes its About box when the button is first pressed, shows that
    // same box, where it was, each time, and takes it along when it goes.
    void withoutAnAboutBoxTheFirstPressMakesOne() {
        const auto aboutBoxes = [] {
            // Found by object name among all top-level windows. This also finds the box the test
            // class owns, so the counts are compared with before and not with fixed numbers.
            QList<QWidget*> boxes;
            for (QWidget* window : QApplication::topLevelWidgets())
                if (window->objectName() == "AboutBox")
                    boxes.append(window);
            return boxes;
        };
        const QList<QWidget*> before = aboutBoxes();
        {
            // Built without the shared About box, and in a block of its own so that its end can be
            // observed.
            TForm1 form;
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            QCOMPARE(aboutBoxes(), before);
            ModalAnswerer answerer(Qt::Key_Return);
            auto& button = form.Control<TSpeedButton>("SpeedButton2");
            QTest::mouseClick(&button, Qt::LeftButton);
            QCOMPARE(aboutBoxes().size(), before.size() + 1);
            QTest::mouseClick(&button, Qt::LeftButton);
            // Still one more than before: the second press has to reuse the box made by the first.
            QCOMPARE(aboutBoxes().size(), before.size() + 1);
            QCOMPARE(answerer.Seen().size(), 2u);
            for (const SeenModal& seen : answerer.Seen()) {
                QCOMPARE(seen.objectName, QString("AboutBox"));
                QCOMPARE(seen.owner, form.windowHandle());
            }
            QCOMPARE(answerer.Seen()[1].geometry, answerer.Seen()[0].geometry);
        }
        QCOMPARE(aboutBoxes(), before);
    }

private:
    // A control's place in the container its description puts it in, which its own parent may
    // lie inside.
    QRect Place(const char* control, const char* container) const {
        const QWidget& shown = form_->Control<QWidget>(control);
        // The window itself is not one of its own controls, so its name is handled apart from the
        // look-up.
        const QWidget& in = std::string_view(container) == "Form1"
                                ? static_cast<const QWidget&>(*form_)
                                : form_->Control<QWidget>(container);
        // mapTo needs the container to be an ancestor of the control, at whatever depth. A wrong
        // container name in a table breaks this precondition and does not just give another
        // position.
        const QRect place(shown.mapTo(&in, QPoint(0, 0)), shown.size());
        // A splitter's bar is the part it draws of the handle a mouse grabs.
        return qobject_cast<const TSplitter*>(&shown)
                   ? place.marginsRemoved(shown.contentsMargins())
                   : place;
    }

    // Looks up the accessibility interface of a control. When there is none, the failure is
    // recorded with the control's name, but the null pointer is still returned.
    QAccessibleInterface* Accessible(const char* control) const {
        QAccessibleInterface* found =
            QAccessible::queryAccessibleInterface(&form_->Control<QWidget>(control));
        if (!found)
            QTest::qFail(qPrintable(QString("no accessible interface for ") + control), __FILE__,
                         __LINE__);
        return found;
    }

    // A new window, started in the folder as the program starts in its working directory.
    // The window started in the folder, once its file list has read it.
    void RebuildIn(const std::filesystem::path& folder) {
        // The old window goes first, while the working directory is still the one it was started
        // in. The new one is then built and shown with the folder as working directory, which is
        // put back when the function ends.
        form_.reset();
        const WorkingFolder working(folder);
        form_ = std::make_unique<TForm1>(aboutBox_);
        // Watches from before the window is shown, so a list that is read at once is not missed.
        QSignalSpy listed(&form_->Control<TFileListBox>("ListF1"), &TFileListBox::DirectoryShown);
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        // wait() returns true only for a signal that arrives during the wait, so signals already
        // caught are looked for first. Otherwise a quick listing would look like a timeout.
        QVERIFY(!listed.isEmpty() || listed.wait());
    }

    // Starts a run and confirms it. Exactly one dialog may appear, so a run that ends in an error
    // box or a message fails here, before the caller looks at the files.
    void RunConfirmed() {
        ModalAnswerer answerer(Qt::Key_Return);
        QTest::mouseClick(&form_->Control<TSpeedButton>("SpeedButton1"), Qt::LeftButton);
        QCOMPARE(answerer.Seen().size(), 1u);
        QCOMPARE(answerer.Seen()[0].objectName, QString("ConfirmDialog"));
        QCOMPARE(answerer.Seen()[0].owner, form_->windowHandle());
    }

    // The name of the window's control that holds the focus (or whose part holds it).
    QString FocusedControl() const {
        // Climbs from the focused widget to the first one with a name of its own. Qt names inner
        // parts such as a spin box's line edit with the prefix "qt_", and these are passed over so
        // that the spin edit is found. The result is empty when nothing has the focus.
        for (QWidget* widget = QApplication::focusWidget(); widget; widget = widget->parentWidget())
            if (!widget->objectName().isEmpty() && !widget->objectName().startsWith("qt_"))
                return widget->objectName();
        return {};
    }

    // Declared before form_ and therefore destroyed after it: the window is given this box and
    // must not outlive it.
    TAboutBox aboutBox_;
    std::unique_ptr<TForm1> form_;
};

int main(int argc, char** argv) {
    Application application(argc, argv);
    // As the program starts: the window's font is looked up on another thread meanwhile.
    const Font& font = MainWindowForm().font;
    // The sign of the height is dropped: -11 and 11 both ask for a size of 11.
    application.PrepareFont(QString::fromUtf8(font.name), std::abs(font.height));
    // Built after the application object, since it holds the About box and no widget may exist
    // before the application.
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_main_window.moc"
