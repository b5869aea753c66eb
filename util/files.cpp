#include "util/files.h"

#include "platform/sys/io_error.h"
#include "platform/sys/posix_file.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr std::size_t kBlockSize = 16384;
constexpr int kLastCounter = 999'998;

// Errors of a write that mean the target cannot take the block in full.
bool IsShortWrite(int error) {
    return error == ENOSPC || error == EFBIG || error == EDQUOT;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

FileStamp StampOf(const struct stat& status) {
    return {status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

bool SameStamp(const FileStamp& a, const FileStamp& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
}

} // namespace

Text DirWithTrailingSlash(const Text& dir) {
    if (dir.empty() || dir.back() == '/')
        return dir;
    return dir + '/';
}

bool FileExists(const Text& path) {
    const std::optional<struct stat> status = EntryStatus(path);
    return status && !S_ISDIR(status->st_mode);
}

std::optional<Text> UniqueFileName(const Text& wanted) {
    if (!FileExists(wanted))
        return wanted;
    const std::size_t slash = wanted.rfind('/');
    const std::size_t nameStart = slash == Text::npos ? 0 : slash + 1;
    std::size_t dot = wanted.rfind('.');
    if (dot == Text::npos || dot < nameStart)
        dot = wanted.size();
    const Text stem = wanted.substr(0, dot) + '-';
    const Text extension = wanted.substr(dot);
    for (int k = 1; k <= kLastCounter; ++k) {
        Text candidate = stem + std::to_string(k) + extension;
        if (!FileExists(candidate))
            return candidate;
    }
    return std::nullopt;
}

bool CopyFileBlocks(const Text& source, const Text& target, FileStamp& copied) {
    if (UpCasedCopy(source) == UpCasedCopy(target))
        return false;

    // Non-blocking and without following a link, so that only a regular file is ever read.
    const FileDescriptor in = OpenFile(source, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (!in.IsOpen())
        return false;
    const std::optional<struct stat> sourceStatus = FileStatus(in.Get());
    if (!sourceStatus || !S_ISREG(sourceStatus->st_mode))
        return false;
    // A target that names an entry is refused before anything is copied: as a copy onto itself
    // when it leads to the source, else as a name that is taken.
    if (EntryStatus(target)) {
        const std::optional<struct stat> targetStatus = FileStatus(target);
        if (targetStatus && SameFile(*targetStatus, *sourceStatus))
            return false;
        throw IoError(EEXIST, target);
    }
    copied = StampOf(*sourceStatus);

    PendingFile out = PendingFile::Create(target);
    std::array<char, kBlockSize> buffer;
    for (;;) {
        const ssize_t count = ReadSome(in.Get(), buffer.data(), buffer.size());
        if (count < 0)
            ThrowIoError(source);
        if (count == 0)
            break;
        const int error = WriteAll(out.Descriptor(), buffer.data(), static_cast<size_t>(count));
        if (IsShortWrite(error))
            return false;
        if (error != 0)
            throw IoError(error, target);
    }
    if (!SyncFile(out.Descriptor()))
        ThrowIoError(target);
    out.Publish();
    return true;
}

bool DeleteCopiedFile(const Text& path, const FileStamp& copied) {
    const std::optional<struct stat> status = EntryStatus(path);
    if (!status || !S_ISREG(status->st_mode) || !SameStamp(StampOf(*status), copied))
        return false;
    return RemoveFile(path);
}
