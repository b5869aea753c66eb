#pragma once

#include "platform/gui/form.h"

// The About box: the program's name, version, author lines, description and picture, all fixed
// content of its description. ShowModal shows it and returns once it is closed (OKButton, Enter,
// Space, the close box, Alt+F4; not Escape). It is centred on the screen the first time and
// reappears where it was closed.
class TAboutBox : public TForm {
    Q_OBJECT
public:
    TAboutBox();
};
