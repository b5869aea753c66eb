/*
 * Splits a filter text into descriptions and masks and passes the chosen mask to a linked file
 * list. Filling, choosing and linking all end in ApplyMask, which dereferences fileList_, so each
 * caller checks the link first.
 */
#include "platform/gui/filter_combo_box.h"

#include "platform/gui/application.h"
#include "platform/gui/file_list_box.h"

// Each entry holds its mask as its data.
TFilterComboBox::TFilterComboBox(QWidget* parent) : FieldComboBox(parent) {
    connect(this, &QComboBox::activated, this, &TFilterComboBox::ChooseFilter);
    SetFilter("All files (*.*)|*.*");
}

void TFilterComboBox::SetFilter(std::string_view filter) {
    const QStringList parts =
        QString::fromUtf8(filter.data(), static_cast<qsizetype>(filter.size())).split(u'|');
    clear();
    // "A|*.a|B" splits into three parts: i = 0 adds A with *.a, then i = 2 ends the loop and B is
    // dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        addItem(parts[i], parts[i + 1].toUtf8());
    if (fileList_)
        ApplyMask();
}

std::string TFilterComboBox::Mask() const {
    return currentIndex() < 0 ? "*.*" : currentData().toByteArray().toStdString();
}

void TFilterComboBox::ChooseFilter(int index) {
    if (index < 0 || index >= count())
        return;
    setCurrentIndex(index);
    if (fileList_)
        ApplyMask();
}

void TFilterComboBox::SetFileList(TFileListBox* fileList) {
    fileList_ = fileList;
    if (fileList_)
        ApplyMask();
}

void TFilterComboBox::ApplyMask() {
    std::string mask = Mask();
    // Setting an unchanged mask would only read the folder again.
    if (mask == fileList_->Mask())
        return;
    Application::HandleEvent([&] { fileList_->SetMask(mask); });
}
