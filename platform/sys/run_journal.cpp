/*
 * Keeps a crash record for a renaming run as checksummed binary records in three locked hidden
 * files, and turns the files a killed run left back into entries for the next run. Record() first
 * calls Begin(), which joins the per-user run mark, then encodes a batch and writes it to the next
 * slot in turn. Remove() deletes the slots first and the mark last, since an absent mark tells
 * later runs that nothing is left to finish. On the reading side, TakeLeftJournals() groups slot
 * files by journal, locks them and passes them through Decode(). File locks are the shared state
 * that tells a living run from a dead one.
 */
#include "platform/sys/run_journal.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/sys/io_error.h"

namespace {

constexpr const char kJournalPrefix[] = ".zembrin-journal-";
constexpr const char kMarkPrefix[] = ".zembrin-runs-";
constexpr int kMarkAttempts = 100;
constexpr char kMagic[8] = {'Z', 'M', 'B', 'J', 'R', 'N', 'L', '2'};

// The header of a record; the entries follow it.
struct Header {
    // Four fields of eight bytes leave no padding, so the header is 32 bytes on disk and the
    // entries start at offset 32. The checksum covers the entries only.
    char magic[8];
    std::uint64_t count;
    std::uint64_t length; // of the entries, in bytes
    std::uint64_t checksum;
};

// FNV-1a, enough to tell a whole record from a torn one.
std::uint64_t Checksum(const std::string& bytes) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3u;
    }
    return hash;
}

template <typename Number> void Put(std::string& out, Number number) {
    // Copies the bytes in the machine's own order, which Reader::Take reads back the same way; the
    // width written must match the type taken there.
    out.append(reinterpret_cast<const char*>(&number), sizeof number);
}

void PutText(std::string& out, const std::string& text) {
    Put(out, static_cast<std::uint32_t>(text.size()));
    out += text;
}

std::string Encode(const std::vector<JournalEntry>& entries) {
    std::string body;
    // Values go out in exactly the order Decode takes them, so the two must change together. With
    // names of 1, 1 and 1 bytes an entry takes 3 * (4 + 1) + 3 * 8 = 39 bytes. The casts to 64
    // bits keep the layout independent of the width of off_t and time_t.
    for (const JournalEntry& entry : entries) {
        PutText(body, entry.oldName);
        PutText(body, entry.newName);
        PutText(body, entry.hiddenName);
        Put(body, static_cast<std::int64_t>(entry.size));
        Put(body, static_cast<std::int64_t>(entry.modified.tv_sec));
        Put(body, static_cast<std::int64_t>(entry.modified.tv_nsec));
    }
    Header header{};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.count = entries.size();
    header.length = body.size();
    header.checksum = Checksum(body);
    std::string record(reinterpret_cast<const char*>(&header), sizeof header);
    return record + body;
}

// Reads the encoded values of a record in turn; any read past its end makes it bad.
class Reader {
public:
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}

    template <typename Number> Number Take() {
        Number number{};
        // Since at_ never exceeds the size, this subtraction cannot wrap, whereas at_ plus a huge
        // length might. After a failed read the position stays put and a zero is returned, so
        // callers may go on and test Bad() once.
        if (bytes_.size() - at_ < sizeof number) {
            bad_ = true;
            return number;
        }
        std::memcpy(&number, bytes_.data() + at_, sizeof number);
        at_ += sizeof number;
        return number;
    }
    std::string TakeText() {
        const std::uint32_t size = Take<std::uint32_t>();
        if (bad_ || bytes_.size() - at_ < size) {
            bad_ = true;
            return {};
        }
        std::string text = bytes_.substr(at_, size);
        at_ += size;
        return text;
    }
    bool Bad() const { return bad_; }
    bool AtEnd() const { return at_ == bytes_.size(); }

private:
    // Only a reference is kept, so the string must outlive the reader.
    const std::string& bytes_;
    std::size_t at_ = 0;
    bool bad_ = false;
};

// The entries of the record at the start of the file; none when it is torn or not a record.
std::vector<JournalEntry> Decode(int fd) {
    Header header{};
    // The length is checked before it sizes the buffer, so that a damaged header cannot ask for
    // more than 1 GiB. A file shorter than the header, such as a slot created but not yet written,
    // yields no entries.
    if (::pread(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
        std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || header.length > (1u << 30))
        return {};
    std::string body(header.length, '\0');
    std::size_t got = 0;
    while (got < body.size()) {
        const ssize_t count =
            ::pread(fd, body.data() + got, body.size() - got, static_cast<off_t>(sizeof header + got));
        // Zero means the file ends before the promised length, as when a write was cut short; a
        // failed read is treated alike.
        if (count <= 0)
            return {};
        got += static_cast<std::size_t>(count);
    }
    if (Checksum(body) != header.checksum)
        return {};
    std::vector<JournalEntry> entries;
    Reader reader(body);
    // The count lies outside the checksum, so the loop also stops at the first bad read instead of
    // trusting a huge value.
    for (std::uint64_t i = 0; i < header.count && !reader.Bad(); ++i) {
        JournalEntry entry;
        entry.oldName = reader.TakeText();
        entry.newName = reader.TakeText();
        entry.hiddenName = reader.TakeText();
        entry.size = static_cast<off_t>(reader.Take<std::int64_t>());
        entry.modified.tv_sec = static_cast<time_t>(reader.Take<std::int64_t>());
        entry.modified.tv_nsec = static_cast<long>(reader.Take<std::int64_t>());
        entries.push_back(std::move(entry));
    }
    // Leftover bytes mean that count and length disagree; the whole record is then dropped rather
    // than returned in part.
    if (reader.Bad() || !reader.AtEnd())
        return {};
    return entries;
}

std::string SlotName(const std::string& journal, int slot) {
    return journal + "-" + std::to_string(slot);
}

// The journal's name without the slot's suffix, or empty when `name` is not one of a journal.
std::string JournalOf(const std::string& name) {
    // The slot is taken to be one digit, here 0 to 2, so kSlots may not exceed 10. A name ending
    // in "-2" passes this test and is then checked for the prefix and hex digits, while one ending
    // in "-3" is refused.
    if (name.size() < 2 || name[name.size() - 2] != '-' || name.back() < '0' ||
        name.back() >= '0' + RunJournal::kSlots)
        return {};
    std::string journal = name.substr(0, name.size() - 2);
    return IsHiddenName(journal, kJournalPrefix) ? journal : std::string();
}

std::string MarkName() {
    return kMarkPrefix + std::to_string(::geteuid());
}

// Whether the mark is still the entry of its name.
bool IsNamed(const RunFolder& folder, int mark, const std::string& name) {
    const std::optional<struct stat> own = FileStatus(mark);
    const std::optional<struct stat> named = folder.EntryStatus(name);
    return own && named && SameInode(*own, *named);
}

// Removes the mark open as `mark` when this holds it alone, under an exclusive lock.
void RemoveMarkHeldAlone(const RunFolder& folder, int mark) {
    const std::string name = MarkName();
    // The lock comes first, then the check of the name: removal goes by name, and if the mark had
    // been replaced meanwhile it would take away another run's new mark.
    if (TryLockFile(mark) && IsNamed(folder, mark, name))
        folder.Remove(name);
}

} // namespace

bool RunMarkFound(const RunFolder& folder) {
    // Only ENOENT proves the mark absent; any other look-up error counts as found, so leftovers
    // are still looked for.
    return folder.EntryStatus(MarkName()) || errno != ENOENT;
}

void RemoveUnheldRunMark(const RunFolder& folder) {
    const FileDescriptor mark = folder.OpenOwnRegularFile(MarkName());
    if (mark.IsOpen())
        RemoveMarkHeldAlone(folder, mark.Get());
}

bool IsJournalFileName(const std::string& name) {
    return !JournalOf(name).empty();
}

bool JournalEntry::operator==(const JournalEntry& other) const {
    return oldName == other.oldName && newName == other.newName &&
           hiddenName == other.hiddenName && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

RunJournal::RunJournal(const RunFolder& folder)
    : folder_(folder), name_(HiddenName(kJournalPrefix)) {}

void RunJournal::Begin(FlushMode mode) {
    // Record() calls this for each batch, so a run that already holds the mark adds no second byte
    // to it.
    if (mark_.IsOpen())
        return;
    const std::string name = MarkName();
    for (int attempt = 0; attempt < kMarkAttempts; ++attempt) {
        FileDescriptor mark;
        if (const int error = ProbeFolderCall(FolderCall::kCreateMark, name))
            errno = error;
        else
            mark = OpenFileAt(folder_.Descriptor(), name.c_str(),
                              O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        const bool made = mark.IsOpen();
        // EEXIST is the ordinary case of a mark already there, which is opened below instead; any
        // other error, including one set by the probe, ends the run's start.
        if (!made && errno != EEXIST)
            ThrowIoError(folder_.PathOf(""));
        if (!made) {
            mark = folder_.OpenOwnRegularFile(name);
            // Another's, or no regular file: it stays, and every run looks for what runs left.
            if (!mark.IsOpen() || ::fcntl(mark.Get(), F_SETFL, O_APPEND | O_NONBLOCK) != 0)
                return;
        }
        // Alone when nobody else holds it: then no other run can have left anything since this
        // one finished what killed runs left. Where the file system has no locks it stays.
        const bool alone = TryLockFile(mark.Get());
        const bool locks = alone || errno == EWOULDBLOCK;
        // The exclusive lock was only a test for other holders. Holding it shared from here on
        // lets other runs join, yet still makes an exclusive attempt fail while this run lives.
        if (locks && !LockFileShared(mark.Get()))
            return;
        // A mark removed meanwhile by the run that held it is made anew.
        if (!IsNamed(folder_, mark.Get(), name))
            continue;
        if (made && mode == FlushMode::kEachFile)
            folder_.Flush(folder_.PathOf(""));
        // Each run that takes part lengthens it by a byte, so that the last to leave can tell
        // whether another took part after it.
        const char share = 0;
        if (WriteAll(mark.Get(), &share, 1) != 0)
            return;
        // The descriptor appends, so after the write its offset is the end of this run's own byte.
        // If this run gets length 1 and another joins, the size becomes 2, and the comparison in
        // Remove() then leaves the mark in place. The test for a positive length also rejects a
        // failed lseek, which gives -1.
        const off_t length = ::lseek(mark.Get(), 0, SEEK_CUR);
        markAlone_ = alone && length > 0;
        markLength_ = length;
        mark_ = std::move(mark);
        return;
    }
    ThrowIoError(folder_.PathOf(""));
}

void RunJournal::Record(const std::vector<JournalEntry>& entries, FlushMode mode) {
    Begin(mode);
    FileDescriptor& slot = slots_[next_];
    const std::string name = SlotName(name_, next_);
    const std::string path = folder_.PathOf(name);
    const bool made = !slot.IsOpen();
    if (made) {
        slot = CreateLockedFile(folder_, name, 0600);
        if (!slot.IsOpen())
            ThrowIoError(path);
    }
    const std::string record = Encode(entries);
    if (const int error = ProbeFolderCall(FolderCall::kWriteJournal, name))
        throw IoError(error, path);
    // Writes may be partial, so each round continues at the offset reached. A write of zero bytes
    // sets no errno and is reported as ENOSPC.
    for (std::size_t written = 0; written < record.size();) {
        const ssize_t count = ::pwrite(slot.Get(), record.data() + written, record.size() - written,
                                       static_cast<off_t>(written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            throw IoError(count < 0 ? errno : ENOSPC, path);
        written += static_cast<std::size_t>(count);
    }
    // Cuts off the tail of a longer, older record: 300 bytes overwritten by 100 would otherwise
    // keep 200 stale ones, though Decode reads only as far as the header's length.
    if (::ftruncate(slot.Get(), static_cast<off_t>(record.size())) != 0)
        ThrowIoError(path);
    if (mode == FlushMode::kEachFile) {
        if (const int error = ProbeFolderCall(FolderCall::kFlushFile, name))
            throw IoError(error, path);
        if (!SyncFileData(slot.Get()))
            ThrowIoError(path);
        // Only a newly created slot adds an entry to the folder; later records reuse the same file
        // and need just its data flushed.
        if (made)
            folder_.Flush(path);
    }
    // Reached only on success, so after an exception the next call writes to the same slot again.
    // The turn goes 0, 1, 2, 0.
    next_ = (next_ + 1) % kSlots;
}

void RunJournal::Remove() {
    for (int slot = 0; slot < kSlots; ++slot)
        if (slots_[slot].IsOpen()) {
            folder_.Remove(SlotName(name_, slot));
            slots_[slot] = FileDescriptor();
        }
    // A run that shared the mark at its start never removes it, since it cannot know what the
    // others left; a later run that finds itself alone may.
    if (mark_.IsOpen() && markAlone_) {
        const std::optional<struct stat> status = FileStatus(mark_.Get());
        if (status && status->st_size == markLength_)
            RemoveMarkHeldAlone(folder_, mark_.Get());
    }
    mark_ = FileDescriptor();
}

std::vector<LeftJournal> TakeLeftJournals(const RunFolder& folder,
                                          const std::vector<std::string>& names) {
    std::map<std::string, std::vector<std::string>> slots;
    for (const std::string& name : names)
        if (std::string journal = JournalOf(name); !journal.empty())
            slots[journal].push_back(name);
    std::vector<LeftJournal> journals;
    for (const auto& [journal, slotNames] : slots) {
        LeftJournal left;
        bool held = false;
        for (const std::string& name : slotNames) {
            FileDescriptor file = folder.OpenOwnRegularFile(name);
            const std::optional<struct stat> status =
                file.IsOpen() ? FileStatus(file.Get()) : std::nullopt;
            // Slots are created with mode 0600, so a file with any group or other permission bit
            // is not accepted as a journal.
            if (!status || (status->st_mode & 077) != 0)
                continue;
            // Its run holds the lock while it lives.
            if (!TryLockFile(file.Get())) {
                held = true;
                // One locked slot shows that the run is alive, so the whole journal is given up,
                // including slots already read.
                break;
            }
            std::vector<JournalEntry> entries = Decode(file.Get());
            left.entries.insert(left.entries.end(), std::make_move_iterator(entries.begin()),
                                std::make_move_iterator(entries.end()));
            // The name and lock are kept even when Decode returned nothing, so a torn slot is
            // still listed with its journal. Entries follow the order of the given names, which
            // need not be the order in which the batches were written.
            left.names.push_back(name);
            left.locks.push_back(std::move(file));
        }
        if (!held && !left.names.empty())
            journals.push_back(std::move(left));
    }
    return journals;
}
