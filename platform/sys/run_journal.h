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

// The journal of a running run: two hidden files of its folder, ".zembrin-journal-" with 16 hex
// digits and "-0" or "-1", written in turn with the record of one batch each. The record of a
// batch is kept until the batch after the next overwrites it, by which time the folder has been
// flushed after its deletes. Both files are locked for as long as the object lives, so no other
// run takes them for a killed run's. Used by one thread.
class RunJournal {
public:
    explicit RunJournal(const RunFolder& folder);

    // Writes the record of a batch over the older one, made durable as `mode` asks: flushed on
    // its own for kEachFile; for kFileSystem the caller's flush of the file system follows.
    // IoError for the journal's path.
    void Record(const std::vector<JournalEntry>& entries, FlushMode mode);
    // Removes the journal's files.
    void Remove();

private:
    const RunFolder& folder_;
    std::string name_;
    FileDescriptor slots_[2];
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
