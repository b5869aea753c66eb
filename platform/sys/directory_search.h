#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/name_list.h"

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
// a link to anything else does not.
struct FolderEntries {
    NameList files;
    NameList subFolders;
};

// Lists dir in one pass, an entry's type taken from the entry unless the file system does not
// record it. IoError when dir cannot be read, or an entry of unrecorded type cannot be looked up.
FolderEntries ListFolder(const std::string& dir, const FileMask& mask);
