/*
 * Splits a filter text into descriptions and masks, shows the descriptions and hands the chosen
 * mask to a linked file list. SetFilter, ChooseFilter and SetFileList each end in ApplyMask when a
 * list is linked. Item i of the box stands for entries_[i].
 */
#include "platform/gui/filter_combo_box.h"

#include <QSignalBlocker>

#include "platform/gui/application.h"
#include "platform/gui/file_list_box.h"

TFilterComboBox::TFilterComboBox(QWidget* parent) : FieldComboBox(parent) {
    setEditable(false);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QComboBox::activated, this, &TFilterComboBox::ChooseFilter);
    SetFilter("All files (*.*)|*.*");
}

void TFilterComboBox::SetFilter(std::string_view filter) {
    entries_.clear();
    std::vector<std::string_view> parts;
    // "Text|*.txt|Rest" gives three parts, of which the loop below keeps the pair Text and *.txt
    // and drops Rest. An empty filter gives one empty part and so no entry.
    for (std::size_t start = 0;;) {
        std::size_t bar = filter.find('|', start);
        parts.push_back(
            filter.substr(start, bar == std::string_view::npos ? filter.npos : bar - start));
        if (bar == std::string_view::npos)
            break;
        start = bar + 1;
    }
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2)
        entries_.push_back({std::string(parts[i]), std::string(parts[i + 1])});

    const QSignalBlocker blocker(this);
    clear();
    for (const Entry& entry : entries_)
        addItem(QString::fromUtf8(entry.description));
    setCurrentIndex(entries_.empty() ? -1 : 0);
    if (fileList_)
        ApplyMask();
}

std::string TFilterComboBox::Mask() const {
    int index = currentIndex();
    if (index < 0 || static_cast<std::size_t>(index) >= entries_.size())
        return "*.*";
    return entries_[static_cast<std::size_t>(index)].mask;
}

void TFilterComboBox::ChooseFilter(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= entries_.size())
        return;
    {
        const QSignalBlocker blocker(this);
        setCurrentIndex(index);
    }
    if (fileList_)
        ApplyMask();
}

void TFilterComboBox::SetFileList(TFileListBox* fileList) {
    // A list linked before keeps the mask it was given.
    fileList_ = fileList;
    if (!fileList_)
        return;
    ApplyMask();
}

void TFilterComboBox::ApplyMask() {
    std::string mask = Mask();
    // Setting a mask reads the folder again, so an unchanged one is not passed on.
    if (mask == fileList_->Mask())
        return;
    Application::HandleEvent([&] { fileList_->SetMask(mask); });
}
