#pragma once

#include "platform/sys/name_list.h"

#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <time.h>
#include <vector>

// A file search mask: patterns separated by ';', a name matching when any of them matches it.
// Letter case is ignored (for every letter that has an upper-case form, not only ASCII); '*'
// matches any run of characters, '?' exactly one character (a byte that is not valid UTF-8
// counts as one); a pattern ending in ".*" also matches the name without that dot, so "*.*"
// matches every name. Empty patterns match nothing.
class FileMask {
public:
    explicit FileMask(std::string_view mask);

    bool Matches(std::string_view name) const;

private:
    struct Pattern {
        std::u32string units;      // upper-cased characters; '*' and '?' are the wildcards
        bool dotStarAtEnd = false; // ends in ".*"
    };
    std::vector<Pattern> patterns_;
    bool matchesAll_ = false;
};

// The folder's path without trailing '/' characters; "/" stays "/".
std::string FolderPath(std::string path);

// The process's working directory; "/" when it has none (it was removed, or its path is
// longer than the system allows).
std::string WorkingDirectory();

// A name that begins with '.'.
bool IsHiddenName(std::string_view name);

// What the lists show of a folder, each in the order the directory gives it: the names of its
// regular files (links, folders, devices, FIFOs and sockets left out) that are not hidden and
// match the mask, and the names of its sub-folders that are not hidden. A symbolic link that
// leads to a folder counts as a sub-folder, as a user who opens it expects; a dangling link or
// a link to anything else does not. Besides, the hidden names that begin with a prefix asked for
// (those of a renaming run's own files), so that no second listing is needed to find them.
struct FolderEntries {
    NameList files;
    NameList subFolders;
    NameList prefixed;
};

// Lists dir in one pass, an entry's type taken from the entry unless the file system does not
// record it; `prefix`, when not empty, is a hidden one whose names go to `prefixed`. IoError when
// dir cannot be read, or an entry of unrecorded type cannot be looked up.
FolderEntries ListFolder(const std::string& dir, const FileMask& mask,
                         std::string_view prefix = {});

// What tells whether a folder's entries changed since a listing: its identity and its times of
// change, taken before the listing, and when that was.
struct FolderStamp {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    timespec changed{};
    timespec taken{};
    bool timesKept = false; // the file system keeps a folder's times as its entries change
};
// The stamp of the folder now; nothing when it cannot be had.
std::optional<FolderStamp> FolderStampOf(const std::string& dir);
// Whether a listing made after `listed` was taken still shows the folder as `now` finds it:
// the same folder, on a local file system that changes a folder's times with its entries
// (ext2/3/4, xfs, btrfs, f2fs, tmpfs), its times unchanged, and those older than the listing by
// more than the clock's tick, so that a change made just after the stamp shows in the times.
bool StillListed(const FolderStamp& listed, const FolderStamp& now);
