#pragma once

#include <QComboBox>

// A drop-down list without typing, drawn as the edit fields and lists are: its current item on
// a field of its base colour, the arrow button beside it, instead of as a push button.
class FieldComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent* event) override;
};
