#pragma once

#include <QComboBox>

// A drop-down list without typing, drawn as the edit fields and lists are: its current item on
// a field of its base colour, the arrow button beside it, instead of as a push button. Its list
// never elides an entry: it is as wide as its widest entry, within the screen. The wheel does not
// give it the focus.
class FieldComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit FieldComboBox(QWidget* parent = nullptr);

    // Its list is made when it is first shown, not with the box.
    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
