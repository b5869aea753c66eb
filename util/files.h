#pragma once

#include "platform/sys/run_folder.h"
#include "util/text.h"

#include <optional>

// The directory with a '/' at its end; the empty text stays empty. Paths are never trimmed.
Text DirWithTrailingSlash(const Text& dir);

// True when the file system holds an entry of that name that is not a folder; links are not
// followed, so a dangling link exists too.
bool FileExists(const Text& path);

// The last counter a free name is looked for with.
constexpr int kLastCounter = 999'998;
// The k-th candidate for a wanted name: the name itself for k = 0, else "base-k.ext", the counter
// before the name's last dot (at the end when it has none).
Text CandidateName(const Text& wanted, int k);

// The wanted name when no file occupies it in folder, else the first free "base-k.ext" for
// k = 1 .. 999,998, one look-up per candidate; no value when every candidate is taken. IoError
// for the candidate's path when its look-up fails (a name too long for the file system, ...).
std::optional<Text> UniqueName(const RunFolder& folder, const Text& wanted);
// The same for a path: the wanted path or the first free variant of it in its folder.
std::optional<Text> UniqueFileName(const Text& wanted);

// Copies the content of source to a new pending file for the name target of folder, in 16 KiB
// blocks, its holes kept, with the source's permission bits narrowed by the umask. No value when
// the target did not take a block in full, or when the source changed while it was copied (its
// stamp after the last block is not the one it had when it was opened): a torn copy is
// discarded. IoError when the target cannot be created or a block cannot be read or written.
std::optional<PendingFile> CopyToPending(const RunFolder& folder, const SourceFile& source,
                                         const Text& target);
// The same into a pending file made beforehand; false where CopyToPending gives no value.
bool CopyIntoPending(const RunFolder& folder, const SourceFile& source, PendingFile& copy);

// The copy of one file of folder to the name target: CopyToPending, flush of the copy, its name,
// flush of the folder. False for a copy onto itself (the target's text is the source's but for
// letter case, or it names the source), a source that is not open, or a copy that
// CopyToPending discards; IoError for a name that is taken and for what CopyToPending raises.
// On true the copy is complete under the target's name and on stable storage; on false or an
// error no target is left behind.
bool CopyFileBlocks(const RunFolder& folder, const SourceFile& source, const Text& target);
// The same between two paths; `copied` then holds the source as it was copied.
bool CopyFileBlocks(const Text& source, const Text& target, FileStamp& copied);

// Takes the published name of the copy away again, as after a failed flush of the folder: the
// entry is moved aside under a hidden name of an original, and removed only when it is the copy;
// an entry that another program put under the name meanwhile is put back.
void WithdrawName(const RunFolder& folder, PendingFile& copy);
// The same for a copy no longer open, named `name`, of which `copy` is the status.
void WithdrawName(const RunFolder& folder, const Text& name, const struct stat& copy);

// Gives an entry moved aside under the hidden name a visible name again: `name` when that is
// free, else a free counter name beside it. 0, or the errno of the rename that failed (EEXIST
// when every name is taken). IoError when a look-up of a free name fails.
[[nodiscard]] int PutBack(const RunFolder& folder, const Text& hidden, const Text& name);
