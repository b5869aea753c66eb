// Runs while other programs change the folder: every content stays whole, once, under an
// expected name.

#include "folder_probe.h"
#include "folder_window.h"
#include "other_program.h"
#include "rename/run_journal.h"
#include "testutils.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using testutils::IsOriginalAside;
using testutils::LikeExFat;
using testutils::NoLeases;
using testutils::OtherProgram;
using testutils::ProbeScope;
using testutils::ReadFile;
using testutils::TempDir;
using testutils::WriteFile;
using Files = std::map<std::string, std::string>;

namespace {

const std::string kCopyFailed = "Неудачное копирование файла : ";

void Fill(const std::string& dir, const Files& files) {
    for (const auto& [name, content] : files)
        WriteFile(dir + "/" + name, content);
}

// Every regular file of the folder, hidden ones included, with its content.
Files Contents(const std::string& dir) {
    Files files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file() && !entry.is_symlink())
            files[entry.path().filename().string()] = ReadFile(entry.path().string());
    return files;
}

std::string Bytes(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + i * 31 + i / 7);
    return bytes;
}

TEST(RenumberRaces, ASaveThatReplacesTheSourceJustBeforeItsDeleteIsKept) {
    TempDir dir;
    Fill(dir.Dir(), {{"a.jpg", "A"}, {"b.jpg", "B"}});
    WriteFile(dir / ".save", "A saved");
    FolderWindow window(dir.Path().string());
    // Deletes run side by side: the first to move its original aside saves.
    std::atomic<bool> saved{false};
    // What an editor does when it saves: the new content takes the name by a rename.
    const ProbeScope probe([&](FolderCall call, const std::string& name) {
        if (call == FolderCall::kRenameNoReplace && IsOriginalAside(name) &&
            !saved.exchange(true)) {
            EXPECT_EQ(rename((dir / ".save").c_str(), (dir / "a.jpg").c_str()), 0);
        }
        return 0;
    });

    RenumberFiles(window);

    EXPECT_TRUE(window.messages.empty());
    EXPECT_EQ(window.gauge, 100);
    EXPECT_EQ(Contents(dir.Dir()),
              (Files{{"000001.jpg", "A"}, {"000002.jpg", "B"}, {"a.jpg", "A saved"}}));
}

TEST(RenumberRaces, FilesExchangedIntoPlaceInALoopAreNeverLost) {
    const std::set<std::string> expected = {"A", "B", "S"};
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir dir;
        Fill(dir.Dir(), {{"a.jpg", "A"}, {"b.jpg", "B"}, {".other", "S"}});
        FolderWindow window(dir.Path().string());
        std::atomic<bool> stop{false};
        std::thread exchanger([&] {
            const std::string a = dir / "a.jpg", other = dir / ".other";
            while (!stop)
                renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE);
        });
        RenumberFiles(window);
        stop = true;
        exchanger.join();

        std::set<std::string> seen;
        for (const auto& [name, content] : Contents(dir.Dir())) {
            EXPECT_TRUE(expected.count(content)) << name << " is torn";
            EXPECT_FALSE(IsOriginalAside(name)) << name;
            seen.insert(content);
        }
        EXPECT_EQ(seen, expected);
    }
}

// The descriptor of this process that holds a lease, -1 when none does.
int LeasedDescriptor() {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        if (fcntl(fd, F_GETLEASE) == F_RDLCK)
            return fd;
    }
    return -1;
}

TEST(RenumberRaces, AWriterThatOpensTheSourceDuringTheRunWaitsAndKeepsItAReaderGoesOn) {
    // The other program opens the file in the middle of its copy, or just before it is moved
    // aside; a writer waits for the lease, a reader does not.
    const auto midCopy = [reads = 0](FolderCall call, const std::string& name) mutable {
        return call == FolderCall::kReadBlock && name == "a.log" && ++reads == 2;
    };
    const auto beforeTheMove = [](FolderCall call, const std::string& name) {
        return call == FolderCall::kRenameNoReplace && IsOriginalAside(name);
    };
    const std::string content = Bytes(5 * 16384, 'a');
    struct Case {
        const char* what;
        int flags;
        const char* text;
        std::function<bool(FolderCall, const std::string&)> moment;
        bool waits;
        Files after;
    };
    const Case cases[] = {
        {"a writer, mid-copy",
         O_WRONLY | O_TRUNC,
         "new",
         midCopy,
         true,
         {{"000001.log", content}, {"a.log", "new"}}},
        {"a writer, before the move aside",
         O_WRONLY | O_TRUNC,
         "new",
         beforeTheMove,
         true,
         {{"000001.log", content}, {"a.log", "new"}}},
        // A thumbnailer, say: it loses nothing when the file is deleted under it.
        {"a reader, mid-copy", O_RDONLY, "", midCopy, false, {{"000001.log", content}}},
        {"a reader, before the move aside",
         O_RDONLY,
         "",
         beforeTheMove,
         false,
         {{"000001.log", content}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // One source, so that the one lease held is its own.
        Fill(dir.Dir(), {{"a.log", content}});
        FolderWindow window(dir.Path().string());
        OtherProgram other(dir / "a.log", c.flags, c.text);
        std::thread opener;
        std::atomic<bool> opened{false};
        const ProbeScope probe([&](FolderCall call, const std::string& name) {
            if (!opener.joinable() && c.moment(call, name)) {
                const int leased = LeasedDescriptor();
                EXPECT_GE(leased, 0);
                opener = std::thread([&] { opened = other.Open(); });
                // Go on once the writer waits for the lease, or the reader has its file open.
                EXPECT_TRUE(testutils::WaitUntil(
                    [&] { return opened || fcntl(leased, F_GETLEASE) != F_RDLCK; }));
                EXPECT_EQ(opened, !c.waits);
                EXPECT_EQ(fcntl(leased, F_GETLEASE), c.waits ? F_UNLCK : F_RDLCK);
            }
            return 0;
        });

        RenumberFiles(window);
        ASSERT_TRUE(opener.joinable());
        opener.join();
        EXPECT_TRUE(opened);
        EXPECT_TRUE(other.Go());

        EXPECT_TRUE(window.messages.empty());
        EXPECT_EQ(Contents(dir.Dir()), c.after);
    }
}

TEST(RenumberRaces, NoLeaseIsHeldWhileTheWindowIsHeldUp) {
    TempDir dir;
    const int count = 1500;
    for (int i = 0; i < count; ++i)
        WriteFile(dir / ("f" + std::to_string(1000 + i)), "x");
    FolderWindow window(dir.Path().string());
    // A modal window opened in a turn would otherwise keep other programs waiting on the files:
    // the batches under way end, and no later batch opens its sources until the window goes on.
    std::atomic<int> leases{0};
    const testutils::CopyWatch copies(dir.Path().string(),
                                      [&](FolderCall call, const std::string&) {
                                          leases += call == FolderCall::kLease;
                                          return 0;
                                      });
    bool heldUp = false;
    bool settled = false;
    int leasesWhileHeldUp = 0;
    window.onProcessMessages = [&] {
        if (!window.running || std::exchange(heldUp, true))
            return;
        const int before = leases;
        settled = testutils::WaitUntil([&] { return copies.StandsStill(); });
        leasesWhileHeldUp = leases - before;
    };

    RenumberFiles(window);

    EXPECT_TRUE(heldUp);
    EXPECT_TRUE(settled);
    // The first two batches, of 256 files and of 512, at most.
    EXPECT_LE(leasesWhileHeldUp, 256 + 512);
    EXPECT_EQ(leases, count);
    EXPECT_EQ(window.gauge, 100);
}

TEST(RenumberRaces, ASourceCutMidCopyWithoutALeaseIsAFailedCopyAndNoTornCopy) {
    TempDir dir;
    const std::string content = Bytes(5 * 16384, 'a');
    Fill(dir.Dir(), {{"a.log", content}, {"b.jpg", "B"}});
    FolderWindow window(dir.Path().string());
    std::atomic<int> reads{0};
    const ProbeScope probe([&](FolderCall call, const std::string& name) {
        if (call == FolderCall::kReadBlock && name == "a.log" && ++reads == 2) {
            EXPECT_EQ(truncate((dir / "a.log").c_str(), 20000), 0);
        }
        return NoLeases(call, name);
    });

    RenumberFiles(window);

    EXPECT_EQ(window.messages, std::vector<std::string>{kCopyFailed + (dir / "a.log") + " -> " +
                                                        (dir / "000001.log")});
    EXPECT_EQ(window.gaugeHistory, std::vector<int>{0});
    EXPECT_EQ(Contents(dir.Dir()), (Files{{"a.log", content.substr(0, 20000)}, {"b.jpg", "B"}}));
}

TEST(RenumberRaces, AFolderSwappedForALinkMidRunKeepsTheRunInTheFolderItListed) {
    TempDir base;
    const std::string photos = base / "photos";
    const std::string other = base / "other";
    std::filesystem::create_directory(photos);
    std::filesystem::create_directory(other);
    Fill(photos, {{"a.jpg", "A"}, {"b.jpg", "B"}, {"c.jpg", "C"}});
    Fill(other, {{"b.jpg", "other B"}, {"x.jpg", "X"}});
    FolderWindow window(photos);
    const ProbeScope probe([&](FolderCall call, const std::string& name) {
        if (call == FolderCall::kOpenSource && name == "b.jpg") {
            std::filesystem::rename(photos, base / "photos.old");
            std::filesystem::create_directory_symlink("other", photos);
        }
        return 0;
    });

    RenumberFiles(window);

    EXPECT_TRUE(window.messages.empty());
    EXPECT_EQ(Contents(base / "photos.old"),
              (Files{{"000001.jpg", "A"}, {"000002.jpg", "B"}, {"000003.jpg", "C"}}));
    EXPECT_EQ(Contents(other), (Files{{"b.jpg", "other B"}, {"x.jpg", "X"}}));
}

// Whether the process sleeps in its open of a FIFO for writing, waiting for a reader.
bool WaitsOnTheFifo(pid_t writer) {
    return testutils::SleepsInSystemCall("/proc/" + std::to_string(writer), SYS_openat);
}

TEST(RenumberRaces, AFifoWithAWaitingWriterPutUnderASourcesNameIsNeverOpened) {
    TempDir dir;
    Fill(dir.Dir(), {{"a.jpg", "A"}, {"b.txt", "B"}});
    FolderWindow window(dir.Path().string());
    pid_t writer = -1;
    // Once b.txt is listed.
    window.onConfirm = [&] {
        std::filesystem::remove(dir / "b.txt");
        ASSERT_EQ(mkfifo((dir / "b.txt").c_str(), 0600), 0);
        writer = fork();
        if (writer == 0)
            _exit(open((dir / "b.txt").c_str(), O_WRONLY) >= 0 ? 0 : 1);
        EXPECT_TRUE(testutils::WaitUntil([&] { return WaitsOnTheFifo(writer); }))
            << "the writer did not come to wait on the FIFO";
    };

    RenumberFiles(window);
    ASSERT_GT(writer, 0);

    // A reader's open of the FIFO wakes the writer at once: one that still sleeps in its open
    // after the run was never released.
    EXPECT_TRUE(WaitsOnTheFifo(writer)) << "the writer was released";
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    EXPECT_EQ(window.messages, std::vector<std::string>{kCopyFailed + (dir / "b.txt") + " -> " +
                                                        (dir / "000002.txt")});
    EXPECT_EQ(Contents(dir.Dir()), (Files{{"000001.jpg", "A"}}));
}

// A log being written stops the run at its file and keeps what is written later; a reader that
// keeps the file open (a viewer, `sleep 20 < file`) neither stops nor slows it.
TEST(RenumberRaces, AFileAnotherProgramHasOpenForWritingIsAFailedCopyAReaderIsNot) {
    struct Case {
        const char* what;
        int flags;
        const char* text;
        std::vector<std::string> messages;
        std::vector<int> gaugeHistory;
        Files after;
    };
    TempDir dir;
    const Case cases[] = {
        {"a writer",
         O_WRONLY | O_APPEND,
         "two\n",
         {kCopyFailed + (dir / "b.log") + " -> " + (dir / "000002.log")},
         {0, 33},
         {{"000001.jpg", "A"}, {"b.log", "one\ntwo\n"}, {"c.gif", "C"}}},
        {"a reader",
         O_RDONLY,
         "",
         {},
         {0, 33, 66, 100, 100},
         {{"000001.jpg", "A"}, {"000002.log", "one\n"}, {"000003.gif", "C"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fill(dir.Dir(), {{"a.jpg", "A"}, {"b.log", "one\n"}, {"c.gif", "C"}});
        FolderWindow window(dir.Path().string());
        OtherProgram other(dir / "b.log", c.flags, c.text);
        ASSERT_TRUE(other.Open());

        RenumberFiles(window);

        EXPECT_EQ(window.messages, c.messages);
        EXPECT_EQ(window.gaugeHistory, c.gaugeHistory);
        EXPECT_TRUE(other.Go());
        EXPECT_EQ(Contents(dir.Dir()), c.after);
        for (const auto& [name, content] : Contents(dir.Dir()))
            std::filesystem::remove(dir / name);
    }
}

TEST(RenumberRaces, WorksWithoutUnnamedFilesNoReplaceAndHardLinks) {
    TempDir dir;
    Fill(dir.Dir(), {{"a.jpg", "A"}, {"b.jpg", "B"}, {"c.txt", "C"}});
    WriteFile(dir / ".save", "B saved");
    FolderWindow window(dir.Path().string());
    std::atomic<bool> saved{false};
    const ProbeScope probe([&](FolderCall call, const std::string& name) {
        // A save of b.jpg just before its delete: it is put back, also here.
        if (call == FolderCall::kRename && IsOriginalAside(name) &&
            std::filesystem::exists(dir / "000002.jpg") && !saved.exchange(true)) {
            EXPECT_EQ(rename((dir / ".save").c_str(), (dir / "b.jpg").c_str()), 0);
        }
        return LikeExFat(call, name);
    });

    RenumberFiles(window);
    EXPECT_TRUE(window.messages.empty());
    EXPECT_EQ(
        Contents(dir.Dir()),
        (Files{
            {"000001.jpg", "A"}, {"000002.jpg", "B"}, {"000003.txt", "C"}, {"b.jpg", "B saved"}}));

    // A second run: a planned name still held by a file not yet renamed gets a counter.
    window.firstNumber = "2";
    window.RereadFileList();
    RenumberFiles(window);
    EXPECT_TRUE(window.messages.empty());
    EXPECT_EQ(Contents(dir.Dir()), (Files{{"000002-1.jpg", "A"},
                                          {"000003.jpg", "B"},
                                          {"000004.txt", "C"},
                                          {"000005.jpg", "B saved"}}));
}

// A killed run's journal vouches for the temporaries it left, which the next run's start
// removes without a word; hidden files that no journal vouches for stay as they are.
TEST(RenumberRaces, TheRunStartRemovesWhatAKilledRunLeftBehindAndSaysNothing) {
    TempDir dir;
    Fill(dir.Dir(), {{"a.jpg", "A"},
                     {".zembrin-00000000deadbeef", "not of this folder's runs"},
                     {".zembrin-original-00000000deadbeef", "an original"}});
    std::string temporary;
    {
        const RunFolder killed(dir.Dir());
        RunJournal journal(killed);
        journal.Begin(FlushMode::kNone);
        temporary = killed.HiddenTemporaryName();
        Fill(dir.Dir(), {{temporary, "half a copy"}});
    }
    FolderWindow window(dir.Path().string());

    RenumberFiles(window);

    EXPECT_TRUE(window.messages.empty());
    EXPECT_EQ(window.log, std::vector<std::string>{"000001.jpg <- a.jpg"});
    EXPECT_EQ(Contents(dir.Dir()),
              (Files{{"000001.jpg", "A"},
                     {".zembrin-00000000deadbeef", "not of this folder's runs"},
                     {".zembrin-original-00000000deadbeef", "an original"}}));
}

} // namespace

namespace {

// What another program puts under a name the run is about to give, at the given moment.
struct Intrusion {
    const char* what;
    FolderProbe probe; // steers the run and lets the other program in
    Files after;
    std::vector<std::string> messages;
    std::string error; // the start of what the run ended with, if anything
};

// Runs over a.jpg, b.jpg and c.jpg with the probe; what the folder and the window show after.
void ExpectIntrusion(const TempDir& dir, const Intrusion& c) {
    SCOPED_TRACE(c.what);
    Fill(dir.Dir(), {{"a.jpg", "A"}, {"b.jpg", "B"}, {"c.jpg", "C"}});
    FolderWindow window(dir.Path().string());
    std::string error;
    {
        const ProbeScope probe(c.probe);
        error = RenumberError(window);
    }
    EXPECT_EQ(error.substr(0, c.error.size()), c.error);
    EXPECT_EQ(error.empty(), c.error.empty()) << error;
    EXPECT_EQ(window.messages, c.messages);
    EXPECT_EQ(Contents(dir.Dir()), c.after);
}

} // namespace

// A name that another program takes between the run's look-up and its naming is never replaced:
// the copy gets the next free counter, as the look-up would have given it; a naming that fails
// leaves the originals of the files after it untouched.
TEST(RenumberRaces, ANameTakenBeforeItIsGivenIsNeverReplaced) {
    const auto takeJustBefore = [](const TempDir& dir, FolderCall at, const std::string& name,
                                   FolderProbe way) {
        auto taken = std::make_shared<std::atomic<bool>>(false);
        return [=, &dir](FolderCall call, const std::string& target) {
            if (call == at && target == name && !taken->exchange(true))
                WriteFile(dir / name, "other");
            return way ? way(call, target) : 0;
        };
    };
    TempDir dir;
    const Files taken = {
        {"000001.jpg", "other"}, {"000001-1.jpg", "A"}, {"000002.jpg", "B"}, {"000003.jpg", "C"}};
    const Intrusion cases[] = {
        {"a hard link names the copy",
         takeJustBefore(dir, FolderCall::kLink, "000001.jpg", nullptr),
         taken,
         {},
         ""},
        {"without RENAME_NOREPLACE and links",
         takeJustBefore(dir, FolderCall::kCreatePlaceholder, "000001.jpg", LikeExFat),
         taken,
         {},
         ""},
        {"naming fails mid-batch",
         [](FolderCall call, const std::string& name) {
             return call == FolderCall::kLink && name == "000002.jpg" ? EIO : 0;
         },
         {{"000001.jpg", "A"}, {"b.jpg", "B"}, {"c.jpg", "C"}},
         {},
         std::strerror(EIO)},
    };
    for (const Intrusion& c : cases) {
        ExpectIntrusion(dir, c);
        for (const auto& [name, content] : Contents(dir.Dir()))
            std::filesystem::remove(dir / name);
    }
}

// A folder flush that fails takes back the names the batch gave, but never an entry that another
// program put under such a name meanwhile, however close to the moment the name is taken back.
TEST(RenumberRaces, AFailedFolderFlushTakesBackOnlyTheRunsOwnNames) {
    TempDir dir;
    // The probe is called from the run's threads side by side.
    std::atomic<bool> named{false}, failed{false};
    std::atomic<int> withdrawn{0};
    const auto save = [&] {
        WriteFile(dir / ".save", "saved");
        std::filesystem::rename(dir / ".save", dir / "000002.jpg");
    };
    ExpectIntrusion(dir,
                    {"a save over 000002.jpg as its name is taken back",
                     [&](FolderCall call, const std::string& name) {
                         if (call == FolderCall::kLink && name == "000003.jpg")
                             named = true;
                         if (call == FolderCall::kFlushFolder && named && !failed.exchange(true))
                             return EIO;
                         // The names are taken back in order: moved aside, or unlinked.
                         const bool takesBack =
                             (call == FolderCall::kRenameNoReplace && failed && ++withdrawn == 2) ||
                             (call == FolderCall::kUnlink && name == "000002.jpg");
                         if (failed && takesBack)
                             save();
                         return 0;
                     },
                     {{"000002.jpg", "saved"}, {"a.jpg", "A"}, {"b.jpg", "B"}, {"c.jpg", "C"}},
                     {},
                     std::strerror(EIO)});
}

// Without RENAME_NOREPLACE and hard links, an empty file of the run's own holds the name until the
// rename gives it to the copy: a rename that fails takes that placeholder away again, but never
// a file that another program put under the name meanwhile.
TEST(RenumberRaces, AFailedRenameTakesBackItsPlaceholderAndNothingElse) {
    TempDir dir;
    const auto failingRename = [&dir](bool saveFirst) -> FolderProbe {
        return [&dir, saveFirst](FolderCall call, const std::string& name) {
            if (call != FolderCall::kRename || name != "000001.jpg")
                return LikeExFat(call, name);
            if (saveFirst) {
                WriteFile(dir / ".save", "saved");
                std::filesystem::rename(dir / ".save", dir / "000001.jpg");
            }
            return EIO;
        };
    };
    const Files originals = {{"a.jpg", "A"}, {"b.jpg", "B"}, {"c.jpg", "C"}};
    Files saved = originals;
    saved["000001.jpg"] = "saved";
    const Intrusion cases[] = {
        {"the rename fails", failingRename(false), originals, {}, std::strerror(EIO)},
        {"a save over the placeholder, then the rename fails",
         failingRename(true),
         saved,
         {},
         std::strerror(EIO)},
    };
    for (const Intrusion& c : cases) {
        ExpectIntrusion(dir, c);
        for (const auto& [name, content] : Contents(dir.Dir()))
            std::filesystem::remove(dir / name);
    }
}
