#pragma once

#include "platform/gui/list_box.h"
#include "platform/sys/directory_search.h"

#include <QFuture>
#include <QFutureWatcher>
#include <exception>
#include <optional>
#include <string>

// Sorts names as the lists show them: case-insensitively in the collation of the default
// locale (QLocale()), names that compare equal in it ordered by their bytes, so the order is
// total. In the C locale letters compare by their case-folded code points. Any thread may sort.
NameList SortedNames(const NameList& names);

// A folder as the lists show it: its visible regular files that match a mask and its visible
// sub-folders, each sorted by SortedNames, the hidden names of renaming runs' own files, and the
// folder's stamp from before it was read; or the error that reading it raised.
struct FolderListing {
    SharedNames files;
    SharedNames subFolders;
    SharedNames runFiles;
    std::optional<FolderStamp> stamp;
    std::exception_ptr error;
};
// Lists and sorts the folder on a thread of the application's thread pool.
QFuture<FolderListing> StartListing(std::string dir, std::string mask);
// The listing once it is done, the window's events handled meanwhile.
FolderListing WhileEventsTurn(QFuture<FolderListing> listing);

// TFileListBox: the visible regular files of a folder that match a mask, sorted by SortedNames.
// It starts on the process's working directory with the mask "*.*" and re-reads the folder on
// every change of folder or mask; after a re-read no name is selected. Every read lists and sorts
// on a thread of its own while the window keeps handling its events, and shows its names only
// when no later change of folder or mask has been asked for meanwhile: the latest change wins. The
// first read begins once the event loop runs, unless a change came first; until it is done the
// list is empty.
class TFileListBox : public NameListView {
    Q_OBJECT
public:
    explicit TFileListBox(QWidget* parent = nullptr);

    // The folder of the names shown: an absolute path without a trailing '/' ("/" for the root).
    const std::string& Directory() const { return directory_; }
    // Reads the folder and makes it the directory; IoError, with nothing changed, when it
    // cannot be read.
    void SetDirectory(const std::string& directory);
    // The sub-folders of the directory as the read that made it the directory found them.
    const SharedNames& SubFolders() const { return subFolders_; }

    const std::string& Mask() const { return mask_; }
    // Sets the mask and re-reads; IoError as Update().
    void SetMask(const std::string& mask);

    // Re-reads the directory, or the folder that a change still under way is reading. IoError
    // when it cannot be read; the list is then empty (for a change of folder: nothing changed).
    // A folder whose times show that nothing in it changed since the last read (StillListed) is
    // not read again: the names would be the same. The first read, while under way, is waited
    // for and counts as the last read.
    void Update();
    // The hidden names of renaming runs' own files (HiddenPrefix()) that the read of the names
    // shown found.
    const SharedNames& RunFiles() const { return runFiles_; }

signals:
    // A read that made a folder the directory is shown, whether or not that folder was the
    // directory before.
    void DirectoryShown();

private:
    // Begins a read of the folder; a change of folder or a re-read.
    unsigned Ask(const std::string& folder, bool changesDirectory);
    // Shows what read `read` found, unless a later read was asked for; its error is raised then.
    void Take(unsigned read, const std::string& folder, bool changesDirectory,
              const FolderListing& listing);
    void Read(std::string folder, bool changesDirectory);
    // Update, whatever the folder's times say.
    void Reread();
    void ReadAtStart();
    void ShowReading(int change);

    std::string directory_;
    SharedNames subFolders_;
    std::string mask_ = "*.*";
    SharedNames runFiles_;
    std::optional<FolderStamp> listed_; // of the directory as the names shown were read
    unsigned reads_ = 0; // counts the reads asked for, so that a superseded one is dropped
    std::optional<std::string> changingTo_; // the folder that the latest read makes the directory
    int reading_ = 0;                       // reads under way
    QFutureWatcher<FolderListing>* startRead_ = nullptr; // the first read, while under way
};
