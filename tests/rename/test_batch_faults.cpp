#include "folder_probe.h"
#include "folder_window.h"
#include "image_mount.h"
#include "testutils.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

using testutils::LikeExFat;
using testutils::ProbeScope;
using testutils::ReadFile;
using testutils::TempDir;
using testutils::WriteFile;

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// Four files in three batches: a.jpg's planned name is held by the original 000002.jpg until
// the first batch is done, and d.txt is a second name of b.txt.
const Files kFolder = {
    {"000002.jpg", "X"}, {"a.jpg", "A"}, {"b.txt", std::string(40000, 'b')}, {"c", ""}};

void Fill(const TempDir& dir) {
    for (const auto& [name, content] : kFolder)
        WriteFile(dir / name, content);
    ASSERT_EQ(link((dir / "b.txt").c_str(), (dir / "d.txt").c_str()), 0);
}

Files Contents(const fs::path& dir) {
    Files files;
    for (const auto& entry : fs::directory_iterator(dir))
        files[entry.path().filename().string()] = ReadFile(entry.path().string());
    return files;
}

bool IsHidden(const std::string& name) {
    return name[0] == '.';
}

} // namespace

namespace {

bool IsJournal(const std::string& name) {
    return name.rfind(".zembrin-journal-", 0) == 0;
}

std::multiset<std::string> VisibleContents(const Files& files) {
    std::multiset<std::string> contents;
    for (const auto& [name, content] : files)
        if (!IsHidden(name))
            contents.insert(content);
    return contents;
}

} // namespace

void ExpectKillsFinishedByTheNextRun(const FolderProbe& way, std::optional<FolderCall> takenAt);

// A kill at any call of a run leaves every content complete under a visible name, and nothing
// but those contents anywhere: at most an original moved aside whose copy is already visible,
// and the run's journal. The next run finishes what the killed one began: each content is then
// in the folder as often as after a run that was not killed, and nothing hidden is left. So also
// where the file system has no unnamed files and no RENAME_NOREPLACE, with hard links (as NFS)
// or without (as exFAT through FUSE), and where another program takes a name just before the
// run gives it, so that the copy takes the next counter: what the next run finishes is then the
// copy under that name.
TEST(BatchFaults, AKillAtAnyCallLeavesEveryContentWholeAndTheNextRunFinishesIt) {
    const FolderProbe likeNfs = [](FolderCall call, const std::string&) {
        return call == FolderCall::kCreateUnnamed     ? EOPNOTSUPP
               : call == FolderCall::kRenameNoReplace ? EINVAL
                                                      : 0;
    };
    struct Way {
        const char* what;
        FolderProbe probe;
        FolderCall naming; // the last call before a copy has its name
    };
    const Way ways[] = {{"native", nullptr, FolderCall::kLink},
                        {"like NFS", likeNfs, FolderCall::kRenameNoReplace},
                        {"like exFAT", LikeExFat, FolderCall::kCreatePlaceholder}};
    for (const Way& way : ways)
        for (const bool taken : {false, true}) {
            SCOPED_TRACE(std::string(way.what) + (taken ? ", a name taken meanwhile" : ""));
            ExpectKillsFinishedByTheNextRun(way.probe,
                                            taken ? std::optional(way.naming) : std::nullopt);
        }
}

void ExpectKillsFinishedByTheNextRun(const FolderProbe& way, std::optional<FolderCall> takenAt) {
    const std::string others = "another program's";
    std::set<std::string> contents;
    for (const auto& [name, content] : kFolder)
        contents.insert(content);
    const Files done = {{"000001.jpg", "X"},
                        {"000002.jpg", "A"},
                        {"000003.txt", std::string(40000, 'b')},
                        {"000004", ""},
                        {"000005.txt", std::string(40000, 'b')}};
    Files doneTaken = done;
    doneTaken["000001.jpg"] = others;
    doneTaken["000001-1.jpg"] = "X";
    for (int killAt = 1;; ++killAt) {
        SCOPED_TRACE("killed at call " + std::to_string(killAt));
        TempDir dir;
        Fill(dir);
        int tookName[2];
        ASSERT_EQ(pipe2(tookName, O_CLOEXEC | O_NONBLOCK), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::atomic<int> calls{0};
            SetFolderProbe([&](FolderCall call, const std::string& name) {
                if (++calls == killAt)
                    raise(SIGKILL);
                if (call == takenAt && name == "000001.jpg" && !fs::exists(dir / name)) {
                    WriteFile(dir / name, others);
                    if (write(tookName[1], "t", 1) != 1)
                        _exit(2);
                }
                return way ? way(call, name) : 0;
            });
            FolderWindow window(dir.Path().string());
            RenumberFiles(window);
            _exit(window.messages.empty() && window.gauge == 100 ? 0 : 1);
        }
        close(tookName[1]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        char took = 0;
        const bool taken = read(tookName[0], &took, 1) == 1;
        close(tookName[0]);

        std::set<std::string> expected = contents;
        if (taken)
            expected.insert(others);
        const Files after = Contents(dir.Path());
        std::set<std::string> visible;
        for (const auto& [name, content] : after) {
            // A temporary may hold part of a copy until the next run removes it.
            if (IsJournal(name) || (IsHidden(name) && !testutils::IsOriginalAside(name)))
                continue;
            EXPECT_TRUE(expected.contains(content))
                << name << " holds a partial or foreign content";
            if (!IsHidden(name))
                visible.insert(content);
        }
        EXPECT_EQ(visible, expected);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(taken, takenAt.has_value());
            EXPECT_EQ(after, taken ? doneTaken : done);
            EXPECT_GT(killAt, 20);
            break;
        }
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        FolderWindow next(dir.Path().string());
        {
            const ProbeScope probe(way);
            RenumberFiles(next);
        }
        EXPECT_TRUE(next.messages.empty());
        const Files finished = Contents(dir.Path());
        EXPECT_EQ(VisibleContents(finished), VisibleContents(taken ? doneTaken : done));
        for (const auto& [name, content] : finished)
            EXPECT_FALSE(IsHidden(name)) << name << " is left";
    }
}

// The copies of a batch are flushed together before any is named, the folder once after all are
// named, and only then are the originals moved aside and deleted.
// The copies of a batch are made durable before any is named: flushed each on their own where
// the file system's flush of everything is not known to do the same (FUSE, network and unknown
// file systems), else together; what the batch is about to do is written to the journal first.
// The folder is flushed once after the names and once after the last deletes and the journal's
// removal.
TEST(BatchFaults, ABatchIsFlushedThenNamedThenTheFolderFlushedThenTheOriginalsDeleted) {
    struct statfs fileSystem {};
    {
        TempDir probe;
        ASSERT_EQ(statfs(probe.Path().c_str(), &fileSystem), 0);
    }
    struct Case {
        const char* what;
        FlushMode mode;
        bool unknownFileSystem;
    };
    const Case cases[] = {
        {"the temporary folder's own file system",
         FlushModeOf(static_cast<unsigned long>(fileSystem.f_type)), false},
        {"a file system that cannot be told", FlushMode::kEachFile, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
            WriteFile(dir / name, name);
        std::mutex mutex;
        std::vector<std::string> calls;
        ProbeScope probe([&](FolderCall call, const std::string& name) {
            const bool journal = name.rfind(".zembrin-journal-", 0) == 0;
            std::string shown;
            switch (call) {
            case FolderCall::kStatFileSystem:
                return c.unknownFileSystem ? EIO : 0;
            case FolderCall::kCreateHidden:
                shown = "create journal";
                break;
            case FolderCall::kWriteJournal:
                shown = "write journal";
                break;
            case FolderCall::kFlushFile:
                shown = journal ? "flush journal" : "flush copy";
                break;
            case FolderCall::kFlushFileSystem:
                shown = "flush all";
                break;
            case FolderCall::kLink:
                shown = "name " + name;
                break;
            case FolderCall::kRenameNoReplace:
                shown = journal ? "name journal" : "move aside";
                break;
            case FolderCall::kFlushFolder:
                shown = "flush folder";
                break;
            case FolderCall::kUnlink:
                shown = journal ? "remove journal" : "delete";
                break;
            default:
                return 0;
            }
            std::lock_guard lock(mutex);
            calls.push_back(shown);
            return 0;
        });
        FolderWindow window(dir.Path().string());

        RenumberFiles(window);

        // The journal is begun before anything else, then the batch recorded in its next file
        // before the names.
        const std::vector<std::string> record =
            c.mode == FlushMode::kEachFile
                ? std::vector<std::string>{"create journal", "name journal", "write journal",
                                           "flush journal", "flush folder"}
                : std::vector<std::string>{"create journal", "name journal", "write journal"};
        std::vector<std::string> expected = record;
        if (c.mode == FlushMode::kEachFile)
            expected.insert(expected.end(), 3, "flush copy");
        expected.insert(expected.end(), record.begin(), record.end());
        if (c.mode == FlushMode::kFileSystem)
            expected.push_back("flush all");
        for (const char* named :
             {"name 000001.jpg", "name 000002.jpg", "name 000003.jpg", "flush folder"})
            expected.push_back(named);
        const std::size_t deletes = expected.size();
        ASSERT_EQ(calls.size(), deletes + 9) << ::testing::PrintToString(calls);
        EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + deletes), expected);
        EXPECT_EQ(std::count(calls.begin() + deletes, calls.end() - 3, "move aside"), 3);
        EXPECT_EQ(std::count(calls.begin() + deletes, calls.end() - 3, "delete"), 3);
        // Both of the journal's files, the first record's and the batch's.
        EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
                  (std::vector<std::string>{"remove journal", "remove journal", "flush folder"}));
        EXPECT_EQ(
            Contents(dir.Path()),
            (Files{{"000001.jpg", "a.jpg"}, {"000002.jpg", "b.jpg"}, {"000003.jpg", "c.jpg"}}));
    }
}

namespace {

// The new and hidden names of the entries of a journal's record, read from its file as written.
std::vector<std::pair<std::string, std::string>> RecordedNames(const std::string& path) {
    const std::string bytes = ReadFile(path);
    std::vector<std::pair<std::string, std::string>> names;
    // The header, its last field the length of the folder's place that follows it.
    constexpr std::size_t kHeader = 96;
    std::uint32_t place = 0;
    std::memcpy(&place, bytes.data() + kHeader - sizeof place, sizeof place);
    std::size_t at = kHeader + place;
    const auto text = [&] {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at, sizeof size);
        std::string taken = bytes.substr(at + sizeof size, size);
        at += sizeof size + size;
        return taken;
    };
    while (at < bytes.size()) {
        text(); // the old name
        std::string newName = text();
        names.emplace_back(std::move(newName), text());
        at += 3 * sizeof(std::int64_t); // size and modification time
    }
    return names;
}

} // namespace

// Each original is moved aside and deleted only after a flush that followed its copy's name (where
// one flush of the file system makes everything durable, the next batch's), and no record of the
// journal is overwritten before the deletes of the files it holds were followed by a flush, or a
// later record of them was. So also where a batch waits for the one before, and where another
// program takes a name meanwhile, which writes the batch's record again.
TEST(BatchFaults, AnOriginalGoesOnlyAfterAFlushThatFollowedItsNameAndARecordOnlyOnceItsDeletesAre) {
    struct Case {
        const char* what;
        std::vector<std::string> extra; // files besides f10.jpg .. f39.jpg
        std::set<std::string> taken;    // names another program takes as the run links them
    };
    const Case cases[] = {
        {"files of their own", {}, {}},
        {"a name held by an original of the batch before", {"000002.jpg", "a.jpg"}, {}},
        {"a name taken by another program meanwhile", {}, {"000005.jpg"}},
        {"two names of a later batch taken by another program meanwhile",
         {},
         {"000017.jpg", "000018.jpg"}},
    };
    for (const bool unknownFileSystem : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(unknownFileSystem ? "a file system that cannot be told"
                                           : "the temporary folder's own file system");
            TempDir dir;
            std::vector<std::string> names = c.extra;
            for (int i = 0; i < 30; ++i)
                names.push_back("f" + std::to_string(10 + i) + ".jpg");
            for (const std::string& name : names)
                WriteFile(dir / name, name);

            enum class Kind { kLink, kAside, kUnlink, kFlush, kRecord };
            struct Call {
                Kind kind;
                std::string name;
                std::vector<std::pair<std::string, std::string>> recorded; // kRecord's
            };
            std::mutex mutex;
            std::vector<Call> calls;
            std::optional<std::size_t> unread; // a record written, read at the next flush
            std::set<std::string> took;
            ProbeScope probe([&](FolderCall call, const std::string& name) {
                std::lock_guard lock(mutex);
                switch (call) {
                case FolderCall::kLink:
                    if (c.taken.contains(name) && took.insert(name).second)
                        WriteFile(dir / name, "another program's");
                    calls.push_back({Kind::kLink, name, {}});
                    break;
                case FolderCall::kRenameNoReplace:
                    if (testutils::IsOriginalAside(name))
                        calls.push_back({Kind::kAside, name, {}});
                    break;
                case FolderCall::kUnlink:
                    if (testutils::IsOriginalAside(name))
                        calls.push_back({Kind::kUnlink, name, {}});
                    break;
                case FolderCall::kStatFileSystem:
                    return unknownFileSystem ? EIO : 0;
                case FolderCall::kWriteJournal:
                    calls.push_back({Kind::kRecord, name, {}});
                    unread = calls.size() - 1;
                    break;
                case FolderCall::kFlushFileSystem:
                case FolderCall::kFlushFolder:
                    if (unread) {
                        Call& record = calls[*unread];
                        record.recorded = RecordedNames(dir / record.name);
                        unread.reset();
                    }
                    calls.push_back({Kind::kFlush, name, {}});
                    break;
                default:
                    break;
                }
                return 0;
            });
            FolderWindow window(dir.Path().string());
            {
                const testutils::OpenFileLimit limit(64);
                if (!limit.Hard())
                    GTEST_SKIP() << testutils::kNoHardLimit;
                RenumberFiles(window);
            }
            EXPECT_TRUE(window.messages.empty());
            EXPECT_EQ(window.gauge, 100);

            // Where each name was last given, each original moved aside and deleted, and each
            // flush.
            std::map<std::string, std::size_t> linked, movedAside, unlinked;
            std::vector<std::size_t> flushes;
            std::map<std::string, std::string> newNameOf; // by hidden name
            std::size_t records = 0;
            for (std::size_t at = 0; at < calls.size(); ++at) {
                const Call& call = calls[at];
                switch (call.kind) {
                case Kind::kLink:
                    linked[call.name] = at;
                    break;
                case Kind::kAside:
                    movedAside[call.name] = at;
                    break;
                case Kind::kUnlink:
                    unlinked[call.name] = at;
                    break;
                case Kind::kFlush:
                    flushes.push_back(at);
                    break;
                case Kind::kRecord:
                    ++records;
                    for (const auto& [newName, hidden] : call.recorded)
                        newNameOf[hidden] = newName;
                    break;
                }
            }
            const auto flushBetween = [&](std::size_t after, std::size_t before) {
                return std::any_of(flushes.begin(), flushes.end(),
                                   [&](std::size_t f) { return after < f && f < before; });
            };
            EXPECT_GT(records, 3u);
            ASSERT_EQ(unlinked.size(), names.size());
            for (const auto& [hidden, at] : unlinked) {
                SCOPED_TRACE(newNameOf[hidden]);
                ASSERT_TRUE(linked.contains(newNameOf[hidden]));
                EXPECT_TRUE(flushBetween(linked[newNameOf[hidden]], movedAside[hidden]));
                EXPECT_LT(movedAside[hidden], at);
            }
            // What each slot held; an entry overwritten must be deleted and flushed, or held by
            // another slot's record that a flush followed.
            std::map<std::string, std::size_t> lastWrite; // by slot
            for (std::size_t at = 0; at < calls.size(); ++at) {
                if (calls[at].kind != Kind::kRecord)
                    continue;
                if (lastWrite.contains(calls[at].name)) {
                    for (const auto& [newName, hidden] :
                         calls[lastWrite[calls[at].name]].recorded) {
                        SCOPED_TRACE("record of " + newName + " overwritten at call " +
                                     std::to_string(at));
                        const bool deletesFlushed = unlinked.contains(hidden) &&
                                                    unlinked[hidden] < at &&
                                                    flushBetween(unlinked[hidden], at);
                        bool heldElsewhere = false;
                        for (const auto& [slot, written] : lastWrite)
                            if (slot != calls[at].name && flushBetween(written, at))
                                for (const auto& entry : calls[written].recorded)
                                    heldElsewhere = heldElsewhere || entry.second == hidden;
                        EXPECT_TRUE(deletesFlushed || heldElsewhere);
                    }
                }
                lastWrite[calls[at].name] = at;
            }
            EXPECT_EQ(Contents(dir.Path()).size(), names.size() + c.taken.size());
        }
}

// A failed flush deletes no original of its batch and ends the run with its error; the batches
// before it are done.
TEST(BatchFaults, AFailedFlushDeletesNoOriginalOfItsBatchAndEndsTheRun) {
    struct Case {
        FolderCall call;
        int failingBatch; // 1 or 2
        Files after;
        std::vector<int> gaugeHistory;
        std::size_t logLines;
    };
    const Files untouched = {{"000002.jpg", "X"}, {"a.jpg", "A"}};
    const Files firstDone = {{"000001.jpg", "X"}, {"a.jpg", "A"}};
    const Case cases[] = {
        {FolderCall::kFlushFileSystem, 1, untouched, {0}, 1},
        {FolderCall::kFlushFolder, 1, untouched, {0}, 1},
        {FolderCall::kFlushFileSystem, 2, firstDone, {0, 50}, 2},
        {FolderCall::kFlushFolder, 2, firstDone, {0, 50}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("call " + std::to_string(static_cast<int>(c.call)) + " of batch " +
                     std::to_string(c.failingBatch));
        TempDir dir;
        WriteFile(dir / "000002.jpg", "X");
        WriteFile(dir / "a.jpg", "A");
        int seen = 0;
        ProbeScope probe([&](FolderCall call, const std::string&) {
            return call == c.call && ++seen == c.failingBatch ? EIO : 0;
        });
        FolderWindow window(dir.Path().string());

        try {
            RenumberFiles(window);
            ADD_FAILURE() << "no I/O error";
        } catch (const IoError& error) {
            EXPECT_EQ(error.Code(), EIO);
            EXPECT_NE(std::string(error.what()).find(std::strerror(EIO)), std::string::npos);
        }

        EXPECT_EQ(Contents(dir.Path()), c.after);
        EXPECT_EQ(window.gaugeHistory, c.gaugeHistory);
        EXPECT_EQ(window.log.size(), c.logLines);
        EXPECT_TRUE(window.messages.empty());
        EXPECT_TRUE(window.running);
    }
}

// A batch whose record or flush fails ends the run with its error and deletes none of its
// originals, while the batch before it, named and waiting for that flush, is done all the same.
// Batches of one file each: at most 256 MiB, and the first two files are of 160 MiB (holes).
TEST(BatchFaults, AFailedRecordOrFlushOfABatchStillFinishesTheOneBefore) {
    constexpr std::uintmax_t kSize = std::uintmax_t{160} << 20;
    // The second batch's: the journal's first record comes before the first batch's.
    const std::tuple<FolderCall, int, const char*> cases[] = {
        {FolderCall::kWriteJournal, 3, "record"},
        {FolderCall::kFlushFileSystem, 2, "flush of the file system"},
    };
    for (const auto& [failing, nth, what] : cases) {
        SCOPED_TRACE(what);
        TempDir dir;
        if (failing == FolderCall::kFlushFileSystem &&
            RunFolder(dir.Dir()).GetFlushMode() != FlushMode::kFileSystem)
            continue;
        for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
            WriteFile(dir / name, name);
            if (name[0] != 'c')
                fs::resize_file(dir / name, kSize);
        }
        int seen = 0;
        ProbeScope probe([&, failing = failing, nth = nth](FolderCall call, const std::string&) {
            return call == failing && ++seen == nth ? EIO : 0;
        });
        FolderWindow window(dir.Path().string());

        const std::string error = RenumberError(window);

        EXPECT_NE(error.find(std::strerror(EIO)), std::string::npos);
        std::set<std::string> names;
        for (const auto& [name, content] : Contents(dir.Path()))
            names.insert(name);
        EXPECT_EQ(names, (std::set<std::string>{"000001.bin", "b.bin", "c.bin"}));
        EXPECT_EQ(window.gaugeHistory, (std::vector<int>{0, 33}));
        EXPECT_TRUE(window.messages.empty());
    }
}

// A copy that fails inside a batch ends the run there: the files before it are done, and the
// copies of the files after it, made side by side, are never named.
TEST(BatchFaults, ACopyThatFailsInABatchEndsTheRunAtItsFile) {
    struct Case {
        const char* title;
        bool torn; // b.jpg changes while it is copied, else its read fails
    };
    for (const Case& c : {Case{"read error", false}, Case{"source changed", true}}) {
        SCOPED_TRACE(c.title);
        TempDir dir;
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
            WriteFile(dir / name, name);
        bool touched = false;
        ProbeScope probe([&](FolderCall call, const std::string& name) {
            if (call != FolderCall::kReadBlock || name != "b.jpg")
                return 0;
            if (!c.torn)
                return EIO;
            // Set without opening the file, which would wait for the run's lease.
            const timespec times[2] = {{0, UTIME_OMIT}, {1234567, 0}};
            if (!std::exchange(touched, true))
                utimensat(AT_FDCWD, (dir / "b.jpg").c_str(), times, 0);
            return 0;
        });
        FolderWindow window(dir.Path().string());

        const std::string error = RenumberError(window);

        EXPECT_EQ(error.empty(), c.torn);
        EXPECT_EQ(window.messages.size(), c.torn ? 1u : 0u);
        EXPECT_EQ(window.log,
                  (std::vector<std::string>{"000001.jpg <- a.jpg", "000002.jpg <- b.jpg"}));
        EXPECT_EQ(window.gaugeHistory, (std::vector<int>{0, 33}));
        EXPECT_EQ(Contents(dir.Path()),
                  (Files{{"000001.jpg", "a.jpg"}, {"b.jpg", "b.jpg"}, {"c.jpg", "c.jpg"}}));
    }
}

// A journal that cannot be written, as on a full disk, ends the run with the error of the folder
// it was to be written in, not of a file of the run's own, and leaves nothing hidden behind.
TEST(BatchFaults, AJournalThatCannotBeWrittenEndsTheRunNamingTheFolder) {
    for (const FolderCall failing : {FolderCall::kCreateHidden, FolderCall::kWriteJournal}) {
        TempDir dir;
        for (const char* name : {"a.jpg", "b.jpg"})
            WriteFile(dir / name, name);
        ProbeScope probe(
            [&](FolderCall call, const std::string&) { return call == failing ? ENOSPC : 0; });
        FolderWindow window(dir.Path().string());

        const std::string error = RenumberError(window);

        EXPECT_NE(error.find(dir.Dir()), std::string::npos) << error;
        EXPECT_NE(error.find(std::strerror(ENOSPC)), std::string::npos) << error;
        EXPECT_EQ(error.find(".zembrin"), std::string::npos) << error;
        EXPECT_EQ(Contents(dir.Path()), (Files{{"a.jpg", "a.jpg"}, {"b.jpg", "b.jpg"}}));
    }
}

// Where the file system may give the blocks of a deleted file to a new one before the delete is
// committed (ext4 mounted data=writeback), a power cut could show another file's data under the
// deleted one's name: no copy is written until the deletes before it are flushed.
TEST(BatchFaults, WhereFreedBlocksMayBeReusedTheDeletesAreFlushedBeforeTheNextCopies) {
    testutils::ImageMount disk("ext4", "data=writeback");
    if (!disk.Problem().empty())
        GTEST_SKIP() << disk.Problem();
    ASSERT_TRUE(RunFolder(disk.Dir()).DeletesMustPrecedeWrites());
    {
        TempDir dir;
        EXPECT_FALSE(RunFolder(dir.Dir()).DeletesMustPrecedeWrites());
    }
    // A batch each: at most 256 MiB, and these are of 160 MiB (holes but for their start).
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
        WriteFile(disk.Dir() + name, name);
        fs::resize_file(disk.Dir() + name, std::uintmax_t{160} << 20);
    }
    std::mutex mutex;
    std::condition_variable deleted;
    bool deletesUnflushed = false;
    int copiesAfterUnflushedDeletes = 0, deletes = 0;
    ProbeScope probe([&](FolderCall call, const std::string& name) {
        std::unique_lock lock(mutex);
        if (call == FolderCall::kUnlink && testutils::IsOriginalAside(name)) {
            deletesUnflushed = true;
            ++deletes;
            deleted.notify_all();
        } else if (call == FolderCall::kFlushFileSystem) {
            deletesUnflushed = false;
        } else if (call == FolderCall::kReadBlock) {
            // The last file's copy reads once the first batch's deletes were made, so that a copy
            // made beside them would show here.
            if (name == "c.bin")
                deleted.wait_for(lock, std::chrono::seconds(10), [&] { return deletes > 0; });
            copiesAfterUnflushedDeletes += deletesUnflushed;
        }
        return 0;
    });
    FolderWindow window(disk.Dir());

    RenumberFiles(window);

    EXPECT_TRUE(window.messages.empty());
    EXPECT_EQ(window.gauge, 100);
    EXPECT_EQ(deletes, 3);
    EXPECT_EQ(copiesAfterUnflushedDeletes, 0);
}

namespace {

// Whether the thread of this process sleeps, as it does once it waits for another thread.
bool Asleep(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    const std::string line((std::istreambuf_iterator<char>(stat)),
                           std::istreambuf_iterator<char>());
    // The state follows the command's name, which is in parentheses and may hold any of them.
    const std::size_t name = line.rfind(')');
    return name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'S';
}

// Every descriptor the process may still open, held until Release().
class AllDescriptors {
public:
    void Take() {
        const std::lock_guard lock(mutex_);
        FileDescriptor any(open("/", O_PATH | O_CLOEXEC));
        for (int fd; any.IsOpen() && (fd = fcntl(any.Get(), F_DUPFD_CLOEXEC, 0)) >= 0;)
            held_.emplace_back(fd);
        held_.push_back(std::move(any));
    }
    void Release() {
        const std::lock_guard lock(mutex_);
        held_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<FileDescriptor> held_;
};

} // namespace

// A file that cannot be opened, or given its copy, for want of descriptors cuts its batch there:
// it is tried again once the batches being finished have let theirs go, and the run ends as if
// nothing had happened. Only where nothing is held, at the first file of a run, does the run end,
// with EMFILE for that file and nothing touched.
TEST(BatchFaults, RunningOutOfDescriptorsCutsTheBatchUntilTheFinisherLetsTheirsGo) {
    struct Case {
        const char* what;
        int files;
        int failing; // the index of the file that runs out
        bool oneFilePerBatch;
        int error; // what the probe answers; 0: the process really runs out
    };
    const Case cases[] = {
        {"in the middle of a batch", 4, 2, false, EMFILE},
        {"in the middle of a batch, the system's table full", 4, 2, false, ENFILE},
        {"first of a batch while the batch before is finished", 3, 1, true, EMFILE},
        {"first of the run", 3, 0, false, EMFILE},
        {"first of the run, the system's table full", 3, 0, false, ENFILE},
        {"first of the run, the process really out of descriptors", 1, 0, false, 0},
    };
    for (const FolderCall failingCall : {FolderCall::kOpenSource, FolderCall::kCreateUnnamed})
        for (const Case& c : cases) {
            const bool source = failingCall == FolderCall::kOpenSource;
            SCOPED_TRACE(std::string(c.what) + (source ? ", its source" : ", its copy"));
            TempDir dir;
            Files before, renamed;
            std::vector<std::string> log;
            for (int i = 0; i < c.files; ++i) {
                const std::string name = std::string(1, static_cast<char>('a' + i)) + ".jpg";
                const std::string target = "00000" + std::to_string(i + 1) + ".jpg";
                WriteFile(dir / name, name);
                before[name] = renamed[target] = name;
                log.push_back(target + " <- " + name);
            }
            const std::string failing = source ? "abcd"[c.failing] + std::string(".jpg")
                                               : "00000" + std::to_string(c.failing + 1) + ".jpg";
            const bool ends = c.failing == 0;

            AllDescriptors descriptors;
            std::mutex mutex;
            std::condition_variable changed;
            int tries = 0;
            pid_t failingThread = 0;
            // The descriptors are there again once the files before have been deleted.
            const auto heldBefore = [&] {
                for (int i = 0; i < c.failing; ++i)
                    if (fs::exists(dir / ("abcd"[i] + std::string(".jpg"))))
                        return true;
                return false;
            };
            ProbeScope probe([&](FolderCall call, const std::string& name) {
                descriptors.Release();
                std::unique_lock lock(mutex);
                if (call == failingCall && name == failing && (++tries == 1 || heldBefore())) {
                    failingThread = gettid();
                    changed.notify_all();
                    if (c.error != 0)
                        return c.error;
                    descriptors.Take();
                }
                // The batch before holds its descriptors until the failing file has seen that
                // they are held and waits for them.
                if (c.oneFilePerBatch && call == FolderCall::kLink && name == "000001.jpg") {
                    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10),
                                                 [&] { return failingThread != 0; }));
                    const pid_t thread = failingThread;
                    lock.unlock();
                    for (int i = 0; i < 10000 && thread != 0 && !Asleep(thread); ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                return 0;
            });
            FolderWindow window(dir.Path().string());
            std::string error;
            {
                std::optional<testutils::OpenFileLimit> limit;
                if (c.oneFilePerBatch && !limit.emplace(40).Hard())
                    GTEST_SKIP() << testutils::kNoHardLimit;
                error = RenumberError(window);
            }
            descriptors.Release();

            EXPECT_EQ(tries, ends ? 1 : 2);
            EXPECT_TRUE(window.messages.empty());
            if (ends) {
                EXPECT_EQ(error, std::string(std::strerror(EMFILE)) + ": " + (dir / "a.jpg"));
                EXPECT_EQ(window.log, std::vector<std::string>{log[0]});
                EXPECT_EQ(window.gaugeHistory, std::vector<int>{0});
                EXPECT_EQ(Contents(dir.Path()), before);
            } else {
                EXPECT_EQ(error, "");
                EXPECT_EQ(window.log, log);
                EXPECT_EQ(window.gauge, 100);
                EXPECT_EQ(Contents(dir.Path()), renamed);
            }
        }
}

// A failure after a batch began to give names, and before they are durable, leaves no copy under
// a new name and deletes no original: so where each copy is flushed on its own, where one flush
// of the file system makes the copies durable, and on tmpfs, where nothing is flushed. Among those
// failures are the record and its flush written again once a name taken by another program
// meanwhile made the copy take the next counter.
TEST(BatchFaults, AFailureBeforeTheNamesAreDurableLeavesOnlyTheOriginals) {
    struct Mode {
        const char* what;
        fs::path parent;
        FlushMode mode;
        bool unknownFileSystem;
    };
    const auto modeOf = [](const fs::path& parent) {
        return RunFolder(parent.string() + "/").GetFlushMode();
    };
    const Mode modes[] = {
        {"each file flushed on its own", fs::temp_directory_path(), FlushMode::kEachFile, true},
        {"one flush of the file system", fs::temp_directory_path(), FlushMode::kFileSystem, false},
        {"nothing flushed", "/dev/shm", FlushMode::kNone, false},
    };
    struct Case {
        const char* what;
        std::set<FolderCall> failing; // the first of these calls after the name fails
        std::string after;            // the name given or tried, empty for any
        bool taken;                   // another program takes 000001.jpg just before it is given
        bool readFails;               // c.jpg cannot be read: the batch ends there
    };
    const Case cases[] = {
        {"the flush of the folder after the names", {FolderCall::kFlushFolder}, "", false, false},
        {"the flush of the folder after the names of a batch cut by a failed copy",
         {FolderCall::kFlushFolder},
         "",
         false,
         true},
        {"the record written again after a counter is picked anew",
         {FolderCall::kWriteJournal},
         "000001.jpg",
         true,
         false},
        {"the flush after the record written again",
         {FolderCall::kFlushFolder, FolderCall::kFlushFileSystem},
         "000001.jpg",
         true,
         false},
    };
    for (const Mode& m : modes)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(m.what) + ": " + c.what);
            if (!fs::is_directory(m.parent) ||
                (!m.unknownFileSystem && modeOf(m.parent) != m.mode)) {
                std::cout << "skipped here, no such file system: " << m.what << ": " << c.what
                          << "\n";
                continue;
            }
            TempDir dir(m.parent);
            Files after = {{"a.jpg", "A"}, {"b.jpg", "B"}, {"c.jpg", "C"}};
            for (const auto& [name, content] : after)
                WriteFile(dir / name, content);
            if (c.taken)
                after["000001.jpg"] = "another program's";
            std::mutex mutex;
            bool named = false, failed = false;
            ProbeScope probe([&](FolderCall call, const std::string& name) {
                std::lock_guard lock(mutex);
                switch (call) {
                case FolderCall::kStatFileSystem:
                    return m.unknownFileSystem ? EIO : 0;
                case FolderCall::kReadBlock:
                    return c.readFails && name == "c.jpg" ? EIO : 0;
                case FolderCall::kLink:
                    if (c.taken && name == "000001.jpg" && !fs::exists(dir / name))
                        WriteFile(dir / name, "another program's");
                    named = named || c.after.empty() || name == c.after;
                    return 0;
                default:
                    if (named && !failed && c.failing.contains(call)) {
                        failed = true;
                        return EIO;
                    }
                    return 0;
                }
            });
            FolderWindow window(dir.Path().string());
            const std::string error = RenumberError(window);

            // Where nothing is flushed, no flush can fail.
            EXPECT_EQ(failed,
                      m.mode != FlushMode::kNone || !c.failing.contains(FolderCall::kFlushFolder));
            if (!failed)
                continue;
            EXPECT_EQ(error.rfind(std::strerror(EIO), 0), 0u) << error;
            EXPECT_EQ(Contents(dir.Path()), after);
        }
}
