/*
 * Asks statfs for the magic number of the file system holding the folder and names the ones it
 * knows; a failed call gives "unknown".
 */
#pragma once

// The kind of file system a benchmark's folder lies on, for its report.

#include <cstdio>
#include <linux/magic.h>
#include <string>
#include <sys/statfs.h>

inline std::string FileSystemName(const std::string& folder) {
    struct statfs info {};
    if (statfs(folder.c_str(), &info) != 0)
        return "unknown";
    switch (info.f_type) {
    case TMPFS_MAGIC:
        return "tmpfs";
    // ext2 and ext3 carry the same magic number, so they are reported as ext4 too.
    case EXT4_SUPER_MAGIC:
        return "ext4";
    case BTRFS_SUPER_MAGIC:
        return "btrfs";
    case XFS_SUPER_MAGIC:
        return "xfs";
    case OVERLAYFS_SUPER_MAGIC:
        return "overlay";
    default: {
        char hex[32];
        std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(info.f_type));
        return hex;
    }
    }
}
