/*
 * Tests the file operations behind one rename on real files in temporary folders: whether a name
 * is occupied, the first free name, the copy, and the deletion of the original. The plain tests
 * lay out entries, run a table of cases and then compare the folder's names and contents. Others
 * install a probe that is told of a folder call just before it is made and returns 0 to let it go
 * on or an errno to make it fail. Through it they record the order of the steps, change files in
 * the middle and kill a child at a chosen call. Size limits, dropped privileges and kills are
 * confined to forked children, so that they do not reach the test process.
 */
#include "folder_probe.h"
#include "platform/sys/io_error.h"
#include "rename/run_steps.h"
#include "testutils.h"
#include "util/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using testutils::IsOriginalAside;
using testutils::LikeExFat;
using testutils::Names;
using testutils::NoLeases;
using testutils::ProbeScope;
using testutils::ReadFile;
using testutils::TempDir;
using testutils::WriteFile;
using Strings = std::vector<std::string>;

namespace {

// Names that hold every kind of byte a name may hold.
const Strings kOddNames = {
    " lead",
    "trail ",
    "  both  ",
    "back\\slash",
    "co:lon",
    "many..dots...",
    "...",
    "\xFF\xFE",
    "\xD1\x91лка.ЖПГ",
    "tab\tand\nnewline",
    "*?<>|\"'$(x)`",
    "-",
    std::string(251, 'n') + ".jpg", // 255 bytes, the longest name
};

// Content that looks random but depends only on the size and the seed, so a test can build the
// expected bytes again instead of keeping them. The arithmetic is unsigned and wraps at 32 bits.
// With seed 0 the state starts at 1 and becomes 1,015,568,748, whose top byte, 60, is the first
// byte.
std::string Bytes(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat quickly: with an
        // odd factor and an odd addend the lowest bit merely alternates.
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// The first argument is what the link points to, which need not exist; the second is where the
// link is made. A failed ASSERT leaves this helper only, not the test that called it.
void MakeLink(const std::string& to, const std::string& at) {
    ASSERT_EQ(symlink(to.c_str(), at.c_str()), 0) << strerror(errno);
}

void MakeFifo(const std::string& at) {
    ASSERT_EQ(mkfifo(at.c_str(), 0644), 0) << strerror(errno);
}

void MakeFolder(const std::string& at) {
    ASSERT_EQ(mkdir(at.c_str(), 0755), 0) << strerror(errno);
}

// The descriptor that the iteration itself opens is counted as well. It is there on each call, so
// two results can be compared although each is one too high.
std::size_t OpenDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// Runs body in a forked child; its exit code, or -1 when a signal ended it.
int RunInChild(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        // Stays 255 when body throws, so an exception that escapes is told apart from the codes
        // the tests expect.
        int code = 255;
        try {
            code = body();
        } catch (...) {
        }
        // Ends the child without unwinding: its copies of the parent's objects, such as a TempDir,
        // are not destroyed, so the folder is still there for the parent to look at, and the test
        // runner does not go on in two processes.
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// These codes share one exit status with errno values, so they lie well above the errnos the tests
// expect and below 255, which RunInChild gives for an exception. An exit status keeps only 8 bits,
// so none may exceed 255.
constexpr int kCopied = 200;
constexpr int kNotCopied = 201;
constexpr int kNoUnprivilegedUser = 202;

// What CopyFileBlocks did, as an exit code: kCopied, kNotCopied or the errno of its IoError.
int CopyOutcome(const Text& source, const Text& target) {
    FileStamp copied;
    try {
        return CopyFileBlocks(source, target, copied) ? kCopied : kNotCopied;
    } catch (const IoError& error) {
        return error.Code();
    }
}

// Tests run as root; a permission failure needs a process that has dropped its privileges.
int CopyOutcomeWithoutPrivileges(const Text& source, const Text& target) {
    // A child is needed because a process that has given up root cannot take it back. A test run
    // by an ordinary user skips the switch and copies as that user.
    return RunInChild([&] {
        if (geteuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            // The order is fixed: the groups and the group id can be changed only while the
            // process is still root, so the user id goes last. A failure anywhere gives
            // kNoUnprivilegedUser, on which the tests skip themselves.
            if (!nobody || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
                setuid(nobody->pw_uid) != 0)
                return kNoUnprivilegedUser;
        }
        return CopyOutcome(source, target);
    });
}

// Only a '/' at the end counts. Spaces are kept as part of the path, a backslash is a byte like
// any other, and an empty path stays empty, since a slash added to it would make it the root
// folder.
TEST(DirWithTrailingSlash, AppendsOneSlashAndKeepsThePathAsGiven) {
    const std::pair<Text, Text> cases[] = {
        {"/home/p", "/home/p/"},
        {"/home/p/", "/home/p/"},
        {"/", "/"},
        {"", ""},
        {"  /home/p  ", "  /home/p  /"},
        {"   ", "   /"},
        {"photos", "photos/"},
        {"C:\\Photos\\", "C:\\Photos\\/"},
        {"/a//", "/a//"},
    };
    for (const auto& [dir, expected] : cases)
        EXPECT_EQ(DirWithTrailingSlash(dir), expected) << '"' << dir << '"';
}

// Covers every kind of entry the test can make without special rights, and the paths that name
// nothing. An occupied name is one a copy must not take.
TEST(FileExists, EveryEntryButAFolderOccupiesItsNameAndLinksAreNotFollowed) {
    TempDir dir;
    WriteFile(dir / "file", "x");
    WriteFile(dir / ".hidden", "x");
    WriteFile(dir / "readonly", "x");
    // Mode 0 forbids opening the file, but looking up its name needs rights on the folder only, so
    // it must still count as existing.
    chmod((dir / "readonly").c_str(), 0);
    MakeFolder(dir / "folder");
    MakeLink(dir / "nowhere", dir / "dangling");
    MakeLink(dir / "folder", dir / "link-to-folder");
    MakeLink(dir / "file", dir / "link-to-file");
    MakeFifo(dir / "fifo");
    for (const std::string& name : kOddNames)
        WriteFile(dir / name, "x");

    // The false cases are folders and look-ups that fail: a missing name, the same name in other
    // letters or with a space added, a file used as a folder ("file/", "file/x"), a name of 256
    // bytes, one over the limit, and an empty path.
    const std::pair<std::string, bool> cases[] = {
        {dir / "file", true},
        {dir / ".hidden", true},
        {dir / "readonly", true},
        {dir / "dangling", true},
        {dir / "link-to-folder", true},
        {dir / "link-to-file", true},
        {dir / "fifo", true},
        {"/dev/null", true},
        {dir / "folder", false},
        {dir / "folder/", false},
        {dir / "missing", false},
        {dir / "FILE", false},
        {dir / "file/", false},
        {dir / "file/x", false},
        {dir / " file", false},
        {dir / "file ", false},
        {dir / std::string(256, 'n'), false},
        {"", false},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(FileExists(path), expected) << path;
    for (const std::string& name : kOddNames)
        EXPECT_TRUE(FileExists(dir / name)) << name;
}

TEST(UniqueFileName, ReturnsTheFirstFreeCandidate) {
    TempDir dir;
    for (const char* name : {"a.jpg", "a-1.jpg", "README", "a.b.c", ".profile", "x.txt"})
        WriteFile(dir / name, "x");
    MakeFolder(dir / "folder.jpg");
    // A folder does not count as occupying a name here, in line with FileExists, so this one does
    // not push x.txt on to x-2.txt.
    MakeFolder(dir / "x-1.txt");
    MakeFolder(dir / "dir.d");
    WriteFile(dir / "dir.d/README", "x");
    // Dangling links occupy their names like files do. With link.png and link-2.png as links and
    // link-1.png as a file, the first free candidate is link-3.png.
    MakeLink(dir / "nowhere", dir / "link.png");
    WriteFile(dir / "link-1.png", "x");
    MakeLink(dir / "nowhere", dir / "link-2.png");

    // The dot is looked for in the name only: in dir.d/README the folder's dot is passed over and
    // the counter goes to the end. In .profile the leading dot is the last one, so the counter
    // comes before it.
    const std::pair<std::string, std::string> cases[] = {
        {"free.jpg", "free.jpg"},
        {"a.jpg", "a-2.jpg"},
        {"README", "README-1"},
        {"folder.jpg", "folder.jpg"},
        {"x.txt", "x-1.txt"}, // x-1.txt is a folder
        {"a.b.c", "a.b-1.c"},
        {".profile", "-1.profile"},
        {"dir.d/README", "dir.d/README-1"},
        {"link.png", "link-3.png"},
    };
    for (const auto& [wanted, expected] : cases) {
        const std::optional<Text> name = UniqueFileName(dir / wanted);
        ASSERT_TRUE(name) << wanted;
        EXPECT_EQ(*name, dir / expected) << wanted;
    }
}

// The counter is added byte for byte, with no trimming or decoding. In "..." the last dot is the
// third byte, which gives "..-1."; a name without a dot takes the counter at its end. The longest
// name is left out of the table because a counter makes it too long, which the next test covers.
TEST(UniqueFileName, PutsTheCounterBeforeTheLastDotOfAnyName) {
    TempDir dir;
    for (const std::string& name : kOddNames)
        WriteFile(dir / name, "x");
    const std::pair<std::string, std::string> cases[] = {
        {" lead", " lead-1"},
        {"trail ", "trail -1"},
        {"  both  ", "  both  -1"},
        {"back\\slash", "back\\slash-1"},
        {"co:lon", "co:lon-1"},
        {"many..dots...", "many..dots..-1."},
        {"...", "..-1."},
        {"\xFF\xFE", "\xFF\xFE-1"},
        {"\xD1\x91лка.ЖПГ", "\xD1\x91лка-1.ЖПГ"},
        {"tab\tand\nnewline", "tab\tand\nnewline-1"},
        {"*?<>|\"'$(x)`", "*?<>|\"'$(x)`-1"},
        {"-", "--1"},
    };
    for (const auto& [wanted, expected] : cases)
        EXPECT_EQ(UniqueFileName(dir / wanted), dir / expected) << wanted;
}

TEST(UniqueFileName, ALookUpThatFailsIsAnErrorNeverAFreeName) {
    TempDir dir;
    // 251 letters and 4 bytes of extension make 255, the most a name may have. It is taken, so the
    // next candidate has 257 bytes and its look-up fails.
    const std::string longest = std::string(251, 'n') + ".jpg"; // 255 bytes
    WriteFile(dir / longest, "x");
    // The counter makes the name too long: never shortened, and not taken as free.
    const std::pair<std::string, std::string> cases[] = {
        {dir / longest, dir / (std::string(251, 'n') + "-1.jpg")},
        {dir / (std::string(252, 'n') + ".jpg"), dir / (std::string(252, 'n') + ".jpg")},
        {dir / "missing/a.jpg", dir / "missing/a.jpg"},
    };
    // Goes with the cases by position. The second case is 256 bytes long before any counter, and
    // the third lies in a folder that does not exist.
    const int codes[] = {ENAMETOOLONG, ENAMETOOLONG, ENOENT};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& [wanted, shown] = cases[i];
        try {
            UniqueFileName(wanted);
            ADD_FAILURE() << "no IoError for " << wanted;
        } catch (const IoError& error) {
            EXPECT_EQ(error.Code(), codes[i]);
            // The message names the candidate that was being looked up, which in the first case is
            // the name with the counter and not the one asked for.
            EXPECT_EQ(std::string(error.what()), std::string(strerror(codes[i])) + ": " + shown);
        }
    }
}

TEST(UniqueName, TriesCountersWhereTheFolderAndTheNameTogetherExceedThePathLimit) {
    TempDir dir;
    // A folder whose path is just under 4,096 bytes: with a name, the path would be over it.
    std::string deep = dir.Dir();
    // Adds folders with names of up to 200 letters, and sizes the last so that the path can still
    // be given to mkdir. From 4,000 bytes, 89 letters and a slash bring it to 4,090; a 10-byte
    // file name then makes 4,100.
    while (deep.size() < 4085) {
        deep += std::string(std::min<std::size_t>(200, 4089 - deep.size()), 'd') + "/";
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0) << strerror(errno);
    }
    const RunFolder folder(deep);
    // Created relative to the folder's descriptor, because the full path would be refused as too
    // long.
    const FileDescriptor taken(
        openat(folder.Descriptor(), "000001.jpg", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    ASSERT_TRUE(taken.IsOpen());
    // Confirms that the case is the one meant: 4,095 bytes and the closing null are the most that
    // a path may take in a system call.
    ASSERT_GT(folder.PathOf("000001.jpg").size(), 4095u);

    // The taken name gives the first counter and the free one is returned unchanged, so both
    // look-ups reach the folder through its descriptor rather than by a path.
    EXPECT_EQ(UniqueName(folder, "000001.jpg"), "000001-1.jpg");
    EXPECT_EQ(UniqueName(folder, "000002.jpg"), "000002.jpg");
}

// A tmpfs of the test's own, in a mount namespace of its own, with room for a million names
// whatever else uses the machine's shared memory; a million names there take seconds, not
// minutes. It needs the right to mount (root).
class MemoryFolder {
public:
    // First a mount namespace of its own, then every mount in it made private, so that the new
    // tmpfs does not spread to the rest of the system, and only then the mount itself. When a step
    // fails the constructor returns at once with mounted_ false, and errno still tells why; the
    // test prints it when it skips.
    MemoryFolder() {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("zembrin-test", dir_.Path().c_str(), "tmpfs", 0,
                  "size=512m,nr_inodes=1100000,mode=700") != 0)
            return;
        mounted_ = true;
    }
    // The body runs before dir_ is destroyed, so the tmpfs is detached first and TempDir finds
    // just its own empty folder instead of a million names.
    ~MemoryFolder() {
        if (mounted_)
            umount2(dir_.Path().c_str(), MNT_DETACH);
    }
    // A copy would detach the same mount a second time.
    MemoryFolder(const MemoryFolder&) = delete;
    MemoryFolder& operator=(const MemoryFolder&) = delete;

    bool Exists() const { return mounted_; }
    std::string operator/(const std::string& name) const { return dir_ / name; }

private:
    TempDir dir_;
    bool mounted_ = false;
};

TEST(UniqueFileName, SaysSoWhenAllCandidatesAreTaken) {
    MemoryFolder dir;
    if (!dir.Exists())
        GTEST_SKIP() << "needs a tmpfs of its own for a million names: " << strerror(errno);
    WriteFile(dir / "a.jpg", "x");
    // Hard links: a name each, no content each.
    for (int k = 1; k <= 999'997; ++k) {
        // Fills a-1.jpg to a-999997.jpg, which together with a.jpg leaves 999,998 as the lowest
        // free counter.
        const std::string name = dir / ("a-" + std::to_string(k) + ".jpg");
        ASSERT_EQ(link((dir / "a.jpg").c_str(), name.c_str()), 0) << strerror(errno);
    }
    EXPECT_EQ(UniqueFileName(dir / "a.jpg"), dir / "a-999998.jpg");

    WriteFile(dir / "a-999998.jpg", "x");
    // The counter 999,998 is the last one tried. With it taken the answer is no name at all,
    // although a-999999.jpg is still free, as the next line confirms.
    EXPECT_EQ(UniqueFileName(dir / "a.jpg"), std::nullopt);
    EXPECT_FALSE(FileExists(dir / "a-999999.jpg"));
}

// Gives each test an empty folder and a stamp for the copy to fill. Copy() goes by whole paths;
// the tests that need a RunFolder and a SourceFile open them on their own.
class CopyFileBlocksTest : public testing::Test {
protected:
    bool Copy(const std::string& source, const std::string& target) {
        return CopyFileBlocks(source, target, copied);
    }
    // Compares the complete list of names, so a forgotten temporary file shows up as well. The
    // expected names may be given in any order, as they are sorted here first.
    void ExpectNames(const Strings& names) {
        Strings sorted = names;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(Names(dir.Path()), sorted);
    }

    TempDir dir;
    FileStamp copied;
};

TEST_F(CopyFileBlocksTest, CopiesTheWholeContentOfEverySize) {
    // The sizes lie around the block of 16,384 bytes: nothing, less than a block, one byte to
    // either side of it and exactly one. 3 * 16384 + 7 is three full blocks and a last one of 7
    // bytes.
    const std::size_t sizes[] = {0, 1, 16383, 16384, 16385, 3 * 16384 + 7, 1 << 20};
    for (const std::size_t size : sizes) {
        SCOPED_TRACE("size " + std::to_string(size));
        TempDir folder;
        const std::string source = folder / "old.bin";
        const std::string target = folder / "000001.bin";
        const std::string content = Bytes(size, static_cast<unsigned>(size));
        WriteFile(source, content);
        struct stat before {};
        // Taken before the copy, since the stamp has to describe the source as it was when it was
        // copied.
        ASSERT_EQ(lstat(source.c_str(), &before), 0);

        FileStamp stamp;
        ASSERT_TRUE(CopyFileBlocks(source, target, stamp));
        // Compared inside EXPECT_TRUE so that a failure does not print up to a megabyte of binary
        // content.
        EXPECT_TRUE(ReadFile(target) == content);
        EXPECT_TRUE(ReadFile(source) == content);
        EXPECT_EQ(Names(folder.Path()), (Strings{"000001.bin", "old.bin"}));
        // The device and inode are those of the source, not of the new file; with the size and the
        // time to the nanosecond they let a later step tell whether the entry is still what was
        // copied.
        EXPECT_EQ(stamp.device, before.st_dev);
        EXPECT_EQ(stamp.inode, before.st_ino);
        EXPECT_EQ(stamp.size, before.st_size);
        EXPECT_EQ(stamp.modified.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(stamp.modified.tv_nsec, before.st_mtim.tv_nsec);
    }
}

TEST_F(CopyFileBlocksTest, CopiesBetweenNamesOfAnyBytes) {
    for (std::size_t i = 0; i < kOddNames.size(); ++i) {
        const std::string& from = kOddNames[i];
        // Each name is copied to the next one in the list and the last to the first, so every name
        // serves once as a source and once as a target.
        const std::string& to = kOddNames[(i + 1) % kOddNames.size()];
        SCOPED_TRACE(from + " -> " + to);
        TempDir folder;
        WriteFile(folder / from, from);
        ASSERT_TRUE(CopyFileBlocks(folder / from, folder / to, copied));
        EXPECT_EQ(ReadFile(folder / to), from);
        Strings expected = {from, to};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Names(folder.Path()), expected);
    }
}

// A copy onto itself is answered with false and not with an IoError, even where the target's name
// exists, as with hard.jpg. No entry may appear or vanish.
TEST_F(CopyFileBlocksTest, RefusesACopyOntoItself) {
    WriteFile(dir / "a.jpg", "content");
    WriteFile(dir / "\xD1\x91.txt", "content");
    // A hard link shares the inode of a.jpg, and the symbolic link below leads to it, so comparing
    // the paths' texts alone would miss both.
    ASSERT_EQ(link((dir / "a.jpg").c_str(), (dir / "hard.jpg").c_str()), 0);
    MakeLink(dir / "a.jpg", dir / "soft.jpg");
    const Strings names = Names(dir.Path());

    const std::pair<std::string, std::string> cases[] = {
        // The same text but for the case of its letters: nothing is opened.
        {dir / "a.jpg", dir / "A.JPG"},
        {dir / "\xD1\x91.txt", dir / "\xD0\x81.TXT"},
        {dir / "missing", dir / "MISSING"},
        // The same file under another name.
        {dir / "a.jpg", dir / "hard.jpg"},
        {dir / "a.jpg", dir / "./a.jpg"},
        {dir / "a.jpg", dir.Dir() + "/a.jpg"},
        {dir / "a.jpg", dir / "soft.jpg"},
    };
    for (const auto& [source, target] : cases) {
        EXPECT_FALSE(Copy(source, target)) << source << " -> " << target;
        EXPECT_EQ(Names(dir.Path()), names);
    }
    EXPECT_EQ(ReadFile(dir / "a.jpg"), "content");
}

// Such a source is skipped with false and no target is made. A symbolic link is refused even when
// it leads to a regular file, and so is an empty path.
TEST_F(CopyFileBlocksTest, RefusesASourceThatIsNotARegularFile) {
    WriteFile(dir / "file", "content");
    MakeFifo(dir / "fifo");
    MakeFolder(dir / "folder");
    MakeLink(dir / "file", dir / "link");
    MakeLink(dir / "nowhere", dir / "dangling");
    // A FIFO without a writer: opening it for a blocking read would never return.
    for (const std::string& source : {dir / "fifo", dir / "folder", dir / "link", dir / "dangling",
                                      dir / "missing", std::string("/dev/null"), std::string()}) {
        EXPECT_FALSE(Copy(source, dir / "000001")) << source;
        EXPECT_FALSE(FileExists(dir / "000001"));
    }
    // The trailing slash asks for a folder, so the file cannot be opened under this path although
    // it exists.
    EXPECT_FALSE(Copy(dir / "file/", dir / "000001"));
    ExpectNames({"file", "fifo", "folder", "link", "dangling"});
}

TEST_F(CopyFileBlocksTest, RefusesASourceItCannotRead) {
    const std::string source = dir / "secret.jpg";
    WriteFile(source, "content");
    chmod(source.c_str(), 0);
    // Opens the folder to everyone, so that the user nobody could enter it and create the target.
    // The source's own mode is then the one obstacle left.
    chmod(dir.Path().c_str(), 0777);
    const int outcome = CopyOutcomeWithoutPrivileges(source, dir / "000001.jpg");
    if (outcome == kNoUnprivilegedUser)
        GTEST_SKIP() << "cannot switch to the user nobody to make the permission check real";
    // An unreadable source is a refusal, not an error: the outcome is false and not EACCES, unlike
    // a target folder that cannot be written to.
    EXPECT_EQ(outcome, kNotCopied);
    ExpectNames({"secret.jpg"});
}

TEST_F(CopyFileBlocksTest, RaisesTheSystemsErrorWhenTheTargetCannotBeCreated) {
    const std::string source = dir / "a.jpg";
    WriteFile(source, "content");
    // In order: the folder is missing, a file stands where a folder should, the name has 256
    // bytes, a folder's name on the way is too long, and the whole path is longer than the system
    // takes.
    const std::pair<std::string, int> cases[] = {
        {dir / "missing/000001.jpg", ENOENT},
        {dir / "a.jpg/000001.jpg", ENOTDIR},
        {dir / (std::string(252, 'n') + ".jpg"), ENAMETOOLONG},
        {dir / (std::string(256, 'n') + "/000001.jpg"), ENAMETOOLONG},
        {dir.Dir() + std::string(4096, '/') + "000001.jpg", ENAMETOOLONG},
    };
    for (const auto& [target, code] : cases) {
        SCOPED_TRACE(strerror(code));
        try {
            Copy(source, target);
            ADD_FAILURE() << "no IoError";
        } catch (const IoError& error) {
            EXPECT_EQ(error.Code(), code);
            // The message names the target, as that is where the failure lies; the source was
            // opened without trouble.
            EXPECT_EQ(std::string(error.what()), std::string(strerror(code)) + ": " + target);
        }
        ExpectNames({"a.jpg"});
    }
    EXPECT_EQ(ReadFile(source), "content");
}

TEST_F(CopyFileBlocksTest, RaisesTheSystemsErrorWhenTheTargetFolderIsNotWritable) {
    WriteFile(dir / "a.jpg", "content");
    // Made with mode 0755, so another user may enter it but not create anything in it. The outer
    // folder is opened to all below, which leaves this one as the sole cause of the failure.
    MakeFolder(dir / "locked");
    chmod(dir.Path().c_str(), 0777);
    const int outcome = CopyOutcomeWithoutPrivileges(dir / "a.jpg", dir / "locked/000001.jpg");
    if (outcome == kNoUnprivilegedUser)
        GTEST_SKIP() << "cannot switch to the user nobody to make the permission check real";
    EXPECT_EQ(outcome, EACCES);
    EXPECT_TRUE(Names(dir.Path() / "locked").empty());
}

// Every kind of entry under the target's name gives EEXIST. This includes a dangling link, through
// which an ordinary create would make a file at the link's far end.
TEST_F(CopyFileBlocksTest, NeverCreatesTheTargetOverAnEntryOrThroughALink) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> occupy;
    };
    const Case cases[] = {
        {"file", [](const std::string& t) { WriteFile(t, "old"); }},
        {"empty file", [](const std::string& t) { WriteFile(t, ""); }},
        {"dangling link", [this](const std::string& t) { MakeLink(dir / "nowhere", t); }},
        {"link to a file", [this](const std::string& t) { MakeLink(dir / "other", t); }},
        {"folder", [](const std::string& t) { MakeFolder(t); }},
        {"fifo", [](const std::string& t) { MakeFifo(t); }},
    };
    WriteFile(dir / "a.jpg", "content");
    WriteFile(dir / "other", "other");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = dir / "000001.jpg";
        c.occupy(target);
        try {
            Copy(dir / "a.jpg", target);
            ADD_FAILURE() << "no IoError";
        } catch (const IoError& error) {
            EXPECT_EQ(error.Code(), EEXIST);
        }
        ExpectNames({"a.jpg", "other", "000001.jpg"});
        // The content shows that nothing was written through the link to this file.
        EXPECT_EQ(ReadFile(dir / "other"), "other");
        // Frees the name for the next case. A link is itself removed, not what it leads to, so the
        // file "other" lasts through the whole loop.
        std::filesystem::remove_all(target);
    }
}

TEST_F(CopyFileBlocksTest, AShortWriteIsFalseAndLeavesNoTarget) {
    struct Case {
        rlim_t sizeLimit;
        std::size_t size;
        int outcome;
    };
    // With a limit of 20,000 the first block of 16,384 bytes fits, the second takes 3,616 more and
    // the next write fails. A limit of 0 still lets an empty file through, as nothing is written.
    const Case cases[] = {
        {20000, 50000, kNotCopied}, // a partial write, then EFBIG
        {16384, 16385, kNotCopied}, // the second block takes nothing
        {16384, 16384, kCopied},    // exactly one block fits
        {0, 1, kNotCopied},         {0, 0, kCopied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, limit " + std::to_string(c.sizeLimit));
        TempDir folder;
        const std::string source = folder / "a.bin";
        const std::string content = Bytes(c.size, 3);
        WriteFile(source, content);
        // The limit is set in a child because it applies to the whole process, and a lowered hard
        // limit cannot be raised again without privileges.
        const int outcome = RunInChild([&] {
            // Going over the limit sends SIGXFSZ, which would end the child; with the signal
            // ignored the write returns EFBIG instead, and the copy can handle it.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{c.sizeLimit, c.sizeLimit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return 255;
            return CopyOutcome(source, folder / "000001.bin");
        });
        EXPECT_EQ(outcome, c.outcome);
        if (c.outcome == kCopied) {
            EXPECT_TRUE(ReadFile(folder / "000001.bin") == content);
        } else {
            EXPECT_EQ(Names(folder.Path()), Strings{"a.bin"});
        }
        EXPECT_TRUE(ReadFile(source) == content);
    }
}

// /proc/self/mem is a regular file whose first page cannot be read: a real read error.
TEST_F(CopyFileBlocksTest, AReadErrorRaisesTheSystemsErrorAndLeavesNoTarget) {
    char byte;
    const int fd = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    // Tries the read first: the error is expected at offset 0, where nothing is normally mapped.
    // Where the system behaves otherwise the test skips itself rather than fail.
    const bool fails = fd >= 0 && read(fd, &byte, 1) < 0 && errno == EIO;
    if (fd >= 0)
        close(fd);
    if (!fails)
        GTEST_SKIP() << "/proc/self/mem does not give a read error here";
    try {
        Copy("/proc/self/mem", dir / "000001.bin");
        ADD_FAILURE() << "no IoError";
    } catch (const IoError& error) {
        EXPECT_EQ(error.Code(), EIO);
        // An error while reading names the source, in contrast to a failed create, which names the
        // target.
        EXPECT_EQ(std::string(error.what()), std::string(strerror(EIO)) + ": /proc/self/mem");
    }
    EXPECT_TRUE(Names(dir.Path()).empty());
}

TEST_F(CopyFileBlocksTest, ClosesEveryFileOnEveryPath) {
    WriteFile(dir / "a.jpg", Bytes(40000, 1));
    WriteFile(dir / "taken.jpg", "x");
    ASSERT_EQ(link((dir / "a.jpg").c_str(), (dir / "hard.jpg").c_str()), 0);
    MakeFifo(dir / "fifo");
    // Counted once the folder is set up, and compared after each case, so a descriptor left open
    // is reported with the pair of paths that left it.
    const std::size_t before = OpenDescriptors();
    const std::pair<std::string, std::string> cases[] = {
        {dir / "a.jpg", dir / "000001.jpg"},         // copied
        {dir / "a.jpg", dir / "A.JPG"},              // onto itself by its text
        {dir / "a.jpg", dir / "hard.jpg"},           // onto itself by its inode
        {dir / "fifo", dir / "000002.jpg"},          // not a regular file
        {dir / "a.jpg", dir / "taken.jpg"},          // an entry in the way
        {dir / "a.jpg", dir / "missing/000003.jpg"}, // no folder
        {"/proc/self/mem", dir / "000004.jpg"},      // read error
    };
    for (const auto& [source, target] : cases) {
        try {
            // The result does not matter here: the cases succeed, are refused or throw, and each
            // must end with the same number of descriptors.
            Copy(source, target);
        } catch (const IoError&) {
        }
        EXPECT_EQ(OpenDescriptors(), before) << source << " -> " << target;
    }
}

// The /proc/<pid>/io count of bytes a process has given to write(2); -1 when it cannot be read.
long long WrittenBytes(pid_t pid) {
    // The file holds pairs of a key and a number, such as "wchar: 4096", so reading a word and a
    // number in turn walks through it.
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "wchar:")
            return value;
    return -1;
}

TEST(CopyFileBlocksKill, AKillInTheMiddleOfACopyLeavesNothingUnderTheTargetsName) {
    TempDir dir;
    const std::string source = dir / "big.bin";
    const std::string target = dir / "000001.bin";
    // 128 MiB, large enough to give the parent time to look in while the child is still copying.
    const std::string content = Bytes(128 << 20, 9);
    WriteFile(source, content);
    const long long half = static_cast<long long>(content.size() / 2);

    const pid_t pid = fork();
    if (pid == 0) {
        FileStamp copied;
        try {
            CopyFileBlocks(source, target, copied);
        } catch (...) {
        }
        _exit(0);
    }
    // Kill the child once a part of the copy, but not half of it, has been written.
    bool killed = false;
    int status = 0;
    // WNOHANG returns 0 as long as the child runs. When it ends on its own the loop stops with
    // killed still false, and waitpid has already collected it.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        const long long written = WrittenBytes(pid);
        // The window runs from 1 MiB up to 64 MiB, half of the content. Below it the copy might
        // hardly have begun, and above it might be nearly finished.
        if (written >= (1 << 20) && written < half) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
    }
    if (killed)
        waitpid(pid, &status, 0);
    if (!killed)
        GTEST_SKIP() << "the copy ended before it could be caught in the middle";

    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // No hidden name is left either: the copy is written to a file without a name, which vanishes
    // with the process that held it open.
    EXPECT_EQ(Names(dir.Path()), Strings{"big.bin"});
    EXPECT_TRUE(ReadFile(source) == content);
}

TEST(DeleteCopiedFile, DeletesTheFileThatWasCopied) {
    TempDir dir;
    WriteFile(dir / "a.jpg", "content");
    const RunFolder folder(dir.Dir());
    {
        // The source is opened before the copy and stays open until after the deletion, so both
        // steps work with the same file.
        const SourceFile source = SourceFile::Open(folder, "a.jpg");
        ASSERT_TRUE(CopyFileBlocks(folder, source, "000001.jpg"));
        EXPECT_TRUE(DeleteCopiedFile(folder, source));
    }
    EXPECT_EQ(Names(dir.Path()), Strings{"000001.jpg"});
    EXPECT_EQ(ReadFile(dir / "000001.jpg"), "content");
}

// For each change the deletion must return false, leave the folder as the change left it and keep
// the copy that was already made.
TEST(DeleteCopiedFile, LeavesAFileThatIsNoLongerTheOneCopied) {
    struct Case {
        const char* what;
        std::function<void(const TempDir&, const std::string&)> change;
    };
    // Each change keeps what the others change, so each part of the check is needed.
    const Case cases[] = {
        {"replaced",
         [](const TempDir& dir, const std::string& path) {
             // The same content and so the same size, but another inode.
             WriteFile(dir / "new", "content");
             ASSERT_EQ(rename((dir / "new").c_str(), path.c_str()), 0);
         }},
        {"grown", [](const TempDir&,
                     const std::string& path) { std::ofstream(path, std::ios::app) << "more"; }},
        {"grown, its times set back",
         [](const TempDir&, const std::string& path) {
             struct stat before {};
             ASSERT_EQ(lstat(path.c_str(), &before), 0);
             std::ofstream(path, std::ios::app) << "more";
             // Puts both times back, so that the size is left as the telling difference.
             const timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
         }},
        {"modified at the same size",
         [](const TempDir&, const std::string& path) {
             // UTIME_OMIT leaves the access time alone; only the time of modification moves, while
             // the inode and size stay the same.
             const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 123}};
             ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
         }},
        {"modified in the same second",
         [](const TempDir&, const std::string& path) {
             struct stat before {};
             ASSERT_EQ(lstat(path.c_str(), &before), 0);
             timespec modified = before.st_mtim;
             // One nanosecond more, with the seconds untouched; 999,999,999 wraps to 0 and so
             // remains a valid value. A check that compared whole seconds would miss it.
             modified.tv_nsec = (modified.tv_nsec + 1) % 1000000000;
             const timespec times[2] = {{0, UTIME_OMIT}, modified};
             ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
         }},
        {"a link to it now",
         [](const TempDir& dir, const std::string& path) {
             // The link leads to the very file that was copied, so a check that followed links
             // would find everything in order.
             ASSERT_EQ(rename(path.c_str(), (dir / "moved").c_str()), 0);
             MakeLink(dir / "moved", path);
         }},
        {"gone",
         [](const TempDir&, const std::string& path) { ASSERT_EQ(unlink(path.c_str()), 0); }},
    };
    // Changed before the delete starts, or in its middle, just before the entry is moved aside.
    for (const bool inTheMiddle : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (inTheMiddle ? ", in the middle" : ", before"));
            TempDir dir;
            const std::string path = dir / "a.jpg";
            WriteFile(path, "content");
            Strings names;
            // The names are listed after the change, because some changes add or remove an entry
            // themselves. The deletion must leave exactly this list.
            const auto change = [&] {
                c.change(dir, path);
                names = Names(dir.Path());
            };
            int movesAside = 0;
            const ProbeScope probe([&](FolderCall call, const std::string& name) {
                // The call that moves the original aside is the last moment at which the file can
                // still be changed under its own name, so this is where the change in the middle
                // is made.
                if (call == FolderCall::kRenameNoReplace && IsOriginalAside(name)) {
                    ++movesAside;
                    if (inTheMiddle)
                        change();
                }
                return NoLeases(call, name);
            });
            const RunFolder folder(dir.Dir());
            const SourceFile source = SourceFile::Open(folder, "a.jpg");
            ASSERT_TRUE(CopyFileBlocks(folder, source, "000001.jpg"));
            if (!inTheMiddle)
                change();
            EXPECT_FALSE(DeleteCopiedFile(folder, source));
            // For a change in the middle this also shows that the entry moved aside was given its
            // own name back.
            EXPECT_EQ(Names(dir.Path()), names);
            EXPECT_EQ(ReadFile(dir / "000001.jpg"), "content");
            // A change seen through the descriptor leaves the entry where it is.
            EXPECT_EQ(movesAside, inTheMiddle ? 1 : 0);
        }
    }
}

// The original's name is lost twice. First "saved" replaces "old", so the deletion moves the wrong
// file aside and has to return it; then "newest" takes the name, so the file goes to the first
// free counter, a-2.jpg. None of the three contents may be lost.
TEST(DeleteCopiedFile, PutsAReplacedFileBesideItsNameWhenTheNameIsTakenAgain) {
    TempDir dir;
    WriteFile(dir / "a.jpg", "old");
    WriteFile(dir / "a-1.jpg", "x");
    const RunFolder folder(dir.Dir());
    const SourceFile source = SourceFile::Open(folder, "a.jpg");
    ASSERT_TRUE(CopyFileBlocks(folder, source, "000001.jpg"));
    // A save replaces the file just before it is moved aside, and yet another file is written
    // under its name before the replacement can be put back.
    WriteFile(dir / ".save", "saved");
    const ProbeScope probe([&](FolderCall call, const std::string& name) {
        if (call == FolderCall::kRenameNoReplace && IsOriginalAside(name)) {
            EXPECT_EQ(rename((dir / ".save").c_str(), (dir / "a.jpg").c_str()), 0);
        }
        // The name given for a rename is the new one, so this is the attempt to put the file back.
        // The file written here makes it fail, since that rename does not replace.
        if (call == FolderCall::kRenameNoReplace && name == "a.jpg")
            WriteFile(dir / "a.jpg", "newest");
        return 0;
    });
    EXPECT_FALSE(DeleteCopiedFile(folder, source));
    EXPECT_EQ(Names(dir.Path()), (Strings{"000001.jpg", "a-1.jpg", "a-2.jpg", "a.jpg"}));
    EXPECT_EQ(ReadFile(dir / "000001.jpg"), "old");
    EXPECT_EQ(ReadFile(dir / "a-2.jpg"), "saved");
    EXPECT_EQ(ReadFile(dir / "a.jpg"), "newest");
}

// The one-file recipe of a run: open, copy, delete.
bool RenameOneFile(const std::string& dir, const std::string& from, const std::string& to) {
    const RunFolder folder(dir);
    const SourceFile source = SourceFile::Open(folder, from);
    // When there is no copy the original must not be touched, so the function ends here.
    if (!CopyFileBlocks(folder, source, to))
        return false;
    // The result is not used: once the copy has its name the file counts as renamed, even if a
    // changed original is left in place.
    DeleteCopiedFile(folder, source);
    return true;
}

TEST(CopyToPending, DiscardsACopyWhoseSourceChangedOnceItWasFound) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> change;
    };
    // Writes over bytes within the file without truncating it, so the inode and the size remain,
    // which WriteFile or a rename would not show.
    const auto writeAt = [](const std::string& path, off_t offset, const std::string& bytes) {
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), offset), ssize_t(bytes.size()));
        close(fd);
    };
    const auto setTimes = [](const std::string& path, const struct stat& before) {
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    const Case cases[] = {
        {"truncated", [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 1000), 0); }},
        {"grown", [](const std::string& p) { std::ofstream(p, std::ios::app) << "more"; }},
        {"overwritten in place", [&](const std::string& p) { writeAt(p, 0, "XXXX"); }},
        {"overwritten, its times set back",
         [&](const std::string& p) {
             struct stat before {};
             ASSERT_EQ(lstat(p.c_str(), &before), 0);
             // Offset 20,000 lies in the second block, which begins at 16,384. With the size kept
             // and the times set back, what still gives the change away is the change time, which
             // utimensat cannot set to an earlier value.
             writeAt(p, 20000, "XXXX");
             setTimes(p, before);
         }},
        {"replaced",
         [](const std::string& p) {
             WriteFile(p + ".new", "other");
             ASSERT_EQ(rename((p + ".new").c_str(), p.c_str()), 0);
         }},
    };
    // While it is copied (without a lease, which would hold the change up), and between the
    // look at its entry and its lease: the copy is checked against the stamp of that look.
    struct Moment {
        const char* what;
        FolderCall call;
        int count;
    };
    // The second read comes when one of the three blocks has been read, so the change falls in the
    // middle of the copy. The lease is asked for just once, hence the count of 1.
    const Moment moments[] = {{"while it was copied", FolderCall::kReadBlock, 2},
                              {"before its lease was taken", FolderCall::kLease, 1}};
    const std::string content = Bytes(3 * 16384, 5);
    for (const Moment& moment : moments)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + moment.what);
            TempDir dir;
            const std::string path = dir / "a.bin";
            WriteFile(path, content);
            int calls = 0;
            const ProbeScope probe([&](FolderCall call, const std::string& name) {
                if (call == moment.call && ++calls == moment.count)
                    c.change(path);
                // Leases are refused only for the change during the copy. In the other case the
                // call must go on as usual, as the change is made just ahead of it.
                return moment.call == FolderCall::kReadBlock ? NoLeases(call, name) : 0;
            });
            const bool copied = RenameOneFile(dir.Dir(), "a.bin", "000001.bin");
            const Strings names = Names(dir.Path());
            // Makes sure that the change did happen; otherwise the checks below could pass for the
            // wrong reason.
            EXPECT_NE(ReadFile(path), content);
            // Replaced, the file opened has no name left and so a new change time.
            EXPECT_FALSE(copied);
            EXPECT_EQ(names, Strings{"a.bin"});
        }
}

// Holes must be carried over as holes, not filled with zeros on the disk, while the size and the
// bytes read back stay the same.
TEST_F(CopyFileBlocksTest, KeepsTheHolesOfASparseSource) {
    constexpr off_t kMiB = 1 << 20;
    struct Case {
        const char* what;
        std::vector<std::pair<off_t, std::size_t>> data;
        off_t size;
    };
    const Case cases[] = {
        {"a hole in the middle", {{0, 100000}, {16 * kMiB, 5000}}, 16 * kMiB + 5000},
        {"a hole at the start", {{8 * kMiB, 20000}}, 8 * kMiB + 20000},
        {"a hole at the end", {{0, 20000}}, 16 * kMiB},
        {"only a hole", {}, 16 * kMiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        const std::string source = folder / "sparse.bin";
        {
            const int fd = open(source.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            for (const auto& [offset, size] : c.data) {
                const std::string bytes = Bytes(size, static_cast<unsigned>(offset));
                ASSERT_EQ(pwrite(fd, bytes.data(), size, offset), ssize_t(size));
            }
            // Sets the full size without writing, which makes the hole at the end: 20,000 bytes of
            // data in a file of 16 MiB.
            ASSERT_EQ(ftruncate(fd, c.size), 0);
            close(fd);
        }
        struct stat before {};
        ASSERT_EQ(stat(source.c_str(), &before), 0);
        // st_blocks counts units of 512 bytes whatever the block size of the file system. If they
        // cover the whole size there is no hole to test with.
        if (before.st_blocks * 512 >= c.size)
            GTEST_SKIP() << "the file system here keeps no holes";

        ASSERT_TRUE(Copy(source, folder / "000001.bin"));
        struct stat after {};
        ASSERT_EQ(stat((folder / "000001.bin").c_str(), &after), 0);
        EXPECT_EQ(after.st_size, c.size);
        // Allows 64 blocks, 32 KiB, for differences in allocation. Filling even the smallest hole,
        // nearly 8 MiB or more than 16,000 blocks, would go far beyond that.
        EXPECT_LE(after.st_blocks, before.st_blocks + 64) << "blocks of 512 bytes";
        EXPECT_TRUE(ReadFile(folder / "000001.bin") == ReadFile(source));
    }
}

TEST_F(CopyFileBlocksTest, GivesTheCopyNoWiderAccessThanItsOriginal) {
    struct Case {
        mode_t original;
        mode_t mask;
        mode_t copy;
    };
    // The copy's mode is the original's without the bits of the umask: 0666 with 022 gives 0644,
    // and 0755 with 077 gives 0700. The last case shows that the set-user-ID bit is not carried
    // over.
    const Case cases[] = {
        {0600, 022, 0600}, {0640, 022, 0640}, {0644, 022, 0644}, {0755, 022, 0755},
        {0666, 022, 0644}, {0444, 022, 0444}, {0755, 077, 0700}, {04755, 022, 0755},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.original) + " with umask " + std::to_string(c.mask));
        TempDir folder;
        WriteFile(folder / "a.jpg", "content");
        ASSERT_EQ(chmod((folder / "a.jpg").c_str(), c.original), 0);
        // Nor at any moment before.
        int looked = 0;
        // Looks at the unfinished copies at every probed call. A bit outside the final mode would
        // let others read the content before the copy is done, even if the mode were corrected at
        // the end.
        const ProbeScope probe([&](FolderCall, const std::string&) {
            for (const std::string& copy : testutils::CopiesBeingMade(folder.Path().string())) {
                struct stat status {};
                EXPECT_EQ(stat(copy.c_str(), &status), 0);
                EXPECT_EQ(status.st_mode & 07777 & ~c.copy, 0u);
                ++looked;
            }
            return 0;
        });
        // The umask belongs to the whole process, so it is changed for the copy alone and restored
        // before the first check that could leave the test.
        const mode_t saved = umask(c.mask);
        const bool done = Copy(folder / "a.jpg", folder / "000001.jpg");
        umask(saved);
        // Without this the loop in the probe might never have found a copy, and its checks would
        // have passed without being made.
        EXPECT_GT(looked, 0);
        ASSERT_TRUE(done);
        struct stat status {};
        ASSERT_EQ(stat((folder / "000001.jpg").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.copy);
    }
}

// The calls of the one-file recipe that order matters for, in the order they were made.
std::vector<FolderCall> RecordedSteps(const TempDir& dir, const FolderProbe& way) {
    // Calls are noted before they are made, so an attempt that then fails is in the list too.
    // Reads, the opening and the lease are left out. An empty way lets each call go on.
    std::vector<FolderCall> steps;
    const ProbeScope probe([&](FolderCall call, const std::string& name) {
        if (call != FolderCall::kReadBlock && call != FolderCall::kOpenSource &&
            call != FolderCall::kLease)
            steps.push_back(call);
        return way ? way(call, name) : 0;
    });
    EXPECT_TRUE(RenameOneFile(dir.Dir(), "a.jpg", "000001.jpg"));
    return steps;
}

TEST(CopyFileBlocksOrder, FlushesTheCopyThenNamesItThenFlushesTheFolderThenDeletes) {
    using enum FolderCall;
    {
        TempDir dir;
        WriteFile(dir / "a.jpg", "content");
        // The copy's content is flushed before it gets its name, and the folder before the
        // original goes, so a crash between two steps cannot leave a name without its content. The
        // last two calls are the deletion: the original is moved aside, then unlinked.
        EXPECT_EQ(RecordedSteps(dir, nullptr),
                  (std::vector<FolderCall>{kCreateUnnamed, kFlushFile, kLink, kFlushFolder,
                                           kRenameNoReplace, kUnlink}));
        EXPECT_EQ(Names(dir.Path()), Strings{"000001.jpg"});
    }
    {
        TempDir dir;
        WriteFile(dir / "a.jpg", "content");
        // Makes the first way fail as on a file system without unnamed files. The attempt still
        // stands first in the list, followed by the calls that replace it.
        const FolderProbe noUnnamedFiles = [](FolderCall call, const std::string&) {
            return call == kCreateUnnamed ? EOPNOTSUPP : 0;
        };
        // The hidden temporary is made under a name of its own, locked, and only then given the
        // name that a clean-up knows.
        EXPECT_EQ(
            RecordedSteps(dir, noUnnamedFiles),
            (std::vector<FolderCall>{kCreateUnnamed, kCreateHidden, kRenameNoReplace, kFlushFile,
                                     kRenameNoReplace, kFlushFolder, kRenameNoReplace, kUnlink}));
        EXPECT_EQ(Names(dir.Path()), Strings{"000001.jpg"});
    }
    {
        TempDir dir;
        WriteFile(dir / "a.jpg", "content");
        // Without RENAME_NOREPLACE and hard links: a fresh hidden name is given by a plain rename,
        // the new name is held by an empty file of its own that the rename then replaces.
        EXPECT_EQ(
            RecordedSteps(dir, LikeExFat),
            (std::vector<FolderCall>{kCreateUnnamed, kCreateHidden, kRenameNoReplace, kRename,
                                     kFlushFile, kRenameNoReplace, kLink, kCreatePlaceholder,
                                     kRename, kFlushFolder, kRenameNoReplace, kRename, kUnlink}));
        EXPECT_EQ(Names(dir.Path()), Strings{"000001.jpg"});
        EXPECT_EQ(ReadFile(dir / "000001.jpg"), "content");
    }
}

// So also once the name is given: a failed flush of the folder takes it back, whichever way the
// copy was made and named.
TEST(CopyFileBlocksOrder, AFailedFlushRaisesTheErrorAndLeavesOnlyTheOriginal) {
    // An errno returned for one kind of call stands for a file system that lacks it; the other
    // calls go through.
    const FolderProbe noUnnamedFiles = [](FolderCall call, const std::string&) {
        return call == FolderCall::kCreateUnnamed ? EOPNOTSUPP : 0;
    };
    const std::pair<const char*, FolderProbe> ways[] = {
        {"unnamed", nullptr}, {"hidden temporary", noUnnamedFiles}, {"like exFAT", LikeExFat}};
    for (const auto& [what, way] : ways)
        for (const FolderCall failing : {FolderCall::kFlushFile, FolderCall::kFlushFolder}) {
            SCOPED_TRACE(std::string(what) + (failing == FolderCall::kFlushFile
                                                  ? ", the copy's flush"
                                                  : ", the folder's"));
            TempDir dir;
            WriteFile(dir / "a.jpg", "content");
            const ProbeScope probe([&, &way = way](FolderCall call, const std::string& name) {
                // The failing call comes first, so it fails in each way; the other calls get the
                // answer of the way being tested, or 0.
                return call == failing ? EIO : way ? way(call, name) : 0;
            });
            try {
                RenameOneFile(dir.Dir(), "a.jpg", "000001.jpg");
                ADD_FAILURE() << "no IoError";
            } catch (const IoError& error) {
                EXPECT_EQ(error.Code(), EIO);
                EXPECT_EQ(std::string(error.what()),
                          std::string(strerror(EIO)) + ": " + (dir / "000001.jpg"));
            }
            // The complete list, so neither the new name nor a temporary file may be left after
            // the error.
            EXPECT_EQ(Names(dir.Path()), Strings{"a.jpg"});
            EXPECT_EQ(ReadFile(dir / "a.jpg"), "content");
        }
}

TEST(CopyFileBlocksThreads, FilesOfOneFolderCopiedAndDeletedOnSeveralThreadsAtOnce) {
    TempDir dir;
    constexpr int kThreads = 8, kFilesEach = 10;
    // Each file has its own size and content, so a mix-up between threads would show when the
    // copies are compared.
    for (int i = 0; i < kThreads * kFilesEach; ++i)
        WriteFile(dir / ("f" + std::to_string(i)), Bytes(20000 + i, static_cast<unsigned>(i)));
    // One folder object is used by all the threads, while each opens its own sources.
    const RunFolder folder(dir.Dir());
    std::vector<std::thread> threads;
    std::atomic<int> done{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // The ranges do not overlap: thread 3 takes the files 30 to 39. The target names
            // differ as well, so no two threads ask for the same free name.
            for (int i = t * kFilesEach; i < (t + 1) * kFilesEach; ++i) {
                const SourceFile source = SourceFile::Open(folder, "f" + std::to_string(i));
                const std::optional<Text> target = UniqueName(folder, "n" + std::to_string(i));
                if (target && CopyFileBlocks(folder, source, *target) &&
                    DeleteCopiedFile(folder, source))
                    ++done;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(done, kThreads * kFilesEach);
    // 80 names in all, the copies alone: a single original or temporary left behind would make it
    // more.
    EXPECT_EQ(Names(dir.Path()).size(), std::size_t{kThreads * kFilesEach});
    for (int i = 0; i < kThreads * kFilesEach; ++i)
        EXPECT_TRUE(ReadFile(dir / ("n" + std::to_string(i))) ==
                    Bytes(20000 + i, static_cast<unsigned>(i)));
}

// A child runs the one-file recipe and is killed just before its system call number `kill`
// (counting from 1); 0 lets it run to its end.
void RunAndKillBefore(const TempDir& dir, int kill, const FolderProbe& way) {
    // The kill happens in a child, which inherits the test's folder and works on the same files.
    // The parent waits for its end, so the folder no longer changes when it is looked at.
    const pid_t pid = fork();
    if (pid == 0) {
        int calls = 0;
        // Set without a ProbeScope, as the child never returns to a place where it would have to
        // be taken off again.
        SetFolderProbe([&](FolderCall call, const std::string& name) {
            // The first call makes the counter 1, so a kill of 0 is never matched.
            if (++calls == kill)
                raise(SIGKILL);
            return way ? way(call, name) : 0;
        });
        try {
            RenameOneFile(dir.Dir(), "a.jpg", "000001.jpg");
        } catch (...) {
        }
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
}

// For each of the three ways of making the copy, the recipe is run once to count its calls and
// then killed before each of them in turn, with a new folder every time.
TEST(RunKill, AKillAtAnyStepLeavesTheContentWholeUnderAVisibleName) {
    const std::string content = Bytes(3 * 16384 + 5, 11);
    const FolderProbe noUnnamedFiles = [](FolderCall call, const std::string&) {
        return call == FolderCall::kCreateUnnamed ? EOPNOTSUPP : 0;
    };
    const std::pair<const char*, FolderProbe> ways[] = {
        {"unnamed", nullptr}, {"hidden temporary", noUnnamedFiles}, {"like exFAT", LikeExFat}};
    for (const auto& [whatWay, probeWay] : ways) {
        // Named copies, so that lambdas can capture them.
        const std::string what = whatWay;
        const FolderProbe way = probeWay;
        int steps = 0;
        {
            TempDir dir;
            WriteFile(dir / "a.jpg", content);
            // This first run only counts. The number differs from way to way, as each makes other
            // calls.
            const ProbeScope count([&steps, &way = way](FolderCall call, const std::string& name) {
                ++steps;
                return way ? way(call, name) : 0;
            });
            ASSERT_TRUE(RenameOneFile(dir.Dir(), "a.jpg", "000001.jpg"));
        }
        // Goes one past the last call: that child is not killed, so the finished state is checked
        // by the same rules.
        for (int kill = 1; kill <= steps + 1; ++kill) {
            SCOPED_TRACE(what + ", killed before call " + std::to_string(kill));
            TempDir dir;
            WriteFile(dir / "a.jpg", content);
            RunAndKillBefore(dir, kill, way);
            bool whole = false;
            for (const std::string& name : Names(dir.Path())) {
                if (name[0] == '.') {
                    // A hidden name may be left by a kill, but only one with the program's own
                    // prefix. A search backwards from position 0 can match at the start alone.
                    EXPECT_NE(name.rfind(".zembrin-", 0), std::string::npos) << name;
                    continue;
                }
                EXPECT_TRUE(name == "a.jpg" || name == "000001.jpg") << name;
                const std::string got = ReadFile(dir / name);
                // Without a rename that never replaces, an empty file of its own holds the new
                // name until the copy takes it.
                const bool placeholder =
                    what == "like exFAT" && name == "000001.jpg" && got.empty();
                // Each visible file holds the whole content or is the empty placeholder; a part of
                // the content is not accepted.
                EXPECT_TRUE(got == content || placeholder) << name << " is torn";
                whole = whole || got == content;
            }
            // The placeholder alone is not enough: at least one visible name, the old or the new,
            // must hold all of the content.
            EXPECT_TRUE(whole);
        }
    }
}

} // namespace
