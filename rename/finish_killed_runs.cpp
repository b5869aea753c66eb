#include "rename/finish_killed_runs.h"

#include "platform/sys/io_error.h"
#include "platform/sys/posix_file.h"
#include "rename/run_journal.h"
#include "rename/run_steps.h"
#include "util/files.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kBlockSize = 16384;

// What became of an entry.
struct Finished {
    bool changed = false;   // a visible name of the folder changed
    bool undecided = false; // it cannot be finished now: its journal stays for the next run
};

// Errors that a later run would meet as the killed one did: no such entry, no right to change it.
bool IsLasting(int error) {
    return error == 0 || error == ENOENT || error == EPERM || error == EACCES || error == EROFS;
}

// The original as the entry recorded it: the same size and modification time. Device and inode
// numbers are left out, since a file system may give others when it is mounted again (a FUSE
// server after a restart); that its copy under the new name holds the same bytes is what makes
// its delete safe.
bool IsRecordedOriginal(const FileStamp& stamp, const JournalEntry& entry) {
    return stamp.size == entry.size && stamp.modified.tv_sec == entry.modified.tv_sec &&
           stamp.modified.tv_nsec == entry.modified.tv_nsec;
}

// An empty regular file of this user with one name: what holds a name for a rename that would
// otherwise replace whatever took the name meanwhile.
bool IsOwnEmptyFile(const std::optional<struct stat>& status) {
    return status && S_ISREG(status->st_mode) && status->st_size == 0 && status->st_nlink == 1 &&
           status->st_uid == ::geteuid();
}

// A copy a run of this user could have made of the original: its own, or for a run as root,
// which gives each copy its original's owner, the original's owner's.
bool IsOwnCopy(const struct stat& copy, const struct stat& original) {
    const uid_t user = ::geteuid();
    return copy.st_uid == user || (user == 0 && copy.st_uid == original.st_uid);
}

enum class Comparison { kSame, kDifferent, kUnknown };

// Opens a regular file of the folder for reading, looked up first so that a FIFO or a device is
// never opened, and checked to be the entry looked up. `unknown` is set when it fails in a way
// that may pass.
FileDescriptor OpenRegularFile(const RunFolder& folder, const std::string& name,
                               struct stat& status, bool& unknown) {
    const std::optional<struct stat> entry = folder.EntryStatus(name);
    if (!entry) {
        unknown = unknown || errno != ENOENT;
        return FileDescriptor();
    }
    if (!S_ISREG(entry->st_mode))
        return FileDescriptor();
    FileDescriptor file = OpenFileAt(folder.Descriptor(), name.c_str(),
                                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (!file.IsOpen()) {
        unknown = unknown || (!IsLasting(errno) && errno != ELOOP);
        return file;
    }
    const std::optional<struct stat> opened = FileStatus(file.Get());
    if (!opened || !SameInode(*opened, *entry))
        return FileDescriptor();
    status = *opened;
    return file;
}

// Whether the file under `copyName` is a whole copy of the one under `originalName`: a regular
// file with one name that this user's run could have made, and the same bytes over the whole
// length, read through. Unknown when a look-up, an open or a read fails in a way that may pass.
Comparison CompareWithCopy(const RunFolder& folder, const std::string& originalName,
                           const std::string& copyName) {
    struct stat original {
    }, copy{};
    bool unknown = false;
    const FileDescriptor first = OpenRegularFile(folder, originalName, original, unknown);
    const FileDescriptor second = OpenRegularFile(folder, copyName, copy, unknown);
    if (unknown)
        return Comparison::kUnknown;
    if (!first.IsOpen() || !second.IsOpen() || copy.st_nlink != 1 || !IsOwnCopy(copy, original) ||
        copy.st_size != original.st_size || SameInode(copy, original))
        return Comparison::kDifferent;
    std::array<char, kBlockSize> left, right;
    off_t compared = 0;
    for (;;) {
        const ssize_t count = ReadSome(first.Get(), left.data(), left.size());
        if (count < 0)
            return Comparison::kUnknown;
        if (count == 0)
            break;
        for (std::size_t got = 0; got < static_cast<std::size_t>(count);) {
            const ssize_t more =
                ReadSome(second.Get(), right.data() + got, static_cast<std::size_t>(count) - got);
            if (more < 0)
                return Comparison::kUnknown;
            if (more == 0)
                return Comparison::kDifferent;
            got += static_cast<std::size_t>(more);
        }
        if (std::memcmp(left.data(), right.data(), static_cast<std::size_t>(count)) != 0)
            return Comparison::kDifferent;
        compared += count;
    }
    const ssize_t beyond = ReadSome(second.Get(), right.data(), 1);
    if (beyond < 0)
        return Comparison::kUnknown;
    return beyond == 0 && compared == original.st_size ? Comparison::kSame : Comparison::kDifferent;
}

// Finishes one recorded file.
Finished FinishEntry(const RunFolder& folder, const JournalEntry& entry) {
    Finished done;
    const auto look = [&](const std::string& name) {
        std::optional<struct stat> status = folder.EntryStatus(name);
        if (!status && errno != ENOENT)
            done.undecided = true;
        return status;
    };
    const auto remove = [&](const std::string& name) {
        const int error = folder.Remove(name);
        if (!IsLasting(error))
            done.undecided = true;
        return error == 0;
    };
    const auto compare = [&](const std::string& original) {
        const Comparison comparison = CompareWithCopy(folder, original, entry.newName);
        done.undecided = done.undecided || comparison == Comparison::kUnknown;
        return comparison == Comparison::kSame;
    };

    const std::optional<struct stat> hidden = look(entry.hiddenName);
    const std::optional<struct stat> old = look(entry.oldName);
    const std::optional<struct stat> copy = look(entry.newName);
    if (done.undecided)
        return done;
    const bool movedAside = hidden && S_ISREG(hidden->st_mode);
    // Where names cannot be given without replacing, the new name is first held by an empty file
    // of the run's own; a kill before the copy replaced it leaves that file, and the original
    // under one of its names.
    const bool originalLeft =
        movedAside || (old && S_ISREG(old->st_mode) && old->st_size == entry.size);
    if (entry.size > 0 && originalLeft && IsOwnEmptyFile(copy))
        done.changed = remove(entry.newName);
    if (movedAside) {
        // A second name of the original, as a put-back by a link leaves it when it is killed
        // before the unlink, or an original whose copy is whole: only a name goes.
        if ((old && SameInode(*old, *hidden)) || compare(entry.hiddenName)) {
            remove(entry.hiddenName);
            return done;
        }
        if (done.undecided)
            return done;
        // The empty file of a put-back killed before its rename.
        if (entry.size > 0 && IsOwnEmptyFile(old))
            remove(entry.oldName);
        const int error = PutBack(folder, entry.hiddenName, entry.oldName);
        done.changed = error == 0;
        done.undecided = error != 0;
        return done;
    }
    if (!old || !S_ISREG(old->st_mode))
        return done;
    const SourceFile source = SourceFile::Open(folder, entry.oldName);
    switch (source.GetState()) {
    case SourceFile::State::kOpened:
        break;
    case SourceFile::State::kNotRegular:
        return done;
    default: // a writer, or no descriptor left
        done.undecided = true;
        return done;
    }
    if (!IsRecordedOriginal(source.Stamp(), entry) || !compare(entry.oldName))
        return done;
    // Under the recorded hidden name, so that a kill between the move aside and the unlink
    // leaves what this journal finishes.
    if (DeleteCopiedFile(folder, source, entry.hiddenName))
        done.changed = true;
    else
        done.undecided = true;
    return done;
}

// Removes the hidden temporaries among `names` that the run of this tag left, and the files it
// made before their lock was taken; with no tag, the empty files that any run made before their
// lock was taken, which hold nothing. Only regular files of this user that no running program
// holds locked go.
void RemoveLeftovers(const RunFolder& folder, const std::vector<std::string>& names,
                     const std::string& tag) {
    for (const std::string& name : names) {
        const std::string temporary = HiddenNameTag(name, HiddenPrefix());
        const std::string made = HiddenNameTag(name, kHiddenNewPrefix);
        if (tag.empty() ? made.empty() : temporary != tag && made != tag)
            continue;
        const FileDescriptor file = folder.OpenOwnRegularFile(name);
        // The run that made it holds its lock for as long as it uses it; one that made it a moment
        // ago and has not locked it yet makes another when this one is gone.
        if (!file.IsOpen() || TryLockFile(file.Get()) != 0)
            continue;
        // Still the file checked: a name moved meanwhile is left alone.
        const std::optional<struct stat> status = FileStatus(file.Get());
        const std::optional<struct stat> named = folder.EntryStatus(name);
        // One that cannot be removed now is removed by a later run.
        if (status && named && SameInode(*status, *named) && (!tag.empty() || status->st_size == 0))
            static_cast<void>(folder.Remove(name));
    }
}

} // namespace

bool FinishKilledRuns(const RunFolder& folder) {
    return FinishKilledRuns(folder, folder.NamesBeginningWith(HiddenPrefix()));
}

bool FinishKilledRuns(const RunFolder& folder, const std::vector<std::string>& hidden) {
    bool changed = false;
    // One journal at a time, so that a folder of many needs no more descriptors than one.
    for (const std::vector<std::string>& files : JournalFilesAmong(hidden)) {
        const std::optional<LeftJournal> journal = TakeLeftJournal(folder, files);
        if (!journal)
            continue;
        // First, so that a copy a kill left with a temporary's name beside its new one has a
        // single name again.
        if (!journal->tag.empty())
            RemoveLeftovers(folder, hidden, journal->tag);
        bool undecided = false;
        for (const JournalEntry& entry : journal->entries) {
            Finished finished;
            try {
                finished = FinishEntry(folder, entry);
            } catch (const IoError&) {
                finished.undecided = true;
            }
            changed = changed || finished.changed;
            undecided = undecided || finished.undecided;
        }
        // What was finished is durable before the journal goes: a power cut in between leaves
        // the journal to be finished again, which then finds nothing left to do.
        if (!journal->entries.empty())
            folder.Flush(folder.PathOf(""));
        // A file of it that cannot be removed is finished again by a later run, which then finds
        // each of its entries done.
        if (!undecided)
            for (const std::string& name : journal->files)
                static_cast<void>(folder.Remove(name));
    }
    RemoveLeftovers(folder, hidden, std::string());
    return changed;
}
