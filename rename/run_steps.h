#pragma once

// The run's own steps on a file of its folder, besides the copy of util/files.h: what a rename
// keeps given to a copy, and the delete of an original that was copied.

#include "platform/sys/run_folder.h"
#include "util/text.h"

// Gives the copy what a rename would keep of the source: owner and group where the process may
// set them, extended attributes and ACL, access and modification times. What the file system or
// the process's rights refuse is skipped.
void CarryOverAttributes(const RunFolder& folder, const SourceFile& source, int copy);

// Deletes the source of folder when it is still the file that was copied: the entry is moved
// aside under `hidden`, a hidden name of the run's own, checked to be the same file with the same
// size and modification time, and only then unlinked. When it is not (a save replaced it), it is
// put back under its name, or beside it under a free counter name when that is taken again, and
// nothing is deleted. Nothing is touched when the source changed since it was copied or another
// process asked to write it. Returns whether it was deleted.
bool DeleteCopiedFile(const RunFolder& folder, const SourceFile& source, const Text& hidden);
// The same under a fresh hidden name of the folder's.
bool DeleteCopiedFile(const RunFolder& folder, const SourceFile& source);
