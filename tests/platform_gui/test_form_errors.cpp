/*
 * Checks how a form is built from its description, with Google Test death tests for the faulty
 * ones. A table pairs each faulty description with the message expected on standard error, and one
 * loop builds each entry in a child process that must die. A second test builds a sound form and
 * dies only at the lookup of a control. The last test builds in the test process itself, which
 * shows that links, handlers and the active control are accepted when their names match.
 */
#include "platform/gui/file_list_box.h"
#include "platform/gui/form.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <string>

// A description that names what its form does not have stops the program at once, with a
// message naming both sides, whatever the build type.

namespace {

using namespace form;

struct Fault {
    const char* what;
    Form description;
    EventHandlers handlers;
    // The match may be found anywhere in the error output, and an unescaped dot also matches any
    // other character.
    const char* message; // a regular expression the message matches
};

// clang-format off
Form WithControls(Controls controls, std::string_view activeControl = {}) {
    return {.name = "Form1", .clientWidth = 300, .clientHeight = 200,
            .activeControl = activeControl, .controls = std::move(controls)};
}

std::vector<Fault> Faults() {
    // Each entry is sound but for one fault, so that no other check can stop it first. The
    // splitter at left 297 with width 3 ends exactly at the client width of 300, leaving only its
    // missing docked neighbour; the one at top 50 does lie against a list 50 high, leaving only
    // the shared name.
    return {
        {"a link to a missing control",
         WithControls({FileListBox{.name = "ListF1"},
                       DirectoryListBox{.name = "DirectoryListBox1", .fileList = "ListF9"}}),
         {}, "Form1: DirectoryListBox1.FileList names ListF9, which is no control of the form"},
        {"a link to a control of another kind",
         WithControls({FileListBox{.name = "ListF1"},
                       DriveComboBox{.name = "DriveComboBox1", .dirList = "ListF1"}}),
         {}, "Form1: DriveComboBox1.DirList names ListF1, which is not a TDirectoryListBox"},
        {"a missing active control",
         WithControls({FileListBox{.name = "ListF1"}}, "ListF2"),
         {}, "Form1: Form1.ActiveControl names ListF2, which is no control of the form"},
        {"a missing handler",
         WithControls({SpeedButton{.name = "SpeedButton1", .onClick = "SpeedButton1Clik"}}),
         {{"SpeedButton1Click", [] {}}},
         "Form1: SpeedButton1.OnClick names SpeedButton1Clik, which is no handler of the form"},
        {"a handler bound to no control",
         WithControls({SpeedButton{.name = "SpeedButton1"}}),
         {{"SpeedButton1Click", [] {}}},
         "Form1: the handler SpeedButton1Click is bound to no control"},
        {"two controls of one name",
         WithControls({FileListBox{.name = "ListF1"}, ListBox{.name = "ListF1"}}),
         {}, "Form1: two controls are named ListF1"},
        {"a splitter docked to no side",
         WithControls({Splitter{.name = "Splitter1", .width = 3, .height = 200}}),
         {}, "Form1: the splitter Splitter1 is docked to no side"},
        {"a splitter against no docked control",
         WithControls({Splitter{.name = "Splitter1", .align = Align::Right, .left = 297,
                                .width = 3, .height = 200},
                       ListBox{.name = "ListF1", .align = Align::Client}}),
         {}, "Form1: the splitter Splitter1 lies against no docked control"},
        {"a splitter named as another control",
         WithControls({ListBox{.name = "ListF1", .align = Align::Top, .height = 50},
                       Splitter{.name = "ListF1", .align = Align::Top, .top = 50, .width = 300,
                                .height = 3}}),
         {}, "Form1: two controls are named ListF1"},
        {"a glyph that does not load",
         WithControls({SpeedButton{.name = "SpeedButton1", .glyph = ":/no-such.xpm"}}),
         {}, "SpeedButton1: cannot load the glyph :/no-such.xpm"},
    };
}
// clang-format on

void Build(const Form& description, const EventHandlers& handlers) {
    // QApplication keeps a reference to argc and uses argv throughout its life, so both are locals
    // declared before it.
    int argc = 1;
    char name[] = "test_form_errors";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    // If this constructor returns, the statement has survived and EXPECT_DEATH fails.
    TForm built(description, handlers);
}

} // namespace

TEST(FormErrors, ADescriptionNamingWhatTheFormLacksStopsTheProgram) {
    // The child runs the test binary afresh up to its own death test instead of continuing from a
    // fork, which is unreliable once threads exist. Faults() must therefore give the same entries
    // in the same order on every call.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Fault& fault : Faults())
        EXPECT_DEATH(Build(fault.description, fault.handlers), fault.message) << fault.what;
}

TEST(FormErrors, AControlLookedUpByAMissingNameStopsTheProgram) {
    // Google Test restores its flags after each test, so the style is set again here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Form description = WithControls({FileListBox{.name = "ListF1"}});
    auto lookUp = [&](const char* name, bool asFileList) {
        int argc = 1;
        char program[] = "test_form_errors";
        char* argv[] = {program, nullptr};
        QApplication application(argc, argv);
        TForm built(description, {});
        // The kind is a template argument, so a flag picks between the two instantiations at run
        // time.
        if (asFileList)
            built.Control<TFileListBox>(name);
        else
            built.Control<QWidget>(name);
    };
    EXPECT_DEATH(lookUp("ListF2", false), "Form1: no control ListF2 of kind QWidget");
    EXPECT_DEATH(lookUp("ListF2", true), "Form1: no control ListF2 of kind TFileListBox");
}

// The same descriptions without their fault build.
TEST(FormErrors, TheSoundDescriptionsBuild) {
    int argc = 1;
    char program[] = "test_form_errors";
    char* argv[] = {program, nullptr};
    QApplication application(argc, argv);
    TForm built(WithControls({FileListBox{.name = "ListF1"},
                              DirectoryListBox{.name = "DirectoryListBox1", .fileList = "ListF1"},
                              SpeedButton{.name = "SpeedButton1", .onClick = "SpeedButton1Click"}},
                             "ListF1"),
                {{"SpeedButton1Click", [] {}}});
    // findChild gives null when nothing matches, so equal addresses show that the control exists
    // under this object name and type.
    EXPECT_EQ(&built.Control<TFileListBox>("ListF1"), built.findChild<TFileListBox*>("ListF1"));
}
