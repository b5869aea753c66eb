#pragma once

// Helpers for tests that watch or steer the system calls of a run through the folder probe.

#include "platform/sys/run_folder.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace testutils {

// Installs the probe while it lives.
class ProbeScope {
public:
    explicit ProbeScope(FolderProbe probe) { SetFolderProbe(std::move(probe)); }
    ~ProbeScope() { SetFolderProbe(nullptr); }
    ProbeScope(const ProbeScope&) = delete;
    ProbeScope& operator=(const ProbeScope&) = delete;
};

// A file system without leases: the run goes on without them, so this very process can change a
// source mid-run without waiting for a lease of its own.
inline int NoLeases(FolderCall call, const std::string&) {
    return call == FolderCall::kLease ? EINVAL : 0;
}

// What exFAT through FUSE answers: no unnamed files, no RENAME_NOREPLACE, no hard links.
inline int LikeExFat(FolderCall call, const std::string&) {
    switch (call) {
    case FolderCall::kCreateUnnamed:
        return EOPNOTSUPP;
    case FolderCall::kRenameNoReplace:
        return EINVAL;
    case FolderCall::kLink:
        return EPERM;
    default:
        return 0;
    }
}

// The copies this process is making in the folder `dir` (its path without a '/' at the end), as
// paths that lead to them through /proc/self/fd: files without a name yet (O_TMPFILE, which the
// kernel shows as "#<inode> (deleted)") and files under a hidden temporary name of the run's own.
inline std::vector<std::string> CopiesBeingMade(const std::string& dir) {
    std::vector<std::string> copies;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (error || target.rfind(dir + "/", 0) != 0)
            continue;
        const std::string name = target.substr(dir.size() + 1);
        if ((name[0] == '#' && name.ends_with(" (deleted)")) || IsHiddenName(name, HiddenPrefix()))
            copies.push_back(entry.path().string());
    }
    return copies;
}

// The number of descriptors of the process that hold a read lease: the sources a run holds open.
inline int LeasedDescriptors() {
    int leased = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        leased += fcntl(std::stoi(entry.path().filename().string()), F_GETLEASE) == F_RDLCK;
    return leased;
}

// Watches, through the probe, the copies that runs in the folder begin while it lives: the copy of
// a file that is not empty begins with the first read of its source. Each call then goes to
// `next`, where there is one, which answers it.
class CopyWatch {
public:
    explicit CopyWatch(std::string dir, FolderProbe next = nullptr)
        : dir_(std::move(dir)), next_(std::move(next)),
          probe_([this](FolderCall call, const std::string& name) {
              if (call == FolderCall::kReadBlock) {
                  const std::lock_guard lock(mutex_);
                  begun_.insert(name);
              }
              return next_ ? next_(call, name) : 0;
          }) {}

    // The files whose copy has begun.
    std::size_t Begun() const {
        const std::lock_guard lock(mutex_);
        return begun_.size();
    }

    // Whether the run stands still, as a halted run does once it finished the copies it began:
    // no file begun is left under its old name, and no source is held open.
    bool StandsStill() const {
        std::set<std::string> begun;
        {
            const std::lock_guard lock(mutex_);
            begun = begun_;
        }
        struct stat status {};
        for (const std::string& name : begun) {
            if (lstat((dir_ + "/" + name).c_str(), &status) == 0)
                return false;
        }
        return LeasedDescriptors() == 0;
    }

private:
    const std::string dir_;
    const FolderProbe next_;
    mutable std::mutex mutex_;
    std::set<std::string> begun_;
    const ProbeScope probe_; // last: gone before what it records into
};

inline bool IsOriginalAside(const std::string& name) {
    return name.rfind(".zembrin-original-", 0) == 0;
}

} // namespace testutils
