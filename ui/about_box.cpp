#include "ui/about_box.h"

#include "ui/about_box_form.h"

TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox() : TForm(AboutBoxForm(), {}) {}
