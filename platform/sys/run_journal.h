#pragma once

// The journal of a renaming run: what each batch is about to do, written to the run's folder
// before the batch takes its names, so that the next run can finish a run that was killed.

#include <string>
#include <sys/types.h>
#include <time.h>
#include <vector>

#include "platform/sys/posix_file.h"
#include "platform/sys/run_folder.h"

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

// Whether the folder holds this user's run mark, ".zembrin-runs-" and the user's id: made by a run
// before any hidden file of its own and removed once it is done, so that without it no killed run
// of the user left anything in the folder to finish or remove. True too when that cannot be told.
bool RunMarkFound(const RunFolder& folder);
// Removes the run mark when no run holds it.
void RemoveUnheldRunMark(const RunFolder& folder);
// Whether the name is one of a journal's files.
bool IsJournalFileName(const std::string& name);

// The journal of a running run: three hidden files of its folder, ".zembrin-journal-" with 16 hex
// digits and "-0", "-1" or "-2", written in turn with the record of one batch each. A record is
// overwritten only by the third write after it: the run sees to it that by then the deletes of
// the batch it records were followed by a flush, or a later record of the batch was. All are
// locked for as long as the object lives, so no other run takes them for a killed run's. Used by
// one thread at a time.
class RunJournal {
public:
    static constexpr int kSlots = 3;

    explicit RunJournal(const RunFolder& folder);

    // Takes part in the folder's run mark, made when it is not there (and flushed with the folder
    // for kEachFile, as the journal is): to be called before the run makes any hidden file.
    // IoError for the mark's path when it cannot be made.
    void Begin(FlushMode mode);
    // Writes the record of a batch over the older one, made durable as `mode` asks: flushed on
    // its own for kEachFile; for kFileSystem the caller's flush of the file system follows.
    // IoError for the journal's path.
    void Record(const std::vector<JournalEntry>& entries, FlushMode mode);
    // Removes the journal's files, and the run mark when no other run took part in it since.
    void Remove();

private:
    const RunFolder& folder_;
    FileDescriptor mark_;
    // The mark may go at the end: no other run held it when this one took part, and its length is
    // still that which this run's share made it.
    bool markAlone_ = false;
    off_t markLength_ = 0;
    std::string name_;
    FileDescriptor slots_[kSlots];
    int next_ = 0;
};

// A journal that a killed run left in the folder: its files, each locked while the object lives,
// and the entries of the whole records they hold (a torn record is left out).
struct LeftJournal {
    std::vector<std::string> names;
    std::vector<FileDescriptor> locks;
    std::vector<JournalEntry> entries;
};

// The journals of this user in the folder that no running program holds, among `names` (those
// the folder had beginning with HiddenPrefix()).
std::vector<LeftJournal> TakeLeftJournals(const RunFolder& folder,
                                          const std::vector<std::string>& names);
