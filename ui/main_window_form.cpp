/*
 * Describes the main window as one constant tree of controls, which TForm1 hands to its TForm base
 * to be built. Nesting in the tree gives the parent of a control, and its position counts from
 * that parent's corner. Controls refer to one another by name: the drive box to the directory
 * list, the directory list and the filter to ListF1, the labels to their spin edits. TForm1 relies
 * on the same names to find its controls and on the onClick texts to find its handlers, so a name
 * changed here has to be changed in those places as well.
 */
#include "ui/main_window_form.h"

#include <QtGlobal>

using namespace form;

// clang-format off
const Form& MainWindowForm() {
    // Built on the first call and kept until the program ends. The positions fit together without
    // gaps: across the window, 307 for GroupBox1, 82 for Panel1, 3 for Splitter2 and 204 for
    // GroupBox2 make the client width of 596; down GroupBox1, Panel2 ends at 15 + 154 = 169,
    // Splitter1 at 172 and the lists at 172 + 237 = 409, two short of 411. Change one size and its
    // neighbours must follow. Designated initialisers have to keep the order in which the fields
    // are declared, and a field left out takes its default.
    static const Form description{
        .name = "Form1",
        .left = 192, .top = 107, .clientWidth = 596, .clientHeight = 411,
        .caption = QT_TRANSLATE_NOOP("Form1", "Переименование файлов каталога (файлам присваиваются новые цифровые имена)"),
        .borderStyle = BorderStyle::Sizeable,
        .color = Color::BtnFace,
        .font = {.name = "MS Sans Serif", .height = -11},
        .activeControl = "DirectoryListBox1",
        .controls = {
            Splitter{
                .name = "Splitter2", .align = Align::Right,
                .accessibleName = QT_TRANSLATE_NOOP("Form1", "Ширина результата"),
                .left = 389, .top = 0, .width = 3, .height = 411,
                .color = Color::Navy,
                .cursor = Cursor::HSplit,
            },
            GroupBox{
                .name = "GroupBox1", .align = Align::Client,
                .left = 0, .top = 0, .width = 307, .height = 411,
                .tabOrder = 0,
                .caption = QT_TRANSLATE_NOOP("Form1", "Исходные файлы : "),
                .controls = {
                    Splitter{
                        .name = "Splitter1", .align = Align::Top,
                        .accessibleName = QT_TRANSLATE_NOOP("Form1", "Высота списка папок"),
                        .left = 2, .top = 169, .width = 303, .height = 3,
                        .color = Color::Navy,
                        .cursor = Cursor::VSplit,
                    },
                    Panel{
                        .name = "Panel2", .align = Align::Top,
                        .left = 2, .top = 15, .width = 303, .height = 154,
                        .tabOrder = 0,
                        .bevelOuter = Bevel::Lowered,
                        .bevelInner = Bevel::Lowered,
                        .controls = {
                            DirectoryListBox{
                                .name = "DirectoryListBox1", .align = Align::Client,
                                .accessibleName = QT_TRANSLATE_NOOP("Form1", "Папки"),
                                .left = 2, .top = 25, .width = 299, .height = 127,
                                .tabOrder = 0,
                                .color = Color::Silver,
                                .itemHeight = 16,
                                .fileList = "ListF1",
                            },
                            Panel{
                                .name = "Panel3", .align = Align::Top,
                                .left = 2, .top = 2, .width = 299, .height = 23,
                                .tabOrder = 1,
                                .bevelOuter = Bevel::Lowered,
                                .bevelInner = Bevel::Lowered,
                                .controls = {
                                    DriveComboBox{
                                        .name = "DriveComboBox1",
                                        .accessibleName = QT_TRANSLATE_NOOP("Form1", "Диск"),
                                        .left = 8, .top = 2, .width = 105, .height = 19,
                                        .tabOrder = 0,
                                        .color = Color::Silver,
                                        .dirList = "DirectoryListBox1",
                                    },
                                },
                            },
                            FilterComboBox{
                                .name = "FilterComboBox1",
                                .accessibleName = QT_TRANSLATE_NOOP("Form1", "Тип файлов"),
                                .left = 136, .top = 0, .width = 145, .height = 21,
                                .tabOrder = 2,
                                .color = Color::Silver,
                                .filter = "All files (*.*)|*.*|JPG|*.jpg|BMP|*.bmp|GIF|*.gif|"
                                          "PCX|*.pcx|TXT|*.txt|MID|*.mid|MP3|*.mp3|WAV|*.wav",
                                .fileList = "ListF1",
                            },
                        },
                    },
                    FileListBox{
                        .name = "ListF1", .align = Align::Client,
                        .accessibleName = QT_TRANSLATE_NOOP("Form1", "Исходные файлы"),
                        .left = 2, .top = 172, .width = 303, .height = 237,
                        .tabOrder = 1,
                        .color = Color::Silver,
                        .itemHeight = 13,
                    },
                    ListBox{
                        .name = "ListF0", .align = Align::Client,
                        .accessibleName = QT_TRANSLATE_NOOP("Form1", "Исходные файлы"),
                        .left = 2, .top = 172, .width = 303, .height = 237,
                        .tabOrder = 2,
                        .visible = false,
                        .itemHeight = 13,
                    },
                },
            },
            GroupBox{
                .name = "GroupBox2", .align = Align::Right,
                .left = 392, .top = 0, .width = 204, .height = 411,
                .tabOrder = 1,
                .caption = QT_TRANSLATE_NOOP("Form1", "Результат : "),
                .controls = {
                    RichEdit{
                        .name = "ListF2", .align = Align::Client,
                        .accessibleName = QT_TRANSLATE_NOOP("Form1", "Результат"),
                        .left = 2, .top = 15, .width = 200, .height = 394,
                        .tabOrder = 0,
                        .color = Color::Silver,
                        .readOnly = true,
                        .scrollBars = ScrollBars::Both,
                        .wordWrap = false,
                    },
                },
            },
            Panel{
                .name = "Panel1", .align = Align::Right,
                .left = 307, .top = 0, .width = 82, .height = 411,
                .tabOrder = 2,
                .bevelOuter = Bevel::Raised,
                .bevelInner = Bevel::Raised,
                .controls = {
                    SpeedButton{
                        .name = "SpeedButton1",
                        .accessibleName = QT_TRANSLATE_NOOP("Form1", "Переименовать"),
                        .left = 16, .top = 160, .width = 41, .height = 41,
                        .glyph = ":/start.xpm",
                        .numGlyphs = 2,
                        .shortcut = QT_TRANSLATE_NOOP("Form1", "Ctrl+R"),
                        .onClick = "SpeedButton1Click",
                    },
                    Label{
                        .name = "Label1",
                        .left = 4, .top = 112,
                        .caption = QT_TRANSLATE_NOOP("Form1", "1-й номер :"),
                        .focusControl = "SE1",
                    },
                    Gauge{
                        .name = "Gauge1",
                        .accessibleName = QT_TRANSLATE_NOOP("Form1", "Выполнено"),
                        .left = 8, .top = 208, .width = 65, .height = 25,
                        .foreColor = Color::Black,
                        .backColor = Color::Silver,
                        .progress = 0,
                    },
                    Label{
                        .name = "Label2",
                        .left = 4, .top = 8,
                        .caption = QT_TRANSLATE_NOOP("Form1", "кол-во симв :"),
                        .focusControl = "SE2",
                    },
                    SpinEdit{
                        .name = "SE1",
                        .left = 8, .top = 128, .width = 65, .height = 22,
                        .tabOrder = 0,
                        .color = Color::Silver,
                        .minValue = 0, .maxValue = 0,
                        .value = 1,
                        .hint = QT_TRANSLATE_NOOP("Form1", "Начиная с этого номера будут перенумерованы файлы"),
                        .showHint = true,
                    },
                    SpinEdit{
                        .name = "SE2",
                        .left = 16, .top = 32, .width = 49, .height = 22,
                        .tabOrder = 1,
                        .color = Color::Silver,
                        .minValue = 0, .maxValue = 0,
                        .value = 6,
                        .hint = QT_TRANSLATE_NOOP("Form1", "Кол-во символов в имени файлов (не считая расширения)."),
                        .showHint = false,
                    },
                    Panel{
                        .name = "Panel4", .align = Align::Bottom,
                        .left = 2, .top = 383, .width = 78, .height = 26,
                        .bevelOuter = Bevel::None,
                        .bevelInner = Bevel::None,
                        .controls = {
                            SpeedButton{
                                .name = "SpeedButton2",
                                .accessibleName = QT_TRANSLATE_NOOP("Form1", "О программе"),
                                .left = 24, .top = 2, .width = 23, .height = 22,
                                .glyph = ":/about.xpm",
                                .numGlyphs = 2,
                                .shortcut = QT_TRANSLATE_NOOP("Form1", "F1"),
                                .onClick = "SpeedButton2Click",
                            },
                        },
                    },
                },
            },
        },
    };
    // The same object is returned at each call, so a reference to it stays valid. It is const:
    // showing ListF0 or typing a number changes the control, not the description.
    // QT_TRANSLATE_NOOP only marks a text for the translation tools and leaves it as written, so
    // captions, hints and shortcuts are still untranslated here and need looking up under Form1.
    // The filter is a row of pairs, text then mask, all parted by bars: "JPG|*.jpg" is one entry.
    // A new type needs both halves, and the bar that ends the first of the two joined literals
    // must stay.
    return description;
}
// clang-format on
