#pragma once

#include "platform/gui/directory_list_box.h"
#include "platform/gui/field_combo_box.h"

#include <QPointer>
#include <map>
#include <string>
#include <vector>

// TDriveComboBox: the mounted volumes a user browses, by their mount points. Each volume
// remembers the last folder shown in it, at first its mount point; choosing a volume makes the
// linked folder list show that folder. The list of volumes is read again whenever it
// drops down, so volumes mounted meanwhile appear. It follows the folder list: the volume that
// holds the list's folder is the one shown.
class TDriveComboBox : public FieldComboBox {
    Q_OBJECT
public:
    explicit TDriveComboBox(QWidget* parent = nullptr);

    const std::vector<std::string>& Volumes() const { return volumes_; }
    // Shows these volumes, "/" first; the volume shown stays when it is among them.
    void SetVolumes(std::vector<std::string> volumes);
    // The mount point of the volume shown.
    std::string Volume() const;

    // What choosing a volume from the list does: the folder list changes to the volume's
    // remembered folder (or, when that has gone, to its mount point). When it cannot, the error
    // is shown in the standard error box and the folder list stays where it was, while this
    // box goes on showing the chosen volume.
    void ChooseVolume(int index);

    TDirectoryListBox* DirList() const { return dirList_; }
    void SetDirList(TDirectoryListBox* dirList);

    void showPopup() override;

private:
    void FollowDirList();

    std::vector<std::string> volumes_;
    std::map<std::string, std::string> rememberedFolders_;
    QPointer<TDirectoryListBox> dirList_;
};
