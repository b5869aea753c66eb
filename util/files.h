#pragma once

#include <optional>
#include <sys/types.h>
#include <time.h>

#include "util/text.h"

// The directory with a '/' at its end; the empty text stays empty. Paths are never trimmed.
Text DirWithTrailingSlash(const Text& dir);

// True when the file system holds an entry of that name that is not a folder; links are not
// followed, so a dangling link exists too.
bool FileExists(const Text& path);

// The wanted path when it is free, else the first free "dir/base-k.ext" for k = 1 .. 999,998;
// no value when every candidate is taken.
std::optional<Text> UniqueFileName(const Text& wanted);

// What identifies the source file that a copy was made of.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
};

// Copies the content of the regular file source to the new file target in 16 KiB blocks.
// False for a copy onto itself, a source that is not a readable regular file, or a target that
// did not take a block in full; IoError when the target cannot be created or a block cannot be
// read or written. On true the copy is complete under the target's name and on stable storage,
// and `copied` holds the source as it was before the copy; on false or an error no target is
// left behind.
bool CopyFileBlocks(const Text& source, const Text& target, FileStamp& copied);

// Deletes path when it is still the file described by `copied` (same device, inode, size and
// modification time); returns whether it was deleted.
bool DeleteCopiedFile(const Text& path, const FileStamp& copied);
