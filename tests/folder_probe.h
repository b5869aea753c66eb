#pragma once

// Helpers for tests that watch or steer the system calls of a run through the folder probe.

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/sys/run_folder.h"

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

inline bool IsOriginalAside(const std::string& name) {
    return name.rfind(".zembrin-original-", 0) == 0;
}


} // namespace testutils
