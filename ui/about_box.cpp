/*
 * Builds the About box from its description, with no event handlers.
 */
#include "ui/about_box.h"

#include "ui/about_box_form.h"

TAboutBox::TAboutBox() : TForm(AboutBoxForm(), {}) {}
