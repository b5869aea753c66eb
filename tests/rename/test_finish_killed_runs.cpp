// What a run finds of runs that were killed: each content ends up in the folder once, and
// nothing that is not also under another name is ever deleted.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "folder_probe.h"
#include "platform/sys/run_journal.h"
#include "rename/finish_killed_runs.h"
#include "testutils.h"

using testutils::Names;
using testutils::RunMarkName;
using testutils::ReadFile;
using testutils::TempDir;
using testutils::WriteFile;

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

const std::string kHidden = ".zembrin-original-00000000000000aa";

Files Contents(const fs::path& dir) {
    Files files;
    for (const auto& entry : fs::directory_iterator(dir))
        files[entry.path().filename().string()] = ReadFile(entry.path().string());
    return files;
}

// The entry a batch records for a.jpg, its copy to take the name 000001.jpg.
JournalEntry EntryFor(const TempDir& dir, const std::string& original) {
    struct stat status {};
    EXPECT_EQ(stat((dir / original).c_str(), &status), 0);
    return {"a.jpg", "000001.jpg", kHidden, status.st_size, status.st_mtim};
}

// A journal of a killed run, holding the record of one batch.
void LeaveJournal(const TempDir& dir, const std::vector<JournalEntry>& entries) {
    const RunFolder folder(dir.Dir());
    RunJournal journal(folder);
    journal.Record(entries, FlushMode::kNone);
}

bool IsJournal(const std::string& name) {
    return name.rfind(".zembrin-journal-", 0) == 0;
}

} // namespace

TEST(FinishKilledRuns, LeavesEachRecordedContentOnceAndNeverTheOnlyCopyDeleted) {
    struct Case {
        const char* what;
        // Makes the folder as the kill left it and returns the batch's record.
        std::function<JournalEntry(const TempDir&)> kill;
        Files after;
        bool changed;
    };
    const Case cases[] = {
        {"killed before the delete: the original goes",
         [](const TempDir& dir) {
             WriteFile(dir / "a.jpg", "A");
             WriteFile(dir / "000001.jpg", "A");
             return EntryFor(dir, "a.jpg");
         },
         {{"000001.jpg", "A"}}, true},
        {"killed between the move aside and the unlink: the hidden name goes",
         [](const TempDir& dir) {
             WriteFile(dir / "a.jpg", "A");
             const JournalEntry entry = EntryFor(dir, "a.jpg");
             fs::rename(dir / "a.jpg", dir / kHidden);
             WriteFile(dir / "000001.jpg", "A");
             return entry;
         },
         {{"000001.jpg", "A"}}, false},
        {"moved aside, but its copy is not whole: put back",
         [](const TempDir& dir) {
             WriteFile(dir / "a.jpg", "A");
             const JournalEntry entry = EntryFor(dir, "a.jpg");
             fs::rename(dir / "a.jpg", dir / kHidden);
             WriteFile(dir / "000001.jpg", "torn");
             return entry;
         },
         {{"000001.jpg", "torn"}, {"a.jpg", "A"}}, true},
        {"moved aside while a save took its name: put back beside it",
         [](const TempDir& dir) {
             WriteFile(dir / "a.jpg", "A");
             const JournalEntry entry = EntryFor(dir, "a.jpg");
             fs::rename(dir / "a.jpg", dir / kHidden);
             WriteFile(dir / "a.jpg", "saved");
             return entry;
         },
         {{"a.jpg", "saved"}, {"a-1.jpg", "A"}}, true},
        {"the hidden name is a second name of the original, as a put-back by a link leaves it",
         [](const TempDir& dir) {
             WriteFile(dir / "a.jpg", "A");
             const JournalEntry entry = EntryFor(dir, "a.jpg");
             fs::create_hard_link(dir / "a.jpg", dir / kHidden);
             return entry;
         },
         {{"a.jpg", "A"}}, false},
        {"changed since it was copied: both stay",
         [](const TempDir& dir) {
             WriteFile(dir / "a.jpg", "A");
             JournalEntry entry = EntryFor(dir, "a.jpg");
             WriteFile(dir / "a.jpg", "B");
             WriteFile(dir / "000001.jpg", "A");
             entry.modified.tv_nsec ^= 1;
             return entry;
         },
         {{"000001.jpg", "A"}, {"a.jpg", "B"}}, false},
        {"the copy under the new name differs: the original stays",
         [](const TempDir& dir) {
             WriteFile(dir / "a.jpg", "A");
             WriteFile(dir / "000001.jpg", "Z");
             return EntryFor(dir, "a.jpg");
         },
         {{"000001.jpg", "Z"}, {"a.jpg", "A"}}, false},
        {"killed before the copy had its name: the original stays",
         [](const TempDir& dir) {
             WriteFile(dir / "a.jpg", "A");
             return EntryFor(dir, "a.jpg");
         },
         {{"a.jpg", "A"}}, false},
        {"killed while an empty file of its own held the new name",
         [](const TempDir& dir) {
             WriteFile(dir / "a.jpg", "A");
             WriteFile(dir / "000001.jpg", "");
             return EntryFor(dir, "a.jpg");
         },
         {{"a.jpg", "A"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        LeaveJournal(dir, {c.kill(dir)});

        EXPECT_EQ(FinishKilledRuns(RunFolder(dir.Dir())), c.changed);
        EXPECT_EQ(Contents(dir.Path()), c.after);
    }
}

// A run that keeps three records, one batch each, was killed before the deletes of any: each
// batch is finished from its record.
TEST(FinishKilledRuns, FinishesTheBatchOfEachRecordOfAJournalOfThreeSlots) {
    TempDir dir;
    const RunFolder folder(dir.Dir());
    Files after;
    {
        RunJournal journal(folder);
        for (int i = 1; i <= RunJournal::kSlots; ++i) {
            const std::string original = std::string(1, static_cast<char>('a' + i)) + ".jpg";
            const std::string copy = "00000" + std::to_string(i) + ".jpg";
            WriteFile(dir / original, original);
            WriteFile(dir / copy, original);
            after[copy] = original;
            struct stat status {};
            ASSERT_EQ(stat((dir / original).c_str(), &status), 0);
            journal.Record({{original, copy, kHidden.substr(0, kHidden.size() - 1) + char('0' + i),
                             status.st_size, status.st_mtim}},
                           FlushMode::kNone);
        }
        std::size_t slots = 0;
        for (const std::string& name : Names(dir.Path()))
            slots += IsJournal(name);
        EXPECT_EQ(slots, static_cast<std::size_t>(RunJournal::kSlots));
    }

    EXPECT_TRUE(FinishKilledRuns(folder));
    EXPECT_EQ(Contents(dir.Path()), after);
}

TEST(FinishKilledRuns, TouchesNoJournalOfARunningProgramNorOfAnotherUser) {
    TempDir dir;
    WriteFile(dir / "a.jpg", "A");
    WriteFile(dir / "000001.jpg", "A");
    const RunFolder folder(dir.Dir());
    {
        // Held by its run, which is still going.
        RunJournal running(folder);
        running.Record({EntryFor(dir, "a.jpg")}, FlushMode::kNone);
        EXPECT_FALSE(FinishKilledRuns(folder));
        // Both files, the journal and the run mark.
        EXPECT_EQ(Contents(dir.Path()).size(), 4u);
    }
    if (geteuid() == 0) {
        for (const std::string& name : Names(dir.Path())) {
            if (IsJournal(name)) {
                ASSERT_EQ(chown((dir / name).c_str(), 65534, 65534), 0);
            }
        }
        EXPECT_FALSE(FinishKilledRuns(folder));
        EXPECT_EQ(Contents(dir.Path()).size(), 4u);
        for (const std::string& name : Names(dir.Path())) {
            if (IsJournal(name)) {
                ASSERT_EQ(chown((dir / name).c_str(), 0, 0), 0);
            }
        }
    }
    // Once its run is gone, it is finished and goes.
    EXPECT_TRUE(FinishKilledRuns(folder));
    EXPECT_EQ(Contents(dir.Path()), (Files{{"000001.jpg", "A"}}));
}

TEST(FinishKilledRuns, IgnoresATornRecordAndRemovesTheJournal) {
    TempDir dir;
    WriteFile(dir / "a.jpg", "A");
    WriteFile(dir / "000001.jpg", "A");
    LeaveJournal(dir, {EntryFor(dir, "a.jpg")});
    for (const std::string& name : Names(dir.Path()))
        if (IsJournal(name))
            fs::resize_file(dir / name, fs::file_size(dir / name) - 1);

    EXPECT_FALSE(FinishKilledRuns(RunFolder(dir.Dir())));
    EXPECT_EQ(Contents(dir.Path()), (Files{{"000001.jpg", "A"}, {"a.jpg", "A"}}));
}

// Temporaries a killed run left go; those of a run still going, which holds them locked, stay.
TEST(FinishKilledRuns, RemovesOnlyTheTemporariesThatNoRunningProgramHolds) {
    TempDir dir;
    const std::string left = ".zembrin-00000000000000a1";
    const std::string beforeItsLock = ".zembrin-new-00000000000000a2";
    const std::string held = ".zembrin-00000000000000a3";
    for (const std::string& name : {left, beforeItsLock, held})
        WriteFile(dir / name, "half a copy");
    // The running program holds its temporary locked, and the run mark with a shared lock.
    WriteFile(dir / RunMarkName(), "");
    const int lock = open((dir / held).c_str(), O_RDWR | O_CLOEXEC);
    const int mark = open((dir / RunMarkName()).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_GE(mark, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    ASSERT_EQ(flock(mark, LOCK_SH), 0);

    EXPECT_FALSE(FinishKilledRuns(RunFolder(dir.Dir())));
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{held, RunMarkName()}));
    close(lock);
    close(mark);
}

// The run mark tells that a run of this user is under way in the folder or was killed there: it
// goes with the last run that took part in it, once no journal is left, and never while a run
// holds it or a journal it did not finish is there.
TEST(FinishKilledRuns, TheRunMarkGoesOnlyOnceNoRunHoldsItAndNoJournalIsLeft) {
    TempDir dir;
    const RunFolder folder(dir.Dir());
    const auto marked = [&] { return fs::exists(dir / RunMarkName()); };
    {
        RunJournal first(folder);
        first.Begin(FlushMode::kNone);
        ASSERT_TRUE(marked());
        EXPECT_FALSE(FinishKilledRuns(folder));
        EXPECT_TRUE(marked()) << "removed while a run held it";
        {
            RunJournal second(folder);
            second.Begin(FlushMode::kNone);
            second.Remove();
            EXPECT_TRUE(marked()) << "removed by a run that did not hold it alone";
        }
        first.Remove();
        EXPECT_TRUE(marked()) << "removed by a run that another joined after it";
    }
    EXPECT_FALSE(FinishKilledRuns(folder));
    EXPECT_FALSE(marked()) << "left where no run holds it and nothing is left to finish";
    {
        RunJournal alone(folder);
        alone.Begin(FlushMode::kNone);
        alone.Remove();
        EXPECT_FALSE(marked()) << "left by the only run that took part";
    }
    {
        // Killed with its record: the journal and the mark stay for the next run.
        WriteFile(dir / "a.jpg", "A");
        LeaveJournal(dir, {EntryFor(dir, "a.jpg")});
        EXPECT_TRUE(marked());
    }
    EXPECT_FALSE(FinishKilledRuns(folder));
    EXPECT_FALSE(marked());
    EXPECT_EQ(Contents(dir.Path()), (Files{{"a.jpg", "A"}}));
}
