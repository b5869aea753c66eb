// A FUSE server for tests: one flat folder held in memory behind a model of a write cache.
//
//     cache_fs --seed DIR --log FILE --cut-to DIR [--cut-at K] [--like-exfat] MOUNTPOINT
//
// Every file has its current data and its durable data, and FSYNC makes the durable data the
// current data; the folder has its current and its durable entries, and FSYNCDIR makes the
// durable entries the current ones. Only data and names are modelled so: modes, owners, times and
// extended attributes count as durable at once, and the cut-to folder's files get them. The files
// of the seed folder (regular files, hard links kept, with their times, modes, owners and
// extended attributes) are loaded at mount, durable; like FAT, exFAT and most FUSE servers, each
// mount numbers its inodes anew. The inode numbers callers see are the log's.
// Every operation that changes the model or flushes it is written to the log as one numbered
// line. A power cut, instead of operation K or on SIGUSR1, writes the durable state to the
// cut-to folder (each durable entry with its file's durable data; a file never flushed is empty)
// and stops serving, so the callers see errors as when a disk vanishes. --like-exfat makes it
// answer as exFAT through FUSE does: names compared without letter case, no hard links, no
// rename flags. SIGTERM unmounts without a cut. Exit status: 0, 1 on an error, 2 on wrong
// arguments, 3 when the mount is refused.

#define FUSE_USE_VERSION 35

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <map>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// The command line as ParseArguments leaves it. The four paths are required; cutAt counts
// operations from 1, so a value of 1 cuts the power in place of the very first one.
struct Options {
    std::string seed;
    std::string log;
    std::string cutTo;
    std::string mountPoint;
    long cutAt = 0; // 0: only on SIGUSR1
    bool likeExFat = false;
};

// An inode: its contents in both states, and metadata that has one state only. It knows no name;
// the entries refer to it by number. It outlives its last name, since an open descriptor or a
// durable entry may still need it.
struct File {
    // Readers see data, Cut writes out durableData. Only Seed and Fsync copy the first to the
    // second.
    std::string data;
    std::string durableData;
    mode_t mode = 0644;
    uid_t uid = 0;
    gid_t gid = 0;
    timespec atime{};
    timespec mtime{};
    timespec ctime{};
    // The names in entries_ that refer to the file; names left only in durableEntries_ do not
    // count, so this can be 0 for a file that a cut would still write.
    nlink_t links = 0;
    std::map<std::string, std::string> xattrs;
};

// The name is the spelling that listings show and Cut gives the file; the key it is stored under
// may be a folded form of it.
struct Entry {
    std::string name;
    fuse_ino_t ino = 0;
};

// Every change passes through the kernel, which keeps what it caches up to date; only names
// compared without letter case are not cached.
constexpr double kCacheTime = 3600;

// By the name as the file system compares names.
using Entries = std::map<std::string, Entry>;

timespec Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

// The name as an exFAT-like file system compares it: ASCII, Latin-1 and Cyrillic capitals of
// UTF-8 lowered, every other byte as it is.
std::string Folded(std::string_view name) {
    std::string folded(name);
    for (std::size_t i = 0; i < folded.size(); ++i) {
        unsigned char& c = reinterpret_cast<unsigned char&>(folded[i]);
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<unsigned char>(c + 0x20);
            continue;
        }
        // What follows deals with two-byte sequences, so a lone last byte stays as it is.
        if (i + 1 == folded.size())
            break;
        unsigned char& next = reinterpret_cast<unsigned char&>(folded[i + 1]);
        // C3 80 to C3 9E are the Latin-1 capitals, but for C3 97, the multiplication sign. The
        // small letter lies 0x20 further on: C3 84 (Ä) becomes C3 A4 (ä).
        if (c == 0xC3 && next >= 0x80 && next <= 0x9E && next != 0x97) {
            next = static_cast<unsigned char>(next + 0x20); // U+00C0..U+00DE
        } else if (c == 0xD0 && next >= 0x90 && next <= 0x9F) {
            // The small letters up to п share the lead byte D0: А (D0 90) becomes а (D0 B0).
            next = static_cast<unsigned char>(next + 0x20); // U+0410..U+041F
        } else if (c == 0xD0 && next >= 0xA0 && next <= 0xAF) {
            // From р on the small letters have the lead byte D1, so the second byte goes down
            // while the code point goes up: Р (D0 A0) becomes р (D1 80).
            c = 0xD1; // U+0420..U+042F
            next = static_cast<unsigned char>(next - 0x20);
        } else if (c == 0xD0 && next >= 0x80 && next <= 0x8F) {
            // These small letters lie 0x50 code points on: Ё (D0 81) becomes ё (D1 91).
            c = 0xD1; // U+0400..U+040F
            next = static_cast<unsigned char>(next + 0x10);
        }
        // Steps over the second byte of a sequence, which has been dealt with. Further bytes of
        // longer sequences lie in 80 to BF and match no case above. The length in bytes never
        // changes.
        if (c >= 0xC0)
            ++i;
    }
    return folded;
}

// A name as the log writes it: bytes that would split a field as %XX.
std::string Escaped(std::string_view name) {
    // A space becomes %20 and the percent sign itself %25, so a reader can split a line at its
    // spaces and still get the exact name back. Bytes above 0x7F pass unchanged, which keeps UTF-8
    // names readable.
    std::string escaped;
    for (const char ch : name) {
        // Unsigned first: where char is signed, a UTF-8 byte is negative and would pass the test
        // for being at most a space.
        const auto c = static_cast<unsigned char>(ch);
        if (c <= ' ' || c == '%' || c == '=' || c == 0x7F) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            escaped += hex;
        } else {
            escaped += ch;
        }
    }
    return escaped;
}

// Holds the model and answers the kernel's requests. A handler that changes or flushes the model
// calls Begin first and, when that returns true, logs one line and sends one reply, on failure
// both through Fail. Open and Release are counted too; look-ups, reads and listings are not.
// Nothing is locked, since Serve handles one request after another.
class CacheFs {
public:
    explicit CacheFs(Options options) : options_(std::move(options)) {}
    ~CacheFs() {
        if (log_)
            std::fclose(log_);
    }
    // The destructor closes log_, so a copy would close it a second time.
    CacheFs(const CacheFs&) = delete;
    CacheFs& operator=(const CacheFs&) = delete;

    bool Start();
    void Cut();
    bool WasCut() const { return cut_; }

    void Lookup(fuse_req_t req, fuse_ino_t parent, const char* name);
    void GetAttr(fuse_req_t req, fuse_ino_t ino);
    void SetAttr(fuse_req_t req, fuse_ino_t ino, const struct stat* attr, int set);
    void Create(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode,
                fuse_file_info* fi);
    void Open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi);
    void Read(fuse_req_t req, fuse_ino_t ino, std::size_t size, off_t off);
    void Write(fuse_req_t req, fuse_ino_t ino, const char* buf, std::size_t size, off_t off);
    void Release(fuse_req_t req, fuse_ino_t ino);
    void Fsync(fuse_req_t req, fuse_ino_t ino, int datasync);
    void OpenDir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi);
    void ReadDir(fuse_req_t req, fuse_ino_t ino, std::size_t size, off_t off, fuse_file_info* fi);
    void ReleaseDir(fuse_req_t req, fuse_file_info* fi);
    void FsyncDir(fuse_req_t req, fuse_ino_t ino, int datasync);
    void Unlink(fuse_req_t req, fuse_ino_t parent, const char* name);
    void Rename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t newParent,
                const char* newName, unsigned flags);
    void Link(fuse_req_t req, fuse_ino_t ino, fuse_ino_t newParent, const char* newName);
    void SetXattr(fuse_req_t req, fuse_ino_t ino, const char* name, const char* value,
                  std::size_t size, int flags);
    void GetXattr(fuse_req_t req, fuse_ino_t ino, const char* name, std::size_t size);
    void ListXattr(fuse_req_t req, fuse_ino_t ino, std::size_t size);
    void RemoveXattr(fuse_req_t req, fuse_ino_t ino, const char* name);

private:
    bool Seed();
    // The key of a name in the entries. Look-ups have to go through it: under --like-exfat a file
    // created as Readme.txt is stored under readme.txt, and its own spelling would not find it.
    std::string Key(std::string_view name) const {
        return options_.likeExFat ? Folded(name) : std::string(name);
    }
    // Number 1 is the folder (FUSE_ROOT_ID), so files start at 2 and files_[0] is inode 2. Null
    // for the folder and for numbers not given out. AddFile may move the vector, so the pointer
    // must not be kept across it.
    File* FileOf(fuse_ino_t ino) {
        return ino >= 2 && ino - 2 < files_.size() ? &files_[ino - 2] : nullptr;
    }
    struct stat Attributes(fuse_ino_t ino);
    // A name the kernel caches could stand for an entry of other letter case that has gone.
    double EntryTime() const { return options_.likeExFat ? 0 : kCacheTime; }
    // What a look-up or a create answers for the file.
    fuse_entry_param EntryParam(fuse_ino_t ino);
    void ReplyEntry(fuse_req_t req, fuse_ino_t ino);
    fuse_ino_t AddFile(File file);
    // To be called after a change of entries_, as a folder's times move with its contents. One
    // value serves for all three times.
    void TouchFolder() { folderTime_ = Now(); }
    // Counts an operation; false when the power is cut instead of it, which lets the request go
    // unanswered (the kernel fails it once the connection closes).
    bool Begin(fuse_req_t req);
    // The hidden this is argument 1, so for the compiler's check the format is argument 2 and its
    // values start at 3.
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Logs the failure of the operation begun and answers it.
    void Fail(fuse_req_t req, int error, const std::string& what);

    Options options_;
    std::FILE* log_ = nullptr;
    // The number of the last operation begun, which Log puts at the head of its line.
    long operations_ = 0;
    bool cut_ = false;
    // Only grows, so a number is never given to a second file and an inode in the log means the
    // same file from start to end.
    std::vector<File> files_; // inode number - 2
    // entries_ is what callers see; durableEntries_ is replaced as a whole by FsyncDir. As names
    // and data are flushed apart, a file can have durable data under no durable name, or a durable
    // name and no durable data.
    Entries entries_;
    Entries durableEntries_;
    timespec folderTime_ = Now();
    // The snapshots of open listings, by the number kept in fuse_file_info::fh, from OpenDir to
    // ReleaseDir.
    std::map<std::uint64_t, std::vector<Entry>> listings_;
    std::uint64_t nextListing_ = 1;
};

// Has to succeed before a request is served, since Log and Cut rely on log_ being open.
bool CacheFs::Start() {
    log_ = std::fopen(options_.log.c_str(), "w");
    if (!log_) {
        std::perror(options_.log.c_str());
        return false;
    }
    // Written out when the server ends.
    std::setvbuf(log_, nullptr, _IOFBF, 1 << 20);
    return Seed();
}

// Loads the seed into files_ and entries_ and takes the result as the durable state. It stops with
// a message at the first entry it cannot take, such as a subdirectory, for which a flat folder has
// no place.
bool CacheFs::Seed() {
    DIR* dir = opendir(options_.seed.c_str());
    if (!dir) {
        std::perror(options_.seed.c_str());
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    closedir(dir);
    // Inode numbers are given in this order. readdir promises none, so without the sort two mounts
    // of one seed could number the same files differently.
    std::sort(names.begin(), names.end());

    std::map<std::pair<dev_t, ino_t>, fuse_ino_t> seen; // hard links of the seed
    for (const std::string& name : names) {
        const std::string path = options_.seed + "/" + name;
        struct stat status {};
        // lstat, so that a symbolic link is refused rather than followed.
        if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            std::fprintf(stderr, "cache_fs: the seed holds only regular files: %s\n", path.c_str());
            return false;
        }
        // Happens with --like-exfat only: A.txt and a.txt can lie side by side in the seed but
        // fold to one key.
        if (entries_.contains(Key(name))) {
            std::fprintf(stderr, "cache_fs: two seed names are one name here: %s\n", name.c_str());
            return false;
        }
        // A new element is 0, which is no file's number, so this is the first name met of the file
        // and its contents are loaded. A further hard link finds the number set and adds only an
        // entry and a link.
        fuse_ino_t& ino = seen[{status.st_dev, status.st_ino}];
        if (ino == 0) {
            File file;
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                std::perror(path.c_str());
                return false;
            }
            char buffer[65536];
            ssize_t got;
            while ((got = read(fd, buffer, sizeof buffer)) > 0)
                file.data.append(buffer, static_cast<std::size_t>(got));
            close(fd);
            // The loop ends with 0 at the end of the file and with -1 on an error.
            if (got < 0) {
                std::perror(path.c_str());
                return false;
            }
            char list[65536];
            const ssize_t listed = llistxattr(path.c_str(), list, sizeof list);
            // The list is a row of names, each ended by a zero byte. Where the file system keeps
            // no attributes, listed is -1 and the loop does not run.
            for (ssize_t at = 0; at < listed;
                 at += static_cast<ssize_t>(std::strlen(list + at)) + 1) {
                char value[65536];
                const ssize_t length = lgetxattr(path.c_str(), list + at, value, sizeof value);
                // An attribute that cannot be read is left out without failing the mount.
                if (length >= 0)
                    file.xattrs[list + at] = std::string(value, static_cast<std::size_t>(length));
            }
            file.durableData = file.data;
            file.mode = status.st_mode & 07777;
            file.uid = status.st_uid;
            file.gid = status.st_gid;
            file.atime = status.st_atim;
            file.mtime = status.st_mtim;
            file.ctime = status.st_ctim;
            ino = AddFile(std::move(file));
        }
        // Counted here rather than taken from st_nlink, which would include links from outside the
        // seed.
        ++FileOf(ino)->links;
        entries_[Key(name)] = {name, ino};
    }
    durableEntries_ = entries_;
    return true;
}

// Writes the durable state out, once: a later call returns without effect. It goes on past a file
// that fails, so that as much as possible is written, and ends the process with status 1
// afterwards, which tells a test that the folder is incomplete.
void CacheFs::Cut() {
    if (cut_)
        return;
    cut_ = true;
    bool failed = false;
    std::map<fuse_ino_t, std::string> written; // a second name of a file is a hard link
    for (const auto& [key, entry] : durableEntries_) {
        const std::string path = options_.cutTo + "/" + entry.name;
        if (const auto first = written.find(entry.ino); first != written.end()) {
            // The link comes first in the expression, so it is tried even when an earlier file has
            // failed.
            failed = link(first->second.c_str(), path.c_str()) != 0 || failed;
            continue;
        }
        written[entry.ino] = path;
        // Not null, even for a file unlinked since the last FsyncDir, because files_ gives up
        // nothing.
        const File& file = *FileOf(entry.ino);
        const std::string& data = file.durableData;
        // With O_EXCL a file already lying in the cut-to folder counts as a failure and is not
        // mixed into the result. The mode is narrow until the real one is set through the
        // descriptor.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 || write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
            std::perror(path.c_str());
            failed = true;
        }
        if (fd < 0)
            continue;
        // Extended attributes as far as the folder's file system takes them; the owner where the
        // process may set it.
        for (const auto& [name, value] : file.xattrs)
            fsetxattr(fd, name.c_str(), value.data(), value.size(), 0);
        const timespec times[] = {file.atime, file.mtime};
        // The owner goes before the mode, as fchown may clear the set-user-ID and set-group-ID
        // bits, and the times come last, as the write moved them. EPERM for the owner is let pass;
        // another failure skips the steps after it.
        if ((fchown(fd, file.uid, file.gid) != 0 && errno != EPERM) || fchmod(fd, file.mode) != 0 ||
            futimens(fd, times) != 0) {
            std::perror(path.c_str());
            failed = true;
        }
        close(fd);
    }
    // The number of the operation that was never made.
    std::fprintf(log_, "%ld cut\n", operations_ + 1);
    std::fflush(log_);
    if (failed)
        std::exit(1);
}

bool CacheFs::Begin(fuse_req_t req) {
    // With --cut-at 3, two operations pass and leave operations_ at 2; the third finds 2 + 1 equal
    // to 3 and is replaced by the cut. A cutAt of 0 never matches, since the sum is at least 1.
    // After a cut no operation passes.
    if (!cut_ && operations_ + 1 != options_.cutAt) {
        ++operations_;
        return true;
    }
    Cut();
    // Frees the request without a reply.
    fuse_reply_none(req);
    return false;
}

// Uses the number that Begin gave, so an operation must be logged before the next one begins.
void CacheFs::Log(const char* format, ...) {
    std::fprintf(log_, "%ld ", operations_);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(log_, format, arguments);
    va_end(arguments);
    std::fputc('\n', log_);
}

// A failed operation keeps its number and its line: an unlink of a missing a.txt as the seventh
// operation reads "7 unlink a.txt err=2", where 2 is ENOENT.
void CacheFs::Fail(fuse_req_t req, int error, const std::string& what) {
    Log("%s err=%d", what.c_str(), error);
    fuse_reply_err(req, error);
}

// The size after the push, plus 1, is the number FileOf turns back into the index: the first file
// gives 1 + 1 = 2, and 2 - 2 is index 0. Entry and link count are left to the caller.
fuse_ino_t CacheFs::AddFile(File file) {
    files_.push_back(std::move(file));
    return files_.size() + 1;
}

// The number must be the folder's or one that FileOf knows; the handlers check that before they
// come here.
struct stat CacheFs::Attributes(fuse_ino_t ino) {
    struct stat status {};
    status.st_ino = ino;
    status.st_blksize = 4096;
    if (ino == FUSE_ROOT_ID) {
        status.st_mode = S_IFDIR | 0755;
        status.st_nlink = 2;
        status.st_atim = status.st_mtim = status.st_ctim = folderTime_;
        return status;
    }
    const File& file = *FileOf(ino);
    status.st_mode = S_IFREG | file.mode;
    status.st_nlink = file.links;
    status.st_uid = file.uid;
    status.st_gid = file.gid;
    status.st_size = static_cast<off_t>(file.data.size());
    // st_blocks counts units of 512 bytes whatever st_blksize says, rounded up: 1 byte gives 1,
    // 1000 bytes give 2.
    status.st_blocks = (status.st_size + 511) / 512;
    status.st_atim = file.atime;
    status.st_mtim = file.mtime;
    status.st_ctim = file.ctime;
    return status;
}

fuse_entry_param CacheFs::EntryParam(fuse_ino_t ino) {
    fuse_entry_param entry{};
    entry.ino = ino;
    // Numbers are not used again, so one generation does for all.
    entry.generation = 1;
    entry.attr = Attributes(ino);
    // Attributes may be cached even where names may not: they belong to the inode, however its
    // name is spelled.
    entry.attr_timeout = kCacheTime;
    entry.entry_timeout = EntryTime();
    return entry;
}

void CacheFs::ReplyEntry(fuse_req_t req, fuse_ino_t ino) {
    const fuse_entry_param entry = EntryParam(ino);
    fuse_reply_entry(req, &entry);
}

// Not counted, because the kernel's caches decide how often it asks; counting would make the
// operation that --cut-at picks depend on them.
void CacheFs::Lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    if (parent != FUSE_ROOT_ID) {
        fuse_reply_err(req, ENOTDIR);
        return;
    }
    const auto found = entries_.find(Key(name));
    if (found == entries_.end()) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    ReplyEntry(req, found->second.ino);
}

void CacheFs::GetAttr(fuse_req_t req, fuse_ino_t ino) {
    if (ino != FUSE_ROOT_ID && !FileOf(ino)) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    const struct stat status = Attributes(ino);
    fuse_reply_attr(req, &status, kCacheTime);
}

// Where chmod, chown, truncate and utimensat arrive; set tells which fields of attr are meant, and
// the log line names those applied. They hold for a power cut at once, except the size: it changes
// the current data only, so a cut before the next fsync gives the old contents.
void CacheFs::SetAttr(fuse_req_t req, fuse_ino_t ino, const struct stat* attr, int set) {
    if (!Begin(req))
        return;
    std::string what = "setattr ino=" + std::to_string(ino);
    File* file = FileOf(ino);
    if (!file) {
        // The folder's own attributes are fixed, hence EPERM.
        Fail(req, ino == FUSE_ROOT_ID ? EPERM : ENOENT, what);
        return;
    }
    // Read once, so that fields set to the present time in one request agree with each other and
    // with ctime.
    const timespec now = Now();
    if (set & FUSE_SET_ATTR_MODE) {
        file->mode = attr->st_mode & 07777;
        what += " mode=" + std::to_string(file->mode);
    }
    if (set & FUSE_SET_ATTR_UID) {
        file->uid = attr->st_uid;
        what += " uid=" + std::to_string(file->uid);
    }
    if (set & FUSE_SET_ATTR_GID) {
        file->gid = attr->st_gid;
        what += " gid=" + std::to_string(file->gid);
    }
    if (set & FUSE_SET_ATTR_SIZE) {
        // Cuts the data off, or extends it with zero bytes as truncate does.
        file->data.resize(static_cast<std::size_t>(attr->st_size));
        file->mtime = now;
        what += " size=" + std::to_string(attr->st_size);
    }
    if (set & FUSE_SET_ATTR_ATIME) {
        // The NOW bit comes beside the plain one and leaves the choice of the time to the server;
        // attr then holds no time to use.
        file->atime = (set & FUSE_SET_ATTR_ATIME_NOW) ? now : attr->st_atim;
        what += " atime";
    }
    if (set & FUSE_SET_ATTR_MTIME) {
        file->mtime = (set & FUSE_SET_ATTR_MTIME_NOW) ? now : attr->st_mtim;
        what += " mtime";
    }
    file->ctime = (set & FUSE_SET_ATTR_CTIME) ? attr->st_ctim : now;
    Log("%s", what.c_str());
    const struct stat status = Attributes(ino);
    fuse_reply_attr(req, &status, kCacheTime);
}

// Creates and opens in one request. The new name is in entries_ alone, so until FsyncDir a cut
// loses the file, even when its data was flushed.
void CacheFs::Create(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode,
                     fuse_file_info* fi) {
    if (!Begin(req))
        return;
    const std::string what = "create " + Escaped(name);
    if (parent != FUSE_ROOT_ID) {
        Fail(req, ENOTDIR, what);
        return;
    }
    if (!S_ISREG(mode)) {
        Fail(req, EPERM, what);
        return;
    }
    fuse_ino_t ino = 0;
    // A name that exists is opened, as open with O_CREAT does, unless O_EXCL forbids it. Under
    // --like-exfat another spelling counts as existing.
    if (const auto found = entries_.find(Key(name)); found != entries_.end()) {
        if (fi->flags & O_EXCL) {
            Fail(req, EEXIST, what);
            return;
        }
        ino = found->second.ino;
        if (fi->flags & O_TRUNC)
            FileOf(ino)->data.clear();
    } else {
        const fuse_ctx* caller = fuse_req_ctx(req);
        File file;
        // A requested 0666 under a umask of 022 gives 0644.
        file.mode = mode & 07777 & ~caller->umask;
        file.uid = caller->uid;
        file.gid = caller->gid;
        file.atime = file.mtime = file.ctime = Now();
        file.links = 1;
        ino = AddFile(std::move(file));
        entries_[Key(name)] = {name, ino};
        TouchFolder();
    }
    // This line ties the name to its number; the lines of writes, flushes and releases give the
    // number only.
    Log("%s ino=%lu flags=0x%x", what.c_str(), ino, static_cast<unsigned>(fi->flags));
    const fuse_entry_param entry = EntryParam(ino);
    fuse_reply_create(req, &entry, fi);
}

void CacheFs::Open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    if (!Begin(req))
        return;
    const std::string what = "open ino=" + std::to_string(ino);
    File* file = FileOf(ino);
    if (!file) {
        Fail(req, ino == FUSE_ROOT_ID ? EISDIR : ENOENT, what);
        return;
    }
    // Empties the current data only: a cut before the next fsync brings the old contents back.
    if (fi->flags & O_TRUNC)
        file->data.clear();
    Log("%s flags=0x%x", what.c_str(), static_cast<unsigned>(fi->flags));
    fuse_reply_open(req, fi);
}

// Serves the current data, flushed or not, and is not counted, as the page cache decides how often
// it is called.
void CacheFs::Read(fuse_req_t req, fuse_ino_t ino, std::size_t size, off_t off) {
    const File* file = FileOf(ino);
    if (!file) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    // Both values are held within the data. Of 10 bytes, a request for 4096 at offset 8 gets 2;
    // one at offset 20 starts at 10 and gets 0, which the caller sees as the end of the file.
    const auto from = std::min(static_cast<std::size_t>(off), file->data.size());
    const std::size_t length = std::min(size, file->data.size() - from);
    fuse_reply_buf(req, file->data.data() + from, length);
}

void CacheFs::Write(fuse_req_t req, fuse_ino_t ino, const char* buf, std::size_t size, off_t off) {
    if (!Begin(req))
        return;
    File* file = FileOf(ino);
    if (!file) {
        Fail(req, ENOENT, "write ino=" + std::to_string(ino));
        return;
    }
    const auto at = static_cast<std::size_t>(off);
    // Room is made before the copy, and a gap before the offset fills with zero bytes: 4 bytes at
    // offset 6 of an empty file make 10, the first 6 of them zero.
    if (file->data.size() < at + size)
        file->data.resize(at + size);
    std::memcpy(file->data.data() + at, buf, size);
    file->mtime = file->ctime = Now();
    Log("write ino=%lu off=%ld len=%zu", ino, static_cast<long>(off), size);
    // The whole size is taken each time; the model has no short writes.
    fuse_reply_write(req, size);
}

// Comes once an open file has lost its last descriptor. It flushes nothing, so data written and
// closed without an fsync is still lost in a cut.
void CacheFs::Release(fuse_req_t req, fuse_ino_t ino) {
    if (!Begin(req))
        return;
    Log("release ino=%lu", ino);
    fuse_reply_err(req, 0);
}

// Makes the data durable but not the name: a new file survives a cut only after FsyncDir as well.
// An fdatasync has the same effect here, since the metadata count as durable anyway; just the log
// tells the two apart.
void CacheFs::Fsync(fuse_req_t req, fuse_ino_t ino, int datasync) {
    if (!Begin(req))
        return;
    File* file = FileOf(ino);
    if (!file) {
        Fail(req, ENOENT, "fsync ino=" + std::to_string(ino));
        return;
    }
    file->durableData = file->data;
    Log("fsync ino=%lu datasync=%d", ino, datasync);
    fuse_reply_err(req, 0);
}

void CacheFs::OpenDir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
    if (ino != FUSE_ROOT_ID) {
        fuse_reply_err(req, ENOTDIR);
        return;
    }
    // A fresh number for each open, so that two listings going on at once do not share a snapshot.
    fi->fh = nextListing_++;
    // Makes the empty element, which ReadDir fills at offset 0.
    listings_[fi->fh];
    fuse_reply_open(req, fi);
}

void CacheFs::ReadDir(fuse_req_t req, fuse_ino_t, std::size_t size, off_t off, fuse_file_info* fi) {
    // The entries as they were at the start of the listing, so that removals while it goes on
    // neither skip nor repeat an entry.
    std::vector<Entry>& listing = listings_[fi->fh];
    // Offset 0 also comes after a rewinddir, which has to show the folder as it is by then.
    if (off == 0) {
        listing = {{".", FUSE_ROOT_ID}, {"..", FUSE_ROOT_ID}};
        for (const auto& [key, entry] : entries_)
            listing.push_back(entry);
    }
    std::vector<char> buffer(size);
    std::size_t used = 0;
    // The offset is an index into the snapshot. Each entry carries i + 1 as the place to go on
    // from, so the next request starts at the first entry not yet sent.
    for (auto i = static_cast<std::size_t>(off); i < listing.size(); ++i) {
        struct stat status {};
        status.st_ino = listing[i].ino;
        // Of the status, a directory entry uses the inode number and the file type alone.
        status.st_mode = listing[i].ino == FUSE_ROOT_ID ? S_IFDIR : S_IFREG;
        // Returns the size the entry needs, and writes nothing when that is more than the room
        // left. Such an entry then opens the next answer.
        const std::size_t needed =
            fuse_add_direntry(req, buffer.data() + used, size - used, listing[i].name.c_str(),
                              &status, static_cast<off_t>(i + 1));
        if (needed > size - used)
            break;
        used += needed;
    }
    // An empty answer, once the index has reached the end, tells the kernel that the listing is
    // complete.
    fuse_reply_buf(req, buffer.data(), used);
}

void CacheFs::ReleaseDir(fuse_req_t req, fuse_file_info* fi) {
    listings_.erase(fi->fh);
    fuse_reply_err(req, 0);
}

// Makes all creations, links, renames and removals so far durable together. It leaves the data
// alone: a file renamed into place without an fsync of its own has the new name after a cut, but
// its last flushed contents, or none.
void CacheFs::FsyncDir(fuse_req_t req, fuse_ino_t, int datasync) {
    if (!Begin(req))
        return;
    durableEntries_ = entries_;
    Log("fsyncdir datasync=%d", datasync);
    fuse_reply_err(req, 0);
}

void CacheFs::Unlink(fuse_req_t req, fuse_ino_t parent, const char* name) {
    if (!Begin(req))
        return;
    const std::string what = "unlink " + Escaped(name);
    const auto found = entries_.find(Key(name));
    if (parent != FUSE_ROOT_ID || found == entries_.end()) {
        Fail(req, ENOENT, what);
        return;
    }
    // Copied out, since the erase below ends the life of found.
    const fuse_ino_t ino = found->second.ino;
    // The file itself stays in files_: open descriptors go on using it, and a cut before the next
    // FsyncDir still writes it under its durable name.
    --FileOf(ino)->links;
    FileOf(ino)->ctime = Now();
    entries_.erase(found);
    TouchFolder();
    Log("%s ino=%lu", what.c_str(), ino);
    fuse_reply_err(req, 0);
}

// Handles the plain rename, the one that refuses to replace and the exchange. Callers see the
// change at once and whole, but a cut before the next FsyncDir leaves the names as they were.
void CacheFs::Rename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t newParent,
                     const char* newName, unsigned flags) {
    if (!Begin(req))
        return;
    const char* flagName = flags == 0                  ? "0"
                           : flags == RENAME_NOREPLACE ? "noreplace"
                           : flags == RENAME_EXCHANGE  ? "exchange"
                                                       : "other";
    const std::string what =
        "rename " + Escaped(name) + " " + Escaped(newName) + " flags=" + flagName;
    if (parent != FUSE_ROOT_ID || newParent != FUSE_ROOT_ID) {
        Fail(req, ENOENT, what);
        return;
    }
    // EINVAL is how renameat2 says that a file system lacks a flag, so a caller can fall back to
    // another way.
    if (flags != 0 &&
        (options_.likeExFat || (flags != RENAME_NOREPLACE && flags != RENAME_EXCHANGE))) {
        Fail(req, EINVAL, what);
        return;
    }
    const std::string fromKey = Key(name);
    const std::string toKey = Key(newName);
    const auto from = entries_.find(fromKey);
    if (from == entries_.end()) {
        Fail(req, ENOENT, what);
        return;
    }
    // Taken before the entry is erased below.
    const fuse_ino_t ino = from->second.ino;
    const auto to = entries_.find(toKey);
    // Stays 0 in the log when no other file lost or traded its name.
    fuse_ino_t replaced = 0;
    if (flags == RENAME_EXCHANGE) {
        if (to == entries_.end()) {
            Fail(req, ENOENT, what);
            return;
        }
        replaced = to->second.ino;
        // The entries keep their keys and spellings and trade only their files, so no link count
        // changes.
        std::swap(from->second.ino, to->second.ino);
    } else if (fromKey == toKey) {
        from->second.name = newName; // the same entry, perhaps with its letter case changed
    } else if (to != entries_.end() && to->second.ino == ino) {
        // Two names of one file: nothing changes.
    } else {
        if (to != entries_.end()) {
            if (flags == RENAME_NOREPLACE) {
                Fail(req, EEXIST, what);
                return;
            }
            // The file at the target loses a name but stays in files_, as after an unlink.
            replaced = to->second.ino;
            --FileOf(replaced)->links;
        }
        entries_.erase(from);
        // Replaces a target's entry as a whole, spelling included: under --like-exfat, a rename of
        // x to Readme over README is listed as Readme.
        entries_[toKey] = {newName, ino};
    }
    FileOf(ino)->ctime = Now();
    TouchFolder();
    Log("%s ino=%lu replaced=%lu", what.c_str(), ino, replaced);
    fuse_reply_err(req, 0);
}

// Adds a second entry with the same number, so a write or an fsync made through one name holds for
// the other. The new name itself is durable only after FsyncDir.
void CacheFs::Link(fuse_req_t req, fuse_ino_t ino, fuse_ino_t newParent, const char* newName) {
    if (!Begin(req))
        return;
    const std::string what = "link " + Escaped(newName) + " ino=" + std::to_string(ino);
    File* file = FileOf(ino);
    // EPERM is what link gives on a file system without hard links.
    if (options_.likeExFat || !file) {
        Fail(req, EPERM, what);
        return;
    }
    if (newParent != FUSE_ROOT_ID) {
        Fail(req, ENOENT, what);
        return;
    }
    if (entries_.contains(Key(newName))) {
        Fail(req, EEXIST, what);
        return;
    }
    entries_[Key(newName)] = {newName, ino};
    ++file->links;
    file->ctime = Now();
    TouchFolder();
    Log("%s", what.c_str());
    ReplyEntry(req, ino);
}

void CacheFs::SetXattr(fuse_req_t req, fuse_ino_t ino, const char* name, const char* value,
                       std::size_t size, int flags) {
    if (!Begin(req))
        return;
    const std::string what = "setxattr ino=" + std::to_string(ino) + " " + Escaped(name);
    File* file = FileOf(ino);
    if (!file) {
        Fail(req, ino == FUSE_ROOT_ID ? EPERM : ENOENT, what);
        return;
    }
    const bool present = file->xattrs.contains(name);
    // XATTR_CREATE insists on a new attribute and XATTR_REPLACE on an existing one; with neither
    // flag the value is set in both cases.
    if ((flags & XATTR_CREATE) && present) {
        Fail(req, EEXIST, what);
        return;
    }
    if ((flags & XATTR_REPLACE) && !present) {
        Fail(req, ENODATA, what);
        return;
    }
    // Built with its size, as a value is binary and may hold zero bytes.
    file->xattrs[name] = std::string(value, size);
    file->ctime = Now();
    Log("%s", what.c_str());
    fuse_reply_err(req, 0);
}

void CacheFs::GetXattr(fuse_req_t req, fuse_ino_t ino, const char* name, std::size_t size) {
    const File* file = FileOf(ino);
    if (!file || !file->xattrs.contains(name)) {
        fuse_reply_err(req, ENODATA);
        return;
    }
    const std::string& value = file->xattrs.at(name);
    // A size of 0 asks for the length alone. A buffer too small gets ERANGE, upon which the caller
    // can ask again with a larger one.
    if (size == 0)
        fuse_reply_xattr(req, value.size());
    else if (size < value.size())
        fuse_reply_err(req, ERANGE);
    else
        fuse_reply_buf(req, value.data(), value.size());
}

void CacheFs::ListXattr(fuse_req_t req, fuse_ino_t ino, std::size_t size) {
    // Each name is ended by a zero byte: user.a and user.bc make 7 + 8 = 15 bytes. The folder,
    // which has no File, gets an empty list and no error.
    std::string names;
    if (const File* file = FileOf(ino))
        for (const auto& [name, value] : file->xattrs)
            names += name + '\0';
    if (size == 0)
        fuse_reply_xattr(req, names.size());
    else if (size < names.size())
        fuse_reply_err(req, ERANGE);
    else
        fuse_reply_buf(req, names.data(), names.size());
}

void CacheFs::RemoveXattr(fuse_req_t req, fuse_ino_t ino, const char* name) {
    if (!Begin(req))
        return;
    const std::string what = "removexattr ino=" + std::to_string(ino) + " " + Escaped(name);
    File* file = FileOf(ino);
    // The erase does the removal, and its count tells whether there was anything to remove.
    if (!file || file->xattrs.erase(name) == 0) {
        Fail(req, ENODATA, what);
        return;
    }
    file->ctime = Now();
    Log("%s", what.c_str());
    fuse_reply_err(req, 0);
}

// The object that main hands to fuse_session_new as user data.
CacheFs& Fs(fuse_req_t req) {
    return *static_cast<CacheFs*>(fuse_req_userdata(req));
}

// The table through which libfuse reaches CacheFs. The lambdas capture nothing, so they convert to
// plain function pointers and find the object through the request. An operation without an entry,
// such as mkdir or symlink, is answered by libfuse with ENOSYS.
fuse_lowlevel_ops Operations() {
    fuse_lowlevel_ops ops{};
    ops.init = [](void*, fuse_conn_info* conn) {
        // Every write reaches the server as it is made.
        conn->want &= ~FUSE_CAP_WRITEBACK_CACHE;
    };
    ops.lookup = [](fuse_req_t req, fuse_ino_t parent, const char* name) {
        Fs(req).Lookup(req, parent, name);
    };
    // Files are kept until the server ends, so there is nothing to drop, but the request must
    // still be freed. The kernel expects no answer to it.
    ops.forget = [](fuse_req_t req, fuse_ino_t, uint64_t) { fuse_reply_none(req); };
    ops.getattr = [](fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
        Fs(req).GetAttr(req, ino);
    };
    ops.setattr = [](fuse_req_t req, fuse_ino_t ino, struct stat* attr, int set, fuse_file_info*) {
        Fs(req).SetAttr(req, ino, attr, set);
    };
    ops.create = [](fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode,
                    fuse_file_info* fi) { Fs(req).Create(req, parent, name, mode, fi); };
    ops.open = [](fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
        Fs(req).Open(req, ino, fi);
    };
    ops.read = [](fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info*) {
        Fs(req).Read(req, ino, size, off);
    };
    ops.write = [](fuse_req_t req, fuse_ino_t ino, const char* buf, size_t size, off_t off,
                   fuse_file_info*) { Fs(req).Write(req, ino, buf, size, off); };
    // Sent at each close of a descriptor and not to be taken for an fsync: nothing becomes
    // durable, and it is not counted.
    ops.flush = [](fuse_req_t req, fuse_ino_t, fuse_file_info*) { fuse_reply_err(req, 0); };
    ops.release = [](fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
        Fs(req).Release(req, ino);
    };
    ops.fsync = [](fuse_req_t req, fuse_ino_t ino, int datasync, fuse_file_info*) {
        Fs(req).Fsync(req, ino, datasync);
    };
    ops.opendir = [](fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
        Fs(req).OpenDir(req, ino, fi);
    };
    ops.readdir = [](fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info* fi) {
        Fs(req).ReadDir(req, ino, size, off, fi);
    };
    ops.releasedir = [](fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
        Fs(req).ReleaseDir(req, fi);
    };
    ops.fsyncdir = [](fuse_req_t req, fuse_ino_t ino, int datasync, fuse_file_info*) {
        Fs(req).FsyncDir(req, ino, datasync);
    };
    ops.unlink = [](fuse_req_t req, fuse_ino_t parent, const char* name) {
        Fs(req).Unlink(req, parent, name);
    };
    ops.rename = [](fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t newParent,
                    const char* newName, unsigned flags) {
        Fs(req).Rename(req, parent, name, newParent, newName, flags);
    };
    ops.link = [](fuse_req_t req, fuse_ino_t ino, fuse_ino_t newParent, const char* newName) {
        Fs(req).Link(req, ino, newParent, newName);
    };
    // Fixed figures, whatever is stored: 2^20 blocks of 4096 bytes, that is 4 GiB, all of them
    // free.
    ops.statfs = [](fuse_req_t req, fuse_ino_t) {
        struct statvfs status {};
        status.f_bsize = status.f_frsize = 4096;
        status.f_blocks = status.f_bfree = status.f_bavail = 1 << 20;
        status.f_files = status.f_ffree = status.f_favail = 1 << 20;
        status.f_namemax = 255;
        fuse_reply_statfs(req, &status);
    };
    ops.setxattr = [](fuse_req_t req, fuse_ino_t ino, const char* name, const char* value,
                      size_t size,
                      int flags) { Fs(req).SetXattr(req, ino, name, value, size, flags); };
    ops.getxattr = [](fuse_req_t req, fuse_ino_t ino, const char* name, size_t size) {
        Fs(req).GetXattr(req, ino, name, size);
    };
    ops.listxattr = [](fuse_req_t req, fuse_ino_t ino, size_t size) {
        Fs(req).ListXattr(req, ino, size);
    };
    ops.removexattr = [](fuse_req_t req, fuse_ino_t ino, const char* name) {
        Fs(req).RemoveXattr(req, ino, name);
    };
    return ops;
}

// Takes the options in any order. False for an unknown option, one that lacks its value, a second
// mount point or a missing path.
bool ParseArguments(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--seed" && hasValue)
            options.seed = argv[++i];
        else if (argument == "--log" && hasValue)
            options.log = argv[++i];
        else if (argument == "--cut-to" && hasValue)
            options.cutTo = argv[++i];
        else if (argument == "--cut-at" && hasValue)
            options.cutAt = std::atol(argv[++i]);
        else if (argument == "--like-exfat")
            options.likeExFat = true;
        else if (options.mountPoint.empty() && !argument.starts_with("--"))
            options.mountPoint = argument;
        else
            return false;
    }
    return !options.seed.empty() && !options.log.empty() && !options.cutTo.empty() &&
           !options.mountPoint.empty();
}

// Serves requests until the connection ends, a power cut is made, or a signal comes: SIGUSR1
// cuts the power, the others stop.
void Serve(fuse_session* session, int signals, CacheFs& fs) {
    // fuse_session_receive_buf allocates the memory at its first use and takes it again for later
    // requests; it is freed once, after the loop.
    fuse_buf buffer{};
    pollfd waited[] = {{fuse_session_fd(session), POLLIN, 0}, {signals, POLLIN, 0}};
    // With --cut-at the cut is made inside fuse_session_process_buf, and this condition then ends
    // the loop.
    while (!fs.WasCut()) {
        if (::poll(waited, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Looked at before the session, so a signal goes ahead of a request that is waiting too.
        // Whichever signal it is, the loop ends.
        if (waited[1].revents & POLLIN) {
            signalfd_siginfo signal{};
            if (::read(signals, &signal, sizeof signal) == sizeof signal &&
                signal.ssi_signo == SIGUSR1)
                fs.Cut();
            break;
        }
        if (waited[0].revents & (POLLERR | POLLHUP))
            break;
        // Gives the length of a request, 0 when the session has ended, or a negative errno value;
        // after EINTR and EAGAIN there is simply no request to handle yet.
        const int received = fuse_session_receive_buf(session, &buffer);
        if (received == -EINTR || received == -EAGAIN)
            continue;
        if (received <= 0)
            break;
        fuse_session_process_buf(session, &buffer);
    }
    std::free(buffer.mem);
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseArguments(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s --seed DIR --log FILE --cut-to DIR [--cut-at K] "
                     "[--like-exfat] MOUNTPOINT\n",
                     argv[0]);
        return 2;
    }
    // Signals are read in the loop, so that one that comes between two requests is not missed.
    sigset_t handled;
    sigemptyset(&handled);
    for (const int signal : {SIGUSR1, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&handled, signal);
    // Without the block, the default action of these signals would end the process before signalfd
    // could deliver them.
    sigprocmask(SIG_BLOCK, &handled, nullptr);
    const int signals = signalfd(-1, &handled, SFD_CLOEXEC);
    if (signals < 0)
        return 1;
    // The test that started it may die without unmounting.
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // A parent that died before prctl took effect sends no signal any more; the changed parent
    // process shows it.
    if (getppid() != parent)
        return 1;

    // Declared ahead of the session, which keeps a pointer to it.
    CacheFs fs(options);
    if (!fs.Start())
        return 1;

    char program[] = "cache_fs";
    char optionFlag[] = "-o";
    // With default_permissions the kernel checks modes and owners itself, which is why the
    // handlers of CacheFs do not.
    char mountOptions[] = "default_permissions,fsname=cache_fs,subtype=cache_fs";
    char* arguments[] = {program, optionFlag, mountOptions};
    // fuse_session_new copies the arguments it keeps into memory of the list's own.
    struct Arguments {
        fuse_args list;
        ~Arguments() { fuse_opt_free_args(&list); }
    } args{FUSE_ARGS_INIT(3, arguments)};
    const fuse_lowlevel_ops ops = Operations();
    fuse_session* session = fuse_session_new(&args.list, &ops, sizeof ops, &fs);
    if (!session)
        return 1;
    // Status 3 is used here alone, so a test can tell a machine that refuses the mount from a
    // server that failed.
    if (fuse_session_mount(session, options.mountPoint.c_str()) != 0) {
        fuse_session_destroy(session);
        return 3;
    }
    Serve(session, signals, fs);
    // Closing the connection fails every request still waiting, and every one after.
    fuse_session_unmount(session);
    fuse_session_destroy(session);
    return 0;
}
