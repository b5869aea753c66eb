#include "platform/gui/message_boxes.h"

#include "platform/gui/application.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

// A box without a parent: Qt opens it in the middle of the screen. Its text is shown as it is,
// never read as markup; Qt wraps it at half the screen's width (at most 500 pixels).
void Prepare(QMessageBox& box, const char* objectName, QMessageBox::Icon icon,
             const std::string& caption, const std::string& text) {
    box.setObjectName(objectName);
    box.setIcon(icon);
    box.setWindowTitle(QString::fromStdString(caption));
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(text));
}

void ShowOkBox(const char* objectName, QMessageBox::Icon icon, const std::string& text) {
    QMessageBox box;
    Prepare(box, objectName, icon, Application::Title(), text);
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
}

} // namespace

void ShowPlainMessage(const std::string& text) {
    ShowOkBox(kPlainMessageName, QMessageBox::NoIcon, text);
}

bool ConfirmDialog(const std::string& text) {
    QMessageBox box;
    Prepare(box, kConfirmDialogName, QMessageBox::Question, "Confirm", text);
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(ok);
    box.setEscapeButton(QMessageBox::Cancel);
    box.exec();
    return box.clickedButton() == ok;
}

void ShowErrorBox(const std::string& text) {
    ShowOkBox(kErrorBoxName, QMessageBox::Critical, text);
}
