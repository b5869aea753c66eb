#pragma once

#include "platform/gui/field_combo_box.h"
#include "platform/gui/file_list_box.h"

#include <QPointer>
#include <string>
#include <string_view>

// TFilterComboBox: a drop-down list, without typing, of the descriptions of a filter text
// "description|mask|description|mask..."; the first is chosen at start. Choosing one sets the
// linked file list's mask to its mask.
class TFilterComboBox : public FieldComboBox {
    Q_OBJECT
public:
    explicit TFilterComboBox(QWidget* parent = nullptr);

    // Shows the filter's entries and chooses the first; a description without a mask after
    // it is left out.
    void SetFilter(std::string_view filter);
    // The chosen entry's mask; "*.*" when the filter has no entry.
    std::string Mask() const;

    // What choosing an entry from the list does: the file list takes its mask and re-reads;
    // an error is shown in the standard error box.
    void ChooseFilter(int index);

    TFileListBox* FileList() const { return fileList_; }
    // Links the file list and gives it the chosen mask.
    void SetFileList(TFileListBox* fileList);

private:
    void ApplyMask();

    QPointer<TFileListBox> fileList_;
};
