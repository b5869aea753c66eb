#include "folder_probe.h"
#include "folder_window.h"
#include "sequential_run.h"
#include "testutils.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using testutils::ReadFile;
using testutils::TempDir;
using testutils::WriteFile;

namespace {

namespace fs = std::filesystem;

// The files of a run's first two batches at most: the first holds 256, each next twice as many.
constexpr std::size_t kFirstTwoBatches = 256 + 512;
// The most copies under way at once: the planner's own and its three helpers'.
constexpr std::size_t kCopiesAtOnce = 4;

// Every entry of the folder: a regular file as its content, anything else as its kind.
std::map<std::string, std::string> Entries(const fs::path& dir) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_symlink())
            entries[name] = "<link>";
        else if (entry.is_directory())
            entries[name] = "<folder>";
        else if (entry.is_fifo())
            entries[name] = "<fifo>";
        else
            entries[name] = ReadFile(entry.path().string());
    }
    return entries;
}

// What one run showed and left behind, with the folder's path taken out of the texts.
struct Outcome {
    std::map<std::string, std::string> entries;
    std::vector<std::string> log;
    std::vector<int> gaugeHistory;
    std::vector<std::string> messages;
    std::string error;
    int selected = -1;
    bool running = false;

    bool operator==(const Outcome&) const = default;
};

// "f" and the number; written so, GCC 12 sees no overlap in a string's concatenation at -O3.
std::string NumberedName(int number) {
    char name[16];
    std::snprintf(name, sizeof name, "f%d", number);
    return name;
}

std::string WithoutFolder(std::string text, const std::string& dir) {
    for (std::size_t at; (at = text.find(dir)) != std::string::npos;)
        text.replace(at, dir.size(), "<dir>");
    return text;
}

// A random folder: names that collide with the planned names and their counter variants, entries
// that are not listed but occupy a name, hard links, empty and block-sized files.
struct FolderRecipe {
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::pair<std::string, std::string>> links; // second name, first name
    std::vector<std::string> symlinks, fifos, folders;
    std::string width;
    std::string firstNumber;
    std::string vanishing; // a listed file removed after the listing, so its copy fails
};

FolderRecipe RandomRecipe(std::mt19937& random) {
    auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    FolderRecipe recipe;
    const int width = pick(0, 20) == 0 ? 0 : pick(1, 7);
    const int first = pick(0, 15) == 0 ? INT_MAX - pick(0, 3) : pick(-4, 20);
    recipe.width = std::to_string(width);
    recipe.firstNumber = std::to_string(first);
    const char* extensions[] = {".jpg", ".JPG", "", ".txt", ".a.b", "."};
    auto numbered = [&] {
        // As the run counts: past the largest number it wraps.
        const auto number = static_cast<std::int32_t>(static_cast<std::uint32_t>(first) +
                                                      static_cast<std::uint32_t>(pick(0, 30)));
        std::string name = IntToPaddedText(number, pick(0, 3) == 0 ? width + 1 : width, '0');
        if (pick(0, 3) == 0)
            name += "-" + std::to_string(pick(1, 3));
        return name + extensions[pick(0, 5)];
    };
    const int count = pick(0, 9) == 0 ? pick(257, 700) : pick(0, 40);
    std::set<std::string> used;
    for (int i = 0; i < count; ++i) {
        std::string name;
        switch (pick(0, 3)) {
        case 0:
        case 1:
            name = numbered();
            break;
        case 2:
            name = std::string(1, static_cast<char>('a' + pick(0, 25))) +
                   std::to_string(pick(0, 99)) + extensions[pick(0, 5)];
            break;
        default:
            name = "f" + std::to_string(i) + extensions[pick(0, 5)];
        }
        if (!used.insert(name).second)
            continue;
        const int sizes[] = {0, 1, 100, 16383, 16384, 16385, 40000};
        std::string content = name + "#" + std::to_string(i) + "#";
        content.resize(std::max<std::size_t>(content.size(), sizes[pick(0, 6)]), 'z');
        recipe.files.emplace_back(name, content);
    }
    auto freeNumbered = [&] {
        std::string name = numbered();
        return used.insert(name).second ? name : std::string();
    };
    for (int i = pick(0, 2); i > 0; --i)
        if (std::string name = freeNumbered(); !name.empty())
            recipe.symlinks.push_back(name);
    for (int i = pick(0, 1); i > 0; --i)
        if (std::string name = freeNumbered(); !name.empty())
            recipe.fifos.push_back(name);
    for (int i = pick(0, 1); i > 0; --i)
        if (std::string name = freeNumbered(); !name.empty())
            recipe.folders.push_back(name);
    if (!recipe.files.empty()) {
        if (pick(0, 3) == 0)
            if (std::string name = freeNumbered(); !name.empty())
                recipe.links.emplace_back(name,
                                          recipe.files[pick(0, recipe.files.size() - 1)].first);
        if (pick(0, 7) == 0)
            recipe.vanishing = recipe.files[pick(0, recipe.files.size() - 1)].first;
    }
    if (pick(0, 15) == 0)
        recipe.files.emplace_back("z." + std::string(253, 'x'), "long");
    return recipe;
}

void Build(const FolderRecipe& recipe, const TempDir& dir) {
    for (const auto& [name, content] : recipe.files)
        WriteFile(dir / name, content);
    for (const auto& [name, first] : recipe.links)
        ASSERT_EQ(link((dir / first).c_str(), (dir / name).c_str()), 0);
    for (const std::string& name : recipe.symlinks)
        ASSERT_EQ(symlink("nowhere", (dir / name).c_str()), 0);
    for (const std::string& name : recipe.fifos)
        ASSERT_EQ(mkfifo((dir / name).c_str(), 0600), 0);
    for (const std::string& name : recipe.folders)
        fs::create_directory(dir / name);
}

template <typename Run> Outcome RunOn(const FolderRecipe& recipe, Run run) {
    TempDir dir;
    Build(recipe, dir);
    FolderWindow window(dir.Path().string());
    window.width = recipe.width;
    window.firstNumber = recipe.firstNumber;
    if (!recipe.vanishing.empty())
        window.onConfirm = [&] { fs::remove(dir / recipe.vanishing); };
    Outcome outcome;
    try {
        run(window);
    } catch (const std::exception& error) {
        outcome.error = WithoutFolder(error.what(), dir.Path().string());
    }
    outcome.entries = Entries(dir.Path());
    outcome.log = window.log;
    outcome.gaugeHistory = window.gaugeHistory;
    for (const std::string& message : window.messages)
        outcome.messages.push_back(WithoutFolder(message, dir.Path().string()));
    outcome.selected = window.selected;
    outcome.running = window.running;
    return outcome;
}

} // namespace

void ExpectSameAsOneFileAtATime(std::mt19937& random, int folders) {
    for (int folder = 0; folder < folders; ++folder) {
        const FolderRecipe recipe = RandomRecipe(random);
        SCOPED_TRACE("folder " + std::to_string(folder) + ": " +
                     std::to_string(recipe.files.size()) + " files, width " + recipe.width +
                     ", first number " + recipe.firstNumber);
        const Outcome expected =
            RunOn(recipe, [](RenumberWindow& w) { sequential::RenumberFiles(w); });
        const Outcome got = RunOn(recipe, [](RenumberWindow& w) { RenumberFiles(w); });
        EXPECT_EQ(got.entries, expected.entries);
        EXPECT_EQ(got.log, expected.log);
        EXPECT_EQ(got.gaugeHistory, expected.gaugeHistory);
        EXPECT_EQ(got.messages, expected.messages);
        EXPECT_EQ(got.error, expected.error);
        EXPECT_EQ(got.selected, expected.selected);
        EXPECT_EQ(got.running, expected.running);
        if (!(got == expected))
            break;
    }
}

TEST(BatchRun, ShowsAndLeavesWhatTheOneFileAtATimeRunDoes) {
    std::mt19937 random(20261219);
    ExpectSameAsOneFileAtATime(random, 100);
}

// So few descriptors that a batch holds a handful of files.
TEST(BatchRun, ShowsAndLeavesWhatTheOneFileAtATimeRunDoesUnderALowOpenFileLimit) {
    const testutils::OpenFileLimit limit(48);
    if (!limit.Hard())
        GTEST_SKIP() << testutils::kNoHardLimit;
    std::mt19937 random(20261220);
    ExpectSameAsOneFileAtATime(random, 30);
}

// A modal window inside the event loop halts the run within two batches of what the window has
// shown, and a width changed meanwhile holds from the next file planned after the window passed
// it on, at most two batches later.
TEST(BatchRun, AWindowThatStopsTakingStepsHaltsTheRunAndANewWidthHoldsSoonAfter) {
    TempDir dir;
    const int count = 1500;
    for (int i = 0; i < count; ++i)
        WriteFile(dir / (NumberedName(10000 + i)), "x");
    FolderWindow window(dir.Path().string());
    const testutils::CopyWatch copies(dir.Path().string());
    std::size_t shownAtChange = 0;
    std::size_t renamedWhileStopped = 0;
    window.onProcessMessages = [&] {
        if (!window.running || shownAtChange != 0 || window.log.empty())
            return;
        shownAtChange = window.log.size();
        window.width = "3";
        // The window takes no step until the run has gone as far as it goes without it.
        EXPECT_TRUE(testutils::WaitUntil([&] { return copies.StandsStill(); }))
            << "the run went on while the window took no step";
        renamedWhileStopped = copies.Begun();
    };

    RenumberFiles(window);

    ASSERT_GT(shownAtChange, 0u);
    EXPECT_LE(renamedWhileStopped, shownAtChange + kFirstTwoBatches);
    ASSERT_EQ(window.log.size(), static_cast<std::size_t>(count));
    std::size_t firstNarrow = 0;
    while (firstNarrow < window.log.size() && window.log[firstNarrow].find(" <- ") == 6)
        ++firstNarrow;
    EXPECT_GE(firstNarrow, shownAtChange);
    EXPECT_LE(firstNarrow, shownAtChange + kFirstTwoBatches);
    for (std::size_t k = firstNarrow; k < window.log.size(); ++k)
        EXPECT_EQ(window.log[k].find(" <- "), k + 1 < 1000 ? 3u : 4u) << window.log[k];
}

// A run holds descriptors for every file in flight, and raises its soft limit of open files toward
// the hard one for them: where the hard limit is low (a container's), a run of any size stays
// within it and finishes.
TEST(BatchRun, ARunOfAnySizeStaysWithinTheOpenFileLimitAndFinishes) {
    for (const rlim_t soft : {rlim_t{40}, rlim_t{64}, rlim_t{256}}) {
        SCOPED_TRACE("a limit of " + std::to_string(soft) + " open files");
        TempDir dir;
        const int count = 1500;
        for (int i = 0; i < count; ++i)
            WriteFile(dir / (NumberedName(10000 + i)), std::to_string(i));
        FolderWindow window(dir.Path().string());
        std::atomic<int> peak{0};
        const testutils::ProbeScope probe([&](FolderCall call, const std::string&) {
            if (call == FolderCall::kOpenSource || call == FolderCall::kCreateUnnamed) {
                const int open = testutils::OpenDescriptors();
                for (int seen = peak; open > seen && !peak.compare_exchange_weak(seen, open);) {
                }
            }
            return 0;
        });
        const testutils::OpenFileLimit limit(soft);
        if (!limit.Hard())
            GTEST_SKIP() << testutils::kNoHardLimit;

        RenumberFiles(window);

        EXPECT_TRUE(window.messages.empty());
        EXPECT_EQ(window.gauge, 100);
        EXPECT_LT(peak, static_cast<int>(soft));
        std::size_t renamed = 0;
        for (const auto& entry : fs::directory_iterator(dir.Path()))
            renamed += entry.path().filename().string()[0] == '0';
        EXPECT_EQ(renamed, static_cast<std::size_t>(count));
    }
}

// The window shows a file's line and highlight when its copy begins, not once its batch is done,
// and moves the gauge as each file is done.
TEST(BatchRun, AFilesLineIsShownWhileItIsCopiedAndTheGaugeOnceItIsDone) {
    TempDir dir;
    for (const char* name : {"a.bin", "b.bin", "c.bin"})
        WriteFile(dir / name, std::string(4 * 16384, name[0]));
    FolderWindow window(dir.Path().string());
    std::atomic<bool> shownWhileCopied{false};
    std::atomic<bool> copying{false};
    std::atomic<int> gaugeWhileCopied{-1};
    // The copy of b.bin waits at its second block until the window shows its line.
    std::atomic<int> reads{0};
    const testutils::ProbeScope probe([&](FolderCall call, const std::string& name) {
        if (call == FolderCall::kReadBlock && name == "b.bin" && ++reads == 2) {
            copying = true;
            testutils::WaitUntil([&] { return shownWhileCopied.load(); });
            copying = false;
        }
        return 0;
    });
    window.onProcessMessages = [&] {
        if (copying && !shownWhileCopied && window.selected == 1 && !window.log.empty() &&
            window.log.back() == "000002.bin <- b.bin") {
            gaugeWhileCopied = window.gauge;
            shownWhileCopied = true;
        }
    };

    RenumberFiles(window);

    EXPECT_TRUE(shownWhileCopied);
    EXPECT_EQ(gaugeWhileCopied, 0);
    EXPECT_EQ(window.gaugeHistory, (std::vector<int>{0, 33, 66, 100, 100}));
}

// A modal window opened over the window during a run halts it before the next file's copy
// begins, and holds no source open while it stays.
TEST(BatchRun, AModalWindowHaltsTheRunBeforeTheNextCopyBegins) {
    TempDir dir;
    const int count = 600;
    for (int i = 0; i < count; ++i)
        WriteFile(dir / (NumberedName(1000 + i)), "x");
    FolderWindow window(dir.Path().string());
    const testutils::CopyWatch copies(dir.Path().string());
    bool opened = false;
    std::size_t readFirstWhileOpen = 0;
    window.onProcessMessages = [&] {
        if (!window.running || window.log.empty() || std::exchange(opened, true))
            return;
        // An About box opens, and its own event loop runs until the run stands still.
        window.modalWindowsChanged(true);
        const std::size_t begunAtOpen = copies.Begun();
        EXPECT_TRUE(testutils::WaitUntil([&] { return copies.StandsStill(); }))
            << "the run did not stand still while a modal window was open";
        readFirstWhileOpen = copies.Begun() - begunAtOpen;
        window.modalWindowsChanged(false);
    };

    RenumberFiles(window);

    EXPECT_TRUE(opened);
    // Only the copies that had begun as the window opened, and not yet read their first block.
    EXPECT_LE(readFirstWhileOpen, kCopiesAtOnce);
    EXPECT_EQ(window.gauge, 100);
    EXPECT_EQ(window.log.size(), static_cast<std::size_t>(count));
}

// A batch holds at most 256 MiB, but for a file larger than that on its own.
TEST(BatchRun, ABatchHoldsAtMost256MiB) {
    TempDir dir;
    constexpr off_t kMiB = off_t{1} << 20;
    const std::vector<off_t> sizes = {160 * kMiB, 160 * kMiB, 80 * kMiB, 12 * kMiB, 400 * kMiB, 1};
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::string path = dir / ("f" + std::to_string(i));
        WriteFile(path, "x");
        // Holes, so that the copies cost nothing.
        fs::resize_file(path, static_cast<std::uintmax_t>(sizes[i]));
    }
    FolderWindow window(dir.Path().string());
    // The names a batch gives, 000001 for f0 and so on, follow its record in the journal.
    std::mutex mutex;
    std::vector<std::vector<std::size_t>> batches;
    const testutils::ProbeScope probe([&](FolderCall call, const std::string& name) {
        std::lock_guard lock(mutex);
        if (call == FolderCall::kWriteJournal)
            batches.emplace_back();
        else if (call == FolderCall::kLink)
            batches.back().push_back(std::stoul(name) - 1);
        return 0;
    });

    RenumberFiles(window);

    EXPECT_EQ(window.gauge, 100);
    std::size_t named = 0;
    for (const std::vector<std::size_t>& batch : batches) {
        off_t bytes = 0;
        for (const std::size_t file : batch)
            bytes += sizes[file];
        EXPECT_TRUE(batch.size() == 1 || bytes <= 256 * kMiB)
            << "f" << batch.front() << ": " << bytes;
        named += batch.size();
    }
    EXPECT_EQ(named, sizes.size());
}

// For larger batches a run raises its soft limit of open files toward the hard one, and sets it
// back once it is done, so that what the program starts later gets the limit it was given.
TEST(BatchRun, RaisesTheSoftLimitOfOpenFilesForTheRunAlone) {
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    if (before.rlim_max <= before.rlim_cur)
        GTEST_SKIP() << "the soft limit of open files is already the hard one";
    TempDir dir;
    for (int i = 0; i < 10; ++i)
        WriteFile(dir / (NumberedName(100 + i)), "x");
    std::atomic<rlim_t> during{0};
    const testutils::ProbeScope probe([&](FolderCall call, const std::string&) {
        rlimit limit{};
        if (call == FolderCall::kOpenSource && getrlimit(RLIMIT_NOFILE, &limit) == 0)
            during = limit.rlim_cur;
        return 0;
    });
    FolderWindow window(dir.Path().string());

    RenumberFiles(window);

    rlimit after{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(window.gauge, 100);
    EXPECT_GT(during.load(), before.rlim_cur);
    EXPECT_LE(during.load(), before.rlim_max);
    EXPECT_EQ(after.rlim_cur, before.rlim_cur);
    EXPECT_EQ(after.rlim_max, before.rlim_max);
}
