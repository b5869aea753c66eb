#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

// A window described as data, in the manner of a form file: the window's own settings, then its
// controls, each kind with the properties it has, nested in their parents in creation order.
// Values are enums and checked numbers, so a misspelt property or an impossible value does not
// compile. Links to other controls (FileList, DirList, ActiveControl) and event handlers are
// names, checked when the form is built.

enum class Align { None, Top, Bottom, Left, Right, Client };
enum class Bevel { None, Lowered, Raised };
enum class ModalResult { None, Ok, Cancel };

// The 16 fixed colours, then the desktop's colours; Default: the control's own or its parent's.
// clang-format off
enum class Color {
    Default,
    Black, Maroon, Green, Olive, Navy, Purple, Teal, Gray,
    Silver, Red, Lime, Yellow, Blue, Fuchsia, Aqua, White,
    BtnFace, BtnText, BtnShadow, BtnHighlight, Window, WindowText,
    Highlight, HighlightText, InfoBk, InfoText,
};
// clang-format on

// Default: the control's own pointer.
enum class Cursor { Default, HSplit, VSplit, HourGlass, HandPoint, IBeam, Cross };
enum class TextAlignment { LeftJustify, Center, RightJustify };
enum class ScrollBars { None, Horizontal, Vertical, Both };
enum class BorderStyle { Sizeable, Single, Dialog };
enum class Position { Designed, ScreenCenter };

// A whole number above zero; any other value does not compile.
struct Positive {
    consteval Positive(int number) : value(number) {
        if (number <= 0)
            throw "the value must be above zero";
    }
    int value;
};

struct Font {
    std::string_view name{}; // empty: the parent's
    int height = 0;          // the character height in pixels, written negative; 0: the parent's
    bool bold = false;
    Color color = Color::Default;
};

namespace form {

struct Control;

// The children of a container. Its constructors and destructor are defined once Control is
// complete, so that a container's empty default does not need Control's definition.
struct Controls : std::vector<Control> {
    Controls();
    Controls(std::initializer_list<Control> controls);
    Controls(const Controls& other);
    Controls& operator=(const Controls& other);
    ~Controls();
};

// Every control has a name, a docking side and a place: left, top, width and height at the
// design size. A label's width and height 0 take the size of its text. accessibleName is what a
// screen reader calls the control; a control without one that a label's focusControl names is
// called by the label's caption. Every text of a form is looked up in the translations under the
// form's name.

struct Splitter {
    std::string_view name{};
    Align align = Align::None;
    std::string_view accessibleName{};
    int left = 0, top = 0, width = 0, height = 0;
    Color color = Color::Default;
    Cursor cursor = Cursor::HSplit;
};

struct GroupBox {
    std::string_view name{};
    Align align = Align::None;
    int left = 0, top = 0, width = 0, height = 0;
    std::optional<int> tabOrder{};
    std::string_view caption{};
    Controls controls{};
};

struct Panel {
    std::string_view name{};
    Align align = Align::None;
    int left = 0, top = 0, width = 0, height = 0;
    std::optional<int> tabOrder{};
    bool visible = true;
    Bevel bevelOuter = Bevel::Raised;
    Bevel bevelInner = Bevel::None;
    std::optional<bool> showHint{};
    Controls controls{};
};

struct Label {
    std::string_view name{};
    Align align = Align::None;
    int left = 0, top = 0, width = 0, height = 0;
    bool visible = true;
    bool autoSize = true;
    std::string_view caption{};
    TextAlignment alignment = TextAlignment::LeftJustify;
    bool wordWrap = false;
    bool transparent = false;
    Font font{};
    std::string_view hint{};
    bool parentShowHint = true;
    std::string_view focusControl{}; // the control the label names
};

// A push button with a picture: Glyph is the resource path of numGlyphs images side by side.
// It takes no keyboard focus; shortcut, the keys that press it ("Ctrl+R"), is a text that a
// translation may change, and is named in the button's tooltip and accessible description.
struct SpeedButton {
    std::string_view name{};
    Align align = Align::None;
    std::string_view accessibleName{};
    int left = 0, top = 0, width = 0, height = 0;
    std::string_view glyph{};
    Positive numGlyphs = 1;
    Cursor cursor = Cursor::Default;
    std::string_view shortcut{};
    std::string_view onClick{};
};

struct Button {
    std::string_view name{};
    Align align = Align::None;
    int left = 0, top = 0, width = 0, height = 0;
    std::optional<int> tabOrder{};
    std::string_view caption{};
    bool isDefault = false;
    ModalResult modalResult = ModalResult::None;
};

// MinValue and MaxValue both 0: no limits.
struct SpinEdit {
    std::string_view name{};
    Align align = Align::None;
    std::string_view accessibleName{};
    int left = 0, top = 0, width = 0, height = 0;
    std::optional<int> tabOrder{};
    Color color = Color::Default;
    int minValue = 0, maxValue = 0;
    int value = 0;
    std::string_view hint{};
    std::optional<bool> showHint{};
};

// A horizontal bar from 0 to 100.
struct Gauge {
    std::string_view name{};
    Align align = Align::None;
    std::string_view accessibleName{};
    int left = 0, top = 0, width = 0, height = 0;
    Color foreColor = Color::Black;
    Color backColor = Color::White;
    int progress = 0;
};

// The plain-text log pane.
struct RichEdit {
    std::string_view name{};
    Align align = Align::None;
    std::string_view accessibleName{};
    int left = 0, top = 0, width = 0, height = 0;
    std::optional<int> tabOrder{};
    Color color = Color::Default;
    bool readOnly = true;
    ScrollBars scrollBars = ScrollBars::Both;
    bool wordWrap = false;
    std::string_view hint{};
};

struct ListBox {
    std::string_view name{};
    Align align = Align::None;
    std::string_view accessibleName{};
    int left = 0, top = 0, width = 0, height = 0;
    std::optional<int> tabOrder{};
    bool visible = true;
    Color color = Color::Default;
    Positive itemHeight = 13;
};

struct FileListBox {
    std::string_view name{};
    Align align = Align::None;
    std::string_view accessibleName{};
    int left = 0, top = 0, width = 0, height = 0;
    std::optional<int> tabOrder{};
    Color color = Color::Default;
    Positive itemHeight = 13;
};

// fileList: the name of the file list whose directory is always the current folder.
struct DirectoryListBox {
    std::string_view name{};
    Align align = Align::None;
    std::string_view accessibleName{};
    int left = 0, top = 0, width = 0, height = 0;
    std::optional<int> tabOrder{};
    Color color = Color::Default;
    Positive itemHeight = 16;
    std::string_view fileList{};
};

// dirList: the name of the folder list that a chosen volume changes.
struct DriveComboBox {
    std::string_view name{};
    Align align = Align::None;
    std::string_view accessibleName{};
    int left = 0, top = 0, width = 0, height = 0;
    std::optional<int> tabOrder{};
    Color color = Color::Default;
    std::string_view dirList{};
};

// filter: "description|mask|description|mask..."; fileList: the name of the file list whose
// mask the chosen entry sets.
struct FilterComboBox {
    std::string_view name{};
    Align align = Align::None;
    std::string_view accessibleName{};
    int left = 0, top = 0, width = 0, height = 0;
    std::optional<int> tabOrder{};
    Color color = Color::Default;
    std::string_view filter = "All files (*.*)|*.*";
    std::string_view fileList{};
};

// picture: the bytes of a JPEG file; stretch: drawn at the control's size.
struct Image {
    std::string_view name{};
    Align align = Align::None;
    std::string_view accessibleName{};
    int left = 0, top = 0, width = 0, height = 0;
    std::string_view picture{};
    bool stretch = false;
};

struct Control
    : std::variant<Splitter, GroupBox, Panel, Label, SpeedButton, Button, SpinEdit, Gauge, RichEdit,
                   ListBox, FileListBox, DirectoryListBox, DriveComboBox, FilterComboBox, Image> {
    using variant::variant;
};

inline Controls::Controls() = default;
inline Controls::Controls(std::initializer_list<Control> controls) : vector(controls) {}
inline Controls::Controls(const Controls& other) = default;
inline Controls& Controls::operator=(const Controls& other) = default;
inline Controls::~Controls() = default;

// Position Designed places the window at left, top on the screen; ScreenCenter centres it the
// first time it is shown, and afterwards it reappears where it was.
struct Form {
    std::string_view name{};
    int left = 0, top = 0;
    int clientWidth = 0, clientHeight = 0;
    Position position = Position::Designed;
    std::string_view caption{};
    BorderStyle borderStyle = BorderStyle::Sizeable;
    Color color = Color::BtnFace;
    Font font{};
    bool showHint = false;
    std::string_view activeControl{}; // the control that has the focus first
    Controls controls{};
};

} // namespace form
