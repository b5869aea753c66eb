#pragma once

#include "platform/gui/file_list_box.h"
#include "platform/gui/list_box.h"

#include <QAbstractListModel>
#include <QIcon>
#include <QPointer>
#include <string>
#include <vector>

// The rows of a folder list: the path's folders, then the sub-folders, whose names stay the
// file system's bytes in a list shared with the file list; a QString is made only to show one.
class FolderListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // Each row's depth, which indents it.
    static constexpr int kLevelRole = Qt::UserRole;

    FolderListModel(QIcon open, QIcon closed, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    int PathCount() const { return static_cast<int>(pathNames_.size()); }
    const SharedNames& SubFolders() const { return subFolders_; }
    void Assign(std::vector<QString> pathNames, SharedNames subFolders);

private:
    QIcon open_, closed_;
    std::vector<QString> pathNames_;
    SharedNames subFolders_;
};

// TDirectoryListBox: the path from "/" down to the current folder, one item per folder, then
// the current folder's visible sub-folders sorted as the file list sorts names. A click
// selects an item; a double click or Enter opens it. Paths are kept as they were opened: a
// link to a folder is entered as the link, and its parent is the folder that holds the link.
// With a linked file list, the current folder is always the list's directory, and the list's own
// reading of a folder gives the sub-folders too; without one, the sub-folders are read on a
// thread of their own while the window handles its events, the latest change winning. It starts
// on the process's working directory, whose sub-folders come once they are read. Every row is as
// wide as the widest, its indent included.
class TDirectoryListBox : public UniformListView {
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

    // The row shown as text.
    QString RowText(int row) const;
    // The current row, -1 when none; setting it selects it.
    int CurrentRow() const;
    void SetCurrentRow(int row);

signals:
    // The current folder has changed.
    void DirectoryChanged();

protected:
    const SharedNames& MeasuredNames() const override { return model_.SubFolders(); }
    int FirstNameRow() const override { return model_.PathCount(); }
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The folder at a row: one of the path's folders, or a sub-folder.
    std::string PathAt(int row) const;
    void Show(std::string directory, SharedNames subFolders);
    void FollowFileList();
    void ReadAtStart();

    std::string directory_;
    std::vector<std::string> pathFolders_; // "/", then each folder of the path down to it
    FolderListModel model_;
    QPointer<TFileListBox> fileList_;
    unsigned reads_ =
        0; // counts the reads of its own asked for, so that a superseded one is dropped
};
