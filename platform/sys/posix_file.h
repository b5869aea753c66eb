#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

// How the calls of platform/sys report failure: a call that only acts returns 0, or the errno of
// what failed; a call that finds or makes something returns it (a descriptor, a status, a count),
// and what it returns says when it failed, with errno set. They never throw; the run's folder and
// its files (run_folder.h) raise IoError only from the steps that end a run when they fail. A
// result that tells of a failure is to be looked at: [[nodiscard]].

// An open file descriptor, closed when the object goes.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const noexcept { return fd_; }
    bool IsOpen() const noexcept { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// open(2), retried on EINTR; a descriptor that is not open, with errno set, when it fails.
[[nodiscard]] FileDescriptor OpenFile(const std::string& path, int flags);
// openat(2) relative to the folder descriptor `folder` (or AT_FDCWD), retried on EINTR; a
// descriptor that is not open, with errno set, when it fails.
[[nodiscard]] FileDescriptor OpenFileAt(int folder, const char* path, int flags, mode_t mode = 0);

// read(2), retried on EINTR: the number of bytes read, 0 at the end, -1 with errno on an error.
[[nodiscard]] ssize_t ReadSome(int fd, void* buffer, std::size_t size);

// Writes all `size` bytes, retrying on EINTR and looping over partial writes. Returns 0 when
// everything was written, else the errno of the write that failed (ENOSPC when a write took
// nothing).
[[nodiscard]] int WriteAll(int fd, const void* data, std::size_t size);

// fsync(2), retried on EINTR.
[[nodiscard]] int SyncFile(int fd);
// fdatasync(2), retried on EINTR: the content and what it takes to read it back are on stable
// storage.
[[nodiscard]] int SyncFileData(int fd);
// syncfs(2) of the file system that holds fd, retried on EINTR: every file of it written so far
// is on stable storage. It fails also when writing back a file of it failed since fd was opened.
[[nodiscard]] int SyncFileSystem(int fd);

// The status of the entry itself, links not followed (lstat); nothing when it cannot be had.
[[nodiscard]] std::optional<struct stat> EntryStatus(const std::string& path);
// The status of the file that path leads to, links followed (stat); nothing when it cannot be
// had.
[[nodiscard]] std::optional<struct stat> FileStatus(const std::string& path);
// The status of an open file (fstat); nothing when it cannot be had.
[[nodiscard]] std::optional<struct stat> FileStatus(int fd);

// unlink(2).
[[nodiscard]] int RemoveFile(const std::string& path);

// flock(2) of an exclusive lock without waiting, retried on EINTR (EWOULDBLOCK: another open file
// holds a lock on it).
[[nodiscard]] int TryLockFile(int fd);
// The same, waiting for a lock held elsewhere.
[[nodiscard]] int LockFile(int fd);
// flock(2) of a shared lock, waiting for an exclusive one held elsewhere.
[[nodiscard]] int LockFileShared(int fd);

// Gives `to` every extended attribute of `from` that the file system and the process's rights let
// it set (POSIX ACLs among them); the others are skipped.
void CopyExtendedAttributes(int from, int to);
// futimens(2) of the access and modification times.
[[nodiscard]] int SetFileTimes(int fd, const timespec& accessed, const timespec& modified);
// fchown(2) to owner and group, else to the group alone when only that is permitted; the errno
// of the first when neither is.
[[nodiscard]] int SetFileOwner(int fd, uid_t owner, gid_t group);

// The system's text for an errno value, safe to use from any thread.
std::string ErrorText(int code);

// Grows the process's table of descriptors to hold `count` of them (at most the hard limit of
// open files; the soft limit is as it was on return). Before any thread starts this costs next
// to nothing; in a process with threads each doubling of the table waits for every processor to
// pass a quiescent state.
void ReserveDescriptors(int count);

// Raises the soft limit of open files toward the hard one, to `most` at most, while it lives;
// the limit comes back as it was when it goes, so that what the process starts later gets it.
class RaisedOpenFileLimit {
public:
    explicit RaisedOpenFileLimit(std::uint64_t most);
    ~RaisedOpenFileLimit();
    RaisedOpenFileLimit(const RaisedOpenFileLimit&) = delete;
    RaisedOpenFileLimit& operator=(const RaisedOpenFileLimit&) = delete;

private:
    std::uint64_t saved_ = 0;
    bool raised_ = false;
};

// Names the calling thread as tools that list a process's threads (top, perf, gdb) show it.
void NameThisThread(const char* name);

// Random bits from the kernel's generator.
std::uint64_t RandomNumber();
