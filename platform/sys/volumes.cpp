/*
 * Turns the text of a mount table into a list of places to browse, or into the record of one
 * mount. ForEachMount cuts the text into lines and fields that are views of the caller's text, a
 * callback picks fields by position, and Unescape makes owned strings of those kept.
 * BrowsableVolumes and FindMount work on the table they are given, while MountedVolumes and
 * MountHolding read it afresh on each call and pass it on. VolumeHolding needs only the finished
 * list.
 */
#include "platform/sys/volumes.h"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// File systems that hold no user data of their own.
constexpr std::array kPseudoTypes = {
    "autofs",      "binfmt_misc", "bpf",        "cgroup",     "cgroup2",   "configfs",
    "debugfs",     "devpts",      "devtmpfs",   "efivarfs",   "fusectl",   "fuse.gvfsd-fuse",
    "fuse.portal", "hugetlbfs",   "mqueue",     "nsfs",       "overlay",   "proc",
    "pstore",      "ramfs",       "rpc_pipefs", "securityfs", "selinuxfs", "sysfs",
    "tmpfs",       "tracefs",
};

// File systems that are real without a block device.
constexpr std::array kNetworkTypes = {
    "9p", "afs", "ceph", "cifs", "fuse.sshfs", "nfs", "nfs4", "smb3", "smbfs", "zfs",
};

// Places of the system's own, not browsed as volumes.
constexpr std::array kSystemPlaces = {
    "/proc", "/sys", "/dev", "/run", "/boot", "/efi", "/etc", "/snap", "/var/lib", "/var/snap",
};

// Places where removable and user-mounted volumes appear.
constexpr std::array kMediaPlaces = {"/media", "/run/media", "/mnt"};

template <std::size_t N>
bool Contains(const std::array<const char*, N>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The character after the prefix must end a component: "/media/usb" is within "/media",
// "/mediafoo" is not. A place must have no trailing slash, so "/" does not work as one.
bool IsWithin(std::string_view path, std::string_view place) {
    return path.starts_with(place) && (path.size() == place.size() || path[place.size()] == '/');
}

template <std::size_t N>
bool IsWithinAny(std::string_view path, const std::array<const char*, N>& places) {
    return std::any_of(places.begin(), places.end(),
                       [&](const char* place) { return IsWithin(path, place); });
}

bool HasHiddenComponent(std::string_view path) {
    return path.find("/.") != std::string_view::npos;
}

// The mount table's "\ooo" octal escapes (space, tab, newline, backslash) decoded.
std::string Unescape(std::string_view field) {
    std::string text;
    text.reserve(field.size());
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A backslash without three octal digits after it is kept as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) &&
            octal(field[i + 2]) && octal(field[i + 3])) {
            // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space.
            text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0'));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start <= line.size()) {
        std::size_t end = line.find(' ', start);
        if (end == std::string_view::npos)
            end = line.size();
        // Runs of spaces yield no empty fields.
        if (end > start)
            fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

bool IsBrowsable(const std::string& mountPoint, std::string_view type, std::string_view source) {
    if (mountPoint.empty() || mountPoint[0] != '/' || HasHiddenComponent(mountPoint) ||
        Contains(kPseudoTypes, type))
        return false;
    // Must come before the system places, since "/run/media" lies within "/run". The source is not
    // looked at here, but pseudo types were already refused, so a tmpfs on "/mnt/x" is left out.
    if (IsWithinAny(mountPoint, kMediaPlaces))
        return true;
    if (IsWithinAny(mountPoint, kSystemPlaces))
        return false;
    return source.starts_with("/dev/") || Contains(kNetworkTypes, type);
}

std::string HomeFolder() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no limit, hence the fallback size.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry is no error: the call returns 0 and leaves `found` null.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir)
        return {};
    std::string home = found->pw_dir;
    // Trailing slashes would keep the home folder from matching its own mount point in
    // BrowsableVolumes, and paths from matching it in IsWithin.
    while (home.size() > 1 && home.ends_with('/'))
        home.pop_back();
    struct stat st {};
    if (home.empty() || home[0] != '/' || stat(home.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    return home;
}

// Calls `line` with the fields of each well-formed line of the table:
// id parent major:minor root mount-point options [optional...] - type source super-options
template <typename Line> void ForEachMount(std::string_view mountinfo, Line line) {
    std::size_t start = 0;
    while (start < mountinfo.size()) {
        std::size_t end = mountinfo.find('\n', start);
        if (end == std::string_view::npos)
            end = mountinfo.size();
        std::vector<std::string_view> fields = SplitFields(mountinfo.substr(start, end - start));
        start = end + 1;
        auto separator = std::find(fields.begin(), fields.end(), "-");
        // In "41 28 8:17 / /media/usb rw shared:5 - ext4 /dev/sdb1 rw" the separator is field 7,
        // with 4 fields from it on. Passing this test guarantees callbacks fields[0] to fields[5],
        // separator[1] and separator[2], but not separator[3]. The size is tested first so that
        // begin() + 6 stays within the vector.
        if (fields.size() < 6 || separator < fields.begin() + 6 || fields.end() - separator < 3)
            continue;
        line(fields, separator);
    }
}

std::string MountTable() {
    std::ifstream in("/proc/self/mountinfo", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

std::vector<std::string> BrowsableVolumes(std::string_view mountinfo, const std::string& home) {
    std::vector<std::string> mounts;
    ForEachMount(mountinfo, [&](const auto& fields, auto separator) {
        std::string mountPoint = Unescape(fields[4]);
        if (mountPoint != "/" && IsBrowsable(mountPoint, separator[1], separator[2]))
            mounts.push_back(std::move(mountPoint));
    });
    // Several mounts can share one mount point; unique drops only neighbours, so the sort comes
    // first.
    std::sort(mounts.begin(), mounts.end());
    mounts.erase(std::unique(mounts.begin(), mounts.end()), mounts.end());

    std::vector<std::string> volumes{"/"};
    if (!home.empty() && home != "/")
        volumes.push_back(home);
    // A home folder that is itself a mount point is already listed.
    for (std::string& mount : mounts)
        if (mount != home)
            volumes.push_back(std::move(mount));
    return volumes;
}

std::vector<std::string> MountedVolumes() {
    return BrowsableVolumes(MountTable(), HomeFolder());
}

std::optional<MountEntry> FindMount(std::string_view mountinfo, std::uint64_t mountId) {
    std::optional<MountEntry> found;
    const std::string id = std::to_string(mountId);
    ForEachMount(mountinfo, [&](const auto& fields, auto separator) {
        // The first match is kept, though the walk goes on to the table's end.
        if (!found && fields[0] == id)
            found = MountEntry{Unescape(fields[3]), Unescape(fields[4]), Unescape(separator[1]),
                               separator + 3 < fields.end() ? Unescape(separator[3]) : ""};
    });
    return found;
}

std::optional<MountEntry> MountHolding(int fd) {
    struct statx status {};
    // A kernel that does not know this field still succeeds, so the mask tells whether the id was
    // filled in.
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &status) != 0 ||
        !(status.stx_mask & STATX_MNT_ID))
        return std::nullopt;
    return FindMount(MountTable(), status.stx_mnt_id);
}

// With "/", "/home/u" and "/home/u/disk", the path "/home/u/disk/a" matches lengths 1, 7 and 12,
// giving index 2. An empty list also gives 0, which is then no valid index.
std::size_t VolumeHolding(const std::vector<std::string>& volumes, const std::string& path) {
    std::size_t best = 0, bestLength = 0;
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        const std::string& volume = volumes[i];
        bool holds = volume == "/" ? path.starts_with('/') : IsWithin(path, volume);
        if (holds && volume.size() > bestLength) {
            best = i;
            bestLength = volume.size();
        }
    }
    return best;
}
