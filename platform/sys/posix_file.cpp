#include "platform/sys/posix_file.h"

#include "platform/sys/io_error.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <unistd.h>
#include <utility>

namespace {

constexpr mode_t kNewFileMode = 0666; // narrowed by the umask
constexpr int kHiddenNameAttempts = 100;

// The folder part of a path, up to and including its last '/'; "." when it has none.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

FileDescriptor OpenAt(int folder, const std::string& path, int flags) {
    int fd;
    do {
        fd = ::openat(folder, path.c_str(), flags, kNewFileMode);
    } while (fd < 0 && errno == EINTR);
    return FileDescriptor(fd);
}

FileDescriptor OpenTargetFolder(const std::string& target) {
    FileDescriptor folder = OpenFile(FolderOf(target), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!folder.IsOpen())
        ThrowIoError(target);
    return folder;
}

std::string RandomHiddenName() {
    static std::mt19937_64 generator{std::random_device{}()};
    char name[32];
    std::snprintf(name, sizeof name, ".zembrin-%016llx",
                  static_cast<unsigned long long>(generator()));
    return name;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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
    return OpenAt(AT_FDCWD, path, flags);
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
    int result;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    return result == 0;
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

PendingFile::PendingFile(std::string target, FileDescriptor folder, FileDescriptor file,
                         std::string hiddenName)
    : target_(std::move(target)), name_(NameOf(target_)), folder_(std::move(folder)),
      file_(std::move(file)), hiddenName_(std::move(hiddenName)) {}

PendingFile PendingFile::Create(const std::string& target) {
    FileDescriptor folder = OpenTargetFolder(target);
    FileDescriptor file = OpenAt(folder.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC);
    if (file.IsOpen())
        return PendingFile(target, std::move(folder), std::move(file), std::string());
    // File systems without unnamed files (vfat, exfat) answer one of these.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
        return CreateHidden(target);
    ThrowIoError(target);
}

PendingFile PendingFile::CreateHidden(const std::string& target) {
    FileDescriptor folder = OpenTargetFolder(target);
    for (int attempt = 0; attempt < kHiddenNameAttempts; ++attempt) {
        std::string hiddenName = RandomHiddenName();
        FileDescriptor file =
            OpenAt(folder.Get(), hiddenName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC);
        if (file.IsOpen())
            return PendingFile(target, std::move(folder), std::move(file), std::move(hiddenName));
        if (errno != EEXIST)
            break;
    }
    ThrowIoError(target);
}

PendingFile::~PendingFile() {
    if (!published_ && !hiddenName_.empty())
        ::unlinkat(folder_.Get(), hiddenName_.c_str(), 0);
}

void PendingFile::Publish() {
    if (hiddenName_.empty())
        LinkUnnamed();
    else
        RenameHidden();
    published_ = true;
    if (!SyncFile(folder_.Get())) {
        const int error = errno;
        RemovePublishedName();
        throw IoError(error, target_);
    }
}

void PendingFile::LinkUnnamed() {
    char procPath[64];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", file_.Get());
    // linkat never replaces an entry: an existing name fails with EEXIST.
    if (::linkat(AT_FDCWD, procPath, folder_.Get(), name_.c_str(), AT_SYMLINK_FOLLOW) != 0)
        ThrowIoError(target_);
}

void PendingFile::RenameHidden() {
    const int folder = folder_.Get();
    if (::renameat2(folder, hiddenName_.c_str(), folder, name_.c_str(), RENAME_NOREPLACE) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS)
        ThrowIoError(target_);
    // No RENAME_NOREPLACE here: a second link fails with EEXIST instead of replacing.
    if (::linkat(folder, hiddenName_.c_str(), folder, name_.c_str(), 0) != 0)
        ThrowIoError(target_);
    ::unlinkat(folder, hiddenName_.c_str(), 0);
}

void PendingFile::RemovePublishedName() {
    struct stat named {};
    const std::optional<struct stat> own = FileStatus(file_.Get());
    if (own && ::fstatat(folder_.Get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(named, *own))
        ::unlinkat(folder_.Get(), name_.c_str(), 0);
}
