#include "ui/about_box.h"

#include "ui/about_box_form.h"

#include <QKeyEvent>

TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox() : TForm(AboutBoxForm(), {}) {}

void TAboutBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F4 && event->modifiers() == Qt::AltModifier) {
        close();
        return;
    }
    TForm::keyPressEvent(event);
}
