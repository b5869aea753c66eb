#include "platform/sys/run_folder.h"

#include "platform/sys/io_error.h"
#include "platform/sys/volumes.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <mutex>
#include <pthread.h>
#include <set>
#include <string_view>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr int kHiddenNameAttempts = 100;
constexpr const char kTemporaryPrefix[] = ".zembrin-";
// A run's tag, then as many digits again.
constexpr std::size_t kTagDigits = 8;
constexpr std::size_t kHexDigits = 2 * kTagDigits;

std::mutex probeMutex;
FolderProbe probe;
// Whether a probe is set: the calls of a run ask it without the lock, which every call of every
// thread would otherwise take.
std::atomic<bool> probeSet{false};

// The inodes this process has open as sources: opening one of them again while its lease is held
// would break that lease and wait for ourselves.
std::mutex sourcesMutex;
std::set<std::pair<dev_t, ino_t>> openSources;

bool Reserve(const struct stat& status) {
    const std::lock_guard lock(sourcesMutex);
    return openSources.insert({status.st_dev, status.st_ino}).second;
}

void Release(const FileStamp& stamp) {
    const std::lock_guard lock(sourcesMutex);
    openSources.erase({stamp.device, stamp.inode});
}

std::string Hex8(std::uint32_t number) {
    char hex[kTagDigits + 1];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(number));
    return hex;
}

std::uint32_t Random32() {
    return static_cast<std::uint32_t>(RandomNumber());
}

// File systems that may number their inodes anew at each mount and show every file with the
// mount's owner and modes: FUSE (exFAT, NTFS, sshfs, ...), FAT, exFAT, NTFS.
bool FileSystemHoldsUnixMetadata(unsigned long type) {
    constexpr unsigned long kNtfs = 0x5346544e, kNtfs3 = 0x7366746e;
    switch (type) {
    case FUSE_SUPER_MAGIC:
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case kNtfs:
    case kNtfs3:
        return false;
    default:
        return true;
    }
}

// Whether the comma-separated options hold `option` whole.
bool HasOption(const std::string& options, std::string_view option) {
    std::size_t start = 0;
    while (start <= options.size()) {
        std::size_t end = options.find(',', start);
        if (end == std::string::npos)
            end = options.size();
        if (std::string_view(options).substr(start, end - start) == option)
            return true;
        start = end + 1;
    }
    return false;
}

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether a failed renameat2 RENAME_NOREPLACE means the file system lacks the flag.
bool LacksNoReplace(int error) {
    return error == EINVAL || error == ENOSYS;
}

// Whether a failed linkat means the file system has no hard links.
bool LacksLinks(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS;
}

int ErrnoOf(int result) {
    return result == 0 ? 0 : errno;
}

int RenameNoReplace(int folder, const std::string& from, const std::string& to) {
    if (const int error = ProbeFolderCall(FolderCall::kRenameNoReplace, to))
        return error;
    return ErrnoOf(::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE));
}

int PlainRename(int folder, const std::string& from, const std::string& to) {
    if (const int error = ProbeFolderCall(FolderCall::kRename, to))
        return error;
    return ErrnoOf(::renameat(folder, from.c_str(), folder, to.c_str()));
}

int Link(int fromFolder, const char* from, int toFolder, const std::string& to, int flags) {
    if (const int error = ProbeFolderCall(FolderCall::kLink, to))
        return error;
    return ErrnoOf(::linkat(fromFolder, from, toFolder, to.c_str(), flags));
}

int Sync(FolderCall call, int fd, const std::string& name) {
    if (const int error = ProbeFolderCall(call, name))
        return error;
    return SyncFile(fd);
}

// Where a descriptor of this process is reopened or linked from: its number in the folder's
// descriptor of /proc/self/fd, which leads to the descriptor's own file, else its whole path,
// which leads there only where /proc is what it should be.
struct DescriptorEntry {
    int folder;
    std::string name;
    bool LeadsToDescriptor() const { return folder != AT_FDCWD; }
};

DescriptorEntry EntryOf(const RunFolder& folder, int fd) {
    char name[64];
    const int descriptors = folder.DescriptorsFolder();
    if (descriptors >= 0) {
        std::snprintf(name, sizeof name, "%d", fd);
        return {descriptors, name};
    }
    std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
    return {AT_FDCWD, name};
}

// The process's id, asked of the kernel again only in a child made by fork.
std::atomic<pid_t> processId{0};

pid_t ProcessId() {
    static const bool forgottenInChildren = ::pthread_atfork(nullptr, nullptr, [] {
                                                processId.store(0, std::memory_order_relaxed);
                                            }) == 0;
    pid_t id = processId.load(std::memory_order_relaxed);
    if (id == 0) {
        id = ::getpid();
        if (forgottenInChildren)
            processId.store(id, std::memory_order_relaxed);
    }
    return id;
}

void IgnoreSignal(int) {}

// Whether a break of a lease is harmless to this process. The break sends SIGIO to the process
// that took the lease, and SIGIO ends a process by default; a handler that does nothing is put in
// its place once. Unlike SIG_IGN, it is not passed on to the programs this process starts: exec
// sets every caught signal back to its default.
bool LeaseBreaksHarmless() {
    static const bool harmless = [] {
        struct sigaction current {};
        if (::sigaction(SIGIO, nullptr, &current) != 0)
            return false;
        if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN)
            return true;
        if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL)
            return false; // someone else's: it is left alone, and given no break of ours
        struct sigaction action {};
        action.sa_handler = IgnoreSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGIO, &action, nullptr) == 0;
    }();
    return harmless;
}

} // namespace

FlushMode FlushModeOf(unsigned long fileSystemType) {
    switch (fileSystemType) {
    case EXT4_SUPER_MAGIC: // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
        return FlushMode::kFileSystem;
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
        return FlushMode::kNone;
    default:
        return FlushMode::kEachFile;
    }
}

const char kHiddenOriginalPrefix[] = ".zembrin-original-";
const char kHiddenNewPrefix[] = ".zembrin-new-";

bool IsHiddenName(const std::string& name, const char* prefix) {
    const std::size_t length = std::strlen(prefix);
    if (name.compare(0, length, prefix) != 0 || name.size() != length + kHexDigits)
        return false;
    for (std::size_t i = length; i < name.size(); ++i)
        if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f')))
            return false;
    return true;
}

std::string HiddenNameTag(const std::string& name, const char* prefix) {
    return IsHiddenName(name, prefix) ? name.substr(std::strlen(prefix), kTagDigits)
                                      : std::string();
}

bool SameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

FileStamp StampOf(const struct stat& status) {
    return {status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
}

bool SameFileAndContent(const FileStamp& a, const FileStamp& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           SameTime(a.modified, b.modified);
}

bool SameStamp(const FileStamp& a, const FileStamp& b) {
    return SameFileAndContent(a, b) && SameTime(a.changed, b.changed);
}

void SetFolderProbe(FolderProbe newProbe) {
    const std::lock_guard lock(probeMutex);
    probeSet.store(static_cast<bool>(newProbe), std::memory_order_release);
    probe = std::move(newProbe);
}

int ProbeFolderCall(FolderCall call, const std::string& name) {
    if (!probeSet.load(std::memory_order_acquire))
        return 0;
    FolderProbe current;
    {
        const std::lock_guard lock(probeMutex);
        if (!probe)
            return 0;
        current = probe;
    }
    return current(call, name);
}

const char* HiddenPrefix() {
    return kTemporaryPrefix;
}

FileDescriptor CreateLockedFile(const RunFolder& folder, const std::string& name, mode_t mode) {
    for (int attempt = 0; attempt < kHiddenNameAttempts; ++attempt) {
        const std::string fresh = folder.HiddenNewName();
        FileDescriptor file;
        if (const int error = ProbeFolderCall(FolderCall::kCreateHidden, fresh))
            errno = error;
        else
            file = OpenFileAt(folder.Descriptor(), fresh.c_str(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (!file.IsOpen()) {
            if (errno == EEXIST)
                continue;
            return file;
        }
        // A clean-up of another run may take it before the lock does, and remove it: then the
        // rename finds nothing and another one is made. Where the file system has no locks it
        // goes on without one; a clean-up there cannot tell that it is in use, and leaves it.
        int error = LockFile(file.Get());
        if (error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL)
            error = 0;
        if (error == 0)
            error = folder.MoveAside(fresh, name);
        if (error == 0)
            return file;
        if (error == ENOENT)
            continue;
        // What cannot be removed stays empty and unlocked, and goes with the next run.
        static_cast<void>(folder.Remove(fresh));
        errno = error;
        return FileDescriptor();
    }
    errno = EEXIST;
    return FileDescriptor();
}

RunFolder::RunFolder(std::string dir)
    : dir_(std::move(dir)), folder_(OpenFileAt(AT_FDCWD, dir_.empty() ? "." : dir_.c_str(),
                                               O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
      tag_(Hex8(Random32())) {
    if (!folder_.IsOpen())
        ThrowIoError(dir_);
    const std::optional<struct stat> status = ::FileStatus(folder_.Get());
    newFileOwner_ = ::geteuid();
    newFileGroup_ = status && (status->st_mode & S_ISGID) ? status->st_gid : ::getegid();
}

RunFolder::Identity RunFolder::GetIdentity() const {
    Identity identity;
    struct statfs fileSystem {};
    const std::optional<struct stat> status = ::FileStatus(folder_.Get());
    if (!status || ::fstatfs(folder_.Get(), &fileSystem) != 0)
        return identity;
    if (FileSystemHoldsUnixMetadata(static_cast<unsigned long>(fileSystem.f_type))) {
        identity.inode = status->st_ino;
        identity.fileSystem =
            static_cast<std::uint64_t>(static_cast<std::uint32_t>(fileSystem.f_fsid.__val[0]))
                << 32 |
            static_cast<std::uint32_t>(fileSystem.f_fsid.__val[1]);
        return identity;
    }
    identity.inodesOutliveMounts = false;
    const std::optional<MountEntry> mount = MountHolding(folder_.Get());
    char path[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(folder_.Get());
    const ssize_t length = ::readlink(link.c_str(), path, sizeof path);
    if (!mount || length <= 0 || static_cast<std::size_t>(length) >= sizeof path)
        return identity;
    const std::string_view folder(path, static_cast<std::size_t>(length));
    const std::string& point = mount->mountPoint;
    if (point != "/" && !(folder.starts_with(point) &&
                          (folder.size() == point.size() || folder[point.size()] == '/')))
        return identity;
    const std::string_view inMount = folder.substr(point == "/" ? 0 : point.size());
    identity.place = (mount->root == "/" ? std::string() : mount->root) + std::string(inMount);
    if (identity.place.empty())
        identity.place = "/";
    return identity;
}

bool RunFolder::HoldsUnixMetadata() const {
    struct statfs fileSystem {};
    return ::fstatfs(folder_.Get(), &fileSystem) == 0 &&
           FileSystemHoldsUnixMetadata(static_cast<unsigned long>(fileSystem.f_type));
}

bool RunFolder::DeletesMustPrecedeWrites() const {
    struct statfs fileSystem {};
    if (::fstatfs(folder_.Get(), &fileSystem) != 0 || fileSystem.f_type != EXT4_SUPER_MAGIC)
        return false;
    const std::optional<MountEntry> mount = MountHolding(folder_.Get());
    return mount && HasOption(mount->superOptions, "data=writeback");
}

std::string RunFolder::HiddenName(const char* prefix) const {
    return HiddenName(prefix, Random32());
}

std::string RunFolder::HiddenName(const char* prefix, std::uint32_t number) const {
    return prefix + tag_ + Hex8(number);
}

std::string RunFolder::HiddenTemporaryName() const {
    return HiddenName(kTemporaryPrefix);
}

std::string RunFolder::HiddenOriginalName() const {
    return HiddenName(kHiddenOriginalPrefix);
}

std::string RunFolder::HiddenNewName() const {
    return HiddenName(kHiddenNewPrefix);
}

FlushMode RunFolder::GetFlushMode() const {
    struct statfs fileSystem {};
    if (ProbeFolderCall(FolderCall::kStatFileSystem, dir_) != 0 ||
        ::fstatfs(folder_.Get(), &fileSystem) != 0)
        return FlushMode::kEachFile;
    return FlushModeOf(static_cast<unsigned long>(fileSystem.f_type));
}

int RunFolder::DescriptorsFolder() const {
    std::call_once(descriptorsOpened_, [this] {
        FileDescriptor descriptors =
            OpenFileAt(AT_FDCWD, "/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct statfs fileSystem {};
        if (descriptors.IsOpen() && ::fstatfs(descriptors.Get(), &fileSystem) == 0 &&
            fileSystem.f_type == PROC_SUPER_MAGIC)
            descriptors_ = std::move(descriptors);
        descriptorsOwner_ = ProcessId();
    });
    // In a child made by fork it would be the parent's.
    return ProcessId() == descriptorsOwner_ ? descriptors_.Get() : -1;
}

int RunFolder::LinkDescriptor(int fd, const std::string& name) const {
    if (const int error = ProbeFolderCall(FolderCall::kLink, name))
        return error;
    if (linksByDescriptor_.load(std::memory_order_relaxed)) {
        const int error = ErrnoOf(::linkat(fd, "", folder_.Get(), name.c_str(), AT_EMPTY_PATH));
        // Before Linux 6.10 only a process with CAP_DAC_READ_SEARCH may link a descriptor by
        // itself; the others get ENOENT, and may link it through /proc.
        if (error != ENOENT && error != EPERM)
            return error;
    }
    const DescriptorEntry entry = EntryOf(*this, fd);
    const int error = ErrnoOf(
        ::linkat(entry.folder, entry.name.c_str(), folder_.Get(), name.c_str(), AT_SYMLINK_FOLLOW));
    if (error == 0)
        linksByDescriptor_.store(false, std::memory_order_relaxed);
    return error;
}

int RunFolder::LookUp(const std::string& name) const {
    const std::optional<struct stat> status = EntryStatus(name);
    if (status)
        return S_ISDIR(status->st_mode) ? 0 : EEXIST;
    return errno == ENOENT ? 0 : errno;
}

std::optional<struct stat> RunFolder::EntryStatus(const std::string& name) const {
    struct stat status {};
    if (::fstatat(folder_.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return status;
}

std::optional<struct stat> RunFolder::FileStatus(const std::string& name) const {
    struct stat status {};
    if (::fstatat(folder_.Get(), name.c_str(), &status, 0) != 0)
        return std::nullopt;
    return status;
}

int RunFolder::RenameOwnEntry(const std::string& from, const std::string& to) const {
    const int folder = folder_.Get();
    const int renamed = RenameNoReplace(folder, from, to);
    if (!LacksNoReplace(renamed))
        return renamed;
    // A second link fails with EEXIST instead of replacing; `from` is ours to remove.
    const int linked = Link(folder, from.c_str(), folder, to, 0);
    if (linked == 0) {
        // Left, it is a second name of the entry under `to`, which a clean-up takes away.
        static_cast<void>(Remove(from));
        return 0;
    }
    if (!LacksLinks(linked))
        return linked;
    // Neither: an empty file of our own takes the name first, so that the rename replaces
    // nothing that another program put there.
    FileDescriptor placeholder;
    if (const int error = ProbeFolderCall(FolderCall::kCreatePlaceholder, to))
        errno = error;
    else
        placeholder =
            OpenFileAt(folder, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0);
    if (!placeholder.IsOpen())
        return errno;
    const int replaced = PlainRename(folder, from, to);
    if (replaced != 0) {
        const std::optional<struct stat> own = ::FileStatus(placeholder.Get());
        const std::optional<struct stat> named = EntryStatus(to);
        if (own && named && SameInode(*own, *named))
            static_cast<void>(Remove(to)); // an empty file of its own: nothing is lost with it
    }
    return replaced;
}

int RunFolder::MoveAside(const std::string& from, const std::string& hidden) const {
    const int folder = folder_.Get();
    const int renamed = RenameNoReplace(folder, from, hidden);
    if (!LacksNoReplace(renamed))
        return renamed;
    // The hidden name is fresh and random, so a plain rename replaces nothing; unlike a link and
    // an unlink it moves the entry in one step, whatever it holds by then.
    if (const int state = LookUp(hidden))
        return state;
    return PlainRename(folder, from, hidden);
}

int RunFolder::Remove(const std::string& name) const {
    if (const int error = ProbeFolderCall(FolderCall::kUnlink, name))
        return error;
    return ErrnoOf(::unlinkat(folder_.Get(), name.c_str(), 0));
}

void RunFolder::Flush(const std::string& shownPath) const {
    if (const int error = Sync(FolderCall::kFlushFolder, folder_.Get(), dir_))
        throw IoError(error, shownPath);
}

std::vector<std::string> RunFolder::NamesBeginningWith(const std::string& prefix) const {
    std::vector<std::string> names;
    // A description of its own, so that the listing moves no offset the other calls share;
    // closedir closes it.
    const int listing = ::openat(folder_.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return names;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return names;
    }
    while (const dirent* entry = ::readdir(dir))
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
            names.emplace_back(entry->d_name);
    ::closedir(dir);
    return names;
}

FileDescriptor RunFolder::OpenOwnRegularFile(const std::string& name) const {
    const std::optional<struct stat> entry = EntryStatus(name);
    if (!entry || !S_ISREG(entry->st_mode) || entry->st_uid != ::geteuid())
        return FileDescriptor();
    FileDescriptor file =
        OpenFileAt(folder_.Get(), name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const std::optional<struct stat> opened =
        file.IsOpen() ? ::FileStatus(file.Get()) : std::nullopt;
    if (!opened || !SameInode(*opened, *entry))
        return FileDescriptor();
    return file;
}

SourceFile SourceFile::Open(const RunFolder& folder, const std::string& name) {
    SourceFile source(folder, name);
    // O_PATH opens nothing for reading: a FIFO or a device is not acted upon. The entry is let go
    // once the file is open for reading, so that a source holds one descriptor.
    FileDescriptor entry;
    if (const int error = ProbeFolderCall(FolderCall::kOpenSource, name))
        errno = error;
    else
        entry = OpenFileAt(folder.Descriptor(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (!entry.IsOpen()) {
        if (errno == EMFILE || errno == ENFILE)
            source.state_ = State::kNoDescriptor;
        return source;
    }
    const std::optional<struct stat> status = ::FileStatus(entry.Get());
    if (!status || !S_ISREG(status->st_mode))
        return source;
    if (!Reserve(*status)) {
        source.state_ = State::kHeldByRun;
        return source;
    }
    source.reserved_ = true;
    source.stamp_ = StampOf(*status);
    source.status_ = *status;
    source.mayHoldHoles_ = status->st_blocks * 512 < status->st_size;
    // The inode checked is the inode read; O_NONBLOCK refuses to wait for another's lease.
    const DescriptorEntry reopened = EntryOf(folder, entry.Get());
    source.read_ =
        OpenFileAt(reopened.folder, reopened.name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (!source.read_.IsOpen()) {
        if (errno == EWOULDBLOCK)
            source.state_ = State::kInUse;
        else if (errno == EMFILE || errno == ENFILE)
            source.state_ = State::kNoDescriptor;
        return source;
    }
    // A read lease: granted while others only read, broken by an open for writing or a cut.
    int leaseError = ProbeFolderCall(FolderCall::kLease, name);
    const bool harmless = LeaseBreaksHarmless();
    if (leaseError == 0 && ::fcntl(source.read_.Get(), F_SETLEASE, F_RDLCK) != 0)
        leaseError = errno;
    if (leaseError == 0) {
        source.leased_ = true;
        // Else no owner, so that a break sends no signal from now on.
        if (!harmless)
            ::fcntl(source.read_.Get(), F_SETOWN, 0);
    } else if (leaseError == EAGAIN || leaseError == EBUSY) {
        source.state_ = State::kInUse;
        return source;
    }
    // Without a lease (another user's file, a file system without leases) the run goes on.
    // The stamp stays the one taken before the lease: a change made before the lease was taken
    // shows in the stamp after the copy as well as one made during the copy.
    if (!reopened.LeadsToDescriptor()) {
        const std::optional<struct stat> opened = ::FileStatus(source.read_.Get());
        if (!opened || !SameInode(*opened, *status))
            return source;
    }
    source.state_ = State::kOpened;
    return source;
}

SourceFile::~SourceFile() {
    // Closing the read descriptor releases the lease.
    read_ = FileDescriptor();
    if (reserved_)
        Release(stamp_);
}

SourceFile::SourceFile(SourceFile&& other) noexcept
    : name_(std::move(other.name_)), shownPath_(std::move(other.shownPath_)), state_(other.state_),
      read_(std::move(other.read_)), stamp_(other.stamp_), status_(other.status_),
      mayHoldHoles_(other.mayHoldHoles_), leased_(other.leased_),
      reserved_(std::exchange(other.reserved_, false)) {}

std::optional<FileStamp> SourceFile::CurrentStamp() const {
    const std::optional<struct stat> status = ::FileStatus(read_.Get());
    if (!status)
        return std::nullopt;
    return StampOf(*status);
}

bool SourceFile::LeaseBroken() const {
    // Only an open for writing or a cut breaks a read lease, and the break removes it.
    return leased_ && ::fcntl(read_.Get(), F_GETLEASE) == F_UNLCK;
}

PendingFile::PendingFile(const RunFolder& folder, std::string target, FileDescriptor file,
                         std::string hiddenName)
    : folder_(&folder), target_(std::move(target)), file_(std::move(file)),
      hiddenName_(std::move(hiddenName)) {}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : folder_(other.folder_), target_(std::move(other.target_)), file_(std::move(other.file_)),
      hiddenName_(std::move(other.hiddenName_)), published_(std::exchange(other.published_, true)) {
}

PendingFile PendingFile::Create(const RunFolder& folder, const std::string& target, mode_t mode) {
    FileDescriptor file;
    if (const int error = ProbeFolderCall(FolderCall::kCreateUnnamed, target))
        errno = error;
    else
        file = OpenFileAt(folder.Descriptor(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (file.IsOpen())
        return PendingFile(folder, target, std::move(file), std::string());
    // File systems without unnamed files (vfat, exfat) answer one of these.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
        return CreateHidden(folder, target, mode);
    ThrowIoError(folder.PathOf(target));
}

PendingFile PendingFile::CreateHidden(const RunFolder& folder, const std::string& target,
                                      mode_t mode) {
    for (int attempt = 0; attempt < kHiddenNameAttempts; ++attempt) {
        std::string hiddenName = folder.HiddenTemporaryName();
        FileDescriptor file = CreateLockedFile(folder, hiddenName, mode);
        if (file.IsOpen())
            return PendingFile(folder, target, std::move(file), std::move(hiddenName));
        if (errno != EEXIST)
            break;
    }
    ThrowIoError(folder.PathOf(target));
}

PendingFile::~PendingFile() {
    // A temporary that cannot be removed holds only a copy; a later run removes it only while
    // the journal of this run is left.
    if (!published_ && !hiddenName_.empty())
        static_cast<void>(folder_->Remove(hiddenName_));
}

void PendingFile::Flush() {
    if (const int error = ProbeFolderCall(FolderCall::kFlushFile, target_))
        throw IoError(error, folder_->PathOf(target_));
    if (const int error = SyncFileData(file_.Get()))
        throw IoError(error, folder_->PathOf(target_));
}

void PendingFile::Publish() {
    if (hiddenName_.empty()) {
        LinkUnnamed();
    } else if (const int error = folder_->RenameOwnEntry(hiddenName_, target_)) {
        throw IoError(error, folder_->PathOf(target_));
    }
    published_ = true;
}

void PendingFile::LinkUnnamed() {
    // linkat never replaces an entry: an existing name fails with EEXIST.
    if (const int error = folder_->LinkDescriptor(file_.Get(), target_))
        throw IoError(error, folder_->PathOf(target_));
}

void PendingFile::Forget() {
    published_ = false;
    hiddenName_.clear();
}
