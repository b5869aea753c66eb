#pragma once

#include <string>
#include <vector>

#include "platform/gui/list_box.h"

// Sorts names as the lists show them: case-insensitively in the collation of the default
// locale (QLocale()), names that compare equal in it ordered by their bytes, so the order is
// total. In the C locale letters compare by their case-folded code points.
void SortNames(std::vector<std::string>& names);

// TFileListBox: the visible regular files of a folder that match a mask, sorted by SortNames.
// It starts on the process's working directory with the mask "*.*" and re-reads the folder on
// every change of folder or mask; after a re-read no name is selected. A change of folder reads
// at once; Update reads while the window keeps handling its events.
class TFileListBox : public NameListView {
    Q_OBJECT
public:
    explicit TFileListBox(QWidget* parent = nullptr);

    // An absolute path without a trailing '/' ("/" for the root).
    const std::string& Directory() const { return directory_; }
    // Reads the folder and makes it the directory; IoError, with nothing changed, when it
    // cannot be read.
    void SetDirectory(const std::string& directory);

    const std::string& Mask() const { return mask_; }
    // Sets the mask and re-reads; IoError as Update().
    void SetMask(const std::string& mask);

    // Re-reads the directory, the window's events handled meanwhile. IoError when it cannot be
    // read; the list is then empty. A change of folder or mask handled meanwhile shows its own
    // names, and this re-read is dropped, its error included.
    void Update();

signals:
    // The directory has changed to another folder.
    void DirectoryChanged();

private:
    void Reread(bool whileEventsTurn);
    void Show(std::vector<std::string> sortedNames);

    std::string directory_;
    std::string mask_ = "*.*";
    unsigned reads_ = 0; // counts the reads shown or started, so a superseded one is dropped
};
