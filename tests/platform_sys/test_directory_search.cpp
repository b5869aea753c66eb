#include "platform/sys/directory_search.h"
#include "platform/sys/io_error.h"
#include "testutils.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// While set, the listing is the one a file system that records no entry types gives (some
// network and FUSE file systems, XFS without ftype): every entry says DT_UNKNOWN.
bool entryTypesUnknown = false;
// A name that another program removes right after the listing has returned it.
std::string removedOnceListed;

} // namespace

// Every directory listing of this test program, the one under test included, passes here.
extern "C" dirent* readdir(DIR* dir) {
    static const auto next = reinterpret_cast<dirent* (*)(DIR*)>(dlsym(RTLD_NEXT, "readdir"));
    dirent* entry = next(dir);
    if (entry && entryTypesUnknown) {
        entry->d_type = DT_UNKNOWN;
        if (entry->d_name == removedOnceListed)
            unlinkat(dirfd(dir), entry->d_name, 0);
    }
    return entry;
}

namespace {

// Lists as a file system without entry types does, for one scope.
class EntryTypesUnknown {
public:
    explicit EntryTypesUnknown(std::string removed = {}) {
        entryTypesUnknown = true;
        removedOnceListed = std::move(removed);
    }
    ~EntryTypesUnknown() {
        entryTypesUnknown = false;
        removedOnceListed.clear();
    }
    EntryTypesUnknown(const EntryTypesUnknown&) = delete;
    EntryTypesUnknown& operator=(const EntryTypesUnknown&) = delete;
};

using testutils::TempDir;
using testutils::WriteFile;

std::vector<std::string> Sorted(const NameList& list) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < list.size(); ++i)
        names.emplace_back(list[i]);
    std::sort(names.begin(), names.end());
    return names;
}

NameList FindFiles(const std::string& dir, const FileMask& mask) {
    return ListFolder(dir, mask).files;
}

// The sub-folders alone, as a list that shows no files asks for them.
NameList FindSubFolders(const std::string& dir) {
    return ListFolder(dir, FileMask("")).subFolders;
}

struct MaskCase {
    const char* mask;
    std::string name;
    bool matches;
};

TEST(FileMask, MatchesAsTheFileSearchDoes) {
    const MaskCase cases[] = {
        // "*.*" and "*" match every name, with or without a dot
        {"*.*", "README", true},
        {"*.*", "a.b.c", true},
        {"*.*", "ends.", true},
        {"*", "x", true},
        // an extension mask: letter case ignored, no short-name aliases
        {"*.jpg", "a.jpg", true},
        {"*.jpg", "A.JPG", true},
        {"*.JPG", "x.jPg", true},
        {"*.jpg", "a.txt.jpg", true},
        {"*.jpg", "a.jpg.txt", false},
        {"*.jpg", "a.jpeg", false},
        {"*.jpg", "a.jpgx", false},
        {"*.jpg", "jpg", false},
        {"*.mid", "song.midi", false},
        {"*.jpg", " spaced .jpg ", false},
        {"*.jpg", " spaced .jpg", true},
        // '?' is exactly one character, a multi-byte letter or an invalid byte alike
        {"?.txt", "a.txt", true},
        {"?.txt", "ab.txt", false},
        {"?.txt", ".txt", false},
        {"?.txt", "я.txt", true},
        {"?.txt", "\xff.txt", true},
        {"?.txt", "\xc3.txt", true},
        // letters beyond ASCII ignore case too
        {"*.ТХТ", "файл.тхт", true},
        {"ёлка.*", "ЁЛКА.txt", true},
        {"*É*", "café", true},
        // bytes that are not UTF-8 match only themselves
        {"\xe9*", "\xe9t\xe9", true},
        {"\xe9*", "\xc3\xa9t\xc3\xa9", false},
        {"\xc9*", "\xe9t\xe9", false},
        // a pattern ending in ".*" also matches the name without the dot
        {"a*.*", "abc", true},
        {"a*.*", "bc", false},
        {"a.*", "a", true},
        // several patterns: any of them
        {"*.jpg;*.gif", "a.gif", true},
        {"*.jpg;*.gif", "a.JPG", true},
        {"*.jpg;*.gif", "a.bmp", false},
        {"*.jpg;;*.gif", "a.gif", true},
        // empty patterns match nothing
        {"", "a", false},
        {";", "a", false},
        // '*' backtracks
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "acb", false},
        {"*a", "bbba", true},
        {"**.txt", "x.txt", true},
        // '\' and ':' are ordinary characters
        {"*\\*", "back\\slash", true},
        {"c:*", "C:x", true},
        {"c:*", "cx", false},
    };
    for (const MaskCase& c : cases)
        EXPECT_EQ(FileMask(c.mask).Matches(c.name), c.matches)
            << "mask \"" << c.mask << "\", name \"" << c.name << "\"";
}

// A folder with a bit of everything a listing must sort out.
class Fixture {
public:
    Fixture() {
        for (const char* name :
             {"b.txt", "A.jpg", "c.JPG", "d.Jpg.bmp", "e.gif", "f.pcx", "g.TXT", "h.mid", "i.midi",
              "j.mp3", "k.wav", "README", " spaced .jpg ", " lead.jpg", "back\\slash.gif",
              "co:lon.txt", "a.b.c.mp3", "\xff\xfe.jpg", "ending."})
            WriteFile(dir / name, "x");
        WriteFile(dir / ".hidden.jpg", "x");
        WriteFile(dir / ".profile", "x");
        std::filesystem::create_directory(dir / "folder.jpg");
        std::filesystem::create_directory(dir / "Sub");
        EXPECT_EQ(mkfifo((dir / "fifo.jpg").c_str(), 0600), 0);
        std::filesystem::create_symlink("A.jpg", dir / "link.jpg");
        std::filesystem::create_directory_symlink("Sub", dir / "dirlink.jpg");
        std::filesystem::create_symlink("missing.jpg", dir / "dangling.jpg");
    }

    TempDir dir;
};

TEST(ListFolder, ListsTheVisibleRegularFilesMatchingEachFilterMask) {
    Fixture fixture;
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"*.*",
         {" lead.jpg", " spaced .jpg ", "A.jpg", "README", "a.b.c.mp3", "b.txt", "back\\slash.gif",
          "c.JPG", "co:lon.txt", "d.Jpg.bmp", "e.gif", "ending.", "f.pcx", "g.TXT", "h.mid",
          "i.midi", "j.mp3", "k.wav", "\xff\xfe.jpg"}},
        {"*.jpg", {" lead.jpg", "A.jpg", "c.JPG", "\xff\xfe.jpg"}},
        {"*.bmp", {"d.Jpg.bmp"}},
        {"*.gif", {"back\\slash.gif", "e.gif"}},
        {"*.pcx", {"f.pcx"}},
        {"*.txt", {"b.txt", "co:lon.txt", "g.TXT"}},
        {"*.mid", {"h.mid"}},
        {"*.mp3", {"a.b.c.mp3", "j.mp3"}},
        {"*.wav", {"k.wav"}},
        {"*.jpg;*.gif;*.JPG",
         {" lead.jpg", "A.jpg", "back\\slash.gif", "c.JPG", "e.gif", "\xff\xfe.jpg"}},
    };
    for (const auto& [mask, expected] : cases)
        EXPECT_EQ(Sorted(FindFiles(fixture.dir.Dir(), FileMask(mask))), expected)
            << "mask " << mask;
}

// The file list and the folder list of one folder come from one listing.
TEST(ListFolder, OnePassGivesTheMatchingFilesAndEverySubFolder) {
    Fixture fixture;
    const FolderEntries entries = ListFolder(fixture.dir.Dir(), FileMask("*.jpg"));
    EXPECT_EQ(Sorted(entries.files),
              (std::vector<std::string>{" lead.jpg", "A.jpg", "c.JPG", "\xff\xfe.jpg"}));
    EXPECT_EQ(Sorted(entries.subFolders),
              (std::vector<std::string>{"Sub", "dirlink.jpg", "folder.jpg"}));
}

TEST(ListFolder, ListsVisibleFoldersAndLinksThatLeadToFolders) {
    TempDir dir;
    for (const char* name : {"b", "A", " spaced ", ".hidden", "x\xff"})
        std::filesystem::create_directory(dir / name);
    WriteFile(dir / "file", "x");
    std::filesystem::create_directory_symlink("b", dir / "to-b");
    std::filesystem::create_directory_symlink(".hidden", dir / "to-hidden");
    std::filesystem::create_symlink("file", dir / "to-file");
    std::filesystem::create_symlink("missing", dir / "dangling");
    std::filesystem::create_symlink("loop", dir / "loop");
    std::filesystem::create_directory_symlink("/", dir / ".hidden-link");
    EXPECT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);

    EXPECT_EQ(Sorted(FindSubFolders(dir.Dir())),
              (std::vector<std::string>{" spaced ", "A", "b", "to-b", "to-hidden", "x\xff"}));
}

TEST(ListFolder, WithoutEntryTypesLooksEachEntryUp) {
    Fixture fixture;
    const std::string dir = fixture.dir.Dir();
    const std::vector<std::string> files = Sorted(FindFiles(dir, FileMask("*.*")));
    const std::vector<std::string> jpegs = Sorted(FindFiles(dir, FileMask("*.jpg")));
    const std::vector<std::string> folders = Sorted(FindSubFolders(dir));
    {
        EntryTypesUnknown unknown;
        EXPECT_EQ(Sorted(FindFiles(dir, FileMask("*.*"))), files);
        EXPECT_EQ(Sorted(FindFiles(dir, FileMask("*.jpg"))), jpegs);
        EXPECT_EQ(Sorted(FindSubFolders(dir)), folders);
    }
    {
        // A file removed between the listing and its look-up is left out, without an error.
        EntryTypesUnknown unknown("A.jpg");
        std::vector<std::string> rest = jpegs;
        std::erase(rest, "A.jpg");
        EXPECT_EQ(Sorted(FindFiles(dir, FileMask("*.jpg"))), rest);
    }
}

TEST(ListFolder, AFolderThatDoesNotExistRaisesIoError) {
    TempDir dir;
    for (auto read : {+[](const std::string& d) { FindFiles(d, FileMask("*.*")); },
                      +[](const std::string& d) { FindSubFolders(d); }}) {
        try {
            read(dir / "missing");
            ADD_FAILURE() << "no IoError";
        } catch (const IoError& error) {
            EXPECT_EQ(error.Code(), ENOENT);
            EXPECT_NE(std::string(error.what()).find(dir / "missing"), std::string::npos);
        }
    }
    EXPECT_THROW(FindFiles(dir / "missing/", FileMask("*.*")), IoError);
}

// Runs check in a child process without root's privileges; its exit code is the result.
int RunUnprivileged(const std::function<int()>& check) {
    pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            if (!nobody || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
                _exit(100);
        }
        _exit(check());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

TEST(ListFolder, AFolderThatCannotBeReadRaisesIoError) {
    TempDir dir;
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_all |
                                                 std::filesystem::perms::others_exec);
    std::string locked = dir / "locked";
    std::filesystem::create_directory(locked);
    WriteFile(locked + "/a.jpg", "x");
    std::filesystem::permissions(locked, std::filesystem::perms::owner_write |
                                             std::filesystem::perms::others_exec |
                                             std::filesystem::perms::owner_exec);
    auto errorCode = [&](auto read) {
        return RunUnprivileged([&] {
            try {
                read();
                return 0;
            } catch (const IoError& error) {
                return error.Code();
            }
        });
    };
    EXPECT_EQ(errorCode([&] { FindFiles(locked, FileMask("*.*")); }), EACCES);
    EXPECT_EQ(errorCode([&] { FindSubFolders(locked); }), EACCES);
}

TEST(ListFolder, AnEntryThatCannotBeLookedUpRaisesIoError) {
    TempDir dir;
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_all |
                                                 std::filesystem::perms::others_exec);
    // The folder can be listed, but nothing in it can be looked up.
    std::string unsearchable = dir / "unsearchable";
    std::filesystem::create_directory(unsearchable);
    WriteFile(unsearchable + "/a.jpg", "x");
    std::filesystem::permissions(unsearchable, std::filesystem::perms::owner_read |
                                                   std::filesystem::perms::others_read);
    EXPECT_EQ(RunUnprivileged([&] {
                  EntryTypesUnknown unknown;
                  try {
                      FindFiles(unsearchable, FileMask("*.*"));
                      return 0;
                  } catch (const IoError& error) {
                      const bool named = std::string(error.what()).find(unsearchable + "/a.jpg") !=
                                         std::string::npos;
                      return named ? error.Code() : -1;
                  }
              }),
              EACCES);
    std::filesystem::permissions(unsearchable, std::filesystem::perms::owner_all);
}

} // namespace
