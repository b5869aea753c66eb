/*
 * Keeps a combo box of volumes and a linked folder list in step, in both directions. A user's
 * choice arrives by the activated signal and goes through ChooseVolume to the folder list; the
 * list's DirectoryChanged comes back through FollowDirList, which records the folder and selects
 * its volume. Selecting by code emits no activated signal, so following the list does not set off
 * another choice.
 */
#include "platform/gui/drive_combo_box.h"

#include "platform/gui/application.h"
#include "platform/gui/directory_list_box.h"
#include "platform/gui/displayed_name.h"
#include "platform/sys/io_error.h"
#include "platform/sys/volumes.h"

#include <algorithm>

TDriveComboBox::TDriveComboBox(QWidget* parent) : FieldComboBox(parent) {
    connect(this, &QComboBox::activated, this, &TDriveComboBox::ChooseVolume);
    SetVolumes(MountedVolumes());
}

void TDriveComboBox::SetVolumes(std::vector<std::string> volumes) {
    // Read before volumes_ is replaced, since the current index counts into the old list.
    std::string shown = Volume();
    volumes_ = std::move(volumes);
    clear();
    for (const std::string& volume : volumes_)
        addItem(DisplayedName(volume));
    auto found = std::find(volumes_.begin(), volumes_.end(), shown);
    if (found != volumes_.end())
        setCurrentIndex(static_cast<int>(found - volumes_.begin()));
    else if (dirList_)
        FollowDirList();
}

std::string TDriveComboBox::Volume() const {
    int index = currentIndex();
    return index >= 0 && static_cast<std::size_t>(index) < volumes_.size()
               ? volumes_[static_cast<std::size_t>(index)]
               : std::string();
}

void TDriveComboBox::ChooseVolume(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= volumes_.size())
        return;
    setCurrentIndex(index);
    if (!dirList_)
        return;
    const std::string volume = volumes_[static_cast<std::size_t>(index)];
    auto remembered = rememberedFolders_.find(volume);
    Application::HandleEvent([&] {
        // A remembered folder equal to the mount point goes straight to the last call, so that a
        // failing one is not tried twice; an error from that call leaves the lambda for
        // HandleEvent.
        if (remembered != rememberedFolders_.end() && remembered->second != volume) {
            try {
                dirList_->SetDirectory(remembered->second);
                return;
            } catch (const IoError&) {
                // The remembered folder has gone; the volume's own folder is tried instead.
            }
        }
        dirList_->SetDirectory(volume);
    });
}

void TDriveComboBox::SetDirList(TDirectoryListBox* dirList) {
    // Without this the former list would still move this box's selection.
    if (dirList_)
        disconnect(dirList_, nullptr, this, nullptr);
    dirList_ = dirList;
    if (!dirList_)
        return;
    connect(dirList_, &TDirectoryListBox::DirectoryChanged, this, &TDriveComboBox::FollowDirList);
    FollowDirList();
}

void TDriveComboBox::showPopup() {
    SetVolumes(MountedVolumes());
    FieldComboBox::showPopup();
}

void TDriveComboBox::FollowDirList() {
    // Indexing volumes_ below needs at least one volume.
    if (volumes_.empty())
        return;
    const std::string& folder = dirList_->Directory();
    std::size_t index = VolumeHolding(volumes_, folder);
    rememberedFolders_[volumes_[index]] = folder;
    setCurrentIndex(static_cast<int>(index));
}
