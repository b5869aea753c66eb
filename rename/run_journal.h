#pragma once

// The journal of a renaming run: what each batch is about to do, written to the run's folder
// before the batch takes its names, so that the next run can finish a run that was killed. The
// journal is data from the folder, which is not trusted: a record is taken only when it is bound
// to this folder, this user and the very file it was written to, and only entries of the shapes
// a run makes are read from it.

#include "platform/sys/posix_file.h"
#include "platform/sys/run_folder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <time.h>
#include <vector>

// What a batch does to one file: its copy takes the new name, then the original is moved aside
// under the hidden name and deleted. The original's size and modification time are those it had
// when it was copied.
struct JournalEntry {
    std::string oldName;
    std::string newName;
    std::string hiddenName;
    off_t size = 0;
    timespec modified{};

    bool operator==(const JournalEntry& other) const;
};

// Whether the entry is one a run with this tag writes: the old name one a listing of the folder
// gives (not hidden, one path component), the new name a padded number, or a counter variant of
// one, with the old name's extension, and the hidden name one of the run's originals moved aside.
bool IsRunsOwnEntry(const JournalEntry& entry, const std::string& tag);

// The journal of a running run: three hidden files of its folder, ".zembrin-journal-" with the
// run's tag and 8 hex digits, and "-0", "-1" or "-2", written in turn with the record of one
// batch each. A record is overwritten only by the third write after it: the run sees to it that
// by then the deletes of the batch it records were followed by a flush, or a later record of the
// batch was. All are locked for as long as the object lives, so no other run takes them for a
// killed run's. Used by one thread at a time.
class RunJournal {
public:
    static constexpr int kSlots = 3;

    explicit RunJournal(const RunFolder& folder);

    // Writes a first record, of no entries, made durable as `mode` asks: to be called before the
    // run makes any hidden file of its own, so that whatever a kill leaves of the run has a
    // journal that vouches for it. Once only; IoError for the folder when it cannot be written.
    void Begin(FlushMode mode);
    // Writes the record of a batch over the oldest one, made durable as `mode` asks: flushed on
    // its own for kEachFile; for kFileSystem the caller's flush of the file system follows.
    // Begins the journal first when that has not been done. IoError for the folder.
    void Record(const std::vector<JournalEntry>& entries, FlushMode mode);
    // Removes the journal's files.
    void Remove();

private:
    void Write(const std::vector<JournalEntry>& entries, FlushMode mode);

    const RunFolder& folder_;
    std::string name_;
    RunFolder::Identity folderIdentity_;
    FileDescriptor slots_[kSlots];
    int next_ = 0;
    std::uint64_t sequence_ = 0;
    bool begun_ = false;
};

// The names among `names` that are files of a journal, by the journal each belongs to.
std::vector<std::vector<std::string>> JournalFilesAmong(const std::vector<std::string>& names);

// A journal that a killed run of this user left in the folder, its files locked while the object
// lives.
struct LeftJournal {
    // The tag of the run that wrote it, when a record bound to this folder, user and file vouches
    // for it; empty otherwise.
    std::string tag;
    // Its files to remove once it is finished: the bound ones, those torn or unreadable beside
    // them, and those left empty by a kill before their first write.
    std::vector<std::string> files;
    // The entries of its bound records, oldest record first.
    std::vector<JournalEntry> entries;
    std::vector<FileDescriptor> locks;
};

// Takes the journal of these files (one group of JournalFilesAmong): nothing when a running
// program holds it, or when none of its files is a regular file of this user with one name, no
// wider access than its owner's where the file system keeps modes, that a record vouches for.
// Reading a record costs no more than its file's size, within a fixed bound.
std::optional<LeftJournal> TakeLeftJournal(const RunFolder& folder,
                                           const std::vector<std::string>& files);
