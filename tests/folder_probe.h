#pragma once

// Helpers for tests that watch or steer the system calls of a run through the folder probe.

#include <cerrno>
#include <functional>
#include <string>
#include <unistd.h>
#include <utility>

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

inline bool IsOriginalAside(const std::string& name) {
    return name.rfind(".zembrin-original-", 0) == 0;
}


} // namespace testutils
