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

// Puts names into the order given by their sort keys, computed once per name; names of equal
// keys are ordered by their bytes. Key bytes compare as unsigned bytes; the first eight of them
// are kept beside the index, so that most comparisons touch no other memory.
void SortByByteKeys(std::vector<std::string>& names, const std::vector<std::string>& keys) {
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
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        if (int order = keys[a.index].compare(keys[b.index]); order != 0)
            return order < 0;
        return names[a.index] < names[b.index];
    });
    std::vector<std::string> sorted;
    sorted.reserve(names.size());
    for (const Entry& entry : entries)
        sorted.push_back(std::move(names[entry.index]));
    names = std::move(sorted);
}

void SortByCollatorKeys(std::vector<std::string>& names,
                        const std::vector<QCollatorSortKey>& keys) {
    std::vector<std::uint32_t> order(names.size());
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        if (int compared = keys[a].compare(keys[b]); compared != 0)
            return compared < 0;
        return names[a] < names[b];
    });
    std::vector<std::string> sorted;
    sorted.reserve(names.size());
    for (std::uint32_t index : order)
        sorted.push_back(std::move(names[index]));
    names = std::move(sorted);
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

void SortNames(std::vector<std::string>& names) {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    if (collator.locale().language() == QLocale::C) {
        // Qt's sort keys of the C locale keep letter case; the C locale's keys are made here.
        std::vector<std::string> keys;
        keys.reserve(names.size());
        for (const std::string& name : names)
            keys.push_back(CaseFoldedKey(name));
        SortByByteKeys(names, keys);
        return;
    }
    std::vector<QCollatorSortKey> keys;
    keys.reserve(names.size());
    for (const std::string& name : names)
        keys.push_back(collator.sortKey(SortText(name)));
    SortByCollatorKeys(names, keys);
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
    FitItemsToNames();
    setCurrentIndex({});
}
