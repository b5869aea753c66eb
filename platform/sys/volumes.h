#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The places a user browses as volumes, from a mount table in the format of
// /proc/self/mountinfo: '/' first, then the home folder (when it is given and is not '/'), then
// in path order the mount points of real file systems: those under /media, /run/media and /mnt,
// and elsewhere those mounted from a block device or over the network. Pseudo and in-memory
// file systems (proc, sysfs, tmpfs, cgroup, devpts, overlay, ...) and the system's own places
// (/proc, /sys, /dev, /run, /boot, /etc, /snap, /var/lib, ...) are left out. Escapes such as
// "\040" in a mount point are decoded.
std::vector<std::string> BrowsableVolumes(std::string_view mountinfo, const std::string& home);

// BrowsableVolumes of this process's mount table and the user's home folder (from the user
// database). Only '/' when the table cannot be read.
std::vector<std::string> MountedVolumes();

// The index of the volume that holds path: the one whose mount point is the longest leading
// run of whole components of path; 0 when none is.
std::size_t VolumeHolding(const std::vector<std::string>& volumes, const std::string& path);

// One mount of a mount table in the format of /proc/self/mountinfo, escapes decoded.
struct MountEntry {
    std::string root; // the folder of its file system that is mounted here
    std::string mountPoint;
    std::string type;
    std::string superOptions; // the file system's own, as "rw,data=writeback"
};

// The mount of that id in the table; nothing when it has none.
std::optional<MountEntry> FindMount(std::string_view mountinfo, std::uint64_t mountId);
// The mount that holds the open file or folder fd, from this process's table; nothing when the
// system cannot tell.
std::optional<MountEntry> MountHolding(int fd);
