#pragma once

// The folder of a renaming run and the files it works on. Every call is relative to the folder's
// descriptor, opened once, so a rename or a link swap of the folder's path cannot redirect a run;
// the path is kept only for messages. All of it may be used from several threads at once.

#include "platform/sys/posix_file.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <vector>

// What identifies a file and its content: it changes when the file is replaced, written, cut or
// has its times set.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
};

FileStamp StampOf(const struct stat& status);
// Two statuses of the same file: the same device and inode.
bool SameInode(const struct stat& a, const struct stat& b);
bool SameStamp(const FileStamp& a, const FileStamp& b);
// The same file with the same size and modification time; the change time is left out, since a
// rename of the entry sets it.
bool SameFileAndContent(const FileStamp& a, const FileStamp& b);

// The system calls that change or read a run's folder or its files.
enum class FolderCall {
    kOpenSource,        // openat O_PATH of a source
    kLease,             // fcntl F_SETLEASE F_RDLCK on a source
    kReadBlock,         // read of one block of a source
    kCreateUnnamed,     // openat O_TMPFILE
    kCreateHidden,      // openat O_CREAT | O_EXCL of a hidden temporary or of the journal
    kFlushFile,         // fdatasync of a copy or of the journal
    kFlushFileSystem,   // syncfs of the folder's file system
    kLink,              // linkat
    kRenameNoReplace,   // renameat2 RENAME_NOREPLACE
    kRename,            // renameat, which may replace
    kFlushFolder,       // fsync of the folder
    kUnlink,            // unlinkat
    kStatFileSystem,    // fstatfs of the folder, to choose how copies are flushed
    kWriteJournal,      // the write of a record of the run's journal
    kCreatePlaceholder, // openat O_CREAT | O_EXCL of an empty file that holds a name
};

// How the copies of a run reach stable storage before any original is deleted.
enum class FlushMode {
    kNone,       // nothing is ever on stable storage (tmpfs, ramfs)
    kFileSystem, // one syncfs of the folder's file system flushes every copy written so far
    kEachFile,   // each copy is flushed on its own (FUSE, network and unknown file systems)
};

// The mode for a file system of this statfs f_type: syncfs only where it is known to flush what
// a flush of each file would (ext2/3/4, xfs, btrfs, f2fs).
FlushMode FlushModeOf(unsigned long fileSystemType);

// A seam for tests: called before each of these calls with the name it concerns (for a read or
// a flush of a copy, the source's or the target's name); a non-zero result makes the call fail
// with that errno without making it. Unset, the calls are made as they are.
using FolderProbe = std::function<int(FolderCall call, const std::string& name)>;
void SetFolderProbe(FolderProbe probe);

// The errno of the probe for this call, 0 when there is none or it lets the call go.
[[nodiscard]] int ProbeFolderCall(FolderCall call, const std::string& name);

// The folder of a run, opened once.
class RunFolder {
public:
    // Opens `dir` (a folder path ending in '/', or empty for the working folder); IoError for
    // `dir` when it cannot be opened.
    explicit RunFolder(std::string dir);

    int Descriptor() const noexcept { return folder_.Get(); }
    // This process's folder of descriptors (/proc/self/fd), opened when first asked for, so that
    // a descriptor is reopened or linked by its number without a walk of the whole path; -1 when
    // it cannot be opened, or in a child made by fork since.
    int DescriptorsFolder() const;
    // How copies in this folder are made durable, from the type of its file system; kEachFile
    // when that cannot be told.
    FlushMode GetFlushMode() const;
    // The owner and group a new file of this folder gets: the process's user, and the folder's
    // own group when it is set-group-ID, else the process's.
    uid_t NewFileOwner() const noexcept { return newFileOwner_; }
    gid_t NewFileGroup() const noexcept { return newFileGroup_; }
    // The path of a name of this folder, as messages show it: the folder's text and the name.
    std::string PathOf(const std::string& name) const { return dir_ + name; }

    // What binds a file of the run to this folder where inode numbers outlive a mount: the
    // folder's inode and its file system's id. Where a file system numbers its inodes anew at
    // each mount (FUSE, FAT, exFAT, NTFS) those are not kept, and the folder's path within its
    // mount stands in for them ("place"); empty when that cannot be told.
    struct Identity {
        std::uint64_t inode = 0;
        std::uint64_t fileSystem = 0;
        bool inodesOutliveMounts = true;
        std::string place;
        bool operator==(const Identity&) const = default;
    };
    Identity GetIdentity() const;
    // Whether its file system keeps inode numbers across mounts and each file's own owner and
    // modes, as Linux's own do; FUSE, FAT, exFAT and NTFS may show every file with the mount's.
    bool HoldsUnixMetadata() const;
    // Whether the deletes of a batch must be on stable storage before the next copies are
    // written: where the file system may reuse the blocks of a deleted file before its delete is
    // committed (ext3/4 mounted data=writeback), so that a power cut would show the new data
    // under the old name.
    bool DeletesMustPrecedeWrites() const;

    // The run's hidden names: `prefix` (HiddenPrefix(), or one beginning with it), the run's
    // tag of 8 hex digits, then 8 more; random, or the 8 hex digits of `number`.
    const std::string& Tag() const noexcept { return tag_; }
    std::string HiddenName(const char* prefix) const;
    std::string HiddenName(const char* prefix, std::uint32_t number) const;
    std::string HiddenTemporaryName() const;
    std::string HiddenOriginalName() const;
    std::string HiddenNewName() const;

    // One look-up of a name, links not followed: 0 when no file occupies it (no entry, or a
    // folder), EEXIST when an entry does, else the look-up's errno (ENAMETOOLONG, EACCES, ...).
    [[nodiscard]] int LookUp(const std::string& name) const;
    // The status of the entry, links not followed; nothing, with errno set, when there is none.
    [[nodiscard]] std::optional<struct stat> EntryStatus(const std::string& name) const;
    // The status of the file the name leads to, links followed.
    [[nodiscard]] std::optional<struct stat> FileStatus(const std::string& name) const;

    // Gives the entry `from`, a name of this run's own that nobody else uses, the name `to`
    // without replacing an entry. Where the file system has neither RENAME_NOREPLACE nor hard
    // links, `to` is first taken by an empty file of its own (O_EXCL), which the rename then
    // replaces. 0, or the errno (EEXIST when `to` is taken).
    [[nodiscard]] int RenameOwnEntry(const std::string& from, const std::string& to) const;
    // Links the file open as `fd`, one of this process's, under `name` without replacing an
    // entry: by the descriptor itself where the kernel allows it, else through /proc, and then
    // through /proc from there on. 0 or errno (EEXIST when `name` is taken).
    [[nodiscard]] int LinkDescriptor(int fd, const std::string& name) const;
    // Moves the entry `from` to `hidden`, a fresh hidden name of the run's own, in one step, so
    // that whatever entry `from` holds at that moment is moved and nothing is lost. 0 or errno.
    [[nodiscard]] int MoveAside(const std::string& from, const std::string& hidden) const;
    // unlinkat of a file; 0 or errno.
    [[nodiscard]] int Remove(const std::string& name) const;
    // fsync of the folder, so that its entries are on stable storage; IoError for `shownPath`.
    void Flush(const std::string& shownPath) const;

    // Opens the entry for reading and writing when it is a regular file of this user: looked up
    // first, so that a FIFO or a device is never opened, and checked to be the same file once
    // open. A descriptor that is not open otherwise.
    [[nodiscard]] FileDescriptor OpenOwnRegularFile(const std::string& name) const;

    // The names of the folder's entries that begin with `prefix`; empty when it cannot be read.
    [[nodiscard]] std::vector<std::string> NamesBeginningWith(const std::string& prefix) const;

private:
    std::string dir_;
    FileDescriptor folder_;
    std::string tag_;
    uid_t newFileOwner_ = 0;
    gid_t newFileGroup_ = 0;
    mutable std::once_flag descriptorsOpened_;
    mutable FileDescriptor descriptors_;
    mutable pid_t descriptorsOwner_ = 0;
    mutable std::atomic<bool> linksByDescriptor_{true};
};

// What every hidden name of a run begins with, and the prefixes of its kinds: a temporary
// (HiddenPrefix() itself), an original moved aside, a file made before its lock is taken.
const char* HiddenPrefix();
extern const char kHiddenOriginalPrefix[];
extern const char kHiddenNewPrefix[];
// Whether a name is `prefix` and 16 hex digits, as RunFolder::HiddenName makes them; the tag of
// the run that made it, or empty when it is not.
bool IsHiddenName(const std::string& name, const char* prefix);
std::string HiddenNameTag(const std::string& name, const char* prefix);

// Creates a file for `name`, a fresh hidden name of the folder (mode narrowed by the umask, open
// for reading and writing), that holds an exclusive lock before it has that name: it is made
// under a fresh HiddenNewName, locked, then renamed. Cleaning up never mistakes it for a
// leftover. A descriptor not open, with errno set, when it fails.
[[nodiscard]] FileDescriptor CreateLockedFile(const RunFolder& folder, const std::string& name,
                                              mode_t mode);

// A source of a run, opened without following a link and read only when it is a regular file.
// Where allowed it holds a read lease, granted only while no other process has the file open for
// writing, from its opening until the object goes: readers go on as they please, while another
// process that opens it for writing or cuts it meanwhile waits (at most the system's lease-break
// time), and the run sees that it asked. It holds one descriptor.
class SourceFile {
public:
    enum class State {
        kOpened,
        kNotRegular,   // missing, a link, a folder, FIFO, device or socket, or not readable
        kInUse,        // open for writing in another process: the lease was refused
        kHeldByRun,    // the same file is open as another source of this process
        kNoDescriptor, // the process has as many files open as it may
    };

    static SourceFile Open(const RunFolder& folder, const std::string& name);

    ~SourceFile();
    SourceFile(SourceFile&& other) noexcept;
    SourceFile& operator=(SourceFile&&) = delete;
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    State GetState() const noexcept { return state_; }
    bool IsOpen() const noexcept { return state_ == State::kOpened; }
    const std::string& Name() const noexcept { return name_; }
    // Its path, as messages show it.
    const std::string& Path() const noexcept { return shownPath_; }
    int ReadDescriptor() const noexcept { return read_.Get(); }
    // The stamp taken when the file was found to be a regular file, before it was opened for
    // reading and leased.
    const FileStamp& Stamp() const noexcept { return stamp_; }
    // Its permission bits.
    mode_t Permissions() const noexcept { return status_.st_mode & 0777; }
    // Its status when it was opened: owner, group, times.
    const struct stat& Status() const noexcept { return status_; }
    // False when its blocks on disk cover its whole size, so that it has no hole to look for.
    bool MayHoldHoles() const noexcept { return mayHoldHoles_; }
    // The stamp of the file now, through its descriptor; nothing when it cannot be had.
    std::optional<FileStamp> CurrentStamp() const;
    bool HoldsLease() const noexcept { return leased_; }
    // True when another process asked to open the file for writing, or to cut it, while the
    // lease was held. Readers do not touch the lease: they lose nothing when the file is deleted
    // under them.
    bool LeaseBroken() const;

private:
    SourceFile(const RunFolder& folder, std::string name)
        : name_(std::move(name)), shownPath_(folder.PathOf(name_)) {}

    std::string name_;
    std::string shownPath_;
    State state_ = State::kNotRegular;
    FileDescriptor read_;
    FileStamp stamp_;
    struct stat status_ {};
    bool mayHoldHoles_ = false;
    bool leased_ = false;
    bool reserved_ = false; // its inode is in the process's list of open sources
};

// A new file for a name of a run's folder that gets that name only once Publish() succeeds.
// Until then it has no name, or a hidden temporary one on file systems that cannot hold unnamed
// files; a file that is never published is removed with the object, and a crash leaves nothing
// under the name. The folder must outlive it.
class PendingFile {
public:
    // Unnamed (O_TMPFILE) where the file system allows it, else as CreateHidden; `mode` holds
    // the permission bits, narrowed by the umask. IoError for the target's path.
    static PendingFile Create(const RunFolder& folder, const std::string& target, mode_t mode);
    // Under a hidden temporary name in the folder, locked for as long as the object lives so that
    // no other run takes it for a leftover.
    static PendingFile CreateHidden(const RunFolder& folder, const std::string& target,
                                    mode_t mode);

    ~PendingFile();
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&&) = delete;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    int Descriptor() const noexcept { return file_.Get(); }
    const std::string& Target() const noexcept { return target_; }

    // fdatasync of the file's content; IoError for the target's path.
    void Flush();
    // Another name to publish under, before Publish().
    void Retarget(std::string target) { target_ = std::move(target); }
    // Gives the file the target's name without ever replacing an entry (an entry of that name is
    // IoError EEXIST). The folder is not flushed: see RunFolder::Flush.
    void Publish();
    bool Published() const noexcept { return published_; }
    // The published name has been taken away again: nothing of the file is left to remove.
    void Forget();

private:
    PendingFile(const RunFolder& folder, std::string target, FileDescriptor file,
                std::string hiddenName);

    void LinkUnnamed();

    const RunFolder* folder_;
    std::string target_;
    FileDescriptor file_;
    std::string hiddenName_; // empty for an unnamed file
    bool published_ = false;
};
