#include "rename/run_journal.h"

#include "platform/sys/io_error.h"
#include "util/files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr const char kJournalPrefix[] = ".zembrin-journal-";
constexpr char kMagic[8] = {'Z', 'M', 'B', 'J', 'R', 'N', 'L', '3'};
constexpr std::size_t kRunDigits = 16;
constexpr std::size_t kTagDigits = 8;
// The most a record may hold after its header: far above the largest batch's.
constexpr std::uint64_t kMostRecordBytes = std::uint64_t{16} << 20;
// What an entry of empty names takes at least: three lengths, the size and the time.
constexpr std::uint64_t kLeastEntryBytes = 3 * 4 + 3 * 8;
const std::size_t kCounterDigits = std::to_string(kLastCounter).size();

// The header of a record. What follows it: the folder's place, then the entries.
struct Header {
    char magic[8];
    char run[kRunDigits];   // the hex digits of the journal's name: the run's tag and 8 more
    std::uint64_t sequence; // the run's records in the order they were written
    std::uint64_t folderInode;
    std::uint64_t fileSystem;
    std::uint64_t fileInode; // of the journal's file the record was written to
    std::uint64_t count;
    std::uint64_t length;   // of what follows the header, in bytes
    std::uint64_t checksum; // of the header, with this 0, and of what follows
    std::uint32_t owner;
    std::uint32_t slot;
    std::uint32_t inodesOutliveMounts;
    std::uint32_t placeLength;
};
static_assert(sizeof(Header) == 96);

// FNV-1a, enough to tell a whole record from a torn one.
std::uint64_t Checksum(std::string_view bytes, std::uint64_t hash = 0xcbf29ce484222325u) {
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3u;
    }
    return hash;
}

std::uint64_t Checksum(Header header, std::string_view body) {
    header.checksum = 0;
    return Checksum(body, Checksum({reinterpret_cast<const char*>(&header), sizeof header}));
}

template <typename Number> void Put(std::string& out, Number number) {
    out.append(reinterpret_cast<const char*>(&number), sizeof number);
}

void PutText(std::string& out, const std::string& text) {
    Put(out, static_cast<std::uint32_t>(text.size()));
    out += text;
}

// Reads the encoded values of a record in turn; any read past its end makes it bad.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    template <typename Number> Number Take() {
        Number number{};
        if (bytes_.size() - at_ < sizeof number) {
            bad_ = true;
            return number;
        }
        std::memcpy(&number, bytes_.data() + at_, sizeof number);
        at_ += sizeof number;
        return number;
    }
    std::string TakeText(std::size_t size) {
        if (bad_ || bytes_.size() - at_ < size) {
            bad_ = true;
            return {};
        }
        std::string text(bytes_.substr(at_, size));
        at_ += size;
        return text;
    }
    std::string TakeText() { return TakeText(Take<std::uint32_t>()); }
    bool Bad() const { return bad_; }
    bool AtEnd() const { return at_ == bytes_.size(); }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
    bool bad_ = false;
};

bool AllOf(std::string_view text, bool (*is)(char)) {
    return std::all_of(text.begin(), text.end(), is);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsZero(char c) {
    return c == '0';
}

bool IsNumber(std::string_view text) {
    return !text.empty() && AllOf(text, IsDigit);
}

// Digits without a leading zero, as std::to_string writes a number above 0.
bool IsPlainNumber(std::string_view text, std::size_t mostDigits = 10) {
    return IsNumber(text) && text[0] != '0' && text.size() <= mostDigits;
}

// A number as IntToPaddedText writes it with '0' as fill ("000012", "00-3", "-3"), then
// possibly a counter as CandidateName adds it ("000012-1").
bool IsPaddedNumber(std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t dash = text.find('-', start);
        parts.push_back(text.substr(start, dash - start));
        if (dash == std::string_view::npos)
            break;
        start = dash + 1;
    }
    switch (parts.size()) {
    case 1: // a number, padded or not
        return IsNumber(parts[0]);
    case 2: // a padded number and a counter, or a negative number padded or not
        return (parts[0].empty() || IsNumber(parts[0])) && IsPlainNumber(parts[1]);
    case 3: // a negative number, padded or not, and a counter
        return AllOf(parts[0], IsZero) && IsPlainNumber(parts[1]) &&
               IsPlainNumber(parts[2], kCounterDigits);
    default:
        return false;
    }
}

// A name that a listing of the folder gives: one path component, not hidden.
bool IsListedName(const std::string& name) {
    return !name.empty() && name.size() <= NAME_MAX && name[0] != '.' &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

std::string Extension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string SlotName(const std::string& journal, int slot) {
    return journal + "-" + std::to_string(slot);
}

// The journal's name without the slot's suffix, or empty when `name` is not one of a journal.
std::string JournalOf(const std::string& name) {
    if (name.size() < 2 || name[name.size() - 2] != '-' || name.back() < '0' ||
        name.back() >= '0' + RunJournal::kSlots)
        return {};
    std::string journal = name.substr(0, name.size() - 2);
    return IsHiddenName(journal, kJournalPrefix) ? journal : std::string();
}

std::string RunOf(const std::string& journal) {
    return journal.substr(journal.size() - kRunDigits);
}

// What a record must hold to be taken: the identity of the folder now, and the journal file it
// is read from.
struct Binding {
    const RunFolder::Identity& folder;
    std::string run;
    std::uint32_t slot;
    const struct stat& file;
};

struct Record {
    std::uint64_t sequence;
    std::vector<JournalEntry> entries;
};

bool IsBound(const Header& header, const std::string& place, const Binding& binding) {
    const RunFolder::Identity& folder = binding.folder;
    if (std::memcmp(header.run, binding.run.data(), kRunDigits) != 0 ||
        header.slot != binding.slot || header.owner != ::geteuid() ||
        (header.inodesOutliveMounts != 0) != folder.inodesOutliveMounts)
        return false;
    if (folder.inodesOutliveMounts)
        return header.folderInode == folder.inode && header.fileSystem == folder.fileSystem &&
               header.fileInode == binding.file.st_ino;
    return !folder.place.empty() && place == folder.place;
}

// The record of the file open as fd, when it is whole, bound as `binding` asks and holds only
// entries of the run's own shapes; what is read is bounded by the file's size.
std::optional<Record> Decode(int fd, const Binding& binding) {
    const off_t size = binding.file.st_size;
    Header header{};
    if (size < static_cast<off_t>(sizeof header) ||
        static_cast<std::uint64_t>(size) - sizeof header > kMostRecordBytes ||
        ::pread(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
        std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 ||
        header.length != static_cast<std::uint64_t>(size) - sizeof header ||
        header.placeLength > header.length || header.count > header.length / kLeastEntryBytes)
        return std::nullopt;
    std::string body(header.length, '\0');
    for (std::size_t got = 0; got < body.size();) {
        const ssize_t count = ::pread(fd, body.data() + got, body.size() - got,
                                      static_cast<off_t>(sizeof header + got));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return std::nullopt;
        got += static_cast<std::size_t>(count);
    }
    if (Checksum(header, body) != header.checksum)
        return std::nullopt;
    Reader reader(body);
    const std::string place = reader.TakeText(header.placeLength);
    if (!IsBound(header, place, binding))
        return std::nullopt;
    const std::string tag = binding.run.substr(0, kTagDigits);
    Record record{header.sequence, {}};
    for (std::uint64_t i = 0; i < header.count && !reader.Bad(); ++i) {
        JournalEntry entry;
        entry.oldName = reader.TakeText();
        entry.newName = reader.TakeText();
        entry.hiddenName = reader.TakeText();
        entry.size = static_cast<off_t>(reader.Take<std::int64_t>());
        entry.modified.tv_sec = static_cast<time_t>(reader.Take<std::int64_t>());
        entry.modified.tv_nsec = static_cast<long>(reader.Take<std::int64_t>());
        if (!reader.Bad() && !IsRunsOwnEntry(entry, tag))
            return std::nullopt;
        record.entries.push_back(std::move(entry));
    }
    if (reader.Bad() || !reader.AtEnd())
        return std::nullopt;
    return record;
}

} // namespace

bool JournalEntry::operator==(const JournalEntry& other) const {
    return oldName == other.oldName && newName == other.newName && hiddenName == other.hiddenName &&
           size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
}

bool IsRunsOwnEntry(const JournalEntry& entry, const std::string& tag) {
    if (!IsListedName(entry.oldName) || entry.newName == entry.oldName ||
        entry.newName.size() > NAME_MAX || entry.size < 0 ||
        HiddenNameTag(entry.hiddenName, kHiddenOriginalPrefix) != tag || tag.empty())
        return false;
    const std::string extension = Extension(entry.oldName);
    const std::string& name = entry.newName;
    return name.size() > extension.size() &&
           name.compare(name.size() - extension.size(), extension.size(), extension) == 0 &&
           IsPaddedNumber(std::string_view(name).substr(0, name.size() - extension.size()));
}

RunJournal::RunJournal(const RunFolder& folder)
    : folder_(folder), name_(folder.HiddenName(kJournalPrefix)) {}

void RunJournal::Begin(FlushMode mode) {
    if (begun_)
        return;
    folderIdentity_ = folder_.GetIdentity();
    Write({}, mode);
    begun_ = true;
}

void RunJournal::Record(const std::vector<JournalEntry>& entries, FlushMode mode) {
    Begin(mode);
    Write(entries, mode);
}

void RunJournal::Write(const std::vector<JournalEntry>& entries, FlushMode mode) {
    // Messages name the folder, not a file of the run's own.
    const std::string shownPath = folder_.PathOf("");
    FileDescriptor& slot = slots_[next_];
    const std::string name = SlotName(name_, next_);
    const bool made = !slot.IsOpen();
    if (made) {
        slot = CreateLockedFile(folder_, name, 0600);
        if (!slot.IsOpen())
            ThrowIoError(shownPath);
    }
    const std::optional<struct stat> status = FileStatus(slot.Get());
    if (!status)
        ThrowIoError(shownPath);

    std::string body;
    body += folderIdentity_.place;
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
    std::memcpy(header.run, RunOf(name_).data(), kRunDigits);
    header.sequence = sequence_++;
    header.folderInode = folderIdentity_.inode;
    header.fileSystem = folderIdentity_.fileSystem;
    header.fileInode = status->st_ino;
    header.count = entries.size();
    header.length = body.size();
    header.owner = ::geteuid();
    header.slot = static_cast<std::uint32_t>(next_);
    header.inodesOutliveMounts = folderIdentity_.inodesOutliveMounts;
    header.placeLength = static_cast<std::uint32_t>(folderIdentity_.place.size());
    header.checksum = Checksum(header, body);
    const std::string record =
        std::string(reinterpret_cast<const char*>(&header), sizeof header) + body;

    if (const int error = ProbeFolderCall(FolderCall::kWriteJournal, name))
        throw IoError(error, shownPath);
    for (std::size_t written = 0; written < record.size();) {
        const ssize_t count = ::pwrite(slot.Get(), record.data() + written, record.size() - written,
                                       static_cast<off_t>(written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            throw IoError(count < 0 ? errno : ENOSPC, shownPath);
        written += static_cast<std::size_t>(count);
    }
    if (::ftruncate(slot.Get(), static_cast<off_t>(record.size())) != 0)
        ThrowIoError(shownPath);
    if (mode == FlushMode::kEachFile) {
        if (const int error = ProbeFolderCall(FolderCall::kFlushFile, name))
            throw IoError(error, shownPath);
        if (const int error = SyncFileData(slot.Get()))
            throw IoError(error, shownPath);
        if (made)
            folder_.Flush(shownPath);
    }
    next_ = (next_ + 1) % kSlots;
}

void RunJournal::Remove() {
    for (int slot = 0; slot < kSlots; ++slot)
        if (slots_[slot].IsOpen()) {
            // Left, it is finished by the next run, which finds each of its entries done.
            static_cast<void>(folder_.Remove(SlotName(name_, slot)));
            slots_[slot] = FileDescriptor();
        }
}

std::vector<std::vector<std::string>> JournalFilesAmong(const std::vector<std::string>& names) {
    std::map<std::string, std::vector<std::string>> journals;
    for (const std::string& name : names)
        if (std::string journal = JournalOf(name); !journal.empty())
            journals[journal].push_back(name);
    std::vector<std::vector<std::string>> files;
    files.reserve(journals.size());
    for (auto& [journal, slots] : journals)
        files.push_back(std::move(slots));
    return files;
}

std::optional<LeftJournal> TakeLeftJournal(const RunFolder& folder,
                                           const std::vector<std::string>& files) {
    const RunFolder::Identity identity = folder.GetIdentity();
    const bool modesKept = folder.HoldsUnixMetadata();
    LeftJournal left;
    std::vector<Record> records;
    std::vector<std::string> unreadable;
    for (const std::string& name : files) {
        const std::string journal = JournalOf(name);
        if (journal.empty())
            continue;
        FileDescriptor file = folder.OpenOwnRegularFile(name);
        const std::optional<struct stat> status =
            file.IsOpen() ? FileStatus(file.Get()) : std::nullopt;
        // Where modes are the mount's, whoever may write the folder may have made it: trust is
        // then the mount's owner's, as for every other file there.
        if (!status || status->st_nlink != 1 || (modesKept && (status->st_mode & 077) != 0))
            continue;
        // Its run holds the lock while it lives.
        if (TryLockFile(file.Get()) != 0)
            return std::nullopt;
        if (status->st_size == 0) {
            left.files.push_back(name);
        } else if (std::optional<Record> record = Decode(
                       file.Get(), {identity, RunOf(journal),
                                    static_cast<std::uint32_t>(name.back() - '0'), *status})) {
            records.push_back(std::move(*record));
            left.files.push_back(name);
            left.tag = RunOf(journal).substr(0, kTagDigits);
        } else {
            unreadable.push_back(name);
        }
        left.locks.push_back(std::move(file));
    }
    // Torn, or copied in from elsewhere: it goes only beside a record that vouches for it.
    if (!left.tag.empty())
        left.files.insert(left.files.end(), unreadable.begin(), unreadable.end());
    if (left.files.empty())
        return std::nullopt;
    std::sort(records.begin(), records.end(),
              [](const Record& a, const Record& b) { return a.sequence < b.sequence; });
    for (Record& record : records)
        left.entries.insert(left.entries.end(), std::make_move_iterator(record.entries.begin()),
                            std::make_move_iterator(record.entries.end()));
    return left;
}
