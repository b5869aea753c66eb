#include "platform/sys/directory_search.h"

#include "platform/sys/io_error.h"
#include "platform/sys/utf8.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <locale.h>
#include <memory>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <wctype.h>

namespace {

// A byte that does not start a valid UTF-8 sequence stands for itself as one of the lone
// surrogates U+DC80..U+DCFF, which no valid sequence decodes to.
constexpr char32_t InvalidByte(unsigned char byte) {
    return 0xDC00 + byte;
}

char32_t AsciiUpperCase(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char32_t>(c - ('a' - 'A')) : static_cast<char32_t>(c);
}

char32_t UpperCase(char32_t code) {
    if (code < 0x80)
        return AsciiUpperCase(static_cast<char>(code));
    // The upper-case table of Unicode, independent of the process's locale.
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (!unicode || (code >= 0xDC80 && code <= 0xDCFF))
        return code;
    return static_cast<char32_t>(towupper_l(static_cast<wint_t>(code), unicode));
}

// The characters of text, upper-cased, each invalid byte standing for itself.
void Decode(std::string_view text, std::u32string& units) {
    units.clear();
    for (std::size_t i = 0; i < text.size();) {
        char32_t code;
        std::size_t length = DecodeUtf8(text, i, code);
        if (length == 0) {
            units.push_back(InvalidByte(static_cast<unsigned char>(text[i])));
            i += 1;
        } else {
            units.push_back(UpperCase(code));
            i += length;
        }
    }
}

// '*' matches any run, '?' one unit; backtracking only to the last '*' keeps it linear in
// practice and never exponential. unit(k) is the k-th unit of the name, upper-cased.
template <class Unit>
bool WildcardMatch(std::u32string_view pattern, std::size_t nameSize, Unit unit) {
    std::size_t p = 0, n = 0;
    std::size_t star = std::u32string_view::npos, resume = 0;
    while (n < nameSize) {
        if (p < pattern.size() && pattern[p] == U'*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == unit(n))) {
            ++p;
            ++n;
        } else if (star != std::u32string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*')
        ++p;
    return p == pattern.size();
}

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

DirHandle OpenDirectory(const std::string& dir) {
    DirHandle handle(opendir(dir.c_str()));
    if (!handle)
        ThrowIoError(dir);
    return handle;
}

// Calls visit for every entry of dir but "." and ".."; IoError when reading fails.
template <class Visit> void ForEachEntry(const std::string& dir, Visit visit) {
    DirHandle handle = OpenDirectory(dir);
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(handle.get());
        if (!entry) {
            if (errno != 0)
                ThrowIoError(dir);
            return;
        }
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        visit(dirfd(handle.get()), *entry, name);
    }
}

// The type (S_IFMT bits) of an entry whose type the directory does not record; 0 when the
// entry has gone in the meantime.
mode_t EntryType(int dirFd, const char* name, const std::string& dir) {
    struct stat st {};
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
        return st.st_mode & S_IFMT;
    if (errno == ENOENT)
        return 0;
    ThrowIoError(dir + (dir.ends_with('/') ? "" : "/") + name);
}

// Whether an entry is a folder or a link that leads to one; a link that leads nowhere, into a
// loop or somewhere that cannot be entered does not.
bool LeadsToFolder(int dirFd, const char* name) {
    struct stat st {};
    return fstatat(dirFd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

FileMask::FileMask(std::string_view mask) {
    std::size_t start = 0;
    for (;;) {
        std::size_t end = mask.find(';', start);
        std::string_view text =
            mask.substr(start, end == std::string_view::npos ? mask.npos : end - start);
        if (!text.empty()) {
            Pattern pattern;
            Decode(text, pattern.units);
            pattern.dotStarAtEnd = pattern.units.ends_with(U".*");
            if (pattern.units == U"*" || pattern.units == U"*.*")
                matchesAll_ = true;
            patterns_.push_back(std::move(pattern));
        }
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
}

bool FileMask::Matches(std::string_view name) const {
    if (matchesAll_)
        return true;
    // Names of ASCII only, the most common, are matched without decoding them.
    std::u32string decoded;
    bool ascii = IsAscii(name);
    if (!ascii)
        Decode(name, decoded);
    auto matches = [&](std::u32string_view pattern) {
        if (ascii)
            return WildcardMatch(pattern, name.size(),
                                 [&](std::size_t k) { return AsciiUpperCase(name[k]); });
        return WildcardMatch(pattern, decoded.size(), [&](std::size_t k) { return decoded[k]; });
    };
    for (const Pattern& pattern : patterns_) {
        std::u32string_view units = pattern.units;
        if (matches(units) || (pattern.dotStarAtEnd && matches(units.substr(0, units.size() - 2))))
            return true;
    }
    return false;
}

std::string FolderPath(std::string path) {
    while (path.size() > 1 && path.ends_with('/'))
        path.pop_back();
    return path;
}

std::string WorkingDirectory() {
    std::string path(PATH_MAX, '\0');
    if (!getcwd(path.data(), path.size()) || path[0] != '/')
        return "/";
    path.resize(path.find('\0'));
    return path;
}

bool IsHiddenName(std::string_view name) {
    return name.starts_with('.');
}

FolderEntries ListFolder(const std::string& dir, const FileMask& mask, std::string_view prefix) {
    FolderEntries entries;
    ForEachEntry(dir, [&](int dirFd, const dirent& entry, std::string_view name) {
        if (IsHiddenName(name)) {
            if (!prefix.empty() && name.starts_with(prefix))
                entries.prefixed.push_back(name);
            return;
        }
        mode_t type = DTTOIF(entry.d_type);
        if (entry.d_type == DT_UNKNOWN)
            type = EntryType(dirFd, entry.d_name, dir);
        if (S_ISREG(type)) {
            if (mask.Matches(name))
                entries.files.push_back(name);
        } else if (S_ISDIR(type) || (S_ISLNK(type) && LeadsToFolder(dirFd, entry.d_name))) {
            entries.subFolders.push_back(name);
        }
    });
    return entries;
}

namespace {

// A folder's times change with its entries there, at once and as the clock goes.
bool KeepsFolderTimes(unsigned long fileSystemType) {
    switch (fileSystemType) {
    case EXT4_SUPER_MAGIC: // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
        return true;
    default:
        return false;
    }
}

bool Before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

bool Same(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The margin by which the times must be older than the stamp: far more than the coarse clock's
// tick that file systems take times from.
constexpr long kTimesMarginNanoseconds = 100'000'000;

} // namespace

std::optional<FolderStamp> FolderStampOf(const std::string& dir) {
    FolderStamp stamp;
    struct stat status {};
    struct statfs fileSystem {};
    if (::clock_gettime(CLOCK_REALTIME, &stamp.taken) != 0 || ::stat(dir.c_str(), &status) != 0 ||
        !S_ISDIR(status.st_mode))
        return std::nullopt;
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    stamp.modified = status.st_mtim;
    stamp.changed = status.st_ctim;
    stamp.timesKept = ::statfs(dir.c_str(), &fileSystem) == 0 &&
                      KeepsFolderTimes(static_cast<unsigned long>(fileSystem.f_type));
    return stamp;
}

bool StillListed(const FolderStamp& listed, const FolderStamp& now) {
    timespec settled = listed.taken;
    settled.tv_nsec -= kTimesMarginNanoseconds;
    if (settled.tv_nsec < 0) {
        settled.tv_nsec += 1'000'000'000;
        --settled.tv_sec;
    }
    return listed.timesKept && now.timesKept && listed.device == now.device &&
           listed.inode == now.inode && Same(listed.modified, now.modified) &&
           Same(listed.changed, now.changed) && Before(listed.modified, settled) &&
           Before(listed.changed, settled);
}
