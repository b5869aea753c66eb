// Whole runs on cache_fs, a FUSE file system whose write cache keeps only what was flushed: a
// file's data once it had an FSYNC, the folder's names once it had an FSYNCDIR. syncfs reaches no
// FUSE server, so these tests fail for as long as the run flushes its copies with syncfs alone
// there instead of each copy with its own flush before it is named.

#include "fuse/cache_fs_mount.h"
#include "rename/folder_window.h"
#include "rename/sequential_run.h"
#include "testutils.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using testutils::ReadFile;
using testutils::TempDir;
using testutils::WriteFile;

namespace {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>; // name -> content

// A run of several batches (the first holds 256 files, the next 512).
constexpr int kManyFiles = 600;
// Power cuts spread over the operations of one such run.
constexpr int kCuts = 40;
// Power cuts after which a next run is made.
constexpr int kCutsBeforeANextRun = 20;

// Distinct contents, mostly small, some of several copy blocks.
Files ManyFiles(int count) {
    const std::size_t sizes[] = {20, 100, 700, 20, 5000, 16384, 100, 16385, 20, 40000};
    Files files;
    for (int i = 0; i < count; ++i) {
        std::string content = "#" + std::to_string(i) + "#";
        content.resize(sizes[i % 10], static_cast<char>('a' + i % 26));
        char name[32];
        std::snprintf(name, sizeof name, "photo%04d%s", i, i % 3 == 0 ? ".JPG" : ".jpg");
        files[name] = content;
    }
    return files;
}

void Seed(const TempDir& dir, const Files& files) {
    for (const auto& [name, content] : files)
        WriteFile(dir / name, content);
}

// What the folder holds, hidden files included.
Files Entries(const std::string& dir) {
    Files entries;
    for (const auto& entry : fs::directory_iterator(dir))
        entries[entry.path().filename().string()] = ReadFile(entry.path().string());
    return entries;
}

// The names whose entries differ, with what each holds ("-" for no entry), one a line.
std::string Differences(const Files& got, const Files& expected) {
    const auto shown = [](const Files& files, const std::string& name) {
        const auto found = files.find(name);
        return found == files.end() ? std::string("-") : "\"" + found->second.substr(0, 20) + "\"";
    };
    std::set<std::string> names;
    for (const Files* files : {&got, &expected})
        for (const auto& [name, content] : *files)
            names.insert(name);
    std::string differences;
    for (const std::string& name : names) {
        const auto a = got.find(name), b = expected.find(name);
        if ((a == got.end()) != (b == expected.end()) || (a != got.end() && a->second != b->second))
            differences +=
                name + ": " + shown(got, name) + " instead of " + shown(expected, name) + "\n";
    }
    return differences;
}

unsigned long InodeOf(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        throw std::runtime_error("cannot stat " + path);
    return status.st_ino;
}

bool IsHidden(const std::string& name) {
    return name[0] == '.';
}

// How the deletes of the originals stood to the flushes of their copies in one run's log.
struct DeleteOrder {
    int deleted = 0;        // originals unlinked
    int copyNotFlushed = 0; // ... while their copy had data written since its last FSYNC
    int nameNotDurable = 0; // ... while no FSYNCDIR had followed the copy's name
};

// `copyOf` gives for the inode of each original the inode of its copy.
DeleteOrder CheckDeletes(const std::vector<cachefs::Op>& log,
                         const std::map<unsigned long, unsigned long>& copyOf) {
    std::map<unsigned long, long> lastWrite, lastFlush, named;
    long lastFolderFlush = 0;
    DeleteOrder order;
    for (const cachefs::Op& op : log) {
        if (op.Failed())
            continue;
        if (op.kind == "write" || (op.kind == "setattr" && op.fields.contains("size")))
            lastWrite[op.Ino()] = op.number;
        else if (op.kind == "fsync")
            lastFlush[op.Ino()] = op.number;
        else if (op.kind == "fsyncdir")
            lastFolderFlush = op.number;
        else if ((op.kind == "create" || op.kind == "link") && !IsHidden(op.names[0]))
            named[op.Ino()] = op.number;
        else if (op.kind == "rename" && !IsHidden(op.names[1]))
            named[op.Ino()] = op.number;
        else if (op.kind == "unlink" && copyOf.contains(op.Ino())) {
            const unsigned long copy = copyOf.at(op.Ino());
            ++order.deleted;
            if (!lastFlush.contains(copy) || lastFlush[copy] < lastWrite[copy])
                ++order.copyNotFlushed;
            if (!named.contains(copy) || lastFolderFlush < named[copy])
                ++order.nameNotDurable;
        }
    }
    return order;
}

// What a power cut did to the originals' contents.
struct CutDamage {
    int lost = 0; // contents found under no name
    int torn = 0; // names other than a run's temporary that hold no original content whole
};

CutDamage Damage(const Files& originals, const Files& state) {
    std::set<std::string> contents;
    for (const auto& [name, content] : originals)
        contents.insert(content);
    std::set<std::string> found;
    CutDamage damage;
    for (const auto& [name, content] : state) {
        if (contents.contains(content))
            found.insert(content);
        else if (!name.starts_with(".zembrin-") || name.starts_with(".zembrin-original-"))
            ++damage.torn;
    }
    damage.lost = static_cast<int>(contents.size() - found.size());
    return damage;
}

// How many operations a whole run on a copy of the seed makes, without a cut.
long OperationsOfARun(const TempDir& seed, cachefs::Options options) {
    cachefs::Mount mount(seed.Dir(), options);
    FolderWindow window(mount.Dir());
    RenumberFiles(window);
    mount.Stop();
    return static_cast<long>(mount.Log().size());
}

// A run on the mount until the power is cut under it, at the mount's operation or else once the
// run is done.
void RunUntilCut(cachefs::Mount& mount) {
    try {
        FolderWindow window(mount.Dir());
        RenumberFiles(window);
    } catch (const std::exception&) {
        // The file system is gone from under the run.
    }
    mount.Cut();
}

class FuseRun : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (const std::string why = cachefs::WhyNoFuse(); !why.empty())
            GTEST_SKIP() << why;
    }
    cachefs::Options Options(long cutAt = 0) const { return {GetParam(), cutAt}; }

    cachefs::OneProcessor oneProcessor_;
};

INSTANTIATE_TEST_SUITE_P(, FuseRun, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& mode) {
                             return mode.param ? "LikeExFat" : "Native";
                         });

// Every original is unlinked only once its copy has had an FSYNC after its last write and the
// copy's name an FSYNCDIR.
TEST_P(FuseRun, AnOriginalIsDeletedOnlyOnceItsCopyAndItsNameAreDurable) {
    const Files files = ManyFiles(kManyFiles);
    TempDir seed;
    Seed(seed, files);
    cachefs::Mount mount(seed.Dir(), Options());
    std::map<std::string, unsigned long> originalOf; // content -> inode
    for (const auto& [name, content] : files)
        originalOf[content] = InodeOf(mount.Dir() + name);

    FolderWindow window(mount.Dir());
    RenumberFiles(window);
    EXPECT_TRUE(window.messages.empty());
    std::map<unsigned long, unsigned long> copyOf;
    for (const auto& [name, content] : Entries(mount.Dir()))
        if (originalOf.contains(content))
            copyOf[originalOf[content]] = InodeOf(mount.Dir() + name);
    mount.Stop();

    const DeleteOrder order = CheckDeletes(mount.Log(), copyOf);
    std::cout << order.deleted << " originals deleted; " << order.copyNotFlushed
              << " of them before their copy was flushed, " << order.nameNotDurable
              << " before the copy's name was\n";
    EXPECT_EQ(order.deleted, kManyFiles);
    EXPECT_EQ(order.copyNotFlushed, 0);
    EXPECT_EQ(order.nameNotDurable, 0);
}

// Power cuts at operations spread over a whole run: every content survives whole under some
// name (its old one, its new one or a hidden one of the run), and no name but a run's temporary
// holds a partial copy.
TEST_P(FuseRun, APowerCutLosesNoContentAndLeavesNoPartialCopy) {
    const Files files = ManyFiles(kManyFiles);
    TempDir seed;
    Seed(seed, files);
    const long operations = OperationsOfARun(seed, Options());

    int losingCuts = 0, filesLost = 0, tearingCuts = 0, filesTorn = 0;
    std::ostringstream details;
    for (int cut = 0; cut < kCuts; ++cut) {
        const long at = 1 + cut * operations / kCuts;
        cachefs::Mount mount(seed.Dir(), Options(at));
        RunUntilCut(mount);
        ASSERT_EQ(mount.ExitStatus(), 0) << "cut at operation " << at;
        ASSERT_TRUE(mount.WasCut()) << "cut at operation " << at;
        const CutDamage damage = Damage(files, mount.CutState());
        if (damage.lost > 0 || damage.torn > 0)
            details << "cut at operation " << at << " of " << operations << ": " << damage.lost
                    << " contents lost, " << damage.torn << " partial files\n";
        losingCuts += damage.lost > 0;
        filesLost += damage.lost;
        tearingCuts += damage.torn > 0;
        filesTorn += damage.torn;
    }
    std::cout << kCuts << " power cuts over " << operations << " operations of a run of "
              << kManyFiles << " files: " << losingCuts << " lost contents (" << filesLost
              << " in all), " << tearingCuts << " left partial files (" << filesTorn
              << " in all)\n";
    std::cout << details.str();
    EXPECT_EQ(losingCuts, 0);
    EXPECT_EQ(tearingCuts, 0);
}

// After a power cut at any point of a run, the next run in the folder finishes it: each content
// is then in the folder exactly once, under a name that is not hidden, and nothing else is.
TEST_P(FuseRun, TheRunAfterAPowerCutLeavesEachContentOnce) {
    const Files files = ManyFiles(kManyFiles);
    TempDir seed;
    Seed(seed, files);
    const long operations = OperationsOfARun(seed, Options());
    std::map<std::string, int> expected;
    for (const auto& [name, content] : files)
        ++expected[content];

    int failingCuts = 0, duplicates = 0, missing = 0, others = 0;
    std::ostringstream details;
    for (int cut = 0; cut < kCutsBeforeANextRun; ++cut) {
        const long at = 1 + cut * operations / kCutsBeforeANextRun;
        cachefs::Mount interrupted(seed.Dir(), Options(at));
        RunUntilCut(interrupted);
        cachefs::Mount next(interrupted.CutDir(), Options());
        FolderWindow window(next.Dir());
        RenumberFiles(window);

        std::map<std::string, int> found;
        int hiddenOrOther = 0;
        for (const auto& [name, content] : Entries(next.Dir())) {
            if (IsHidden(name) || !expected.contains(content))
                ++hiddenOrOther;
            else
                ++found[content];
        }
        int twice = 0, lost = 0;
        for (const auto& [content, count] : expected) {
            twice += std::max(found[content] - 1, 0);
            lost += found[content] == 0;
        }
        if (twice + lost + hiddenOrOther > 0) {
            ++failingCuts;
            details << "cut at operation " << at << " of " << operations
                    << ", then a run: " << twice << " contents twice, " << lost << " lost, "
                    << hiddenOrOther << " hidden or other files\n";
        }
        duplicates += twice;
        missing += lost;
        others += hiddenOrOther;
    }
    std::cout << kCutsBeforeANextRun << " power cuts of a run of " << kManyFiles
              << " files, each followed by a run: " << failingCuts << " left the folder wrong ("
              << duplicates << " contents twice, " << missing << " lost, " << others
              << " hidden or other files in all)\n"
              << details.str();
    EXPECT_EQ(failingCuts, 0);
}

// What the run leaves when it reports that it is done is what a power cut right after leaves.
TEST_P(FuseRun, WhatARunLeavesIsDurableOnceItIsDone) {
    const Files files = ManyFiles(kManyFiles);
    TempDir seed;
    Seed(seed, files);
    cachefs::Mount mount(seed.Dir(), Options());
    FolderWindow window(mount.Dir());
    RenumberFiles(window);
    EXPECT_EQ(window.gauge, 100);
    const Files done = Entries(mount.Dir());
    mount.Cut();

    const std::string differences = Differences(mount.CutState(), done);
    std::cout << std::count(differences.begin(), differences.end(), '\n') << " of the "
              << done.size() << " names the run left differ after a power cut\n";
    EXPECT_TRUE(differences.empty()) << differences;
}

// A folder whose names an exFAT-like file system takes for one another.
struct CaseFolder {
    const char* what;
    Files files;
};

std::vector<CaseFolder> CaseFolders() {
    std::vector<CaseFolder> folders;
    // Planned names that originals of the same batch hold in other letter case, in ASCII,
    // Latin-1 and Cyrillic: a.jpg is planned as 000005.jpg, b.фото as 000006.фото, ...
    folders.push_back({"names of one batch in other letter case",
                       {{"000005.JPG", "5"},
                        {"000006.ФОТО", "6"},
                        {"000007.ÉTÉ", "7"},
                        {"000008.JPG", "8"},
                        {"a.jpg", "a"},
                        {"b.фото", "b"},
                        {"c.été", "c"},
                        {"d.jpg", "d"},
                        {"e.jpg", "e"},
                        {"f.txt", "f"}}});
    // Four originals sorted first, renamed in the first batch; the files listed 260th, 270th,
    // 280th and 290th are planned under their names but for letter case, in the second batch.
    Files files = {{"000260.JPG", "260"},
                   {"000270.Jpg", "270"},
                   {"000280.ФОТО", "280"},
                   {"000290.ÉTÉ", "290"}};
    for (int i = 0; i < 300; ++i) {
        const char* extension = i == 255 || i == 265 ? ".jpg"
                                : i == 275           ? ".фото"
                                : i == 285           ? ".été"
                                                     : ".dat";
        char name[32];
        std::snprintf(name, sizeof name, "f%03d%s", i, extension);
        files[name] = "file " + std::to_string(i);
    }
    folders.push_back(
        {"a planned name that an original of an earlier batch holds in other letter case",
         std::move(files)});
    return folders;
}

class FuseExFat : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = cachefs::WhyNoFuse(); !why.empty())
            GTEST_SKIP() << why;
    }

    cachefs::OneProcessor oneProcessor_;
};

// On a file system without letter case, hard links and rename flags, the run gives the names the
// one-file-at-a-time run gives, and no rename replaces anything but the run's own empty file.
TEST_F(FuseExFat, NamesAreThoseOfTheOneFileAtATimeRunAndNothingIsReplaced) {
    for (const CaseFolder& folder : CaseFolders()) {
        SCOPED_TRACE(folder.what);
        TempDir seed;
        Seed(seed, folder.files);

        cachefs::Mount reference(seed.Dir(), {true});
        FolderWindow expected(reference.Dir());
        sequential::RenumberFiles(expected);
        ASSERT_TRUE(expected.messages.empty());
        const Files expectedEntries = Entries(reference.Dir());

        cachefs::Mount mount(seed.Dir(), {true});
        FolderWindow window(mount.Dir());
        RenumberFiles(window);
        EXPECT_TRUE(window.messages.empty());
        EXPECT_EQ(window.gauge, 100);
        EXPECT_EQ(window.log, expected.log);
        const std::string differences = Differences(Entries(mount.Dir()), expectedEntries);
        EXPECT_TRUE(differences.empty()) << differences;
        mount.Stop();

        // No rename replaces an entry but an empty file that the run made itself to hold the
        // name first.
        int renames = 0, replacing = 0;
        std::set<unsigned long> ownEmptyFiles;
        for (const cachefs::Op& op : mount.Log()) {
            if (op.Failed())
                continue;
            if (op.kind == "create")
                ownEmptyFiles.insert(op.Ino());
            else if (op.kind == "write" || (op.kind == "setattr" && op.Field("size") != 0))
                ownEmptyFiles.erase(op.Ino());
            if (op.kind != "rename")
                continue;
            ++renames;
            if (const unsigned long replaced = op.Field("replaced");
                replaced != 0 && !ownEmptyFiles.contains(replaced)) {
                ++replacing;
                ADD_FAILURE() << "operation " << op.number << " renamed " << op.names[0] << " over "
                              << op.names[1];
            }
        }
        EXPECT_GT(renames, 0);
        EXPECT_EQ(replacing, 0);
    }
}

} // namespace
