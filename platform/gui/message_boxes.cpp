#include "platform/gui/message_boxes.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QScreen>

#include "platform/gui/application.h"

namespace {

// A message box placed in the middle of the screen rather than over the active window. Its
// text is shown as it is, never read as markup; Qt wraps it at half the screen's width (at
// most 500 pixels).
class CentredMessageBox : public QMessageBox {
public:
    CentredMessageBox(const char* objectName, QMessageBox::Icon icon, const std::string& caption,
                      const std::string& text) {
        setObjectName(objectName);
        setIcon(icon);
        setWindowTitle(QString::fromStdString(caption));
        setTextFormat(Qt::PlainText);
        setText(QString::fromStdString(text));
    }

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        if (event->spontaneous())
            return;
        const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        const QRect area = screen->availableGeometry();
        move(std::max(area.left(), area.left() + (area.width() - frameGeometry().width()) / 2),
             std::max(area.top(), area.top() + (area.height() - frameGeometry().height()) / 2));
    }
};

void ShowOkBox(const char* objectName, QMessageBox::Icon icon, const std::string& text) {
    CentredMessageBox box(objectName, icon, Application::Title(), text);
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
    CentredMessageBox box(kConfirmDialogName, QMessageBox::Question, "Confirm", text);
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
