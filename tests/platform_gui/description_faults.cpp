// Compiled by the tests alone: with one of the faults defined it must not compile, without one it
// must.
#include "platform/gui/form_description.h"

using namespace form;

// clang-format off
const Form description{
    .name = "Form1",
    .controls = {
#if defined(MISSPELT_PROPERTY)
        Panel{.name = "Panel2", .bevelOutter = Bevel::Lowered},
#elif defined(IMPOSSIBLE_VALUE)
        Panel{.name = "Panel2", .bevelOuter = Bevel::Sunken},
#elif defined(VALUE_AS_TEXT)
        Splitter{.name = "Splitter1", .color = "clNavy"},
#elif defined(PROPERTY_OF_ANOTHER_KIND)
        SpeedButton{.name = "SpeedButton1", .color = Color::Silver},
#elif defined(ITEM_HEIGHT_ZERO)
        ListBox{.name = "ListF0", .itemHeight = 0},
#else
        Panel{.name = "Panel2", .bevelOuter = Bevel::Lowered},
        Splitter{.name = "Splitter1", .color = Color::Navy},
        SpeedButton{.name = "SpeedButton1", .cursor = Cursor::HandPoint},
        ListBox{.name = "ListF0", .itemHeight = 13},
#endif
    },
};
// clang-format on
