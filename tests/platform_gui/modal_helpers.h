#pragma once

// Answering modal windows from inside their own event loop, so a test never waits on one.

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>

// Hands the modal window that is open once the event loop next runs to `answer`, which closes
// it. Call just before the code that opens the window.
inline void WhenModalOpens(std::function<void(QWidget&)> answer) {
    QTimer::singleShot(0, [answer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal)
            answer(*modal);
    });
}

// What a message box showed while it was open.
struct SeenBox {
    bool opened = false;
    QString objectName;
    QString caption;
    QString text;
    Qt::TextFormat textFormat = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QRect geometry;
};

// Records the message box that opens next, then lets `answer` close it.
inline void WhenBoxOpens(SeenBox& seen, std::function<void(QMessageBox&)> answer) {
    WhenModalOpens([&seen, answer](QWidget& modal) {
        auto* box = qobject_cast<QMessageBox*>(&modal);
        if (!box) {
            modal.close();
            return;
        }
        seen.opened = true;
        seen.objectName = box->objectName();
        seen.caption = box->windowTitle();
        seen.text = box->text();
        seen.textFormat = box->textFormat();
        seen.icon = box->icon();
        seen.buttons = box->standardButtons();
        seen.defaultButton = box->defaultButton() ? box->standardButton(box->defaultButton())
                                                  : QMessageBox::NoButton;
        seen.geometry = box->frameGeometry();
        answer(*box);
    });
}
