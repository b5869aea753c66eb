#include "platform/sys/posix_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr mode_t kNewFileMode = 0666; // narrowed by the umask

// Makes the call again while it fails with EINTR; true when it succeeds.
template <typename Call> bool SucceedsRetryingOnInterrupt(const Call& call) {
    int result;
    do {
        result = call();
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

} // namespace

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0)
        ::close(fd_);
}

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileDescriptor OpenFile(const std::string& path, int flags) {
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
        if (count == 0)
            return ENOSPC;
        next += count;
        size -= static_cast<std::size_t>(count);
    }
    return 0;
}

bool SyncFile(int fd) {
    return SucceedsRetryingOnInterrupt([fd] { return ::fsync(fd); });
}

bool SyncFileSystem(int fd) {
    return SucceedsRetryingOnInterrupt([fd] { return ::syncfs(fd); });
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

bool RemoveFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}
