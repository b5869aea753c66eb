/*
 * Runs RenumberFiles on real temporary folders and compares the names, contents and metadata left
 * on disk, and the state left in the FolderWindow, with exact expectations. A test usually fills a
 * TempDir, opens a window on it, sets fields such as the width, calls RenumberFiles once and then
 * reads back the log, messages, gauge and folder. Three outcomes are told apart: a finished run, a
 * stop reported by a message or a declined question, and an IoError that leaves the call. Window
 * callbacks and folder probes act in the middle of a run, to change the folder or to look at
 * half-made copies.
 */
#include "folder_probe.h"
#include "folder_window.h"
#include "testutils.h"

#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <mutex>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using testutils::ReadFile;
using testutils::TempDir;
using testutils::WriteFile;
using Files = std::map<std::string, std::string>;

namespace {

// Compared byte for byte with what the window recorded, so the double space and the space before
// the question mark are part of the expectation.
const std::string kConfirm = "Переименование файлов!  Вы уверены ?";
const std::string kWidthMessage = "Укажите кол-во символов в имени файлов";

// Names are joined to the folder as raw bytes, so a name may hold a newline or a byte that is not
// valid UTF-8.
void Fill(const TempDir& dir, const Files& files) {
    for (const auto& [name, content] : files)
        WriteFile(dir / name, content);
}

// Every regular file of the folder, hidden ones included, with its content.
Files Contents(const TempDir& dir) {
    Files files;
    // is_regular_file follows links, so a link to a file would count as a file without the second
    // condition. FIFOs must stay out as well: opening one for reading would block until a writer
    // appears.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        if (entry.is_regular_file() && !entry.is_symlink())
            files[entry.path().filename().string()] = ReadFile(entry.path().string());
    return files;
}

// The contents without their names. A multiset keeps duplicates, so losing one of two files with
// equal content still shows.
std::multiset<std::string> Values(const Files& files) {
    std::multiset<std::string> values;
    for (const auto& [name, content] : files)
        values.insert(content);
    return values;
}

// One row of the table below. The width and first number are strings, as they are put into the
// window. The log is in the order of processing, while the two maps compare folders regardless of
// order.
struct RunCase {
    const char* title;
    Files before;
    std::string width;
    std::string firstNumber;
    std::vector<std::string> log;
    Files after;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RunCase. Without it a case would be printed as its raw bytes.
void PrintTo(const RunCase& c, std::ostream* out) {
    *out << c.title;
}

class RenumberRun : public testing::TestWithParam<RunCase> {};

} // namespace

TEST_P(RenumberRun, RenamesEveryListedFileAndKeepsEveryContent) {
    const RunCase& c = GetParam();
    TempDir dir;
    Fill(dir, c.before);
    FolderWindow window(dir.Path().string());
    window.width = c.width;
    window.firstNumber = c.firstNumber;

    RenumberFiles(window);

    EXPECT_EQ(window.log, c.log);
    EXPECT_EQ(Contents(dir), c.after);
    // Compared with the contents before the run, not with the expected table, so a row that itself
    // forgot a file would fail here.
    EXPECT_EQ(Values(Contents(dir)), Values(c.before));
    EXPECT_TRUE(window.messages.empty());
    EXPECT_FALSE(window.running);
    EXPECT_EQ(window.gauge, 100);
}

// Files are numbered in an order that ignores letter case: C.gif comes after b.txt, though its
// bytes sort first. With width 6, number 1 gives 000001; with width 4, -3 gives 00-3, the zeros
// standing before the sign. In the second-run row each planned name is still held by its own
// source, so the copy becomes 000001-1.jpg. In the row after it, 000002.jpg has already become
// 000001.jpg when a.jpg needs the name, so no counter is added. After 2147483647 comes
// -2147483648.
INSTANTIATE_TEST_SUITE_P(
    Runs, RenumberRun,
    testing::Values(
        RunCase{"worked run",
                {{"b.txt", "B"}, {"a.jpg", "A"}, {"C.gif", "C"}},
                "6",
                "1",
                {"000001.jpg <- a.jpg", "000002.txt <- b.txt", "000003.gif <- C.gif"},
                {{"000001.jpg", "A"}, {"000002.txt", "B"}, {"000003.gif", "C"}}},
        RunCase{"second run over its own names gets counters",
                {{"000001.jpg", "A"}, {"000002.txt", "B"}},
                "6",
                "1",
                {"000001.jpg <- 000001.jpg", "000002.txt <- 000002.txt"},
                {{"000001-1.jpg", "A"}, {"000002-1.txt", "B"}}},
        RunCase{"a planned name freed earlier in the run is used",
                {{"000002.jpg", "X"}, {"a.jpg", "A"}},
                "6",
                "1",
                {"000001.jpg <- 000002.jpg", "000002.jpg <- a.jpg"},
                {{"000001.jpg", "X"}, {"000002.jpg", "A"}}},
        RunCase{"a number longer than the width is not cut",
                {{"a.jpg", "A"}},
                "2",
                "999",
                {"999.jpg <- a.jpg"},
                {{"999.jpg", "A"}}},
        RunCase{"negative first number is padded after its sign",
                {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}},
                "4",
                "-3",
                {"00-3 <- a", "00-2 <- b", "00-1 <- c", "0000 <- d", "0001 <- e"},
                {{"00-3", "1"}, {"00-2", "2"}, {"00-1", "3"}, {"0000", "4"}, {"0001", "5"}}},
        RunCase{"a width above 255 gives no padding",
                {{"a.jpg", "A"}, {"b.jpg", "B"}},
                "256",
                "1",
                {"1.jpg <- a.jpg", "2.jpg <- b.jpg"},
                {{"1.jpg", "A"}, {"2.jpg", "B"}}},
        RunCase{"the current number wraps at the 32-bit limit",
                {{"a.jpg", "A"}, {"b.jpg", "B"}},
                "6",
                "2147483647",
                {"2147483647.jpg <- a.jpg", "-2147483648.jpg <- b.jpg"},
                {{"2147483647.jpg", "A"}, {"-2147483648.jpg", "B"}}},
        RunCase{"extensions: none, the last of several, letter case kept",
                {{"README", "R"}, {"a.b.c", "ABC"}, {"IMG_7.JPG", "I"}},
                "6",
                "1",
                {"000001.c <- a.b.c", "000002.JPG <- IMG_7.JPG", "000003 <- README"},
                {{"000001.c", "ABC"}, {"000002.JPG", "I"}, {"000003", "R"}}}),
    [](const testing::TestParamInfo<RunCase>& param) {
        // GoogleTest accepts only letters, digits and underscores here and needs distinct names:
        // "worked run" becomes worked_run. Two titles that differ only in punctuation would
        // collide.
        std::string name = param.param.title;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

// Neither the width nor the first number is set, so the window's own defaults apply, which give
// six digits starting at 1.
TEST(RenumberFiles, ShowsTheGaugeAsTheShareDoneAndTheRunningPane) {
    TempDir dir;
    Fill(dir, {{"a.jpg", "A"}, {"b.txt", "B"}, {"C.gif", "C"}});
    FolderWindow window(dir.Path().string());
    // From the turn that follows the freezing of the names on.
    std::vector<bool> runningAtEachTurn;
    window.onProcessMessages = [&] {
        // The names are still empty in the turns before they are frozen, which keeps those turns
        // out of the record.
        if (!window.names.empty())
            runningAtEachTurn.push_back(window.running);
    };

    RenumberFiles(window);

    EXPECT_EQ(window.questions, std::vector<std::string>{kConfirm});
    // The share is cut to a whole number: one of three files is 33, two are 66. The third file
    // brings 100, and one more write of 100 ends the run.
    EXPECT_EQ(window.gaugeHistory, (std::vector<int>{0, 33, 66, 100, 100}));
    EXPECT_EQ(window.names, (std::vector<std::string>{"a.jpg", "b.txt", "C.gif"}));
    EXPECT_EQ(window.selected, 2);
    // One turn after freezing the names (browsing), the others, if the worker leaves time for
    // any, while renaming (running).
    ASSERT_FALSE(runningAtEachTurn.empty());
    EXPECT_FALSE(runningAtEachTurn.front());
    // Skipping the first element is valid only because the assertion above has ruled out an empty
    // vector. With a single recorded turn the range is empty and the count is 0.
    EXPECT_EQ(std::count(runningAtEachTurn.begin() + 1, runningAtEachTurn.end(), false), 0);
    EXPECT_FALSE(window.running);
    // The frozen names still hold the old names after the run, while the file list shows the new
    // ones.
    EXPECT_EQ(window.files, (std::vector<std::string>{"000001.jpg", "000002.txt", "000003.gif"}));
}

TEST(RenumberFiles, ASparseSourceKeepsItsHolesUnderItsNewName) {
    TempDir dir;
    const std::string source = dir / "sparse.bin";
    const std::string data = "data";
    {
        const int fd = open(source.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        // Four bytes written at offset 16 MiB make a file of 16777220 bytes whose beginning was
        // never written, which a file system with holes does not allocate.
        ASSERT_EQ(pwrite(fd, data.data(), data.size(), off_t{16} << 20), ssize_t(data.size()));
        close(fd);
    }
    struct stat before {};
    ASSERT_EQ(stat(source.c_str(), &before), 0);
    // st_blocks counts units of 512 bytes. If the allocated space already covers the whole size
    // there is no hole to preserve, and the comparison below would prove nothing.
    if (before.st_blocks * 512 >= before.st_size)
        GTEST_SKIP() << "the file system here keeps no holes";
    FolderWindow window(dir.Path().string());

    RenumberFiles(window);

    struct stat after {};
    ASSERT_EQ(stat((dir / "000001.bin").c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
    // The slack of 64 blocks is 32 KiB, for differences in how space is allocated. A copy with its
    // holes filled would take more than 32768 blocks.
    EXPECT_LE(after.st_blocks, before.st_blocks + 64) << "blocks of 512 bytes";
}

namespace {

// What a rename keeps of a file, as its path shows it.
struct Kept {
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    // The status change time is not compared, because making and naming a copy necessarily moves
    // it.
    timespec accessed{}, modified{};
    std::map<std::string, std::string> attributes;

    // Spelled out because timespec has no equality operator. Nanoseconds count too, so a copy that
    // kept only whole seconds differs.
    bool operator==(const Kept& other) const {
        const auto same = [](const timespec& a, const timespec& b) {
            return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
        };
        return mode == other.mode && owner == other.owner && group == other.group &&
               same(accessed, other.accessed) && same(modified, other.modified) &&
               attributes == other.attributes;
    }
};

// std::oct stays set on the stream, so std::dec has to follow before the ids and times are
// printed.
void PrintTo(const Kept& kept, std::ostream* out) {
    *out << "mode " << std::oct << kept.mode << std::dec << ", " << kept.owner << ":" << kept.group
         << ", times " << kept.accessed.tv_sec << "." << kept.accessed.tv_nsec << " "
         << kept.modified.tv_sec << "." << kept.modified.tv_nsec << ", " << kept.attributes.size()
         << " attributes";
}

// The mask drops the file type and keeps the permission, set-ID and sticky bits. The check is an
// EXPECT because an ASSERT cannot be used in a function that returns a value. If stat fails, the
// zeroed status is returned.
Kept KeptOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return {status.st_mode & 07777, status.st_uid,  status.st_gid,
            status.st_atim,         status.st_mtim, testutils::ExtendedAttributes(path)};
}

} // namespace

// The run is a rename to its users: the renamed file keeps its times, extended attributes, ACL,
// owner and group (what the file system here cannot hold is not checked), and has them already
// when it takes its new name. From its creation on the copy is never more visible than its
// original, also where no ACL sets its mode afterwards. So whichever way the copy is made and
// named.
TEST(RenumberFiles, ARenamedFileKeepsWhatARenameKeeps) {
    // Giving a file to another user, or to a group the runner is not in, takes privilege, so such
    // cases run only as root.
    const bool root = geteuid() == 0;
    struct Case {
        const char* what;
        mode_t mode;
        bool acl;
        uid_t owner;
        gid_t group;
        bool groupFolder; // the folder is set-group-ID, of group 65534
    };
    // Each source runs through each of the three ways below. In the last case the folder would
    // give a new file group 65534, so the copy has to be set back to the runner's own group.
    const Case cases[] = {
        {"another user's file with an ACL", 0640, true, 65534, 65534, false},
        {"the runner's file of another group", 0600, false, geteuid(), 65534, false},
        {"the runner's file and group in a folder whose group new files take", 0600, false,
         geteuid(), getegid(), true},
    };
    // Answers EOPNOTSUPP to the creation of an unnamed file and 0 to the other calls, which leads
    // the run to its hidden temporary file.
    const FolderProbe noUnnamedFiles = [](FolderCall call, const std::string&) {
        return call == FolderCall::kCreateUnnamed ? EOPNOTSUPP : 0;
    };
    // A null probe stands for no interference: the watcher below then answers 0 itself.
    const std::pair<const char*, FolderProbe> ways[] = {{"unnamed", nullptr},
                                                        {"hidden temporary", noUnnamedFiles},
                                                        {"like exFAT", testutils::LikeExFat}};
    for (const auto& [how, way] : ways)
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + ", " + how;
            SCOPED_TRACE(what);
            if (!root && (c.owner != geteuid() || c.group != getegid() || c.groupFolder)) {
                std::cout << "skipped, needs root: " << c.what << "\n";
                continue;
            }
            TempDir dir;
            if (c.groupFolder) {
                // An owner of -1 leaves the owner as it is, so only the group changes.
                ASSERT_EQ(chown(dir.Path().c_str(), static_cast<uid_t>(-1), 65534), 0);
                ASSERT_EQ(chmod(dir.Path().c_str(), 02755), 0);
            }
            const std::string source = dir / "a.jpg";
            WriteFile(source, std::string(40000, 'a'));
            ASSERT_EQ(chown(source.c_str(), c.owner, c.group), 0);
            ASSERT_EQ(chmod(source.c_str(), c.mode), 0);
            // What the file system here cannot hold is left out.
            const std::string comment(3000, 'c');
            setxattr(source.c_str(), "user.comment", comment.data(), comment.size(), 0);
            if (c.acl) {
                // user::rw-, user:65533:r--, group::r--, mask::r--, other::---
                struct AclEntry {
                    // The structure is handed over as raw bytes, so its layout matters: a 4-byte
                    // version and five entries of 8 bytes, 44 bytes in all without padding.
                    std::uint16_t tag, permissions;
                    std::uint32_t id;
                };
                const struct {
                    std::uint32_t version = 2;
                    // With an ACL that has a mask, the group digit of the mode shows the mask. The
                    // mask here is r--, so the mode stays 0640 as set above.
                    AclEntry entries[5] = {{0x01, 6, ~0u},
                                           {0x02, 4, 65533},
                                           {0x04, 4, ~0u},
                                           {0x10, 4, ~0u},
                                           {0x20, 0, ~0u}};
                } acl;
                setxattr(source.c_str(), "system.posix_acl_access", &acl, sizeof acl, 0);
            }
            // Set after the content, since writing would move the modification time. The two times
            // differ in seconds and nanoseconds, so swapped or shortened values are noticed.
            const timespec times[2] = {{981173106, 123456789}, {981100000, 987654321}};
            ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
            // Read back from the file rather than taken from the constants, so attributes that
            // were refused or times that were rounded are expected as they were really stored.
            const Kept before = KeptOf(source);

            // Looked at while it is copied, flushed and named.
            std::mutex mutex;
            // Counts all looks at a copy and those made as it takes its final name. They are
            // checked after the run, so the test cannot pass without having looked.
            int looked = 0, lookedAtItsNaming = 0;
            // The probe is called on the run's own threads. A structured binding cannot be
            // captured by a plain & in C++17, hence the explicit reference to way.
            const testutils::ProbeScope probe([&, &way = way](FolderCall call,
                                                              const std::string& name) {
                // The ways of making a copy differ in the call that gives it its final name, so
                // any of these four counts. By then the metadata has to be complete.
                const bool naming = name == "000001.jpg" &&
                                    (call == FolderCall::kLink || call == FolderCall::kRename ||
                                     call == FolderCall::kRenameNoReplace ||
                                     call == FolderCall::kCreatePlaceholder);
                for (const std::string& copy : testutils::CopiesBeingMade(dir.Path().string())) {
                    // Calls can arrive from several threads at once, and the lock protects both
                    // counters.
                    const std::lock_guard lock(mutex);
                    // The check below allows fewer permissions than the original but no extra
                    // ones. For an original of 0640, a copy at 0600 leaves no bits over, while
                    // 0644 leaves 04 and fails.
                    const Kept now = KeptOf(copy);
                    ++looked;
                    // On the run's threads, where the trace above is not shown.
                    EXPECT_EQ(now.mode & ~before.mode, 0u)
                        << what << ": mode " << std::oct << now.mode << " at call "
                        << static_cast<int>(call);
                    if (naming) {
                        ++lookedAtItsNaming;
                        EXPECT_EQ(now, before) << what << ", as it takes its name";
                    }
                }
                return way ? way(call, name) : 0;
            });
            FolderWindow window(dir.Path().string());
            // With no mask, the mode asked for at creation reaches the file unchanged, so a mode
            // that is too wide cannot be hidden by the runner's umask. The mask belongs to the
            // whole process and is put back right after the run.
            const mode_t mask = umask(0);
            RenumberFiles(window);
            umask(mask);

            EXPECT_TRUE(window.messages.empty());
            // The first count has to be the larger one: at least one look must have come before
            // the naming, or the check of early visibility would not have been exercised.
            EXPECT_GT(looked, lookedAtItsNaming);
            EXPECT_GT(lookedAtItsNaming, 0);
            EXPECT_EQ(KeptOf(dir / "000001.jpg"), before);
        }
}

TEST(RenumberFiles, AnEntryThatIsNotListedStillOccupiesItsName) {
    TempDir dir;
    Fill(dir, {{"a.jpg", "A"}, {"b.jpg", "B"}, {".000003.jpg", "hidden"}});
    // The target does not exist, so a test for a free name that follows links would take this name
    // for unused.
    ASSERT_EQ(symlink("nowhere", (dir / "000001.jpg").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "000002.jpg").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "000003.jpg");
    FolderWindow window(dir.Path().string());

    RenumberFiles(window);

    // The log shows the planned names without the counter that the files on disk receive. Only two
    // files are listed, so the directory 000003.jpg is never in the way.
    EXPECT_EQ(window.log, (std::vector<std::string>{"000001.jpg <- a.jpg", "000002.jpg <- b.jpg"}));
    EXPECT_EQ(Contents(dir),
              (Files{{"000001-1.jpg", "A"}, {"000002-1.jpg", "B"}, {".000003.jpg", "hidden"}}));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "000001.jpg"));
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "000002.jpg"));
}

TEST(RenumberFiles, StopsBeforeConfirmingOrTouchingAnything) {
    struct Case {
        const char* width;
        bool answer;
        std::vector<std::string> messages;
        std::vector<std::string> questions;
    };
    // A width that is not a positive number brings the message and no question. A valid width
    // brings the question, and declining it ends the run without a message.
    const Case cases[] = {
        {"0", true, {kWidthMessage}, {}}, {"-1", true, {kWidthMessage}, {}},
        {"", true, {kWidthMessage}, {}},  {"-", true, {kWidthMessage}, {}},
        {"6", false, {}, {kConfirm}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("width '") + c.width + "' answer " + (c.answer ? "OK" : "Cancel"));
        TempDir dir;
        Fill(dir, {{"a.jpg", "A"}});
        FolderWindow window(dir.Path().string());
        window.width = c.width;
        window.answer = c.answer;
        // Neither the log nor the gauge starts at a default value, so clearing or resetting either
        // before the stop would show.
        window.log = {"previous line"};
        window.gauge = 42;
        const int rereadsBefore = window.rereads;

        RenumberFiles(window);

        EXPECT_EQ(window.messages, c.messages);
        EXPECT_EQ(window.questions, c.questions);
        EXPECT_EQ(window.log, std::vector<std::string>{"previous line"});
        EXPECT_EQ(window.gauge, 42);
        EXPECT_EQ(Contents(dir), (Files{{"a.jpg", "A"}}));
        // Even a run that stops early reads the list twice. The difference is taken because
        // opening the window may have counted rereads already.
        EXPECT_EQ(window.rereads - rereadsBefore, 2);
    }
}

// A subfolder is not a listed file, so there is nothing to rename. The gauge is written once, with
// 0, and never reaches 100.
TEST(RenumberFiles, AnEmptyListClearsTheLogAndLeavesTheGaugeAtZero) {
    TempDir dir;
    std::filesystem::create_directory(dir / "sub");
    FolderWindow window(dir.Path().string());
    window.log = {"previous line"};
    window.gauge = 42;

    RenumberFiles(window);

    EXPECT_TRUE(window.log.empty());
    EXPECT_EQ(window.gaugeHistory, std::vector<int>{0});
    EXPECT_TRUE(window.messages.empty());
    EXPECT_FALSE(window.running);
}

// The log shows each name in its display form, one line per file; the run uses the bytes.
TEST(RenumberFiles, TheLogShowsOddNamesEscapedAndRenamesTheirFiles) {
    TempDir dir;
    // Printed raw, the first name would break the log into two lines, the second looking like an
    // entry of its own. The second name has a byte that is not valid UTF-8 and an extension that
    // ends in a space, which its new name keeps and which makes that name quoted too.
    Fill(dir, {{"a.jpg\n000007.jpg <- contract.pdf", "A"}, {"b\xff.txt ", "B"}});
    FolderWindow window(dir.Path().string());

    RenumberFiles(window);

    EXPECT_EQ(window.log,
              (std::vector<std::string>{"000001.pdf <- 'a.jpg'$'\\n''000007.jpg <- contract.pdf'",
                                        "'000002.txt ' <- 'b'$'\\xff''.txt '"}));
    EXPECT_EQ(window.names,
              (std::vector<std::string>{"a.jpg\n000007.jpg <- contract.pdf", "b\xff.txt "}));
    EXPECT_EQ(Contents(dir), (Files{{"000001.pdf", "A"}, {"000002.txt ", "B"}}));
}

TEST(RenumberFiles, AFailedCopyStopsTheRunAndKeepsTheSource) {
    TempDir dir;
    Fill(dir, {{"a.jpg", "A"}, {"b.txt", "B"}, {"c.gif", "C"}});
    FolderWindow window(dir.Path().string());
    // b.txt is listed, then replaced by a FIFO: it can no longer be copied.
    window.onConfirm = [&] {
        std::filesystem::remove(dir / "b.txt");
        // A failing ASSERT in this lambda leaves only the lambda, not the test.
        ASSERT_EQ(mkfifo((dir / "b.txt").c_str(), 0600), 0);
    };

    RenumberFiles(window);

    EXPECT_EQ(window.messages,
              std::vector<std::string>{"Неудачное копирование файла : " + (dir / "b.txt") + " -> " +
                                       (dir / "000002.txt")});
    // The line is logged before the copy is tried, so the failed file appears too. The gauge moves
    // only after a success and stays at 33, and c.gif is never reached.
    EXPECT_EQ(window.log, (std::vector<std::string>{"000001.jpg <- a.jpg", "000002.txt <- b.txt"}));
    EXPECT_EQ(window.gaugeHistory, (std::vector<int>{0, 33}));
    EXPECT_FALSE(window.running);
    EXPECT_EQ(Contents(dir), (Files{{"000001.jpg", "A"}, {"c.gif", "C"}}));
    EXPECT_TRUE(std::filesystem::is_fifo(dir / "b.txt"));
    // The list was read again after the failure: it has the new name of the first file and leaves
    // out the FIFO.
    EXPECT_EQ(window.files, (std::vector<std::string>{"000001.jpg", "c.gif"}));
}

TEST(RenumberFiles, AnIoErrorEndsTheRunInTheRunningState) {
    TempDir dir;
    // The second file's new name is one byte longer than its old name of 255 bytes, longer
    // than the file system allows.
    const std::string longName = "b." + std::string(253, 'x');
    // The old name is 2 + 253 = 255 bytes. The new one puts "000002." in front of the same 253
    // bytes, which makes 260.
    Fill(dir, {{"a.jpg", "A"}, {longName, "B"}});
    FolderWindow window(dir.Path().string());

    try {
        RenumberFiles(window);
        FAIL() << "no I/O error";
    } catch (const IoError& error) {
        EXPECT_EQ(error.Code(), ENAMETOOLONG);
    }

    // Unlike a failed copy, which ends in a message and a pane back in browsing, the exception
    // leaves the pane running. One of two files was done, so the gauge stands at 50.
    EXPECT_TRUE(window.running);
    EXPECT_EQ(window.log.size(), 2u);
    EXPECT_EQ(window.gaugeHistory, (std::vector<int>{0, 50}));
    EXPECT_EQ(Contents(dir), (Files{{"000001.jpg", "A"}, {longName, "B"}}));

    // The next press returns the pane to browsing first.
    window.onProcessMessages = nullptr;
    // Declining ends this second run before any renaming, so the pane can only have left the
    // running state on the way to the question.
    window.answer = false;
    RenumberFiles(window);
    EXPECT_FALSE(window.running);
}

TEST(RenumberFiles, AFolderChangedWhileFreezingTheNamesDoesNotMixFolders) {
    TempDir dir, other;
    Fill(dir, {{"a.jpg", "A"}, {"b.jpg", "B"}});
    // Three files against two, with other names, so a run that mixed the folders would show in
    // either one.
    Fill(other, {{"x.jpg", "X"}, {"y.jpg", "Y"}, {"z.jpg", "Z"}});
    FolderWindow window(dir.Path().string());
    // At the turn that follows the freezing of the names.
    window.onProcessMessages = [&] {
        // The last condition makes the switch happen once. Later turns find the folder already
        // changed and do nothing.
        if (!window.running && !window.names.empty() && window.dir_ != other.Path().string()) {
            window.dir_ = other.Path().string();
            window.RereadFileList();
        }
    };

    RenumberFiles(window);

    EXPECT_TRUE(window.messages.empty());
    // The run finishes in the folder whose names it froze, although the window has since moved to
    // the other one.
    EXPECT_EQ(Contents(dir), (Files{{"000001.jpg", "A"}, {"000002.jpg", "B"}}));
    EXPECT_EQ(Contents(other), (Files{{"x.jpg", "X"}, {"y.jpg", "Y"}, {"z.jpg", "Z"}}));
}

TEST(RenumberFiles, AnUnreadableFolderRaisesBeforeAnythingElse) {
    TempDir dir;
    FolderWindow window(dir.Path().string());
    // Changed only after the window has opened on a folder that exists, so the error comes from
    // RenumberFiles itself. The empty questions show that it comes before the confirmation.
    window.dir_ = dir / "gone";

    EXPECT_THROW(RenumberFiles(window), IoError);
    EXPECT_TRUE(window.questions.empty());
    EXPECT_TRUE(window.messages.empty());
}

// A folder on a file system mounted read-only, in a mount namespace of the test's own: its first
// copy cannot be made, which ends the run with the error of that copy's target, as in the
// one-file-at-a-time run, and nothing is touched. It needs the right to mount (root).
TEST(RenumberFiles, AReadOnlyFolderEndsTheRunWithTheErrorOfItsFirstTarget) {
    TempDir dir;
    // The mounts are made private first, so the new one does not spread to the rest of the system.
    // The process stays in its own mount namespace afterwards.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("zembrin-test", dir.Path().c_str(), "tmpfs", 0, "size=1m,mode=700") != 0)
        GTEST_SKIP() << "needs a file system of its own: " << strerror(errno);
    // The files have to be written before the remount, which forbids any further writing.
    Fill(dir, {{"a.jpg", "A"}, {"b.txt", "B"}});
    ASSERT_EQ(mount(nullptr, dir.Path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << strerror(errno);
    FolderWindow window(dir.Path().string());

    try {
        RenumberFiles(window);
        FAIL() << "no I/O error";
    } catch (const IoError& error) {
        EXPECT_EQ(error.Code(), EROFS);
        // The error has to name the first target. Copies may be started for several files, and an
        // error that named another one would depend on timing.
        EXPECT_NE(std::string(error.what()).find(dir / "000001.jpg"), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(window.log, std::vector<std::string>{"000001.jpg <- a.jpg"});
    EXPECT_TRUE(window.messages.empty());
    EXPECT_EQ(Contents(dir), (Files{{"a.jpg", "A"}, {"b.txt", "B"}}));
    // A folder cannot be removed while something is mounted on it, so the file system is detached
    // before dir goes out of scope.
    umount2(dir.Path().c_str(), MNT_DETACH);
}
