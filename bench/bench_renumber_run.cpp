// The program as a user runs it: the built program started as a process on an Xvfb display of the
// benchmark's own, driven by real input (a click on the start button, keys through XTest on the
// benchmark's own connection, so that no tool start is timed), against baselines measured in the
// same run. While the program runs, its main window is pinged as a window manager does
// (_NET_WM_PING), every 2 ms, from a thread of its own; the longest wait for an answer is the
// longest time the window did not answer. CPU time is the program's utime + stime from /proc,
// all its threads; memory is its VmRSS and VmHWM. The programs get a desktop's soft limit of
// 1,024 open files unless told otherwise, under the hard limit the benchmark was given. A case in
// which the program shows an error box is reported with a picture of the screen and left out; the
// benchmark then ends with status 1. Sections:
//
//  startup  the program and a minimal Qt Widgets window (a QWidget shown, built beside this),
//           each started in an empty folder, interleaved: from exec until the window is mapped,
//           until it answers its first ping, and the resident memory once idle, also split
//           into anonymous pages and pages of mapped files.
//  runs     whole runs in a fresh folder of files, the program's working directory: the program
//           from the Return that answers the confirmation until every original is gone, every
//           new name is there and the window has answered once more, and until a syncfs begun
//           then has also returned (so that its last flush is counted); a plain loop of the
//           fewest system calls (read 16 KiB blocks, write the new file, delete the old, no
//           flush), also with one syncfs after it, timed apart; that loop with an fsync of each
//           new file (up to 100,000 files); the safe loop, a single-threaded loop of just the
//           calls that keep every file safe (the source opened by O_PATH, checked and reopened
//           through /proc/self/fd, a read lease, an unnamed copy, the source's stamp checked
//           after the copy, its times, extended attributes and owner carried over, the new name
//           looked up, then linked without replacing, the original moved aside, checked and
//           unlinked), with one syncfs at its end. Also the CPU of each, the time from the
//           confirmation (the loop's start) until the first entry of the folder is touched and
//           the first file's content is read (inotify), and the peak memory; of the program's
//           CPU, that of its window's thread (its first thread) is shown apart.
//  images   the same runs on ext4, xfs and btrfs file systems made in image files and mounted
//           through a loop device (as root), against the plain loop followed by one syncfs and
//           the safe loop.
//  open     a folder of many files: the program started in it (until its window is mapped,
//           against the minimal window in an empty folder), then the program started in its
//           parent and the folder opened from the folder list (Down, Return), renamed and re-read,
//           with the longest silence of each step; then a folder of a tenth as many sub-folders
//           opened from the folder list of its parent; baselines: listing and sorting the names
//           in C, and the minimal window pinged while the plain loop renames the folder.
//
// Files are named as a camera names them (IMG_20231224_153012.jpg), one second apart; with
// --long-names each name has a caption after the camera's part, 30 to 60 characters in all.
//
// Usage: bench_renumber_run [--quick] [--large] [--only SECTION,...] [--runs N]
//                           [--case COUNTxSIZE]... [--open COUNT] [--open-files N]
//                           [--program PATH] [--long-names] [FOLDER]...
//   FOLDER   where the runs' folders are made, one after another (default: $ZEMBRIN_BENCH_DIR,
//            else /dev/shm and /var/tmp); the images are made in the temporary folder ($TMPDIR);
//   --only   the sections to run (default: startup, runs and images, and open with --open or
//            --large);
//   --case   COUNT files of SIZE bytes each (K, M, G for KiB, MiB, GiB), e.g. 10000x1K
//            (runs default: 10000x1K, 100000x1K, 2x2G, with --quick 1000x1K, 10000x1K, 2x64M;
//            images default: 10000x1K, with --quick 1000x1K);
//   --large  adds the runs 200000x1K and 1000000x1K and the open section on 1,000,000 files;
//   --open   the number of files of the open section (default 1000000);
//   --open-files  the programs' soft limit of open files (default 1024);
//   --runs   repetitions of each case, interleaved (default 3; 1 for cases of 1 GiB or more and
//            for the open section; 5 for start-up);
//   --program  another build of the program, or a script that starts it (a profiler's wrapper);
//   --long-names  names of 30 to 60 characters (IMG_20231224_153012_summer_holiday.jpg).
// The programs run in the locale of the environment (LANG, LC_ALL).

#include "desktop_session.h"
#include "file_system_name.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <linux/limits.h>
#include <optional>
#include <poll.h>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kBlockSize = 16384;
constexpr rlim_t kDesktopOpenFiles = 1024;
constexpr long kMostFilesFlushedEach = 100000;
// Points in the main window at its design size: the start button.
constexpr int kStartX = 307 + 16 + 20, kStartY = 160 + 20;
// The program's main window is its first, whatever language its caption is in.
const char* const kMainCaption = "";
const char* const kMinimalCaption = "Minimal Qt window";
constexpr xcb_keysym_t kReturnKeysym = 0xff0d; // XK_Return
constexpr xcb_keysym_t kDownKeysym = 0xff54;   // XK_Down
// 2023-12-24 15:30:12 UTC, the first photo's time.
constexpr std::time_t kFirstShot = 1703431812;

// The program failed a case: the case is reported and left out.
struct ProgramError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Case {
    long count;
    long long size;
    std::string label;
};

long long ParseSize(const std::string& text) {
    std::size_t used = 0;
    long long value = std::stoll(text, &used);
    const std::string unit = text.substr(used);
    if (unit == "K")
        value <<= 10;
    else if (unit == "M")
        value <<= 20;
    else if (unit == "G")
        value <<= 30;
    else if (!unit.empty())
        Fail("unknown size unit in " + text);
    return value;
}

Case ParseCase(const std::string& text) {
    const std::size_t x = text.find('x');
    if (x == std::string::npos)
        Fail("a case is COUNTxSIZE, not " + text);
    return {std::stol(text.substr(0, x)), ParseSize(text.substr(x + 1)), text};
}

bool longNames = false;

// IMG_20231224_153012.jpg and on, one second apart: longer than a short-string buffer, and in
// the same order by bytes and in any locale's collation. Long names put a caption of 7 to 37
// characters before the extension; the camera's part, unique, still orders them.
std::string OriginalName(long i) {
    const std::time_t shot = kFirstShot + i;
    std::tm time{};
    gmtime_r(&shot, &time);
    char name[32];
    std::strftime(name, sizeof name, "IMG_%Y%m%d_%H%M%S", &time);
    std::string result = name;
    if (longNames) {
        static const std::string caption = "_summer_holiday_at_the_lake_with_friends";
        result += caption.substr(0, 7 + static_cast<std::size_t>(i * 7919 % 31));
    }
    return result + ".jpg";
}

std::string NewName(long number) {
    char name[32];
    std::snprintf(name, sizeof name, "%06ld.jpg", number);
    return name;
}

void SyncFileSystem(const std::string& dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || syncfs(fd) != 0)
        Fail("cannot flush the file system of " + dir);
    close(fd);
}

// The folder `dir`, made anew, holding the case's files, written out and flushed.
void MakeFiles(const std::string& dir, const Case& files) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string block(std::min<long long>(files.size, 1 << 20), 'x');
    for (long i = 0; i < files.count; ++i) {
        const std::string path = dir + "/" + OriginalName(i);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            Fail("cannot create " + path);
        for (long long left = files.size; left > 0;) {
            const std::size_t part =
                static_cast<std::size_t>(std::min<long long>(left, block.size()));
            if (write(fd, block.data(), part) != static_cast<ssize_t>(part))
                Fail("cannot write " + path);
            left -= static_cast<long long>(part);
        }
        close(fd);
    }
    SyncFileSystem(dir);
}

// The folder of this benchmark's runs under `root`, named after this process so that two
// benchmarks at once keep apart.
std::string RunFolderIn(const std::string& root) {
    return root + "/zembrin-bench-run-" + std::to_string(getpid());
}

// Removes a folder of the benchmark's files when it goes, also when a case fails, so that no
// million files are left behind.
class RemovedAtEnd {
public:
    explicit RemovedAtEnd(std::string dir) : dir_(std::move(dir)) {}
    ~RemovedAtEnd() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    RemovedAtEnd(const RemovedAtEnd&) = delete;
    RemovedAtEnd& operator=(const RemovedAtEnd&) = delete;

private:
    std::string dir_;
};

std::string MakeFolder(const std::string& root, const Case& files) {
    const std::string dir = RunFolderIn(root);
    MakeFiles(dir, files);
    return dir;
}

std::vector<std::string> ListFolder(int dirFd) {
    std::vector<std::string> names;
    DIR* dir = fdopendir(dup(dirFd));
    if (!dir)
        Fail("cannot list the folder");
    while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.')
            names.emplace_back(entry->d_name);
    closedir(dir);
    return names;
}

// Every original renamed to its new name, nothing else in the folder.
void CheckRenamed(const std::string& dir, const Case& files) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::vector<std::string> names = ListFolder(fd);
    close(fd);
    std::vector<std::string> expected;
    expected.reserve(static_cast<std::size_t>(files.count));
    for (long i = 0; i < files.count; ++i)
        expected.push_back(NewName(i + 1));
    // Numbers past the width are longer, so both are compared in byte order.
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    if (names != expected)
        Fail("the folder does not hold exactly the renamed files: " + dir);
}

double ThreadCpuSeconds() {
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return double(time.tv_sec) + double(time.tv_nsec) * 1e-9;
}

// The first entries of a folder that any process touches, as inotify reports them, seen by a
// thread of its own: the first event on an entry, and the first read of a file's content.
class FirstTouch {
public:
    struct Seen {
        Clock::time_point at;
        std::string what;
    };

    explicit FirstTouch(const std::string& dir)
        : inotify_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)), stop_(eventfd(0, EFD_CLOEXEC)) {
        if (inotify_ < 0 || stop_ < 0)
            Fail("cannot watch " + dir);
        watch_ = inotify_add_watch(inotify_, dir.c_str(),
                                   IN_OPEN | IN_ACCESS | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE |
                                       IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO);
        if (watch_ < 0)
            Fail("cannot watch " + dir);
        thread_ = std::jthread([this] { Watch(); });
    }
    ~FirstTouch() {
        Stop();
        close(inotify_);
        close(stop_);
    }
    FirstTouch(const FirstTouch&) = delete;
    FirstTouch& operator=(const FirstTouch&) = delete;

    // Ends the watch; then what was seen can be read.
    void Stop() {
        if (!thread_.joinable())
            return;
        const std::uint64_t one = 1;
        if (write(stop_, &one, sizeof one) != sizeof one)
            Fail("cannot stop a folder watch");
        thread_.join();
    }
    const std::optional<Seen>& First() const { return first_; }
    const std::optional<Seen>& FirstRead() const { return firstRead_; }

private:
    static std::string Kind(std::uint32_t mask) {
        for (const auto& [bit, name] : {std::pair{IN_CREATE, "create"},
                                        {IN_MOVED_FROM, "rename from"},
                                        {IN_MOVED_TO, "rename to"},
                                        {IN_DELETE, "delete"},
                                        {IN_OPEN, "open"},
                                        {IN_ACCESS, "read"},
                                        {IN_MODIFY, "write"},
                                        {IN_ATTRIB, "attributes"},
                                        {IN_CLOSE_WRITE, "close"}})
            if (mask & bit)
                return name;
        return "event";
    }

    void Watch() {
        alignas(inotify_event) char buffer[64 * 1024];
        while (!firstRead_) {
            pollfd fds[2] = {{inotify_, POLLIN, 0}, {stop_, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 && errno != EINTR)
                return;
            const auto now = Clock::now();
            for (ssize_t got; (got = read(inotify_, buffer, sizeof buffer)) > 0;) {
                for (char* at = buffer; at < buffer + got;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(at);
                    at += sizeof(inotify_event) + event->len;
                    if (event->len == 0)
                        continue; // the folder itself, listed
                    const std::string what = Kind(event->mask) + " " + event->name;
                    if (!first_)
                        first_ = Seen{now, what};
                    if ((event->mask & IN_ACCESS) && !firstRead_)
                        firstRead_ = Seen{now, what};
                }
            }
            if (fds[1].revents & POLLIN)
                return;
        }
        // Once seen, the watch goes, so that it costs the watched process nothing more.
        inotify_rm_watch(inotify_, watch_);
    }

    int inotify_;
    int watch_;
    int stop_;
    std::optional<Seen> first_, firstRead_;
    std::jthread thread_;
};

struct LoopRun {
    double seconds;
    double cpuSeconds;
    std::optional<double> firstTouch, firstRead; // seconds after the loop's start
    double syncSeconds; // a syncfs after the loop, apart from its time and CPU
};

std::optional<double> SecondsAfter(const std::optional<FirstTouch::Seen>& seen,
                                   Clock::time_point start) {
    if (!seen)
        return std::nullopt;
    return Seconds(seen->at - start);
}

// Seconds that a syncfs of the file system of `dir` takes.
double TimedSync(int dir) {
    const auto start = Clock::now();
    if (syncfs(dir) != 0)
        Fail("cannot flush the file system");
    return Seconds(Clock::now() - start);
}

// The plain loop: list, sort by bytes, and for each name read 16 KiB blocks, write the new
// file (with an fsync when `fsyncEach`), delete the old one. Then, timed apart, one syncfs.
LoopRun PlainLoop(const std::string& dirPath, bool fsyncEach) {
    std::vector<char> buffer(kBlockSize);
    FirstTouch touch(dirPath);
    const double cpu = ThreadCpuSeconds();
    const auto start = Clock::now();
    const int dir = open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::vector<std::string> names = ListFolder(dir);
    std::sort(names.begin(), names.end());
    long number = 1;
    for (const std::string& name : names) {
        const int in = openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC);
        const int out =
            openat(dir, NewName(number++).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (in < 0 || out < 0)
            Fail("plain loop: cannot open " + name);
        for (ssize_t got; (got = read(in, buffer.data(), buffer.size())) > 0;)
            if (write(out, buffer.data(), static_cast<std::size_t>(got)) != got)
                Fail("plain loop: cannot write");
        if (fsyncEach && fsync(out) != 0)
            Fail("plain loop: cannot flush");
        close(out);
        close(in);
        unlinkat(dir, name.c_str(), 0);
    }
    const auto end = Clock::now();
    const double cpuSeconds = ThreadCpuSeconds() - cpu;
    touch.Stop();
    const double sync = TimedSync(dir);
    close(dir);
    return {Seconds(end - start), cpuSeconds, SecondsAfter(touch.First(), start),
            SecondsAfter(touch.FirstRead(), start), sync};
}

struct SafeLoopRun {
    double seconds;        // until the last original is deleted
    double flushedSeconds; // until the syncfs after it has returned
    double cpuSeconds;     // both
};

// What the safe loop holds for the whole folder.
struct SafeFolder {
    int dir;
    int descriptors; // /proc/self/fd, to reopen and link descriptors through
    uid_t owner;     // of a file it creates
    gid_t group;
    bool unnamed = true;   // the file system makes unnamed files (O_TMPFILE)
    bool linkEmpty = true; // a descriptor is linked by itself (AT_EMPTY_PATH)
};

bool SameStamp(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

void CopyBlocks(int in, int out, std::vector<char>& buffer) {
    for (;;) {
        const ssize_t got = read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            Fail("safe loop: cannot read");
        if (got == 0)
            return;
        for (ssize_t written = 0; written < got;) {
            const ssize_t part =
                write(out, buffer.data() + written, static_cast<std::size_t>(got - written));
            if (part < 0 && errno == EINTR)
                continue;
            if (part <= 0)
                Fail("safe loop: cannot write");
            written += part;
        }
    }
}

void CopyExtendedAttributes(int in, int out, std::vector<char>& names, std::vector<char>& value) {
    const ssize_t length = flistxattr(in, names.data(), names.size());
    for (const char* name = names.data(); length > 0 && name < names.data() + length;
         name += std::strlen(name) + 1) {
        const ssize_t size = fgetxattr(in, name, value.data(), value.size());
        if (size >= 0)
            fsetxattr(out, name, value.data(), static_cast<std::size_t>(size), 0);
    }
}

// Links the copy `out` under `target`, never replacing an entry.
void LinkCopy(SafeFolder& folder, int out, const std::string& target) {
    if (folder.linkEmpty) {
        if (linkat(out, "", folder.dir, target.c_str(), AT_EMPTY_PATH) == 0)
            return;
        if (errno != ENOENT && errno != EPERM)
            Fail("safe loop: cannot link " + target);
        folder.linkEmpty = false; // only with CAP_DAC_READ_SEARCH before Linux 6.10
    }
    const std::string number = std::to_string(out);
    if (linkat(folder.descriptors, number.c_str(), folder.dir, target.c_str(), AT_SYMLINK_FOLLOW) !=
        0)
        Fail("safe loop: cannot link " + target);
}

// One file the safe way: the calls the data-safety rules need, no more, single-threaded.
void SafeRenameFile(SafeFolder& folder, const std::string& name, const std::string& target,
                    const std::string& hidden, std::vector<char>& buffer, std::vector<char>& names,
                    std::vector<char>& value) {
    const int dir = folder.dir;
    const int entry = openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat before {};
    if (entry < 0 || fstat(entry, &before) != 0 || !S_ISREG(before.st_mode))
        Fail("safe loop: not a regular file: " + name);
    const std::string number = std::to_string(entry);
    const int in = openat(folder.descriptors, number.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    close(entry);
    if (in < 0)
        Fail("safe loop: cannot open " + name);
    // Held until the delete; without one (a file system without leases) the loop goes on.
    const bool leased = fcntl(in, F_SETLEASE, F_RDLCK) == 0;
    if (!leased && (errno == EAGAIN || errno == EBUSY))
        Fail("safe loop: " + name + " is open for writing");
    const mode_t mode = before.st_mode & 0777;
    int out = -1;
    if (folder.unnamed) {
        out = openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (out < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
            folder.unnamed = false;
    }
    const std::string temporary = hidden + ".new";
    if (!folder.unnamed)
        out = openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     mode);
    if (out < 0)
        Fail("safe loop: cannot create a copy of " + name);
    CopyBlocks(in, out, buffer);
    struct stat after {};
    if (fstat(in, &after) != 0 || !SameStamp(before, after))
        Fail("safe loop: " + name + " changed while it was copied");
    if (before.st_uid != folder.owner || before.st_gid != folder.group)
        fchown(out, before.st_uid, before.st_gid);
    CopyExtendedAttributes(in, out, names, value);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    if (futimens(out, times) != 0)
        Fail("safe loop: cannot set the times of " + target);
    struct stat taken {};
    if (fstatat(dir, target.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
        Fail("safe loop: " + target + " is taken");
    if (folder.unnamed)
        LinkCopy(folder, out, target);
    else if (renameat2(dir, temporary.c_str(), dir, target.c_str(), RENAME_NOREPLACE) != 0)
        Fail("safe loop: cannot name " + target);
    // A program that waits to write the original keeps it.
    if (leased && fcntl(in, F_GETLEASE) == F_UNLCK)
        Fail("safe loop: " + name + " is wanted for writing");
    if (renameat2(dir, name.c_str(), dir, hidden.c_str(), RENAME_NOREPLACE) != 0)
        Fail("safe loop: cannot move " + name + " aside");
    struct stat moved {};
    if (fstatat(dir, hidden.c_str(), &moved, AT_SYMLINK_NOFOLLOW) != 0 || !SameStamp(before, moved))
        Fail("safe loop: another file was moved aside for " + name);
    if (unlinkat(dir, hidden.c_str(), 0) != 0)
        Fail("safe loop: cannot delete " + name);
    close(out);
    close(in);
}

// The safe loop: list and sort as the plain loop does, rename each file the safe way, then one
// syncfs.
SafeLoopRun SafeLoop(const std::string& dirPath) {
    std::vector<char> buffer(kBlockSize), names(XATTR_LIST_MAX), value(XATTR_SIZE_MAX);
    const std::string hiddenPrefix = ".safe-loop-" + std::to_string(getpid()) + "-";
    const double cpu = ThreadCpuSeconds();
    const auto start = Clock::now();
    SafeFolder folder{open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC),
                      open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC), geteuid(),
                      getegid()};
    struct stat dirStatus {};
    if (folder.dir < 0 || folder.descriptors < 0 || fstat(folder.dir, &dirStatus) != 0)
        Fail("safe loop: cannot open " + dirPath);
    if (dirStatus.st_mode & S_ISGID)
        folder.group = dirStatus.st_gid;
    std::vector<std::string> originals = ListFolder(folder.dir);
    std::sort(originals.begin(), originals.end());
    for (std::size_t i = 0; i < originals.size(); ++i)
        SafeRenameFile(folder, originals[i], NewName(static_cast<long>(i) + 1),
                       hiddenPrefix + std::to_string(i), buffer, names, value);
    const auto deleted = Clock::now();
    if (syncfs(folder.dir) != 0)
        Fail("safe loop: cannot flush the file system");
    const auto flushed = Clock::now();
    const double cpuSeconds = ThreadCpuSeconds() - cpu;
    close(folder.descriptors);
    close(folder.dir);
    return {Seconds(deleted - start), Seconds(flushed - start), cpuSeconds};
}

// The program, or the minimal window, started with its window up and pinged.
struct Started {
    Display::Started process;
    PingWatch pings;
    Clock::time_point firstAnswer;

    Started(Display& display, const std::string& program, const std::string& cwd,
            const std::string& caption)
        : process(display.StartWithWindow({program}, cwd, caption, 300s)),
          pings(display.Name(), process.window), firstAnswer(pings.WaitAnswer()) {}

    // The process that shows the window.
    pid_t Pid() const { return process.windowPid; }
    // Closes the window as its close box does and waits for the process to end.
    void Close(Display& display) {
        display.AskToClose(process.window);
        if (!process.process.Wait(120s))
            Fail("a program did not end when its window was closed");
    }
};

struct ProgramRun {
    double confirmSeconds, confirmSilence; // start pressed until the confirmation shows
    double seconds, silence;               // the confirmation until renamed and answered
    double flushedSeconds; // the same, and until a syncfs begun once renamed has returned
    double settleSeconds, settleSilence; // then until idle: the file list re-read
    double cpuSeconds;                   // the confirmation until idle
    double windowCpuSeconds;             // of it, the window's thread
    std::optional<FirstTouch::Seen> firstTouch, firstRead;
    Clock::time_point confirmedAt;
    long peakKiB;
};

// Clicks the start button until the confirmation shows; returns it.
xcb_window_t PressStart(Display& display, pid_t pid, xcb_window_t window) {
    const auto [left, top] = display.Origin(window);
    for (int attempt = 0; attempt < 3; ++attempt) {
        display.Xdotool({"mousemove", std::to_string(left + kStartX), std::to_string(top + kStartY),
                         "click", "1"});
        const auto deadline = Clock::now() + 120s;
        while (Clock::now() < deadline) {
            if (std::optional<xcb_window_t> confirm = display.FindWindow(pid, "Confirm"))
                return *confirm;
            std::this_thread::sleep_for(5ms);
        }
    }
    Fail("the start button shows no confirmation");
}

// A whole run of the started program in `dir`: the start button, the confirmation, the run and
// the re-read of the folder after it.
ProgramRun Renumber(Display& display, Started& program, const std::string& dir, const Case& files) {
    ProgramRun run{};
    program.pings.WaitAnswer();
    program.pings.TakeLongestSeconds();
    const auto pressed = Clock::now();
    const xcb_window_t confirm = PressStart(display, program.Pid(), program.process.window);
    run.confirmSeconds = Seconds(Clock::now() - pressed);
    display.Xdotool({"windowfocus", "--sync", std::to_string(confirm)});
    program.pings.WaitAnswer();
    run.confirmSilence = program.pings.TakeLongestSeconds();

    const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::string lastOriginal = OriginalName(files.count - 1);
    const std::string lastNew = NewName(files.count);
    const auto deadline = Clock::now() + 600s + files.count * 2ms +
                          std::chrono::seconds(files.count * files.size / (20 << 20));
    FirstTouch touch(dir);
    const double cpu = CpuSeconds(program.Pid());
    const double windowCpu = MainThreadCpuSeconds(program.Pid());
    const auto start = Clock::now();
    display.PressKey(kReturnKeysym);
    auto lastLook = start;
    for (;;) {
        struct stat st;
        if (fstatat(dirFd, lastOriginal.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
            errno == ENOENT && fstatat(dirFd, lastNew.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            break;
        // An error box ends the run before its end; look for one now and then.
        if (Clock::now() - lastLook > 200ms) {
            lastLook = Clock::now();
            if (display.FindWindow(program.Pid(), "Zembrin")) {
                const std::string screen =
                    display.Work() + "/error-" + std::to_string(program.Pid()) + ".ppm";
                display.SaveScreen(screen);
                throw ProgramError("the program showed an error box; the screen is in " + screen);
            }
            if (lastLook > deadline)
                Fail("the run in " + dir + " did not end");
        }
        std::this_thread::sleep_for(200us);
    }
    // The program's last flush is under way or done; this one returns once it has.
    bool flushed = false;
    std::thread flush([&] {
        flushed = syncfs(dirFd) == 0;
        run.flushedSeconds = Seconds(Clock::now() - start);
    });
    const auto answered = program.pings.WaitAnswer();
    flush.join();
    close(dirFd);
    if (!flushed)
        Fail("cannot flush the file system of " + dir);
    run.seconds = Seconds(answered - start);
    run.flushedSeconds = std::max(run.flushedSeconds, run.seconds);
    run.silence = program.pings.TakeLongestSeconds();
    const auto idle = WaitIdle(program.Pid(), 600s);
    run.cpuSeconds = CpuSeconds(program.Pid()) - cpu;
    run.windowCpuSeconds = MainThreadCpuSeconds(program.Pid()) - windowCpu;
    run.settleSeconds = Seconds(std::max(idle, answered) - answered);
    run.settleSilence = program.pings.TakeLongestSeconds();
    run.peakKiB = StatusKiB(program.Pid(), "VmHWM");
    touch.Stop();
    run.firstTouch = touch.First();
    run.firstRead = touch.FirstRead();
    run.confirmedAt = start;
    return run;
}

struct Bench {
    Display& display;
    std::string program;
    std::string minimalWindow;
    std::string emptyFolder;
    int runs; // 0: each section's default
    std::optional<long> idleProgramKiB;
    bool failed = false; // a case failed: the work folder is kept

    int Runs(int sectionDefault) const { return runs > 0 ? runs : sectionDefault; }
};

double Fastest(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
}

double Largest(const std::vector<double>& times) {
    return *std::max_element(times.begin(), times.end());
}

// The time per file in µs, or in ms when it is long.
std::string PerFile(double seconds, long count) {
    const double perFile = seconds / double(count);
    char text[32];
    if (perFile >= 0.01)
        std::snprintf(text, sizeof text, "%8.1f ms/file", perFile * 1e3);
    else
        std::snprintf(text, sizeof text, "%8.1f us/file", perFile * 1e6);
    return text;
}

std::string List(const std::vector<double>& values, double scale = 1, const char* format = "%.3f") {
    std::string text;
    for (double value : values) {
        char figure[32];
        std::snprintf(figure, sizeof figure, format, value * scale);
        if (!text.empty())
            text += ' ';
        text += figure;
    }
    return text;
}

double MiB(long kib) {
    return double(kib) / 1024.0;
}

struct StartFigures {
    double mapped, answered;
    long residentKiB, anonymousKiB, fileKiB; // VmRSS, and its RssAnon and RssFile parts
};

// Starts a program in an empty folder and waits until it is idle, then closes it.
StartFigures StartIdle(Bench& bench, const std::string& program, const std::string& caption) {
    Started started(bench.display, program, bench.emptyFolder, caption);
    WaitIdle(started.Pid(), 120s);
    const StartFigures figures{
        Seconds(started.process.mappedAt - started.process.startedAt),
        Seconds(started.firstAnswer - started.process.startedAt), StatusKiB(started.Pid(), "VmRSS"),
        StatusKiB(started.Pid(), "RssAnon"), StatusKiB(started.Pid(), "RssFile")};
    started.Close(bench.display);
    return figures;
}

long IdleProgramKiB(Bench& bench) {
    if (!bench.idleProgramKiB)
        bench.idleProgramKiB = StartIdle(bench, bench.program, kMainCaption).residentKiB;
    return *bench.idleProgramKiB;
}

void StartupSection(Bench& bench) {
    const int runs = bench.Runs(5);
    std::vector<double> mapped[2], answered[2], resident[2], anonymous[2], files[2];
    for (int run = 0; run < runs; ++run)
        for (int which = 0; which < 2; ++which) {
            const StartFigures figures =
                which == 0 ? StartIdle(bench, bench.program, kMainCaption)
                           : StartIdle(bench, bench.minimalWindow, kMinimalCaption);
            mapped[which].push_back(figures.mapped);
            answered[which].push_back(figures.answered);
            resident[which].push_back(double(figures.residentKiB));
            anonymous[which].push_back(double(figures.anonymousKiB));
            files[which].push_back(double(figures.fileKiB));
        }
    bench.idleProgramKiB = static_cast<long>(Fastest(resident[0]));
    std::printf("\nstart-up in an empty folder, the program against a minimal Qt Widgets window, "
                "%d runs, fastest of each:\n",
                runs);
    const auto line = [](const char* what, const std::vector<double>* values, double scale,
                         const char* unit) {
        std::printf("  %-32s %8.1f %s  %8.1f %s  ratio %5.2f  [%s | %s]\n", what,
                    Fastest(values[0]) * scale, unit, Fastest(values[1]) * scale, unit,
                    Fastest(values[0]) / Fastest(values[1]), List(values[0], scale, "%.1f").c_str(),
                    List(values[1], scale, "%.1f").c_str());
    };
    std::printf("  %-32s %11s  %11s\n", "", "program", "minimal");
    line("exec until the window is mapped", mapped, 1e3, "ms ");
    line("exec until the first answer", answered, 1e3, "ms ");
    line("resident memory at idle (VmRSS)", resident, 1.0 / 1024, "MiB");
    // Where it lies: the process's own pages, and the pages of mapped files (the libraries'
    // code and data, fonts), which the kernel maps in blocks around each page touched.
    line("  of it anonymous (RssAnon)", anonymous, 1.0 / 1024, "MiB");
    line("  of it mapped files (RssFile)", files, 1.0 / 1024, "MiB");
}

struct CaseFigures {
    std::vector<double> program, programFlushed, cpu, windowCpu, silence, firstTouch, firstRead;
    std::vector<double> plain, plainSynced, plainCpu, plainFirstTouch, plainFirstRead;
    std::vector<double> fsynced;
    std::vector<double> safe, safeSynced, safeCpu;
    std::string firstWhat, firstReadWhat;
    long peakKiB = 0;
};

std::string Milliseconds(const std::vector<double>& times) {
    if (times.empty())
        return "   none seen";
    char text[32];
    std::snprintf(text, sizeof text, "%8.1f ms", Fastest(times) * 1e3);
    return text;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The ratio of the fastest of each, and of their medians.
void PrintRatio(const std::string& what, const std::vector<double>& a,
                const std::vector<double>& b) {
    std::printf("  %-52s %6.2f  (medians %.2f)\n", what.c_str(), Fastest(a) / Fastest(b),
                Median(a) / Median(b));
}

void PrintTime(const char* what, const std::vector<double>& times, long count) {
    std::printf("  %-36s %9.3f s  %s  [%s]\n", what, Fastest(times),
                PerFile(Fastest(times), count).c_str(), List(times).c_str());
}

// Runs a case `runs` times in folders under `root`, interleaved: the program, the plain loop
// (then one syncfs), with `fsyncLoop` the plain loop with an fsync per file, and the safe loop;
// prints the figures.
void MeasureCase(Bench& bench, const std::string& root, const Case& files, bool fsyncLoop) {
    const bool fsyncRuns = fsyncLoop && files.count <= kMostFilesFlushedEach;
    const int runs = bench.Runs(files.count * files.size >= (1LL << 30) ? 1 : 3);
    const RemovedAtEnd removed(RunFolderIn(root));
    CaseFigures f;
    for (int run = 0; run < runs; ++run) {
        const std::string dir = MakeFolder(root, files);
        {
            Started started(bench.display, bench.program, dir, kMainCaption);
            const ProgramRun result = Renumber(bench.display, started, dir, files);
            started.Close(bench.display);
            f.program.push_back(result.seconds);
            f.programFlushed.push_back(result.flushedSeconds);
            f.cpu.push_back(result.cpuSeconds);
            f.windowCpu.push_back(result.windowCpuSeconds);
            f.silence.push_back(std::max(result.silence, result.settleSilence));
            if (result.firstTouch) {
                f.firstTouch.push_back(Seconds(result.firstTouch->at - result.confirmedAt));
                f.firstWhat = result.firstTouch->what;
            }
            if (result.firstRead) {
                f.firstRead.push_back(Seconds(result.firstRead->at - result.confirmedAt));
                f.firstReadWhat = result.firstRead->what;
            }
            f.peakKiB = std::max(f.peakKiB, result.peakKiB);
        }
        CheckRenamed(dir, files);
        const LoopRun plain = PlainLoop(MakeFolder(root, files), false);
        f.plain.push_back(plain.seconds);
        f.plainSynced.push_back(plain.seconds + plain.syncSeconds);
        f.plainCpu.push_back(plain.cpuSeconds);
        if (plain.firstTouch)
            f.plainFirstTouch.push_back(*plain.firstTouch);
        if (plain.firstRead)
            f.plainFirstRead.push_back(*plain.firstRead);
        if (fsyncRuns)
            f.fsynced.push_back(PlainLoop(MakeFolder(root, files), true).seconds);
        const std::string safeDir = MakeFolder(root, files);
        const SafeLoopRun safe = SafeLoop(safeDir);
        CheckRenamed(safeDir, files);
        f.safe.push_back(safe.seconds);
        f.safeSynced.push_back(safe.flushedSeconds);
        f.safeCpu.push_back(safe.cpuSeconds);
    }

    const char* const fsynced = "plain loop, fsync per file";
    const char* const synced = "plain loop, then one syncfs";
    const char* const safeSynced = "safe loop, then one syncfs";
    std::printf("\n%s (%ld files of %lld bytes, %s ...) in %s (%s), %d runs, fastest of each:\n",
                files.label.c_str(), files.count, files.size, OriginalName(0).c_str(), root.c_str(),
                FileSystemName(root).c_str(), runs);
    PrintTime("program, whole run", f.program, files.count);
    PrintTime("program, until flushed", f.programFlushed, files.count);
    PrintTime("plain loop", f.plain, files.count);
    PrintTime(synced, f.plainSynced, files.count);
    if (fsyncRuns)
        PrintTime(fsynced, f.fsynced, files.count);
    else if (fsyncLoop)
        std::printf("  %-36s skipped above %ld files\n", fsynced, kMostFilesFlushedEach);
    PrintTime("safe loop", f.safe, files.count);
    PrintTime(safeSynced, f.safeSynced, files.count);
    PrintRatio("program / plain loop", f.program, f.plain);
    if (fsyncRuns)
        PrintRatio(std::string("program / ") + fsynced, f.program, f.fsynced);
    PrintRatio(std::string("program / ") + synced, f.program, f.plainSynced);
    PrintRatio(std::string("program until flushed / ") + synced, f.programFlushed, f.plainSynced);
    PrintRatio(std::string("program until flushed / ") + safeSynced, f.programFlushed,
               f.safeSynced);
    PrintRatio(std::string(safeSynced) + " / " + synced, f.safeSynced, f.plainSynced);
    const double cpu = Fastest(f.cpu);
    PrintTime("CPU, program (all threads, to idle)", f.cpu, files.count);
    const double windowCpu = Fastest(f.windowCpu);
    std::printf("  %-36s %9.3f s  %s  [%s]  %.0f%%\n", "of it the window's thread", windowCpu,
                PerFile(windowCpu, files.count).c_str(), List(f.windowCpu).c_str(),
                100 * windowCpu / cpu);
    PrintTime("CPU, plain loop", f.plainCpu, files.count);
    PrintTime("CPU, safe loop (with its syncfs)", f.safeCpu, files.count);
    PrintRatio("CPU, program / plain loop", f.cpu, f.plainCpu);
    PrintRatio("CPU, program / safe loop", f.cpu, f.safeCpu);
    PrintRatio("CPU, safe loop / plain loop", f.safeCpu, f.plainCpu);
    std::printf("  first entry touched    program %s  plain loop %s  (%s)\n",
                Milliseconds(f.firstTouch).c_str(), Milliseconds(f.plainFirstTouch).c_str(),
                f.firstWhat.c_str());
    std::printf("  first content read     program %s  plain loop %s  [%s ms]\n",
                Milliseconds(f.firstRead).c_str(), Milliseconds(f.plainFirstRead).c_str(),
                List(f.firstRead, 1e3, "%.1f").c_str());
    if (!f.firstRead.empty() && !f.plainFirstRead.empty())
        std::printf("  first content read, program / plain loop  %6.1f\n",
                    Fastest(f.firstRead) / Fastest(f.plainFirstRead));
    std::printf("  longest time the window did not answer    %6.0f ms  [%s s]\n",
                Largest(f.silence) * 1e3, List(f.silence).c_str());
    const long idle = IdleProgramKiB(bench);
    std::printf("  peak memory of the program (VmHWM)        %6.1f MiB, %.0f bytes per file above "
                "the idle program (%.1f MiB)\n",
                MiB(f.peakKiB), double(f.peakKiB - idle) * 1024.0 / double(files.count), MiB(idle));
}

void RunCase(Bench& bench, const std::string& root, const Case& files, bool fsyncLoop) {
    try {
        MeasureCase(bench, root, files, fsyncLoop);
    } catch (const ProgramError& error) {
        bench.failed = true;
        std::printf("\n%s in %s (%s): no figures, %s\n", files.label.c_str(), root.c_str(),
                    FileSystemName(root).c_str(), error.what());
    }
}

// A file system of `kind` made in an image file and mounted through a loop device; unmounted
// and removed when this goes.
class ImageMount {
public:
    ImageMount(const std::string& kind, const std::string& work, long long size)
        : image_(work + "/" + kind + ".img"), mountPoint_(work + "/" + kind),
          log_(work + "/images.log") {
        if (geteuid() != 0) {
            problem_ = "mounting needs root";
            return;
        }
        const int fd = open(image_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ftruncate(fd, size) != 0)
            Fail("cannot make " + image_);
        close(fd);
        std::filesystem::create_directory(mountPoint_);
        const std::string mkfs = "mkfs." + kind;
        if (!Run({mkfs, kind == "ext4" ? "-F" : "-f", "-q", image_}))
            problem_ = mkfs + " failed or is not installed";
        else if (!Run({"mount", "-o", "loop", image_, mountPoint_}))
            problem_ = "it cannot be mounted here";
        else
            mounted_ = true;
    }
    ~ImageMount() {
        // A process that still has the folder open, ended just now, may hold it for a moment.
        if (mounted_ && !Run({"umount", mountPoint_}))
            Run({"umount", "--lazy", mountPoint_});
        std::error_code ignored;
        std::filesystem::remove(mountPoint_, ignored);
        std::filesystem::remove(image_, ignored);
    }
    ImageMount(const ImageMount&) = delete;
    ImageMount& operator=(const ImageMount&) = delete;

    const std::string& MountPoint() const { return mountPoint_; }
    // Why the file system is not there; empty once it is mounted.
    const std::string& Problem() const { return problem_; }

private:
    bool Run(const std::vector<std::string>& command) {
        Child child(command, Environment({}), "", log_);
        const std::optional<int> status = child.Wait(120s);
        return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    }

    std::string image_, mountPoint_, log_;
    std::string problem_;
    bool mounted_ = false;
};

void ImagesSection(Bench& bench, const std::vector<Case>& cases) {
    // A sparse image costs only what is written. On btrfs of 1 GiB the metadata space (51 MiB)
    // runs short within 10,000 files, and the commits that reclaim it make every loop three
    // times slower; from 4 GiB on it is as on a large disk.
    long long size = 4LL << 30;
    for (const Case& files : cases)
        size = std::max(size, 4 * files.count * std::max(files.size, 4096LL));
    for (const std::string kind : {"ext4", "xfs", "btrfs"}) {
        ImageMount image(kind, bench.display.Work(), size);
        if (!image.Problem().empty()) {
            std::printf("\n%s image: skipped, %s (see %s/images.log)\n", kind.c_str(),
                        image.Problem().c_str(), bench.display.Work().c_str());
            continue;
        }
        std::printf("\n%s image of %lld MiB in %s (%s), through a loop device:", kind.c_str(),
                    size >> 20, bench.display.Work().c_str(),
                    FileSystemName(bench.display.Work()).c_str());
        for (const Case& files : cases)
            RunCase(bench, image.MountPoint(), files, false);
    }
}

// Lists and sorts the names of a folder in C, the least a program that shows them does.
double ListAndSort(const std::string& dirPath) {
    const auto start = Clock::now();
    const int dir = open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::vector<std::string> names = ListFolder(dir);
    close(dir);
    std::sort(names.begin(), names.end());
    return Seconds(Clock::now() - start);
}

struct OpenedFolder {
    double seconds; // from the Return until the program is idle
    double silence; // the longest time the window did not answer meanwhile
};

// In a program started in a folder of one sub-folder, whose folder list has the focus: Down
// moves to the sub-folder, Return opens it.
OpenedFolder OpenOnlySubFolder(Bench& bench, Started& started) {
    WaitIdle(started.Pid(), 600s);
    bench.display.Xdotool({"windowfocus", "--sync", std::to_string(started.process.window)});
    bench.display.PressKey(kDownKeysym);
    started.pings.WaitAnswer();
    started.pings.TakeLongestSeconds();
    const auto opened = Clock::now();
    bench.display.PressKey(kReturnKeysym);
    const auto idle = WaitIdle(started.Pid(), 600s);
    return {Seconds(idle - opened), started.pings.TakeLongestSeconds()};
}

void OpenSection(Bench& bench, const std::string& root, long count) {
    const Case files{count, 1024, std::to_string(count) + "x1K"};
    const std::string parent = root + "/zembrin-bench-open-" + std::to_string(getpid());
    const std::string folder = parent + "/photos";
    const RemovedAtEnd removed(parent);
    MakeFiles(folder, files);
    std::printf("\na folder of %ld files (%s ...) in %s (%s):\n", count, OriginalName(0).c_str(),
                root.c_str(), FileSystemName(root).c_str());

    const StartFigures minimal = StartIdle(bench, bench.minimalWindow, kMinimalCaption);
    {
        Started started(bench.display, bench.program, folder, kMainCaption);
        const double mapped = Seconds(started.process.mappedAt - started.process.startedAt);
        const double answered = Seconds(started.firstAnswer - started.process.startedAt);
        const auto idle = WaitIdle(started.Pid(), 600s);
        std::printf("  started in it: window mapped after        %8.1f ms  (minimal window in an "
                    "empty folder %.1f ms, ratio %.2f)\n",
                    mapped * 1e3, minimal.mapped * 1e3, mapped / minimal.mapped);
        std::printf("  started in it: first answer after         %8.1f ms  (minimal window %.1f "
                    "ms, ratio %.2f)\n",
                    answered * 1e3, minimal.answered * 1e3, answered / minimal.answered);
        std::printf("  started in it: idle after                 %8.3f s, longest silence %.0f "
                    "ms\n",
                    Seconds(idle - started.process.startedAt),
                    started.pings.TakeLongestSeconds() * 1e3);
        started.Close(bench.display);
    }

    double longest = 0;
    {
        Started started(bench.display, bench.program, parent, kMainCaption);
        const OpenedFolder opened = OpenOnlySubFolder(bench, started);
        const double openSilence = opened.silence;
        std::printf("  opened from the folder list: idle after   %8.3f s, longest silence %.0f "
                    "ms\n",
                    opened.seconds, openSilence * 1e3);
        const ProgramRun run = Renumber(bench.display, started, folder, files);
        started.Close(bench.display);
        std::printf("  start pressed, until the confirmation     %8.3f s, longest silence %.0f "
                    "ms\n",
                    run.confirmSeconds, run.confirmSilence * 1e3);
        std::printf("  the run, until renamed and answered       %8.3f s, longest silence %.0f "
                    "ms\n",
                    run.seconds, run.silence * 1e3);
        std::printf("  then the re-read, until idle              %8.3f s, longest silence %.0f "
                    "ms\n",
                    run.settleSeconds, run.settleSilence * 1e3);
        std::printf("  CPU of the run %.3f s (%s), peak memory (VmHWM) %.1f MiB\n", run.cpuSeconds,
                    PerFile(run.cpuSeconds, count).c_str(), MiB(run.peakKiB));
        longest = std::max({openSilence, run.confirmSilence, run.silence, run.settleSilence});
    }
    CheckRenamed(folder, files);

    // A folder of sub-folders, a tenth as many (a folder's inode costs more than a file's),
    // opened from the folder list of its parent.
    {
        const long subFolderCount = std::max(1L, count / 10);
        const std::string many = parent + "/folders";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(many);
        for (long i = 0; i < subFolderCount; ++i)
            if (mkdir((many + "/" + OriginalName(i) + ".d").c_str(), 0755) != 0)
                Fail("cannot create a sub-folder of " + many);
        Started started(bench.display, bench.program, parent, kMainCaption);
        const OpenedFolder opened = OpenOnlySubFolder(bench, started);
        started.Close(bench.display);
        std::printf("  a folder of %ld sub-folders opened: idle after %8.3f s, longest silence "
                    "%.0f ms\n",
                    subFolderCount, opened.seconds, opened.silence * 1e3);
        longest = std::max(longest, opened.silence);
        std::filesystem::remove_all(many);
    }

    MakeFiles(folder, files);
    const double listing = ListAndSort(folder);
    double loopSilence = 0, loop = 0;
    {
        Started minimalWindow(bench.display, bench.minimalWindow, bench.emptyFolder,
                              kMinimalCaption);
        minimalWindow.pings.TakeLongestSeconds();
        loop = PlainLoop(folder, false).seconds;
        minimalWindow.pings.WaitAnswer();
        loopSilence = minimalWindow.pings.TakeLongestSeconds();
        minimalWindow.Close(bench.display);
    }
    std::printf("  baseline: listing and sorting in C %.3f s; plain loop %.3f s, a minimal "
                "window pinged meanwhile: longest silence %.1f ms\n",
                listing, loop, loopSilence * 1e3);
    std::printf("  longest time the window did not answer, all steps  %6.0f ms, / baseline %.0f\n",
                longest * 1e3, longest / std::max(loopSilence, 1e-3));
}

const char* const kUsage =
    "usage: bench_renumber_run [--quick] [--large] [--only SECTION,...] [--runs N]\n"
    "                          [--case COUNTxSIZE]... [--open COUNT] [--open-files N]\n"
    "                          [--program PATH] [--long-names] [FOLDER]...\n"
    "sections: startup, runs, images, open\n";

int Main(int argc, char** argv) {
    std::string program = ZEMBRIN_PROGRAM;
    std::vector<std::string> folders;
    std::vector<Case> cases;
    std::optional<std::set<std::string>> only;
    std::optional<long> openCount;
    int runs = 0;
    bool quick = false, large = false, failed = false;
    rlim_t openFilesLimit = kDesktopOpenFiles;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--quick")
            quick = true;
        else if (arg == "--large")
            large = true;
        else if (arg == "--case" && hasValue)
            cases.push_back(ParseCase(argv[++i]));
        else if (arg == "--open" && hasValue)
            openCount = std::max(1L, std::atol(argv[++i]));
        else if (arg == "--runs" && hasValue)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--open-files" && hasValue)
            openFilesLimit = std::max(16L, std::atol(argv[++i]));
        else if (arg == "--program" && hasValue)
            program = argv[++i];
        else if (arg == "--long-names")
            longNames = true;
        else if (arg == "--only" && hasValue) {
            only.emplace();
            std::istringstream list(argv[++i]);
            for (std::string section; std::getline(list, section, ',');) {
                if (section != "startup" && section != "runs" && section != "images" &&
                    section != "open") {
                    std::fprintf(stderr, "%s", kUsage);
                    return 2;
                }
                only->insert(section);
            }
        } else if (arg.starts_with("-")) {
            std::fprintf(stderr, "%s", kUsage);
            return 2;
        } else
            folders.push_back(arg);
    }
    std::vector<Case> imageCases = cases;
    if (cases.empty())
        for (const char* text : quick ? std::vector{"1000x1K", "10000x1K", "2x64M"}
                                      : std::vector{"10000x1K", "100000x1K", "2x2G"})
            cases.push_back(ParseCase(text));
    if (imageCases.empty())
        imageCases.push_back(ParseCase(quick ? "1000x1K" : "10000x1K"));
    if (large) {
        cases.push_back(ParseCase("200000x1K"));
        cases.push_back(ParseCase("1000000x1K"));
        openCount = openCount.value_or(1000000);
    }
    if (!only) {
        only = {"startup", "runs", "images"};
        if (openCount)
            only->insert("open");
    }
    if (folders.empty()) {
        if (const char* dir = std::getenv("ZEMBRIN_BENCH_DIR"))
            folders = {dir};
        else
            folders = {"/dev/shm", "/var/tmp"};
    }

    // The programs get a desktop's soft limit of open files; a desktop's hard limit is far
    // higher, and a program may raise its soft limit up to it.
    rlimit openFiles{};
    getrlimit(RLIMIT_NOFILE, &openFiles);
    openFiles.rlim_cur = std::min(openFiles.rlim_max, openFilesLimit);
    if (setrlimit(RLIMIT_NOFILE, &openFiles) != 0)
        Fail("cannot set the limit of open files");

    std::string work = std::filesystem::temp_directory_path() / "zembrin-bench-XXXXXX";
    if (!mkdtemp(work.data()))
        Fail("cannot make a work folder");
    const char* locale = std::getenv("LC_ALL");
    if (!locale || !*locale)
        locale = std::getenv("LANG");
    std::printf("program %s\nminimal window %s\nlocale %s; open files at most %lu (hard limit "
                "%lu); %u cores; display, logs: Xvfb, %s\n",
                program.c_str(), ZEMBRIN_MINIMAL_WINDOW, locale ? locale : "(none)",
                static_cast<unsigned long>(openFiles.rlim_cur),
                static_cast<unsigned long>(openFiles.rlim_max), std::thread::hardware_concurrency(),
                work.c_str());
    {
        Display display(work);
        Bench bench{display, program, ZEMBRIN_MINIMAL_WINDOW, work + "/empty", runs, {}};
        std::filesystem::create_directory(bench.emptyFolder);
        if (only->contains("startup"))
            StartupSection(bench);
        if (only->contains("runs"))
            for (const std::string& folder : folders)
                for (const Case& files : cases)
                    RunCase(bench, folder, files, true);
        if (only->contains("images"))
            ImagesSection(bench, imageCases);
        if (only->contains("open"))
            for (const std::string& folder : folders)
                OpenSection(bench, folder, openCount.value_or(1000000));
        failed = bench.failed;
    }
    if (failed)
        return 1;
    std::filesystem::remove_all(work);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        return Main(argc, argv);
    } catch (const std::exception& error) {
        // The logs of the display and the programs stay in the work folder.
        std::fprintf(stderr, "bench_renumber_run: %s\n", error.what());
        return 1;
    }
}
