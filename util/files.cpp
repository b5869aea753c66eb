#include "util/files.h"

#include "platform/sys/io_error.h"
#include "platform/sys/posix_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kBlockSize = 16384;
// Doubles as a marker for "end unknown" and as an ordinary upper bound: offsets are not negative,
// so end - offset cannot overflow.
constexpr off_t kToTheEnd = std::numeric_limits<off_t>::max();

// Errors of a write that mean the target cannot take the block in full.
bool IsShortWrite(int error) {
    return error == ENOSPC || error == EFBIG || error == EDQUOT;
}

// The folder part of a path, up to and including its last '/'; empty when it has none.
Text FolderOf(const Text& path) {
    const std::size_t slash = path.rfind('/');
    return slash == Text::npos ? Text() : path.substr(0, slash + 1);
}

// Counterpart of FolderOf: the two parts joined give the path again, "a/b.txt" being "a/" and
// "b.txt". A path ending in '/' has an empty name.
Text NameOf(const Text& path) {
    const std::size_t slash = path.rfind('/');
    return slash == Text::npos ? path : path.substr(slash + 1);
}

// Where the data from `offset` on lies in `in`: [start, end), or no value when only a hole or
// nothing follows. Where the file system cannot tell, everything to the end is data.
std::optional<std::pair<off_t, off_t>> NextData(int in, off_t offset, const Text& path) {
    const off_t start = ::lseek(in, offset, SEEK_DATA);
    // ENXIO is the one failure that is an answer: no data lies at or after offset. Other errors
    // fall through to the read-everything case.
    if (start < 0 && errno == ENXIO)
        return std::nullopt;
    // The end of the file counts as a hole, so a last data range without a real hole behind it
    // still gets an end.
    const off_t end = start < 0 ? -1 : ::lseek(in, start, SEEK_HOLE);
    const off_t from = end < 0 ? offset : start;
    // Both probes move the read position of the descriptor, so it is set back to where the caller
    // starts reading.
    if (::lseek(in, from, SEEK_SET) < 0)
        ThrowIoError(path);
    return std::pair{from, end < 0 ? kToTheEnd : end};
}

// Copies the data of source to out at the same offsets, hole for hole. False on a short write.
bool CopyContent(const RunFolder& folder, const SourceFile& source, int out, const Text& target) {
    const int in = source.ReadDescriptor();
    const Text& sourcePath = source.Path();
    const Text targetPath = folder.PathOf(target);
    std::array<char, kBlockSize> buffer;
    off_t offset = 0;
    for (;;) {
        const std::optional<std::pair<off_t, off_t>> data =
            source.MayHoldHoles() ? NextData(in, offset, sourcePath)
                                  : std::optional(std::pair{offset, kToTheEnd});
        // With 4096 bytes of data and then a hole up to 1 MiB, the first round copies [0, 4096),
        // the second ends here, and ftruncate below stretches the copy to 1,048,576.
        if (!data)
            break;
        const auto [start, end] = *data;
        // Up to here out stands at offset, as each write advanced it. Seeking over the gap without
        // writing is what leaves the hole in the copy.
        if (start != offset && ::lseek(out, start, SEEK_SET) < 0)
            ThrowIoError(targetPath);
        offset = start;
        bool atEnd = false;
        while (offset < end) {
            // A read stops at the end of the data range, so hole bytes are not read and written as
            // zeros: at offset 16384 with end 20000, 3616 bytes are wanted.
            const std::size_t wanted =
                static_cast<std::size_t>(std::min<off_t>(end - offset, kBlockSize));
            ssize_t count;
            // An error reported here takes the place of the read; it is put into errno so that it
            // ends in the same ThrowIoError as a real one.
            if (const int error = ProbeFolderCall(FolderCall::kReadBlock, source.Name())) {
                errno = error;
                count = -1;
            } else {
                count = ReadSome(in, buffer.data(), wanted);
            }
            if (count < 0)
                ThrowIoError(sourcePath);
            // The normal way out when the end is unknown. Within a known range it means the file
            // became shorter, and the outer loop must stop too.
            if (count == 0) {
                atEnd = true;
                break;
            }
            const int error = WriteAll(out, buffer.data(), static_cast<std::size_t>(count));
            // Only a full target is a plain false; other write errors are raised with the target's
            // path.
            if (IsShortWrite(error))
                return false;
            if (error != 0)
                throw IoError(error, targetPath);
            offset += count;
        }
        if (atEnd || end == kToTheEnd)
            break;
    }
    // A hole at the end has no data to write.
    if (offset < source.Stamp().size && ::ftruncate(out, source.Stamp().size) != 0) {
        if (IsShortWrite(errno))
            return false;
        ThrowIoError(targetPath);
    }
    return true;
}

// CopyFileBlocks once the text check is passed: the target's folder may be another folder.
bool CopyOpened(const RunFolder& folder, const SourceFile& source, const Text& target) {
    if (!source.IsOpen())
        return false;
    // A target that names an entry is refused before anything is copied: as a copy onto itself
    // when it leads to the source, else as a name that is taken.
    if (const int state = folder.LookUp(target); state == EEXIST) {
        // Device and inode together identify a file, so another name of the source is recognised
        // however it is spelled.
        const std::optional<struct stat> status = folder.FileStatus(target);
        if (status && status->st_dev == source.Stamp().device &&
            status->st_ino == source.Stamp().inode)
            return false;
        throw IoError(EEXIST, folder.PathOf(target));
    } else if (state != 0) {
        throw IoError(state, folder.PathOf(target));
    }
    std::optional<PendingFile> copy = CopyToPending(folder, source, target);
    if (!copy)
        return false;
    // Content is flushed before the name appears; in the other order a crash could leave the
    // target's name on incomplete data.
    copy->Flush();
    copy->Publish();
    try {
        // The new name is an entry of the folder and needs a flush of its own. If that fails, the
        // name is taken back before the error goes on, so the caller finds no target.
        folder.Flush(folder.PathOf(target));
    } catch (const IoError&) {
        WithdrawName(folder, *copy);
        throw;
    }
    return true;
}

// Texts equal once upper-cased. Upper-casing keeps every character's byte length, so texts of
// different lengths are never compared letter by letter.
bool SameButForCase(const Text& a, const Text& b) {
    return a.size() == b.size() && UpCasedCopy(a) == UpCasedCopy(b);
}

} // namespace

Text DirWithTrailingSlash(const Text& dir) {
    // An empty folder stays empty because a '/' added to it would turn a relative path into one
    // from the root.
    if (dir.empty() || dir.back() == '/')
        return dir;
    return dir + '/';
}

bool FileExists(const Text& path) {
    const std::optional<struct stat> status = EntryStatus(path);
    return status && !S_ISDIR(status->st_mode);
}

Text CandidateName(const Text& wanted, int k) {
    if (k == 0)
        return wanted;
    // Only the last dot counts: "report.txt" with k = 2 gives "report-2.txt", "archive.tar.gz"
    // with k = 1 gives "archive.tar-1.gz". Without a dot the split is at the end and the second
    // part is empty. Pass a bare name, since a dot in a folder part would be found as well.
    std::size_t dot = wanted.rfind('.');
    if (dot == Text::npos)
        dot = wanted.size();
    return wanted.substr(0, dot) + '-' + std::to_string(k) + wanted.substr(dot);
}

std::optional<Text> UniqueName(const RunFolder& folder, const Text& wanted) {
    // Zero from LookUp means free and EEXIST means taken. Any other state says neither, so it ends
    // the search instead of trying further counters.
    const auto isFree = [&folder](const Text& name) {
        const int state = folder.LookUp(name);
        if (state != 0 && state != EEXIST)
            throw IoError(state, folder.PathOf(name));
        return state == 0;
    };
    // Nothing is created here, so the result tells only that the name was free when it was looked
    // up.
    for (int k = 0; k <= kLastCounter; ++k) {
        Text candidate = CandidateName(wanted, k);
        if (isFree(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<Text> UniqueFileName(const Text& wanted) {
    const Text dir = FolderOf(wanted);
    std::optional<RunFolder> folder;
    try {
        folder.emplace(dir);
    } catch (const IoError& error) {
        // The code is kept but the path replaced, so the error names the file the caller asked
        // about and not just its folder.
        throw IoError(error.Code(), wanted);
    }
    const std::optional<Text> name = UniqueName(*folder, NameOf(wanted));
    if (!name)
        return std::nullopt;
    // FolderOf keeps the final '/', so the parts join without a separator.
    return dir + *name;
}

bool CopyIntoPending(const RunFolder& folder, const SourceFile& source, PendingFile& copy) {
    if (!CopyContent(folder, source, copy.Descriptor(), copy.Target()))
        return false;
    // Taken after the last block, so a change at any time during the copy is compared with the
    // stamp from opening.
    const std::optional<FileStamp> after = source.CurrentStamp();
    return after && SameStamp(*after, source.Stamp());
}

std::optional<PendingFile> CopyToPending(const RunFolder& folder, const SourceFile& source,
                                         const Text& target) {
    PendingFile copy = PendingFile::Create(folder, target, source.Permissions());
    if (!CopyIntoPending(folder, source, copy))
        return std::nullopt;
    return copy;
}

bool CopyFileBlocks(const RunFolder& folder, const SourceFile& source, const Text& target) {
    if (SameButForCase(source.Name(), target))
        return false;
    return CopyOpened(folder, source, target);
}

bool CopyFileBlocks(const Text& source, const Text& target, FileStamp& copied) {
    if (SameButForCase(source, target))
        return false;
    std::optional<RunFolder> sourceFolder;
    try {
        // A source folder that cannot be opened counts like a source that cannot be opened, hence
        // false; the same failure on the target side is raised as an error.
        sourceFolder.emplace(FolderOf(source));
    } catch (const IoError&) {
        return false;
    }
    const SourceFile file = SourceFile::Open(*sourceFolder, NameOf(source));
    if (!file.IsOpen())
        return false;
    std::optional<RunFolder> targetFolder;
    try {
        targetFolder.emplace(FolderOf(target));
    } catch (const IoError& error) {
        throw IoError(error.Code(), target);
    }
    if (!CopyOpened(*targetFolder, file, NameOf(target)))
        return false;
    // Set only on success; on false or an error the caller's stamp keeps its old value.
    copied = file.Stamp();
    return true;
}

int PutBack(const RunFolder& folder, const Text& hidden, const Text& name) {
    if (const int error = folder.RenameOwnEntry(hidden, name); error != EEXIST)
        return error;
    const std::optional<Text> free = UniqueName(folder, name);
    return free ? folder.RenameOwnEntry(hidden, *free) : EEXIST;
}

void WithdrawName(const RunFolder& folder, PendingFile& copy) {
    if (copy.Published()) {
        // The identity comes from the open descriptor, not from the name, which may lead to
        // another file by now. An unpublished copy has no name to withdraw.
        if (const std::optional<struct stat> own = FileStatus(copy.Descriptor()))
            WithdrawName(folder, copy.Target(), *own);
    }
    copy.Forget();
}

void WithdrawName(const RunFolder& folder, const Text& name, const struct stat& copy) {
    // A name no clean-up removes: the entry moved aside may be another program's.
    const Text hidden = folder.HiddenOriginalName();
    if (folder.MoveAside(name, hidden) == 0) {
        const std::optional<struct stat> moved = folder.EntryStatus(hidden);
        // Either left hidden is the copy, whose original is still there, or another program's
        // file, which the next run puts back.
        if (moved && SameInode(copy, *moved))
            static_cast<void>(folder.Remove(hidden));
        else
            static_cast<void>(PutBack(folder, hidden, name));
    }
}
