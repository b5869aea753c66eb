/*
 * Wraps the Linux calls on descriptors, files, locks, attributes and process limits in small
 * functions that hide interrupted calls and partial results. Opening goes through OpenFileAt,
 * which hands the number to a FileDescriptor as its one owner; reading, writing, syncing and
 * locking then take the bare number and leave it open. The sync and flock wrappers share one retry
 * loop, which turns errno into a return value at once. ReserveDescriptors builds on
 * RaisedOpenFileLimit, whose destructor puts the soft limit back, so the order in which its locals
 * are destroyed matters.
 */
#include "platform/sys/posix_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <random>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr mode_t kNewFileMode = 0666; // narrowed by the umask

// Makes the call again while it fails with EINTR; true when it succeeds.
// 0 once the call succeeds, else its errno; retried while a signal interrupts it.
template <typename Call> int RetriedOnInterrupt(const Call& call) {
    for (;;) {
        if (call() == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

// strerror_r comes in two forms: the XSI one returns a status, the GNU one the text.
[[maybe_unused]] const char* ErrorTextOf(int status, const char* buffer) {
    return status == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* ErrorTextOf(const char* text, const char*) {
    return text;
}

} // namespace

FileDescriptor::~FileDescriptor() {
    // close is not retried on EINTR: Linux has freed the number by then, and another thread may
    // already have it for a file of its own.
    if (fd_ >= 0)
        ::close(fd_);
}

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // Moving an object to itself would otherwise close its descriptor and then keep the closed
    // number.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileDescriptor OpenFile(const std::string& path, int flags) {
    // The mode counts only when flags make a file, as O_CREAT does.
    return OpenFileAt(AT_FDCWD, path.c_str(), flags, kNewFileMode);
}

FileDescriptor OpenFileAt(int folder, const char* path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::openat(folder, path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return FileDescriptor(fd);
}

ssize_t ReadSome(int fd, void* buffer, std::size_t size) {
    ssize_t count;
    do {
        count = ::read(fd, buffer, size);
    } while (count < 0 && errno == EINTR);
    return count;
}

int WriteAll(int fd, const void* data, std::size_t size) {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t count = ::write(fd, next, size);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // A write that takes nothing sets no errno, and trying again could loop for ever.
        if (count == 0)
            return ENOSPC;
        next += count;
        size -= static_cast<std::size_t>(count);
    }
    return 0;
}

int SyncFile(int fd) {
    return RetriedOnInterrupt([fd] { return ::fsync(fd); });
}

int SyncFileData(int fd) {
    return RetriedOnInterrupt([fd] { return ::fdatasync(fd); });
}

int SyncFileSystem(int fd) {
    return RetriedOnInterrupt([fd] { return ::syncfs(fd); });
}

std::optional<struct stat> EntryStatus(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return std::nullopt;
    return status;
}

std::optional<struct stat> FileStatus(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return status;
}

std::optional<struct stat> FileStatus(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return std::nullopt;
    return status;
}

int RemoveFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int TryLockFile(int fd) {
    return RetriedOnInterrupt([fd] { return ::flock(fd, LOCK_EX | LOCK_NB); });
}

int LockFile(int fd) {
    return RetriedOnInterrupt([fd] { return ::flock(fd, LOCK_EX); });
}

int LockFileShared(int fd) {
    return RetriedOnInterrupt([fd] { return ::flock(fd, LOCK_SH); });
}

void CopyExtendedAttributes(int from, int to) {
    std::vector<char> names(1024);
    ssize_t length;
    // The list can grow between the size query and the next read, so the read is repeated until it
    // fits.
    while ((length = ::flistxattr(from, names.data(), names.size())) < 0 && errno == ERANGE) {
        const ssize_t needed = ::flistxattr(from, nullptr, 0);
        if (needed < 0)
            return;
        names.resize(static_cast<std::size_t>(needed) + 1);
    }
    if (length <= 0)
        return;
    std::vector<char> value(256);
    // The names lie end to end, each closed by a zero byte: "user.a" and "user.bc" give length 15
    // and start at 0 and 7.
    for (const char* name = names.data(); name < names.data() + length;
         name += std::strlen(name) + 1) {
        ssize_t size;
        while ((size = ::fgetxattr(from, name, value.data(), value.size())) < 0 &&
               errno == ERANGE) {
            const ssize_t needed = ::fgetxattr(from, name, nullptr, 0);
            // size is still negative here, so this attribute is skipped and the loop goes on to
            // the next name.
            if (needed < 0)
                break;
            value.resize(static_cast<std::size_t>(needed) + 1);
        }
        // Flags of 0 create the attribute or replace it; a refusal is ignored, so one attribute
        // does not stop the rest.
        if (size >= 0)
            ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(size), 0);
    }
}

int SetFileTimes(int fd, const timespec& accessed, const timespec& modified) {
    const timespec times[2] = {accessed, modified};
    return ::futimens(fd, times) == 0 ? 0 : errno;
}

int SetFileOwner(int fd, uid_t owner, gid_t group) {
    if (::fchown(fd, owner, group) == 0)
        return 0;
    // Kept before the second fchown, which may overwrite errno. An owner of -1 leaves the owner as
    // it is.
    const int error = errno;
    return ::fchown(fd, static_cast<uid_t>(-1), group) == 0 ? 0 : error;
}

std::string ErrorText(int code) {
    char buffer[256] = "";
    // The return type of strerror_r picks the overload of ErrorTextOf, so the same line builds
    // with either form.
    return ErrorTextOf(::strerror_r(code, buffer, sizeof buffer), buffer);
}

void ReserveDescriptors(int count) {
    if (count < 1)
        return;
    // Declared first and so destroyed last: the soft limit comes down only after both descriptors
    // below are closed.
    const RaisedOpenFileLimit raised(static_cast<std::uint64_t>(count));
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    // The limit may have stayed below count: with 4096 asked and a soft limit of 1024, most is
    // 1024 and the descriptor asked for is 1023.
    const rlim_t most = std::min(static_cast<rlim_t>(count), limit.rlim_cur);
    const FileDescriptor any(::open("/", O_PATH | O_CLOEXEC));
    if (!any.IsOpen() || most < 1)
        return;
    // A descriptor this high makes the table as large; it stays so once the descriptor goes.
    const FileDescriptor high(::fcntl(any.Get(), F_DUPFD_CLOEXEC, static_cast<int>(most - 1)));
}

// Linux takes at most 15 bytes and the closing zero; a longer name is refused and the thread keeps
// its old one.
void NameThisThread(const char* name) {
    ::pthread_setname_np(::pthread_self(), name);
}

RaisedOpenFileLimit::RaisedOpenFileLimit(std::uint64_t most) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return;
    const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, static_cast<rlim_t>(most));
    // With a soft limit of 1024 and a hard one of 8192, a most of 4096 raises it to 4096; a most
    // of 512 changes nothing, and raised_ stays false for the destructor.
    if (wanted <= limit.rlim_cur)
        return;
    saved_ = limit.rlim_cur;
    limit.rlim_cur = wanted;
    raised_ = ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

RaisedOpenFileLimit::~RaisedOpenFileLimit() {
    rlimit limit{};
    // Read afresh, so that only the soft limit is put back and the hard one stays as it is by now.
    if (!raised_ || ::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    limit.rlim_cur = static_cast<rlim_t>(saved_);
    static_cast<void>(::setrlimit(RLIMIT_NOFILE, &limit)); // lowering the soft limit never fails
}

std::uint64_t RandomNumber() {
    std::uint64_t number = 0;
    auto* next = reinterpret_cast<unsigned char*>(&number);
    std::size_t left = sizeof number;
    while (left > 0) {
        // May give fewer bytes than asked or be interrupted; the loop goes on until all eight are
        // filled.
        const ssize_t count = ::getrandom(next, left, 0);
        if (count > 0) {
            next += count;
            left -= static_cast<std::size_t>(count);
        } else if (count < 0 && errno != EINTR) {
            // A kernel without getrandom: the random device stands in.
            return static_cast<std::uint64_t>(std::random_device{}()) << 32 ^
                   std::random_device{}();
        }
    }
    return number;
}
