// The test server itself: what survives its power cut, and how it answers as exFAT.

#include "fuse/cache_fs_mount.h"
#include "testutils.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using testutils::TempDir;
using testutils::WriteFile;

namespace {

// Drives the FUSE test server through plain POSIX calls and checks what a simulated power cut
// leaves and which errors its exFAT mode returns. Each test mounts a copy of a seeded folder,
// changes files through the mount, then cuts the power and compares the surviving names and
// contents, or the operation log, with what was flushed. Seeding comes before mounting, so the
// seeded files count as already durable. Where FUSE cannot be used, the set-up skips the test
// before anything is seeded.
class CacheFs : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = cachefs::WhyNoFuse(); !why.empty())
            GTEST_SKIP() << why;
        WriteFile(seed_ / "kept", "old");
        WriteFile(seed_ / "removed", "gone");
    }

    TempDir seed_;
};

// Creates `path` holding `content`, flushed or not; the descriptor is closed.
void Create(const std::string& path, const std::string& content, bool flush) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    if (flush) {
        ASSERT_EQ(::fdatasync(fd), 0);
    }
    ::close(fd);
}

// Makes the names now in the folder durable, through fsync on the folder's own descriptor. Names
// created, removed or renamed later need another call.
void FlushFolder(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fsync(fd), 0);
    ::close(fd);
}

TEST_F(CacheFs, APowerCutKeepsOnlyFlushedDataUnderFlushedNames) {
    cachefs::Mount mount(seed_.Dir(), {});
    const std::string dir = mount.Dir();
    Create(dir + "named", "data", true);
    Create(dir + "unflushed", "lost data", false);
    // The steps before this flush keep their names after the cut; the create, unlink and rename
    // after it are undone.
    FlushFolder(dir);
    Create(dir + "not yet named", "data", true);
    ASSERT_EQ(::unlink((dir + "removed").c_str()), 0);
    ASSERT_EQ(::rename((dir + "kept").c_str(), (dir + "moved").c_str()), 0);
    // The inode has to be read while the mount still answers; the log is searched by it after the
    // cut.
    struct stat named {};
    ASSERT_EQ(::stat((dir + "named").c_str(), &named), 0);
    mount.Cut();

    // "unflushed" survives as an empty file because its name was flushed but its data was not.
    // "not yet named" is the reverse case: flushed data without a durable name, so it is absent.
    const std::map<std::string, std::string> expected = {
        {"kept", "old"}, {"removed", "gone"}, {"named", "data"}, {"unflushed", ""}};
    EXPECT_EQ(mount.CutState(), expected);
    int flushes = 0;
    for (const cachefs::Op& op : mount.Log())
        flushes += op.kind == "fsync" && op.Ino() == named.st_ino;
    // The one flush is the fdatasync in Create, which the log also records as "fsync".
    EXPECT_EQ(flushes, 1);
}

// The state a cut leaves keeps what the model takes as durable at once: times, modes, extended
// attributes and hard links; a next mount seeded with it has them.
TEST_F(CacheFs, APowerCutKeepsTimesModesAttributesAndLinks) {
    const std::string kept = seed_ / "kept";
    // utimensat takes the access time first, then the modification time.
    const timespec times[] = {{1000, 5}, {2000, 7}};
    ASSERT_EQ(::utimensat(AT_FDCWD, kept.c_str(), times, 0), 0);
    ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
    if (::setxattr(kept.c_str(), "user.note", "n", 1, 0) != 0)
        GTEST_SKIP() << "no extended attributes in " << seed_.Dir();
    ASSERT_EQ(::link(kept.c_str(), (seed_ / "second").c_str()), 0);
    cachefs::Mount first(seed_.Dir(), {});
    first.Cut();
    cachefs::Mount next(first.CutDir(), {});

    struct stat a {
    }, b{};
    ASSERT_EQ(::stat((next.Dir() + "kept").c_str(), &a), 0);
    ASSERT_EQ(::stat((next.Dir() + "second").c_str(), &b), 0);
    EXPECT_EQ(a.st_mtim.tv_sec, 2000);
    EXPECT_EQ(a.st_mtim.tv_nsec, 7);
    EXPECT_EQ(a.st_atim.tv_sec, 1000);
    EXPECT_EQ(a.st_mode & 07777, 0640u);
    // A shared inode with a link count of 2 tells a real hard link from two equal copies.
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(a.st_nlink, 2u);
    // The attribute is stored as one byte without a terminator, so the zeroed buffer supplies the
    // one that the string comparison needs.
    char value[8] = {};
    EXPECT_EQ(::getxattr((next.Dir() + "kept").c_str(), "user.note", value, sizeof value), 1);
    EXPECT_STREQ(value, "n");
}

// The operation a cut replaces is never made, and the callers see the file system gone.
TEST_F(CacheFs, APowerCutAtAnOperationReplacesItAndEndsTheFileSystem) {
    // create, write, then the flush that the cut replaces
    cachefs::Mount mount(seed_.Dir(), {false, 3});
    const std::string path = mount.Dir() + "new";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "x", 1), 1);
    EXPECT_EQ(::fsync(fd), -1);
    ::close(fd);
    EXPECT_NE(::access((mount.Dir() + "kept").c_str(), F_OK), 0);
    mount.Cut();

    EXPECT_TRUE(mount.WasCut());
    EXPECT_EQ(mount.Log().back().number, 3);
    // "new" is missing although its create succeeded, as no folder flush followed it.
    const std::map<std::string, std::string> expected = {{"kept", "old"}, {"removed", "gone"}};
    EXPECT_EQ(mount.CutState(), expected);
}

TEST_F(CacheFs, AnswersAsExFatWhenAsked) {
    WriteFile(seed_ / "Фото.JPG", "photo");
    // The second option is the number of the operation to cut at; 0 sets none.
    cachefs::Mount mount(seed_.Dir(), {true, 0});
    const std::string dir = mount.Dir();
    EXPECT_EQ(::access((dir + "фото.jpg").c_str(), F_OK), 0);
    EXPECT_EQ(::open((dir + "ФОТО.Jpg").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(::link((dir + "kept").c_str(), (dir + "second").c_str()), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(::renameat2(AT_FDCWD, (dir + "kept").c_str(), AT_FDCWD, (dir + "new").c_str(),
                          RENAME_NOREPLACE),
              -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(::open(dir.c_str(), O_TMPFILE | O_WRONLY, 0600), -1);
    EXPECT_EQ(errno, EOPNOTSUPP);
    // A plain rename replaces, whatever the letter case.
    ASSERT_EQ(::rename((dir + "kept").c_str(), (dir + "REMOVED").c_str()), 0);
    EXPECT_EQ(testutils::ReadFile(dir + "removed"), "old");
    // The replaced entry takes the new spelling, and the refused open, link and rename left no
    // names behind.
    EXPECT_EQ(testutils::Names(mount.Dir()), (std::vector<std::string>{"REMOVED", "Фото.JPG"}));
}

} // namespace
