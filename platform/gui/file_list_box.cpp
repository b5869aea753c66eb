#include "platform/gui/file_list_box.h"

#include <QApplication>
#include <QCollator>
#include <QCursor>
#include <QEventLoop>
#include <algorithm>
#include <cstdint>
#include <exception>
#include <numeric>
#include <optional>
#include <thread>

#include "platform/gui/application.h"
#include "platform/sys/directory_search.h"

namespace {

// More names than this show the busy pointer while they are sorted and shown.
constexpr std::size_t kBusyPointerNames = 100;

class BusyPointer {
public:
    BusyPointer() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyPointer() { QApplication::restoreOverrideCursor(); }
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;
};

// A name as text for sorting; what a view shows is its DisplayedName.
QString SortText(const std::string& name) {
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

// Lists longer than this are sorted in parts side by side, one thread per part.
constexpr std::size_t kNamesPerPart = 8192;
constexpr std::size_t kMostParts = 8;

std::size_t PartCount(std::size_t count) {
    const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp<std::size_t>(count / kNamesPerPart, 1, std::min(threads, kMostParts));
}

std::size_t PartBegin(std::size_t count, std::size_t parts, std::size_t part) {
    return count * part / parts;
}

// Runs work(begin, end) for each of `parts` ranges of 0 .. count - 1 side by side, the first on
// the calling thread; returns when all are done.
template <typename Work>
void ForEachPart(std::size_t count, std::size_t parts, const Work& work) {
    std::vector<std::jthread> threads;
    for (std::size_t part = 1; part < parts; ++part)
        threads.emplace_back([&work, count, parts, part] {
            work(PartBegin(count, parts, part), PartBegin(count, parts, part + 1));
        });
    work(0, PartBegin(count, parts, 1));
}

// Merges the sorted runs [a, aEnd) and [b, bEnd) into `out` in `pieces` pieces, each on a
// thread of its own: the first run is cut at even steps, the second where each cut's item would
// go, so that the pieces follow one another in order.
template <typename Iterator, typename Less>
void MergeInPieces(Iterator a, Iterator aEnd, Iterator b, Iterator bEnd, Iterator out,
                   std::size_t pieces, const Less& less, std::vector<std::jthread>& threads) {
    Iterator aFrom = a, bFrom = b;
    for (std::size_t piece = 1; piece <= pieces; ++piece) {
        const Iterator aTo = a + (aEnd - a) * static_cast<std::ptrdiff_t>(piece) /
                                     static_cast<std::ptrdiff_t>(pieces);
        const Iterator bTo = aTo == aEnd ? bEnd : std::lower_bound(b, bEnd, *aTo, less);
        const Iterator to = out + ((aFrom - a) + (bFrom - b));
        threads.emplace_back(
            [=, &less] { std::merge(aFrom, aTo, bFrom, bTo, to, less); });
        aFrom = aTo;
        bFrom = bTo;
    }
}

// Sorts `items` by a strict total order: each part on its own thread, then neighbouring runs
// merged pairwise, round after round, every round split among as many threads as there are parts.
template <typename Item, typename Less>
void SortInParts(std::vector<Item>& items, std::size_t parts, const Less& less) {
    const std::size_t count = items.size();
    ForEachPart(count, parts, [&](std::size_t begin, std::size_t end) {
        std::sort(items.begin() + begin, items.begin() + end, less);
    });
    std::vector<std::size_t> bounds;
    for (std::size_t part = 0; part <= parts; ++part)
        bounds.push_back(PartBegin(count, parts, part));
    std::vector<Item> merged(parts > 1 ? count : 0);
    while (bounds.size() > 2) {
        const std::size_t pairs = (bounds.size() - 1) / 2;
        const std::size_t pieces = std::max<std::size_t>(1, parts / pairs);
        std::vector<std::size_t> next;
        {
            std::vector<std::jthread> threads;
            const auto from = items.begin(), to = merged.begin();
            std::size_t run = 0;
            for (; run + 2 < bounds.size(); run += 2) {
                MergeInPieces(from + bounds[run], from + bounds[run + 1], from + bounds[run + 1],
                              from + bounds[run + 2], to + bounds[run], pieces, less, threads);
                next.push_back(bounds[run]);
            }
            if (run + 1 < bounds.size()) {
                std::copy(from + bounds[run], items.end(), to + bounds[run]);
                next.push_back(bounds[run]);
            }
        }
        next.push_back(count);
        bounds = std::move(next);
        items.swap(merged);
    }
}

// The names in the order of `order`, a permutation of their indices.
void Reorder(std::vector<std::string>& names, const std::vector<std::uint32_t>& order) {
    std::vector<std::string> sorted;
    sorted.reserve(names.size());
    for (std::uint32_t index : order)
        sorted.push_back(std::move(names[index]));
    names = std::move(sorted);
}

// Puts names into the order given by their sort keys; names of equal keys are ordered by their
// bytes. Key bytes compare as unsigned bytes; the first eight of them are kept beside the index,
// so that most comparisons touch no other memory.
void SortByByteKeys(std::vector<std::string>& names, const std::vector<std::string>& keys,
                    std::size_t parts) {
    struct Entry {
        std::uint64_t prefix;
        std::uint32_t index;
    };
    std::vector<Entry> entries(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::uint64_t prefix = 0;
        for (std::size_t k = 0; k < 8; ++k)
            prefix =
                (prefix << 8) | (k < keys[i].size() ? static_cast<unsigned char>(keys[i][k]) : 0u);
        entries[i] = {prefix, static_cast<std::uint32_t>(i)};
    }
    SortInParts(entries, parts, [&](const Entry& a, const Entry& b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        if (int order = keys[a.index].compare(keys[b.index]); order != 0)
            return order < 0;
        return names[a.index] < names[b.index];
    });
    std::vector<std::uint32_t> order;
    order.reserve(entries.size());
    for (const Entry& entry : entries)
        order.push_back(entry.index);
    Reorder(names, order);
}

void SortByCollatorKeys(std::vector<std::string>& names,
                        const std::vector<std::optional<QCollatorSortKey>>& keys,
                        std::size_t parts) {
    std::vector<std::uint32_t> order(names.size());
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    SortInParts(order, parts, [&](std::uint32_t a, std::uint32_t b) {
        if (int compared = keys[a]->compare(*keys[b]); compared != 0)
            return compared < 0;
        return names[a] < names[b];
    });
    Reorder(names, order);
}

// The key of the C locale: the name case-folded, as UTF-8, so that keys compare by code point.
std::string CaseFoldedKey(const std::string& name) {
    if (std::all_of(name.begin(), name.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string key = name;
        for (char& c : key)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + ('a' - 'A'));
        return key;
    }
    return SortText(name).toCaseFolded().toStdString();
}

} // namespace

// The keys are made and sorted in parts side by side, so that a long list holds the window up
// for a share of the time; the order is the same however the list is split.
void SortNames(std::vector<std::string>& names) {
    const QLocale locale;
    const std::size_t parts = PartCount(names.size());
    if (locale.language() == QLocale::C) {
        // Qt's sort keys of the C locale keep letter case; the C locale's keys are made here.
        std::vector<std::string> keys(names.size());
        ForEachPart(names.size(), parts, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                keys[i] = CaseFoldedKey(names[i]);
        });
        SortByByteKeys(names, keys, parts);
        return;
    }
    std::vector<std::optional<QCollatorSortKey>> keys(names.size());
    ForEachPart(names.size(), parts, [&](std::size_t begin, std::size_t end) {
        // A collator of its own for each thread.
        QCollator collator(locale);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        for (std::size_t i = begin; i < end; ++i)
            keys[i].emplace(collator.sortKey(SortText(names[i])));
    });
    SortByCollatorKeys(names, keys, parts);
}

namespace {

// The folder's names that match the mask, sorted. With `whileEventsTurn` they are read and
// sorted on a thread of their own while this thread's event loop keeps turning, so that the
// window keeps answering; an IoError of the reading is raised here either way.
std::vector<std::string> SortedFiles(const std::string& dir, const std::string& mask,
                                     bool whileEventsTurn) {
    const auto read = [dir, mask] {
        std::vector<std::string> names = FindFiles(dir, FileMask(mask));
        SortNames(names);
        return names;
    };
    if (!whileEventsTurn)
        return read();
    std::vector<std::string> names;
    std::exception_ptr error;
    QEventLoop loop;
    std::jthread reader([&] {
        try {
            names = read();
        } catch (...) {
            error = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Returns early only when the application quits; the reader is waited for all the same.
    loop.exec();
    reader.join();
    if (error)
        std::rethrow_exception(error);
    return names;
}

} // namespace

TFileListBox::TFileListBox(QWidget* parent) : NameListView(parent), directory_(WorkingDirectory()) {
    Application::HandleEvent([this] { Reread(false); });
}

void TFileListBox::SetDirectory(const std::string& directory) {
    std::string folder = FolderPath(directory);
    std::vector<std::string> names = SortedFiles(folder, mask_, false);
    bool changed = folder != directory_;
    directory_ = std::move(folder);
    ++reads_;
    Show(std::move(names));
    if (changed)
        emit DirectoryChanged();
}

void TFileListBox::SetMask(const std::string& mask) {
    mask_ = mask;
    Update();
}

void TFileListBox::Update() {
    Reread(true);
}

void TFileListBox::Reread(bool whileEventsTurn) {
    const unsigned read = ++reads_;
    std::vector<std::string> names;
    try {
        names = SortedFiles(directory_, mask_, whileEventsTurn);
    } catch (...) {
        if (read != reads_)
            return;
        Show({});
        throw;
    }
    // A change of folder or mask while the event loop turned has shown its own names.
    if (read == reads_)
        Show(std::move(names));
}

void TFileListBox::Show(std::vector<std::string> sortedNames) {
    std::optional<BusyPointer> busy;
    if (sortedNames.size() > kBusyPointerNames)
        busy.emplace();
    Names().Assign(std::move(sortedNames));
    setCurrentIndex({});
}
