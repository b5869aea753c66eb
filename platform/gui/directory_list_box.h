#pragma once

#include "platform/gui/file_list_box.h"

#include <QListWidget>
#include <QPointer>
#include <string>
#include <vector>

class ItemHeightDelegate;

// TDirectoryListBox: the path from "/" down to the current folder, one item per folder, then
// the current folder's visible sub-folders sorted as the file list sorts names. A click
// selects an item; a double click or Enter opens it. Paths are kept as they were opened: a
// link to a folder is entered as the link, and its parent is the folder that holds the link.
// With a linked file list, the current folder is always the list's directory, and the list's own
// reading of a folder gives the sub-folders too; without one, the sub-folders are read on a
// thread of their own while the window handles its events, the latest change winning. It starts
// on the process's working directory, whose sub-folders come once they are read.
class TDirectoryListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TDirectoryListBox(QWidget* parent = nullptr);
    ~TDirectoryListBox() override;

    // An absolute path without a trailing '/' ("/" for the root).
    const std::string& Directory() const { return directory_; }
    // Reads the folder's sub-folders, makes it the current folder and the linked file list's
    // directory; IoError, with nothing changed, when either cannot read it.
    void SetDirectory(const std::string& directory);

    // What a double click or Enter on a row does: opens that folder; an error is shown in the
    // standard error box.
    void OpenItem(int row);

    TFileListBox* FileList() const { return fileList_; }
    // Links the file list and takes its directory as the current folder.
    void SetFileList(TFileListBox* fileList);

    int ItemHeight() const;
    void SetItemHeight(int height);

signals:
    // The current folder has changed.
    void DirectoryChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The folder at a row: one of the path's folders, or a sub-folder.
    std::string PathAt(int row) const;
    void Show(std::string directory, SharedNames subFolders);
    void FollowFileList();
    void ReadAtStart();

    std::string directory_;
    std::vector<std::string> pathFolders_; // "/", then each folder of the path down to it
    SharedNames subFolders_;
    QPointer<TFileListBox> fileList_;
    ItemHeightDelegate* delegate_;
    unsigned reads_ = 0; // counts the reads of its own asked for, so that a superseded one is dropped
};
