/*
 * Tests the POSIX file layer against a real kernel: interrupted pipe reads and writes, descriptor
 * ownership, pending files published under a name, source files opened under a lease, and the
 * copying of extended attributes. Most tests build a temporary folder, open it as a RunFolder, act
 * through that and then check the result with plain system calls or a listing. Where a second
 * party is needed, it is a thread, a forked child or an OtherProgram. The tests wait for an
 * observed state, such as a task asleep in a given system call, before taking the next step, so
 * the order of those steps matters. Scopes matter too, since many checks concern what a destructor
 * leaves behind.
 */
#include "folder_probe.h"
#include "other_program.h"
#include "platform/sys/io_error.h"
#include "platform/sys/posix_file.h"
#include "platform/sys/run_folder.h"
#include "testutils.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iostream>
#include <linux/capability.h>
#include <map>
#include <optional>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using testutils::Names;
using testutils::OtherProgram;
using testutils::ProbeScope;
using testutils::ReadFile;
using testutils::TempDir;
using testutils::WriteFile;

namespace {

// Shared by all storms and never reset, so a test must compare it with a value it took earlier,
// not with zero.
std::atomic<int> signalsHandled{0};

void CountSignal(int) {
    ++signalsHandled;
}

// Sends SIGUSR1 to the calling thread over and over from a second thread while it lives, with a
// handler installed without SA_RESTART, so that blocking calls of the calling thread fail with
// EINTR or return early. The handler stays installed, so that a signal still on its way is
// harmless.
class SignalStorm {
public:
    // The thread that constructs the storm is the one that gets interrupted, so the storm has to
    // be built on the thread that makes the blocking call. The handler is installed before the
    // sender starts, because the default action of SIGUSR1 would end the whole process.
    SignalStorm() : target_(pthread_self()) {
        struct sigaction action {};
        action.sa_handler = CountSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, nullptr);
        sender_ = std::thread([this] {
            while (!stop_) {
                pthread_kill(target_, SIGUSR1);
                // The storm's pace, not a wait: a signal every 200 us.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    // The sender has to be joined before its std::thread member is destroyed, since destroying a
    // joinable thread calls std::terminate. At most one more signal follows once the flag is set.
    ~SignalStorm() {
        stop_ = true;
        sender_.join();
    }
    SignalStorm(const SignalStorm&) = delete;
    SignalStorm& operator=(const SignalStorm&) = delete;

    // The signals the calling thread has handled so far.
    static int Handled() { return signalsHandled; }

private:
    pthread_t target_;
    std::atomic<bool> stop_{false};
    std::thread sender_;
};

// Each end has its own owner, so a test can close the write end alone and give the reader its end
// of file.
struct Pipe {
    Pipe() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2 failed");
        read = FileDescriptor(fds[0]);
        write = FileDescriptor(fds[1]);
    }
    FileDescriptor read;
    FileDescriptor write;
};

TEST(ReadSome, IsRetriedWhenASignalInterruptsIt) {
    Pipe pipe;
    std::thread writer;
    char buffer[16] = {};
    ssize_t count = 0;
    {
        SignalStorm storm;
        // The thread's own entry under /proc, not the process's, since only this thread is
        // expected to sleep in read().
        const std::string reader = "/proc/self/task/" + std::to_string(gettid());
        writer = std::thread([&pipe, &reader] {
            // Once the reader waits in read(), the next signal it handles has interrupted that
            // read, since nothing else ends it before the data is written.
            EXPECT_TRUE(testutils::WaitUntil([&] {
                return testutils::SleepsInSystemCall(reader, SYS_read);
            })) << "the reader did not come to wait in read()";
            // The count is taken once the reader is seen asleep, so an increase must come from a
            // signal that arrived during the read. With 10 handled so far, the data is written
            // only when the count reaches 11.
            const int handled = SignalStorm::Handled();
            EXPECT_TRUE(testutils::WaitUntil([&] { return SignalStorm::Handled() > handled; }));
            ASSERT_EQ(::write(pipe.write.Get(), "data", 4), 4);
        });
        count = ReadSome(pipe.read.Get(), buffer, sizeof buffer);
    }
    writer.join();
    ASSERT_EQ(count, 4);
    EXPECT_EQ(std::string(buffer, 4), "data");
}

TEST(WriteAll, DeliversEveryByteThroughInterruptedAndPartialWrites) {
    Pipe pipe;
    // With room for 4096 bytes, the 4 MiB below are 1024 times what the pipe holds, so the writer
    // has to block again and again while signals arrive.
    fcntl(pipe.write.Get(), F_SETPIPE_SZ, 4096);
    std::string data(4 << 20, '\0');
    // The second term shifts the pattern by one with each 4096-byte block: byte 0 is 0, while byte
    // 4096 is 28672 + 1, which is 1 modulo 256. A lost or repeated block therefore shows up as
    // different content, not just as a wrong length.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + i / 4096);

    std::string received;
    std::thread reader([&] {
        char chunk[1000];
        ssize_t count;
        while ((count = ReadSome(pipe.read.Get(), chunk, sizeof chunk)) > 0)
            received.append(chunk, static_cast<std::size_t>(count));
    });
    // Starts at a value that counts as failure, so the 0 expected below can only come from
    // WriteAll.
    int error = -1;
    {
        SignalStorm storm;
        error = WriteAll(pipe.write.Get(), data.data(), data.size());
    }
    // Closing the only write end is what ends the reader's loop. Joining first would hang, as the
    // reader would wait for more data for ever.
    pipe.write = FileDescriptor();
    reader.join();
    EXPECT_EQ(error, 0);
    // Compared inside EXPECT_TRUE so that a failure prints two sizes and not 4 MiB of bytes.
    EXPECT_TRUE(received == data) << "received " << received.size() << " of " << data.size();
}

TEST(FileDescriptor, ClosesWhenItGoesAndMovesOwnership) {
    int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        FileDescriptor first(raw);
        FileDescriptor second(std::move(first));
        EXPECT_FALSE(first.IsOpen());
        EXPECT_EQ(second.Get(), raw);
        FileDescriptor third;
        third = std::move(second);
        // F_GETFD succeeds only on an open descriptor, so this shows that neither move closed it,
        // and that its close-on-exec flag is still set.
        EXPECT_EQ(fcntl(raw, F_GETFD), FD_CLOEXEC);
    }
    // Nothing is opened after the block, so the number can't have been handed out again, and EBADF
    // means the last owner closed it.
    EXPECT_EQ(fcntl(raw, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
}

using Creator = PendingFile (*)(const RunFolder&, const std::string&, mode_t);

// Each test runs once per way of creating a pending file, and both ways must show the same
// behaviour from the outside.
class PendingFileTest : public testing::TestWithParam<Creator> {
protected:
    PendingFile Make(const RunFolder& in, const std::string& target) {
        return GetParam()(in, target, 0666);
    }
    // A failed ASSERT leaves only this helper, not the test that called it; the test is marked as
    // failed but goes on.
    static void Write(const PendingFile& file, const std::string& content) {
        ASSERT_EQ(WriteAll(file.Descriptor(), content.data(), content.size()), 0);
        ASSERT_EQ(SyncFile(file.Descriptor()), 0);
    }
    TempDir dir;
    // Declared after dir, from which it is initialised, and so destroyed before it.
    RunFolder folder{dir.Dir()};
};

TEST_P(PendingFileTest, TakesTheTargetsNameOnlyWhenPublished) {
    const std::string target = dir / "new.jpg";
    // The mask can only be read by setting it, so it is set to 0 and put back at once, before any
    // file is made.
    const mode_t mask = umask(0);
    umask(mask);
    {
        PendingFile file = Make(folder, "new.jpg");
        Write(file, "content");
        // Unnamed, or under a hidden name.
        for (const std::string& name : Names(dir.Path()))
            EXPECT_EQ(name[0], '.') << name;
        file.Publish();
        EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"new.jpg"});
    }
    // Listed again after the destructor has run, which must not take away a name that was
    // published.
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"new.jpg"});
    EXPECT_EQ(ReadFile(target), "content");
    struct stat status {};
    // lstat doesn't follow links, so a link to a regular file would not pass for one.
    ASSERT_EQ(lstat(target.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    // The requested mode is subject to the umask as with an ordinary open: a mask of 022 gives
    // 0644.
    EXPECT_EQ(status.st_mode & 07777, 0666 & ~mask);
}

TEST_P(PendingFileTest, LeavesNothingWhenNotPublished) {
    {
        PendingFile file = Make(folder, "new.jpg");
        Write(file, "content");
    }
    EXPECT_TRUE(Names(dir.Path()).empty());
}

TEST_P(PendingFileTest, NeverReplacesANameThatAppearedMeanwhile) {
    struct Case {
        const char* what;
        void (*occupy)(const std::string& target, const TempDir& dir);
    };
    const Case cases[] = {
        {"file", [](const std::string& t, const TempDir&) { WriteFile(t, "old"); }},
        {"dangling link",
         [](const std::string& t, const TempDir& d) {
             // The link's target doesn't exist, so a check that follows links would take the name
             // for free.
             ASSERT_EQ(symlink((d / "x").c_str(), t.c_str()), 0);
         }},
        {"folder",
         [](const std::string& t, const TempDir&) { ASSERT_EQ(mkdir(t.c_str(), 0755), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir other;
        const RunFolder otherFolder(other.Dir());
        const std::string target = other / "new.jpg";
        {
            PendingFile file = Make(otherFolder, "new.jpg");
            Write(file, "new");
            // The name is taken after the pending file exists and before it is published, so only
            // Publish itself can notice.
            c.occupy(target, other);
            try {
                file.Publish();
                ADD_FAILURE() << "published over an existing entry";
            } catch (const IoError& error) {
                EXPECT_EQ(error.Code(), EEXIST);
                EXPECT_NE(std::string(error.what()).find(target), std::string::npos);
            }
        }
        // Just the occupying entry is left: the failed file went with its scope, hidden name
        // included.
        EXPECT_EQ(Names(other.Path()), std::vector<std::string>{"new.jpg"});
        struct stat status {};
        ASSERT_EQ(lstat(target.c_str(), &status), 0);
        // This also covers the link and the folder: had either been replaced, a regular file
        // holding "new" would be found here.
        if (S_ISREG(status.st_mode)) {
            EXPECT_EQ(ReadFile(target), "old");
        }
    }
}

// Takes CAP_DAC_READ_SEARCH out of the calling thread's effective capabilities; its credentials
// are new ones from then on, also where it had nothing to take out.
bool DropReadSearchCapability() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 spreads the capability bits over two 32-bit words, and CAP_TO_INDEX picks the
    // word. All sets are read first, so that writing them back changes this one bit alone.
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    data[CAP_TO_INDEX(CAP_DAC_READ_SEARCH)].effective &= ~CAP_TO_MASK(CAP_DAC_READ_SEARCH);
    return syscall(SYS_capset, &header, data) == 0;
}

TEST(PendingFile, IsNamedThroughProcWhereTheKernelRefusesToLinkItsDescriptor) {
    TempDir dir;
    constexpr int kSkipped = 77;
    // Linux links a descriptor by itself only for the credentials it was opened with, or for a
    // process that may read any folder; a child with other credentials and without that right is
    // refused, as every process is by kernels before 6.10.
    const pid_t child = fork();
    // The child leaves by _exit on each path, so it never returns into the test runner and never
    // destroys its copy of dir, which would concern the folder the parent still checks.
    if (child == 0) {
        int code = 1;
        try {
            const RunFolder folder(dir.Dir());
            PendingFile first = PendingFile::Create(folder, "000001.jpg", 0644);
            PendingFile second = PendingFile::Create(folder, "000002.jpg", 0644);
            // Opened before the credentials change, like the two pending files, so that the kernel
            // treats its descriptor as it treats theirs.
            const FileDescriptor probe(
                openat(folder.Descriptor(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
            if (!DropReadSearchCapability() || !probe.IsOpen())
                _exit(kSkipped);
            // ENOENT is how the kernel refuses an empty path without the right to it. A link that
            // succeeds, or another error, means the refusal under test doesn't occur here, so the
            // case is skipped.
            if (linkat(probe.Get(), "", folder.Descriptor(), "probe", AT_EMPTY_PATH) == 0 ||
                errno != ENOENT)
                _exit(kSkipped);
            const std::string one = "one", two = "two";
            if (WriteAll(first.Descriptor(), one.data(), one.size()) == 0 &&
                WriteAll(second.Descriptor(), two.data(), two.size()) == 0) {
                first.Publish();
                second.Publish();
                code = 0;
            }
        } catch (...) {
        }
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kSkipped)
        GTEST_SKIP() << "this kernel links the descriptor all the same";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"000001.jpg", "000002.jpg"}));
    EXPECT_EQ(ReadFile(dir / "000001.jpg"), "one");
    EXPECT_EQ(ReadFile(dir / "000002.jpg"), "two");
}

TEST(RunFolder, RaisesIoErrorWhenTheFolderIsMissing) {
    TempDir dir;
    const std::string missing = dir / "missing/";
    try {
        RunFolder folder(missing);
        ADD_FAILURE() << "opened a missing folder";
    } catch (const IoError& error) {
        EXPECT_EQ(error.Code(), ENOENT);
        // The message repeats the path just as it was passed, trailing slash included.
        EXPECT_EQ(std::string(error.what()), std::string(strerror(ENOENT)) + ": " + missing);
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, PendingFileTest,
                         testing::Values(&PendingFile::Create, &PendingFile::CreateHidden),
                         [](const testing::TestParamInfo<Creator>& param) {
                             return param.param == &PendingFile::Create ? "UnnamedWherePossible"
                                                                        : "Hidden";
                         });

TEST(SourceFile, OpensOnlyARegularFileAndNeverReleasesAWriterWaitingOnAFifo) {
    TempDir dir;
    WriteFile(dir / "file", "content");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink((dir / "file").c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
    ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
    // A writer blocked until a reader opens the FIFO.
    const pid_t writer = fork();
    if (writer == 0)
        _exit(::open((dir / "fifo").c_str(), O_WRONLY) >= 0 ? 0 : 1);
    const std::string writerTask = "/proc/" + std::to_string(writer);
    // The C library's open() enters the kernel as openat, so that is the call to look for.
    const auto writerWaits = [&] { return testutils::SleepsInSystemCall(writerTask, SYS_openat); };
    EXPECT_TRUE(testutils::WaitUntil(writerWaits)) << "the writer did not come to wait on the FIFO";

    const RunFolder folder(dir.Dir());
    // A link is refused even though its target is a regular file, and a missing or empty name
    // gives the same state rather than an exception.
    for (const char* name : {"fifo", "link", "dangling", "folder", "missing", ""}) {
        const SourceFile source = SourceFile::Open(folder, name);
        EXPECT_EQ(source.GetState(), SourceFile::State::kNotRegular) << name;
    }
    const SourceFile file = SourceFile::Open(folder, "file");
    EXPECT_EQ(file.GetState(), SourceFile::State::kOpened);
    EXPECT_EQ(file.Path(), dir / "file");

    // A reader's open of the FIFO wakes the writer at once: one that still sleeps in its open
    // after these was never released.
    EXPECT_TRUE(writerWaits()) << "the writer was released";
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
}

// A reader (a thumbnailer, an indexer) neither stops nor slows a run; a writer stops it.
TEST(SourceFile, IsInUseOnlyWhileAnotherProgramHasTheFileOpenForWriting) {
    struct Case {
        const char* what;
        int flags;
        SourceFile::State state;
    };
    for (const Case& c : {Case{"a writer", O_WRONLY | O_APPEND, SourceFile::State::kInUse},
                          Case{"a reader", O_RDONLY, SourceFile::State::kOpened}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFile(dir / "a.log", "one\n");
        const RunFolder folder(dir.Dir());
        OtherProgram other(dir / "a.log", c.flags);
        ASSERT_TRUE(other.Open());
        const SourceFile source = SourceFile::Open(folder, "a.log");
        EXPECT_EQ(source.GetState(), c.state);
        // A read lease is granted only while nobody has the file open for writing, so it is
        // expected in just the reader's case.
        EXPECT_EQ(source.HoldsLease(), c.state == SourceFile::State::kOpened);
    }
}

TEST(SourceFile, HoldsALeaseThatOnlyAWritersOpenWaitsForAndBreaks) {
    struct Case {
        const char* what;
        int flags;
        bool waits;
        const char* after;
    };
    // An appending writer waits and then adds to "one\n"; a truncating one empties the file first,
    // so only "two\n" remains.
    const Case cases[] = {
        {"a writer", O_WRONLY | O_APPEND, true, "one\ntwo\n"},
        {"a cut", O_WRONLY | O_TRUNC, true, "two\n"},
        {"a reader", O_RDONLY, false, "one\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFile(dir / "a.log", "one\n");
        const RunFolder folder(dir.Dir());
        OtherProgram other(dir / "a.log", c.flags, c.waits ? "two\n" : "");
        std::atomic<bool> opened{false};
        // Declared outside the block because it is joined only after the source is gone: a
        // writer's open waits for the lease, so joining earlier would wait on a lease this thread
        // still holds.
        std::thread opener;
        {
            const SourceFile source = SourceFile::Open(folder, "a.log");
            ASSERT_TRUE(source.IsOpen());
            ASSERT_TRUE(source.HoldsLease());
            EXPECT_FALSE(source.LeaseBroken());
            // This process is not ended by a signal when the lease is broken.
            opener = std::thread([&] { opened = other.Open(); });
            const int fd = source.ReadDescriptor();
            // The reader's open goes on at once; the writer's breaks the lease and waits.
            EXPECT_TRUE(
                testutils::WaitUntil([&] { return opened || fcntl(fd, F_GETLEASE) != F_RDLCK; }));
            EXPECT_EQ(source.LeaseBroken(), c.waits);
            // While a writer waits, F_GETLEASE reports the type the lease has to be brought down
            // to, which is F_UNLCK. An undisturbed lease still reads F_RDLCK.
            EXPECT_EQ(fcntl(fd, F_GETLEASE), c.waits ? F_UNLCK : F_RDLCK);
            EXPECT_EQ(opened, !c.waits);
        }
        // The lease goes with the source, and a waiting open goes on.
        opener.join();
        EXPECT_TRUE(opened);
        EXPECT_TRUE(other.Go());
        EXPECT_EQ(ReadFile(dir / "a.log"), c.after);
    }
}

TEST(SourceFile, NeverOpensAgainAFileThisProcessHoldsUnderAnotherName) {
    TempDir dir;
    WriteFile(dir / "a.jpg", "content");
    // A hard link, so both names lead to one inode and comparing names would not reveal that it is
    // the same file.
    ASSERT_EQ(link((dir / "a.jpg").c_str(), (dir / "b.jpg").c_str()), 0);
    const RunFolder folder(dir.Dir());
    {
        const SourceFile first = SourceFile::Open(folder, "a.jpg");
        ASSERT_TRUE(first.HoldsLease());
        // Opening it again would break the lease of the first and wait for it.
        EXPECT_EQ(SourceFile::Open(folder, "b.jpg").GetState(), SourceFile::State::kHeldByRun);
        EXPECT_FALSE(first.LeaseBroken());
    }
    // The file counts as held only as long as the first source lives; after that its other name
    // opens normally.
    EXPECT_TRUE(SourceFile::Open(folder, "b.jpg").IsOpen());
}

TEST(SourceFile, GoesOnWithoutALeaseWhereNoneIsAllowed) {
    TempDir dir;
    WriteFile(dir / "a.jpg", "content");
    const RunFolder folder(dir.Dir());
    // Has to be in place before the open, as that is when the lease would be taken.
    const ProbeScope probe(testutils::NoLeases);
    const SourceFile source = SourceFile::Open(folder, "a.jpg");
    EXPECT_TRUE(source.IsOpen());
    EXPECT_FALSE(source.HoldsLease());
    EXPECT_FALSE(source.LeaseBroken());
}

} // namespace

// Every extended attribute is carried whatever its length, and however long the list of names.
TEST(CopyExtendedAttributes, CarriesEveryAttributeWhateverItsLength) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> attributes;
    };
    std::map<std::string, std::string> manyNames;
    // The names come to 1510 bytes with their terminating nulls: ten of 36 characters and thirty
    // of 37, each plus one.
    for (int i = 0; i < 40; ++i)
        manyNames["user.an-attribute-with-a-long-name-" + std::to_string(i)] = std::to_string(i);
    const Case cases[] = {
        {"a value of 3,000 bytes", {{"user.comment", std::string(3000, 'c')}}},
        {"a value of 257 bytes and an empty one",
         {{"user.a", std::string(257, 'a')}, {"user.b", ""}}},
        {"names of over 1 KiB in all", manyNames},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFile(dir / "from", "from");
        WriteFile(dir / "to", "to");
        bool held = true;
        // After the first refusal no further attribute is set, so errno still belongs to that
        // refusal when it is printed.
        for (const auto& [name, value] : c.attributes)
            held = held && setxattr((dir / "from").c_str(), name.c_str(), value.data(),
                                    value.size(), 0) == 0;
        // File systems differ in how much they accept, so only this case is passed over;
        // GTEST_SKIP would leave the test and drop the cases after it.
        if (!held) {
            std::cout << "skipped, the file system here refuses " << c.what << ": "
                      << strerror(errno) << "\n";
            continue;
        }
        // Confirms the starting point, so that a difference found at the end comes from the
        // copying.
        ASSERT_EQ(testutils::ExtendedAttributes(dir / "from"), c.attributes);
        {
            const FileDescriptor from = OpenFile(dir / "from", O_RDONLY | O_CLOEXEC);
            const FileDescriptor to = OpenFile(dir / "to", O_WRONLY | O_CLOEXEC);
            CopyExtendedAttributes(from.Get(), to.Get());
        }
        EXPECT_EQ(testutils::ExtendedAttributes(dir / "to"), c.attributes);
    }
}
