#pragma once

#include <string_view>
#include <vector>

// A window described as data, in the manner of a form file: the window's own settings, then
// its controls in creation order within each parent.

enum class Align { None, Top, Bottom, Left, Right, Client };

enum class ControlKind {
    GroupBox,         // TGroupBox
    Panel,            // TPanel
    Splitter,         // TSplitter
    Label,            // TLabel
    SpeedButton,      // TSpeedButton: push button with picture, takes no focus
    Button,           // TButton
    SpinEdit,         // TSpinEdit
    Gauge,            // TGauge
    RichEdit,         // TRichEdit: the plain-text log pane
    ListBox,          // TListBox
    FileListBox,      // TFileListBox
    DirectoryListBox, // TDirectoryListBox
    DriveComboBox,    // TDriveComboBox
    FilterComboBox,   // TFilterComboBox
    Image,            // TImage
};

// One property as the form file writes it, e.g. {"Color", "clSilver"}, {"Caption", "OK"},
// {"OnClick", "SpeedButton1Click"}, {"FileList", "ListF1"}. A value may hold any bytes
// (Picture.Data holds a whole JPEG file).
struct Property {
    std::string_view name;
    std::string_view value;
};

struct ControlDescription {
    std::string_view name;
    std::string_view parent; // the form's own name for a top-level control
    ControlKind kind;
    Align align;
    int left, top, width, height; // width and height 0: sized to the content (labels)
    std::vector<Property> properties;
};

struct FormDescription {
    std::string_view name;
    int left, top;                 // position on the screen; -1, -1: centred when first shown
    int clientWidth, clientHeight; // size of the client area
    std::vector<Property> properties; // Caption, BorderStyle, Color, Font.Name, Font.Height, ...
    std::vector<ControlDescription> controls;
};
