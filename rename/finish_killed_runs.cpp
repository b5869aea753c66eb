#include "rename/finish_killed_runs.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/sys/run_journal.h"
#include "util/files.h"

namespace {

// The original as the entry recorded it: the same size and modification time. Device and inode
// numbers are left out, since a file system may give others when it is mounted again (a FUSE
// server after a restart); that its copy under the new name holds the same bytes is what makes
// its delete safe.
bool IsRecordedOriginal(const FileStamp& stamp, const JournalEntry& entry) {
    return stamp.size == entry.size && stamp.modified.tv_sec == entry.modified.tv_sec &&
           stamp.modified.tv_nsec == entry.modified.tv_nsec;
}

// Finishes one recorded file; true when a visible name changed.
bool FinishEntry(const RunFolder& folder, const JournalEntry& entry) {
    bool changed = false;
    const std::optional<struct stat> hidden = folder.EntryStatus(entry.hiddenName);
    const std::optional<struct stat> old = folder.EntryStatus(entry.oldName);
    // Where names cannot be given without replacing, the new name is first held by an empty file
    // of the run's own; a kill before the copy replaced it leaves that file, and the original
    // under one of its names.
    const bool originalLeft = (hidden && S_ISREG(hidden->st_mode)) ||
                              (old && S_ISREG(old->st_mode) && old->st_size == entry.size);
    if (const std::optional<struct stat> copy = folder.EntryStatus(entry.newName);
        entry.size > 0 && originalLeft && copy && S_ISREG(copy->st_mode) && copy->st_size == 0 &&
        copy->st_nlink == 1 && copy->st_uid == ::geteuid())
        changed = folder.Remove(entry.newName) == 0;
    if (hidden && S_ISREG(hidden->st_mode)) {
        // A second name of the original, or an original whose copy is whole: only a name goes.
        if ((old && SameInode(*old, *hidden)) ||
            SameContent(folder, entry.hiddenName, entry.newName)) {
            folder.Remove(entry.hiddenName);
            return changed;
        }
        PutBack(folder, entry.hiddenName, entry.oldName);
        return true;
    }
    const SourceFile source = SourceFile::Open(folder, entry.oldName);
    if (!source.IsOpen() || !IsRecordedOriginal(source.Stamp(), entry) ||
        !SameContent(folder, entry.oldName, entry.newName))
        return changed;
    return DeleteCopiedFile(folder, source, entry.hiddenName) || changed;
}

} // namespace

bool FinishKilledRuns(const RunFolder& folder) {
    bool changed = false;
    // Without it the folder is not listed: no killed run left anything.
    if (!RunMarkFound(folder))
        return false;
    const std::vector<std::string> hidden = folder.NamesBeginningWith(HiddenPrefix());
    const std::vector<LeftJournal> journals = TakeLeftJournals(folder, hidden);
    if (!journals.empty()) {
        for (const LeftJournal& journal : journals)
            for (const JournalEntry& entry : journal.entries)
                changed = FinishEntry(folder, entry) || changed;
        folder.Flush(folder.PathOf(""));
        for (const LeftJournal& journal : journals)
            for (const std::string& name : journal.names)
                folder.Remove(name);
    }
    folder.RemoveLeftovers(hidden);
    // The mark stays while a journal does that was not finished (held by its running program, or
    // not taken as this user's).
    std::size_t finished = 0;
    for (const LeftJournal& journal : journals)
        finished += journal.names.size();
    if (static_cast<std::size_t>(std::count_if(hidden.begin(), hidden.end(), IsJournalFileName)) ==
        finished)
        RemoveUnheldRunMark(folder);
    return changed;
}
