#include "platform/gui/file_list_box.h"

#include "platform/gui/application.h"
#include "platform/sys/directory_search.h"
#include "platform/sys/run_folder.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QLocale>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <unicode/ucol.h>
#include <utility>

namespace {

// A name as text for sorting; what a view shows is its DisplayedName.
QString SortText(std::string_view name) {
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

NameList InOrder(const NameList& names, const std::vector<std::uint32_t>& order) {
    NameList sorted;
    sorted.reserve(names.size(), names.bytes());
    for (std::uint32_t index : order)
        sorted.push_back(names[index]);
    return sorted;
}

bool IsAscii(std::string_view name) {
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Sort keys of names, compared byte by unsigned byte. A name may stand as its own key with its
// ASCII capitals lowered, which is done as it is compared; other keys are made and kept end to
// end, each costing its bytes and one offset.
class SortKeys {
public:
    explicit SortKeys(const NameList& names) : names_(names), made_(names.size(), kNone) {}

    void Reserve(std::size_t keys, std::size_t bytes) { keys_.reserve(keys, bytes); }
    // Key i is `key`, not name i lowered.
    void Make(std::uint32_t i, std::string_view key) {
        made_[i] = static_cast<std::uint32_t>(keys_.size());
        keys_.push_back(key);
    }

    // The first eight bytes of key i, the first in the highest byte, zeros after its end.
    std::uint64_t Prefix(std::uint32_t i) const {
        const Key key = KeyOf(i);
        std::uint64_t prefix = 0;
        for (std::size_t k = 0; k < 8; ++k)
            prefix = (prefix << 8) | (k < key.bytes.size() ? key.Byte(k) : 0u);
        return prefix;
    }

    // Below, at or above 0 as key a comes before, with or after key b.
    int Compare(std::uint32_t a, std::uint32_t b) const {
        const Key first = KeyOf(a), second = KeyOf(b);
        const std::size_t common = std::min(first.bytes.size(), second.bytes.size());
        for (std::size_t k = 0; k < common; ++k)
            if (const int difference = int(first.Byte(k)) - int(second.Byte(k)); difference != 0)
                return difference;
        return first.bytes.size() < second.bytes.size()   ? -1
               : first.bytes.size() > second.bytes.size() ? 1
                                                          : 0;
    }

private:
    static constexpr std::uint32_t kNone = UINT32_MAX;
    struct Key {
        std::string_view bytes;
        bool lower; // the name itself: capitals are lowered as it is read
        unsigned Byte(std::size_t k) const {
            const auto byte = static_cast<unsigned char>(bytes[k]);
            return lower && byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte;
        }
    };
    Key KeyOf(std::uint32_t i) const {
        return made_[i] == kNone ? Key{names_[i], true} : Key{keys_[made_[i]], false};
    }

    const NameList& names_;
    std::vector<std::uint32_t> made_; // the index in keys_ of a key that is made
    NameList keys_;
};

// The keys of the C locale: a name case-folded, as UTF-8, so that keys compare by code point. A
// name of ASCII only is its own key; only the other names have their keys made.
SortKeys CaseFoldedKeys(const NameList& names) {
    SortKeys keys(names);
    for (std::uint32_t i = 0; i < names.size(); ++i)
        if (!IsAscii(names[i]))
            keys.Make(i, SortText(names[i]).toCaseFolded().toStdString());
    return keys;
}

// The collator of the user's locale as QCollator makes it case-insensitive: ICU's, at the
// secondary strength, with normalization; null where ICU has none for it. Ours, so that its
// keys are bytes that can be kept end to end: a QCollatorSortKey costs two allocations a name.
using Collator = std::unique_ptr<UCollator, decltype(&ucol_close)>;
Collator CaseInsensitiveCollator(const QLocale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray name = locale.bcp47Name().replace('-', '_').toLatin1();
    Collator collator(ucol_open(name.constData(), &status), ucol_close);
    if (collator) {
        ucol_setAttribute(collator.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
        ucol_setAttribute(collator.get(), UCOL_STRENGTH, UCOL_SECONDARY, &status);
    }
    return U_SUCCESS(status) ? std::move(collator) : Collator(nullptr, ucol_close);
}

SortKeys CollatorKeys(const NameList& names, const UCollator& collator) {
    SortKeys keys(names);
    // More than most keys need: the pages never written cost no memory, and a key buffer that
    // had to grow would be copied.
    keys.Reserve(names.size(), 3 * names.bytes() + 16 * names.size());
    std::vector<std::uint8_t> key(256);
    for (std::uint32_t i = 0; i < names.size(); ++i) {
        const QString text = SortText(names[i]);
        const auto units = reinterpret_cast<const UChar*>(text.utf16());
        const auto length = static_cast<std::int32_t>(text.size());
        auto made = ucol_getSortKey(&collator, units, length, key.data(), std::int32_t(key.size()));
        if (made > std::int32_t(key.size())) {
            key.resize(static_cast<std::size_t>(made));
            made = ucol_getSortKey(&collator, units, length, key.data(), made);
        }
        // Without its closing zero, the only zero of a key.
        keys.Make(i, {reinterpret_cast<const char*>(key.data()),
                      static_cast<std::size_t>(std::max(made - 1, 0))});
    }
    return keys;
}

// The order of the names by their keys, names of equal keys by their bytes. The first eight
// bytes of a key are kept beside its index, so that most comparisons touch no other memory.
std::vector<std::uint32_t> OrderByKeys(const NameList& names, const SortKeys& keys) {
    struct Entry {
        std::uint64_t prefix;
        std::uint32_t index;
    };
    std::vector<Entry> entries(names.size());
    for (std::uint32_t i = 0; i < names.size(); ++i)
        entries[i] = {keys.Prefix(i), i};
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        if (int order = keys.Compare(a.index, b.index); order != 0)
            return order < 0;
        return names[a.index] < names[b.index];
    });
    std::vector<std::uint32_t> order;
    order.reserve(entries.size());
    for (const Entry& entry : entries)
        order.push_back(entry.index);
    return order;
}

} // namespace

// The keys are gone before the sorted list is made.
NameList SortedNames(const NameList& names) {
    // The C locale orders by case-folded code points, not by a collator's rules.
    const QLocale locale;
    const Collator collator = locale.language() == QLocale::C ? Collator(nullptr, ucol_close)
                                                              : CaseInsensitiveCollator(locale);
    std::vector<std::uint32_t> order =
        OrderByKeys(names, collator ? CollatorKeys(names, *collator) : CaseFoldedKeys(names));
    return InOrder(names, order);
}

QFuture<FolderListing> StartListing(std::string dir, std::string mask) {
    return QtConcurrent::run([dir = std::move(dir), mask = std::move(mask)] {
        try {
            std::optional<FolderStamp> stamp = FolderStampOf(dir);
            FolderEntries entries = ListFolder(dir, FileMask(mask), HiddenPrefix());
            return FolderListing{std::make_shared<const NameList>(SortedNames(entries.files)),
                                 std::make_shared<const NameList>(SortedNames(entries.subFolders)),
                                 std::make_shared<const NameList>(std::move(entries.prefixed)),
                                 stamp,
                                 {}};
        } catch (...) {
            return FolderListing{{}, {}, {}, {}, std::current_exception()};
        }
    });
}

// The loop turns at least once, also for a listing done at once: events posted before it are
// handled before it is shown.
FolderListing WhileEventsTurn(QFuture<FolderListing> listing) {
    QEventLoop loop;
    QFutureWatcher<FolderListing> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(listing);
    // Returns early only when the application quits; the listing is waited for all the same.
    loop.exec();
    return listing.result();
}

TFileListBox::TFileListBox(QWidget* parent)
    : NameListView(parent), directory_(WorkingDirectory()), subFolders_(Names()) {
    QTimer::singleShot(0, this, &TFileListBox::ReadAtStart);
}

void TFileListBox::SetDirectory(const std::string& directory) {
    Read(FolderPath(directory), true);
}

void TFileListBox::SetMask(const std::string& mask) {
    mask_ = mask;
    Reread();
}

void TFileListBox::Update() {
    // The first read, still under way, is waited for rather than doubled: its stamp, taken
    // before it began, then tells whether the folder changed since.
    if (startRead_) {
        QEventLoop loop;
        connect(startRead_, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!changingTo_ && listed_) {
        const std::optional<FolderStamp> now = FolderStampOf(directory_);
        if (now && StillListed(*listed_, *now))
            return;
    }
    Reread();
}

void TFileListBox::Reread() {
    if (changingTo_)
        Read(*changingTo_, true);
    else
        Read(directory_, false);
}

unsigned TFileListBox::Ask(const std::string& folder, bool changesDirectory) {
    changingTo_.reset();
    if (changesDirectory)
        changingTo_ = folder;
    ShowReading(+1);
    return ++reads_;
}

void TFileListBox::Take(unsigned read, const std::string& folder, bool changesDirectory,
                        const FolderListing& listing) {
    ShowReading(-1);
    if (read != reads_)
        return;
    changingTo_.reset();
    if (listing.error && changesDirectory)
        std::rethrow_exception(listing.error);
    listed_ = listing.error ? std::nullopt : listing.stamp;
    runFiles_ = listing.runFiles;
    if (listing.error)
        Model().Clear();
    else
        Model().Assign(listing.files);
    FitItemsToNames();
    setCurrentIndex({});
    if (listing.error)
        std::rethrow_exception(listing.error);
    if (changesDirectory) {
        directory_ = folder;
        subFolders_ = listing.subFolders;
        emit DirectoryShown();
    }
}

void TFileListBox::Read(std::string folder, bool changesDirectory) {
    const unsigned read = Ask(folder, changesDirectory);
    Take(read, folder, changesDirectory, WhileEventsTurn(StartListing(folder, mask_)));
}

// The first read, unless a change came before it: the window is shown meanwhile, and an error is
// shown in the standard error box.
void TFileListBox::ReadAtStart() {
    if (reads_ != 0)
        return;
    const std::string folder = directory_;
    const unsigned read = Ask(folder, true);
    startRead_ = new QFutureWatcher<FolderListing>(this);
    connect(startRead_, &QFutureWatcherBase::finished, this, [this, read, folder] {
        QFutureWatcher<FolderListing>* watcher = std::exchange(startRead_, nullptr);
        Application::HandleEvent([&] { Take(read, folder, true, watcher->result()); });
        watcher->deleteLater();
    });
    startRead_->setFuture(StartListing(folder, mask_));
}

// The busy pointer over the list while a read is under way.
void TFileListBox::ShowReading(int change) {
    reading_ += change;
    if (reading_ > 0)
        viewport()->setCursor(Qt::BusyCursor);
    else
        viewport()->unsetCursor();
}
