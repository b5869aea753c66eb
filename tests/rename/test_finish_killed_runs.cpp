// What a run finds of runs that were killed: each content ends up in the folder once, nothing
// that is not also under another name is ever deleted, and nothing a folder holds (an unpacked
// archive, another user's files) can make the finishing touch anything outside the folder or
// switch it off.

#include "folder_probe.h"
#include "folder_window.h"
#include "image_mount.h"
#include "other_program.h"
#include "platform/sys/io_error.h"
#include "rename/finish_killed_runs.h"
#include "rename/run_journal.h"
#include "testutils.h"
#include "util/files.h"
#include "util/text.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

using testutils::LikeExFat;
using testutils::Names;
using testutils::ProbeScope;
using testutils::ReadFile;
using testutils::TempDir;
using testutils::WriteFile;

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

bool IsJournal(const std::string& name) {
    return name.rfind(".zembrin-journal-", 0) == 0;
}

// Every entry of the folder with its content ("->" and the target for a link, "/" for a folder),
// journals left out unless asked for.
Files Contents(const std::string& dir, bool journals = false) {
    Files files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (IsJournal(name) && !journals)
            continue;
        files[name] = entry.is_symlink()     ? "->" + fs::read_symlink(entry.path()).string()
                      : entry.is_directory() ? "/"
                                             : ReadFile(entry.path().string());
    }
    return files;
}

std::vector<std::string> Journals(const std::string& dir) {
    std::vector<std::string> journals;
    for (const std::string& name : Names(dir))
        if (IsJournal(name))
            journals.push_back(name);
    return journals;
}

// A run of this process in the folder that is killed when the object goes: its journal and
// everything it made stay as they are, and no longer locked.
class KilledRun {
public:
    explicit KilledRun(const std::string& dir) : folder_(dir), journal_(folder_) {
        journal_.Begin(FlushMode::kNone);
    }

    // The hidden name the run moves an original aside under.
    std::string Hidden(std::uint32_t number = 0xaa) const {
        return folder_.HiddenName(kHiddenOriginalPrefix, number);
    }
    std::string Temporary() const { return folder_.HiddenTemporaryName(); }
    void Record(const std::vector<JournalEntry>& entries) {
        journal_.Record(entries, FlushMode::kNone);
    }

private:
    RunFolder folder_;
    RunJournal journal_;
};

// The entry a batch records for `original`, its copy to take the name 000001.jpg.
JournalEntry EntryFor(const std::string& dir, const std::string& hidden,
                      const std::string& original = "a.jpg",
                      const std::string& copy = "000001.jpg") {
    struct stat status {};
    EXPECT_EQ(stat((dir + original).c_str(), &status), 0);
    return {original, copy, hidden, status.st_size, status.st_mtim};
}

// a.jpg ("A") recorded, then moved aside under `hidden`, as a kill after the move leaves it.
JournalEntry MovedAside(const std::string& dir, const std::string& hidden) {
    WriteFile(dir + "a.jpg", "A");
    JournalEntry entry = EntryFor(dir, hidden);
    fs::rename(dir + "a.jpg", dir + hidden);
    return entry;
}

// Runs `work` in a child process of that user (and group), with no other groups; its exit
// status, or -1 when it did not end normally.
int RunAs(uid_t user, const std::function<int()>& work) {
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(user, user, user) != 0 ||
            setresuid(user, user, user) != 0)
            _exit(100);
        _exit(work());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::size_t PeakMemory() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoul(line.substr(6)) << 10;
    return 0;
}

} // namespace

TEST(FinishKilledRuns, LeavesEachRecordedContentOnceAndNeverTheOnlyCopyDeleted) {
    const std::string big(3 * 16384 + 100, 'a');
    std::string bigButTheLastByte = big;
    bigButTheLastByte.back() = 'b';
    struct Case {
        const char* what;
        // Makes the folder as the kill left it and returns the batch's record.
        std::function<JournalEntry(const std::string& dir, const std::string& hidden)> kill;
        std::function<Files(const std::string& hidden)> after;
        bool changed;
    };
    const auto files = [](Files left) { return [left](const std::string&) { return left; }; };
    const Case cases[] = {
        {"killed before the delete: the original goes",
         [](const std::string& dir, const std::string& hidden) {
             WriteFile(dir + "a.jpg", "A");
             WriteFile(dir + "000001.jpg", "A");
             return EntryFor(dir, hidden);
         },
         files({{"000001.jpg", "A"}}), true},
        {"killed between the move aside and the unlink: the hidden name goes",
         [](const std::string& dir, const std::string& hidden) {
             const JournalEntry entry = MovedAside(dir, hidden);
             WriteFile(dir + "000001.jpg", "A");
             return entry;
         },
         files({{"000001.jpg", "A"}}), false},
        {"moved aside, but its copy is not whole: put back",
         [](const std::string& dir, const std::string& hidden) {
             const JournalEntry entry = MovedAside(dir, hidden);
             WriteFile(dir + "000001.jpg", "torn");
             return entry;
         },
         files({{"000001.jpg", "torn"}, {"a.jpg", "A"}}), true},
        {"moved aside while a save took its name: put back beside it",
         [](const std::string& dir, const std::string& hidden) {
             const JournalEntry entry = MovedAside(dir, hidden);
             WriteFile(dir + "a.jpg", "saved");
             return entry;
         },
         files({{"a.jpg", "saved"}, {"a-1.jpg", "A"}}), true},
        {"moved aside, and an empty file of a put-back that was killed holds its name",
         [](const std::string& dir, const std::string& hidden) {
             const JournalEntry entry = MovedAside(dir, hidden);
             WriteFile(dir + "a.jpg", "");
             return entry;
         },
         files({{"a.jpg", "A"}}), true},
        {"the hidden name is a second name of the original, as a put-back by a link leaves it",
         [](const std::string& dir, const std::string& hidden) {
             WriteFile(dir + "a.jpg", "A");
             const JournalEntry entry = EntryFor(dir, hidden);
             fs::create_hard_link(dir + "a.jpg", dir + hidden);
             return entry;
         },
         files({{"a.jpg", "A"}}), false},
        {"changed since it was copied: both stay",
         [](const std::string& dir, const std::string& hidden) {
             WriteFile(dir + "a.jpg", "A");
             JournalEntry entry = EntryFor(dir, hidden);
             WriteFile(dir + "a.jpg", "B");
             WriteFile(dir + "000001.jpg", "A");
             entry.modified.tv_nsec ^= 1;
             return entry;
         },
         files({{"000001.jpg", "A"}, {"a.jpg", "B"}}), false},
        {"the copy under the new name differs: the original stays",
         [](const std::string& dir, const std::string& hidden) {
             WriteFile(dir + "a.jpg", "A");
             WriteFile(dir + "000001.jpg", "Z");
             return EntryFor(dir, hidden);
         },
         files({{"000001.jpg", "Z"}, {"a.jpg", "A"}}), false},
        {"the copy differs only in the last byte of its last block: the original stays",
         [&](const std::string& dir, const std::string& hidden) {
             WriteFile(dir + "a.jpg", big);
             WriteFile(dir + "000001.jpg", bigButTheLastByte);
             return EntryFor(dir, hidden);
         },
         files({{"000001.jpg", bigButTheLastByte}, {"a.jpg", big}}), false},
        {"moved aside, its copy differing only in its last byte: put back",
         [&](const std::string& dir, const std::string& hidden) {
             WriteFile(dir + "a.jpg", big);
             const JournalEntry entry = EntryFor(dir, hidden);
             fs::rename(dir + "a.jpg", dir + hidden);
             WriteFile(dir + "000001.jpg", bigButTheLastByte);
             return entry;
         },
         files({{"000001.jpg", bigButTheLastByte}, {"a.jpg", big}}), true},
        {"the copy is a second name of another file: the original stays",
         [](const std::string& dir, const std::string& hidden) {
             WriteFile(dir + "a.jpg", "A");
             WriteFile(dir + "other.jpg", "A");
             fs::create_hard_link(dir + "other.jpg", dir + "000001.jpg");
             return EntryFor(dir, hidden);
         },
         files({{"000001.jpg", "A"}, {"a.jpg", "A"}, {"other.jpg", "A"}}), false},
        {"the copy is the original itself under a second name: both names stay",
         [](const std::string& dir, const std::string& hidden) {
             WriteFile(dir + "a.jpg", "A");
             fs::create_hard_link(dir + "a.jpg", dir + "000001.jpg");
             return EntryFor(dir, hidden);
         },
         files({{"000001.jpg", "A"}, {"a.jpg", "A"}}), false},
        {"killed before the copy had its name: the original stays",
         [](const std::string& dir, const std::string& hidden) {
             WriteFile(dir + "a.jpg", "A");
             return EntryFor(dir, hidden);
         },
         files({{"a.jpg", "A"}}), false},
        {"killed while an empty file of its own held the new name",
         [](const std::string& dir, const std::string& hidden) {
             WriteFile(dir + "a.jpg", "A");
             WriteFile(dir + "000001.jpg", "");
             return EntryFor(dir, hidden);
         },
         files({{"a.jpg", "A"}}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string hidden;
        {
            KilledRun run(dir.Dir());
            hidden = run.Hidden();
            run.Record({c.kill(dir.Dir(), hidden)});
        }

        EXPECT_EQ(FinishKilledRuns(RunFolder(dir.Dir())), c.changed);
        EXPECT_EQ(Contents(dir.Dir(), true), c.after(hidden));
    }
}

// A run that keeps three records, one batch each, was killed before the deletes of any: each
// batch is finished from its record.
TEST(FinishKilledRuns, FinishesTheBatchOfEachRecordOfAJournalOfThreeSlots) {
    TempDir dir;
    Files after;
    {
        KilledRun run(dir.Dir());
        for (std::uint32_t i = 1; i <= RunJournal::kSlots + 1; ++i) {
            const std::string original = std::string(1, static_cast<char>('a' + i)) + ".jpg";
            const std::string copy = "00000" + std::to_string(i) + ".jpg";
            WriteFile(dir / original, original);
            WriteFile(dir / copy, original);
            after[copy] = original;
            run.Record({EntryFor(dir.Dir(), run.Hidden(i), original, copy)});
        }
        EXPECT_EQ(Journals(dir.Dir()).size(), static_cast<std::size_t>(RunJournal::kSlots));
    }
    // The record the fourth overwrote is gone: its batch stays as the kill left it.
    after["b.jpg"] = "b.jpg";

    EXPECT_TRUE(FinishKilledRuns(RunFolder(dir.Dir())));
    EXPECT_EQ(Contents(dir.Dir(), true), after);
}

TEST(FinishKilledRuns, TouchesNoJournalOfARunningProgramNorOfAnotherUser) {
    TempDir dir;
    WriteFile(dir / "a.jpg", "A");
    WriteFile(dir / "000001.jpg", "A");
    const RunFolder folder(dir.Dir());
    {
        // Held by its run, which is still going.
        RunJournal running(folder);
        running.Record({EntryFor(dir.Dir(), folder.HiddenName(kHiddenOriginalPrefix, 1))},
                       FlushMode::kNone);
        EXPECT_FALSE(FinishKilledRuns(RunFolder(dir.Dir())));
        EXPECT_EQ(Contents(dir.Dir()).size(), 2u);
    }
    if (geteuid() == 0) {
        for (const std::string& name : Journals(dir.Dir()))
            ASSERT_EQ(chown((dir / name).c_str(), 65534, 65534), 0);
        EXPECT_FALSE(FinishKilledRuns(RunFolder(dir.Dir())));
        EXPECT_EQ(Contents(dir.Dir()).size(), 2u);
        for (const std::string& name : Journals(dir.Dir()))
            ASSERT_EQ(chown((dir / name).c_str(), 0, 0), 0);
    }
    // Once its run is gone, it is finished and goes.
    EXPECT_TRUE(FinishKilledRuns(RunFolder(dir.Dir())));
    EXPECT_EQ(Contents(dir.Dir(), true), (Files{{"000001.jpg", "A"}}));
}

// The names a run gives are of the shapes the finishing takes, whatever the width, the number
// and the counter; other names are not.
TEST(FinishKilledRuns, TakesTheShapesOfNamesARunGivesAndNoOthers) {
    const std::string tag = RunFolder(TempDir().Dir()).Tag();
    const std::string hidden = std::string(kHiddenOriginalPrefix) + tag + "000000aa";
    for (const std::string old : {"a.jpg", "README", "a.b.c", "IMG_7.JPG", "x y.tar.gz", "a."}) {
        for (const std::int32_t number : {0, 1, 42, -3, 2147483647, -2147483647 - 1}) {
            for (const std::int32_t width : {0, 1, 2, 6, 12, 255, 256}) {
                const std::string wanted =
                    IntToPaddedText(number, width, '0') + (old.find('.') == std::string::npos
                                                               ? std::string()
                                                               : old.substr(old.rfind('.')));
                for (const int counter : {0, 1, 17, kLastCounter}) {
                    const std::string name = CandidateName(wanted, counter);
                    // Longer, it is no name of any file system.
                    if (name.size() > NAME_MAX)
                        continue;
                    EXPECT_TRUE(IsRunsOwnEntry({old, name, hidden, 1, {}}, tag) || name == old)
                        << old << " -> " << name;
                }
            }
        }
    }
    const struct {
        std::string old, name, hidden;
    } refused[] = {
        {"a.jpg", "000001.png", hidden},
        {"a.jpg", "b.jpg", hidden},
        {"a.jpg", "000001.jpg.jpg", hidden},
        {"a.jpg", "0000-01.jpg", hidden},
        {"a.jpg", "000001", hidden},
        {"a.jpg", ".jpg", hidden},
        {"a.jpg", "a.jpg", hidden},
        {"000001.jpg", "000001.jpg", hidden},
        {".a.jpg", "000001.jpg", hidden},
        {".", "000001", hidden},
        {"..", "000001", hidden},
        {"../a.jpg", "000001.jpg", hidden},
        {"a/b.jpg", "000001.jpg", hidden},
        {std::string("a\0.jpg", 6), "000001.jpg", hidden},
        {"a.jpg", "000001.jpg", "a.jpg"},
        {"a.jpg", "000001.jpg", ".zembrin-original-0123456789abcdef"},
        {"a.jpg", "000001.jpg", "../" + hidden},
        {"a.jpg", "../000001.jpg", hidden},
        {std::string(256, 'a'), "000001", hidden},
    };
    for (const auto& entry : refused)
        EXPECT_FALSE(IsRunsOwnEntry({entry.old, entry.name, entry.hidden, 1, {}}, tag))
            << entry.old << " -> " << entry.name << " aside " << entry.hidden;
}

// A journal bound to the folder, whose entries name what lies outside it, or names of other shapes
// than the run's: nothing inside or outside the folder is opened, deleted, renamed or moved in.
TEST(FinishKilledRuns, TouchesNothingOutsideTheFolderNorWhatNoRunOfItsOwnWouldHave) {
    struct Case {
        const char* what;
        // Puts what the case needs in `dir` (ending in '/', beside "../outside/") and returns the
        // entry, `hidden` being one of the run's own hidden names.
        std::function<JournalEntry(const std::string& dir, const std::string& hidden)> plant;
    };
    const auto entry = [](std::string old, std::string name, std::string hidden) {
        return JournalEntry{std::move(old), std::move(name), std::move(hidden), 1, {}};
    };
    const auto sized = [](const std::string& path, JournalEntry recorded) {
        struct stat status {};
        EXPECT_EQ(stat(path.c_str(), &status), 0);
        recorded.size = status.st_size;
        recorded.modified = status.st_mtim;
        return recorded;
    };
    const Case cases[] = {
        {"an original aside outside, its old name a second spelling of it",
         [&](const std::string& dir, const std::string&) {
             WriteFile(dir + "000001.txt", "V");
             return sized(dir + "../outside/victim.txt",
                          entry("../outside/./victim.txt", "000001.txt", "../outside/victim.txt"));
         }},
        {"absolute names",
         [&](const std::string& dir, const std::string&) {
             WriteFile(dir + "000001.txt", "V");
             const std::string victim = fs::canonical(dir + "../outside/victim.txt");
             return sized(victim, entry(victim, "000001.txt", victim));
         }},
        {"an original outside whose copy is inside",
         [&](const std::string& dir, const std::string& hidden) {
             WriteFile(dir + "000001.txt", "V");
             return sized(dir + "../outside/victim.txt",
                          entry("../outside/victim.txt", "000001.txt", hidden));
         }},
        {"an original through a sub-folder that is a link to outside",
         [&](const std::string& dir, const std::string& hidden) {
             WriteFile(dir + "000001.txt", "V");
             fs::create_directory_symlink("../outside", dir + "link");
             return sized(dir + "link/victim.txt", entry("link/victim.txt", "000001.txt", hidden));
         }},
        {"a new name that is an empty file outside",
         [&](const std::string& dir, const std::string& hidden) {
             WriteFile(dir + "a.jpg", "A");
             return sized(dir + "a.jpg", entry("a.jpg", "../outside/empty.jpg", hidden));
         }},
        {"a new name that is a link to an empty file outside",
         [&](const std::string& dir, const std::string& hidden) {
             WriteFile(dir + "a.jpg", "A");
             fs::create_symlink("../outside/empty.jpg", dir + "000001.jpg");
             return sized(dir + "a.jpg", entry("a.jpg", "000001.jpg", hidden));
         }},
        {"an original aside outside, not under its old name: it would be moved in",
         [&](const std::string& dir, const std::string&) {
             return sized(dir + "../outside/victim.txt",
                          entry("b.txt", "000001.txt", "../outside/victim.txt"));
         }},
        {"the hidden name is the old name",
         [&](const std::string& dir, const std::string&) {
             WriteFile(dir + "a.jpg", "A");
             return sized(dir + "a.jpg", entry("a.jpg", "000001.jpg", "a.jpg"));
         }},
        {"the new name is the old name",
         [&](const std::string& dir, const std::string& hidden) {
             WriteFile(dir + "000001.jpg", "A");
             return sized(dir + "000001.jpg", entry("000001.jpg", "000001.jpg", hidden));
         }},
        {"the hidden name of another run",
         [&](const std::string& dir, const std::string&) {
             WriteFile(dir + "a.jpg", "A");
             WriteFile(dir + "000001.jpg", "torn");
             const std::string other = ".zembrin-original-0123456789abcdef";
             WriteFile(dir + other, "not the run's");
             return sized(dir + other, entry("a.jpg", "000001.jpg", other));
         }},
        {"a hidden old name",
         [&](const std::string& dir, const std::string& hidden) {
             WriteFile(dir + ".a.jpg", "A");
             WriteFile(dir + "000001.jpg", "A");
             return sized(dir + ".a.jpg", entry(".a.jpg", "000001.jpg", hidden));
         }},
        {"a new name that is no number",
         [&](const std::string& dir, const std::string& hidden) {
             WriteFile(dir + "a.jpg", "A");
             WriteFile(dir + "b.jpg", "A");
             return sized(dir + "a.jpg", entry("a.jpg", "b.jpg", hidden));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir parent;
        const std::string dir = parent.Dir() + "pics/", outside = parent.Dir() + "outside/";
        fs::create_directory(dir);
        fs::create_directory(outside);
        WriteFile(outside + "victim.txt", "V");
        WriteFile(outside + "empty.jpg", "");
        {
            KilledRun run(dir);
            run.Record({c.plant(dir, run.Hidden())});
        }
        const Files inside = Contents(dir), beside = Contents(outside);

        FinishKilledRuns(RunFolder(dir));

        EXPECT_EQ(Contents(dir), inside);
        EXPECT_EQ(Contents(outside), beside);
    }
}

// A record is taken only when it is whole and bound to this folder, this user and the file it was
// written to; anything else leaves the files as they are. A torn record goes with the journal
// whose other records vouch for it; a journal copied in from elsewhere stays where it is.
TEST(FinishKilledRuns, TakesOnlyWholeRecordsBoundToTheFolderAndTheFileTheyWereWrittenTo) {
    // The file of the batch's record: the journal's second, after its first, empty one.
    const auto recordFile = [](const std::string& dir) {
        for (const std::string& name : Journals(dir))
            if (name.back() == '1')
                return dir + name;
        return std::string();
    };
    const auto flipByte = [](const std::string& path, off_t at) {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(at);
        const char c = static_cast<char>(file.get());
        file.seekp(at);
        file.put(static_cast<char>(c ^ 0x20));
    };
    struct Case {
        const char* what;
        // Changes the killed run's folder and returns the folder to finish.
        std::function<std::string(const std::string& killed, const std::string& elsewhere)> change;
        bool finished;
        bool journalLeft;
    };
    const Case cases[] = {
        {"as the kill left it",
         [](const std::string& killed, const std::string&) { return killed; }, true, false},
        {"the folder renamed since: still the same folder",
         [](const std::string& killed, const std::string& elsewhere) {
             fs::rename(killed, elsewhere + "renamed");
             return elsewhere + "renamed/";
         },
         true, false},
        {"the record cut short",
         [&](const std::string& killed, const std::string&) {
             const std::string path = recordFile(killed);
             fs::resize_file(path, fs::file_size(path) - 1);
             return killed;
         },
         false, false},
        {"a byte of an entry's name torn in place",
         [&](const std::string& killed, const std::string&) {
             const std::string path = recordFile(killed);
             flipByte(path, static_cast<off_t>(fs::file_size(path)) - 30);
             return killed;
         },
         false, false},
        {"the record's place in the run torn in place",
         [&](const std::string& killed, const std::string&) {
             flipByte(recordFile(killed), 24);
             return killed;
         },
         false, false},
        {"copied with the folder into another folder, as from an archive or a backup",
         [](const std::string& killed, const std::string& elsewhere) {
             fs::copy(killed, elsewhere + "copy", fs::copy_options::recursive);
             return elsewhere + "copy/";
         },
         false, true},
        {"its files copied under another journal's name in the same folder",
         [](const std::string& killed, const std::string&) {
             for (const std::string& name : Journals(killed)) {
                 std::string other = name;
                 char& digit = other[other.size() - 3];
                 digit = digit == '0' ? '1' : '0';
                 fs::copy_file(killed + name, killed + other);
                 fs::remove(killed + name);
             }
             return killed;
         },
         false, true},
        {"a second name of each of its files",
         [](const std::string& killed, const std::string&) {
             for (const std::string& name : Journals(killed))
                 fs::create_hard_link(killed + name, killed + "../" + name);
             return killed;
         },
         false, true},
        {"its files open to others",
         [](const std::string& killed, const std::string&) {
             for (const std::string& name : Journals(killed))
                 fs::permissions(killed + name, fs::perms::others_read, fs::perm_options::add);
             return killed;
         },
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir parent, elsewhere;
        const std::string killed = parent.Dir() + "pics/";
        fs::create_directory(killed);
        WriteFile(killed + "a.jpg", "A");
        WriteFile(killed + "000001.jpg", "A");
        {
            KilledRun run(killed);
            run.Record({EntryFor(killed, run.Hidden())});
        }
        const std::string folder = c.change(killed, elsewhere.Dir());

        FinishKilledRuns(RunFolder(folder));

        const Files finished = {{"000001.jpg", "A"}}, left = {{"000001.jpg", "A"}, {"a.jpg", "A"}};
        EXPECT_EQ(Contents(folder), c.finished ? finished : left);
        EXPECT_EQ(!Journals(folder).empty(), c.journalLeft);
    }
}

// What cannot be finished now keeps its journal, so that the next run finishes it: an original
// that another program has open for writing, a process out of descriptors, a folder whose flush
// fails.
TEST(FinishKilledRuns, KeepsTheJournalOfWhatCannotBeFinishedNowForTheNextRun) {
    struct Case {
        const char* what;
        FolderProbe probe;
        bool writer;
        bool raises;
    };
    const Case cases[] = {
        {"a writer holds the original open", nullptr, true, false},
        {"no descriptor left",
         [](FolderCall call, const std::string&) {
             return call == FolderCall::kOpenSource ? EMFILE : 0;
         },
         false, false},
        {"the folder's flush fails",
         [](FolderCall call, const std::string&) {
             return call == FolderCall::kFlushFolder ? EIO : 0;
         },
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFile(dir / "a.jpg", "A");
        WriteFile(dir / "000001.jpg", "A");
        std::optional<testutils::OtherProgram> writer;
        if (c.writer) {
            writer.emplace(dir / "a.jpg", O_WRONLY);
            ASSERT_TRUE(writer->Open());
        }
        {
            KilledRun run(dir.Dir());
            run.Record({EntryFor(dir.Dir(), run.Hidden())});
        }
        const std::vector<std::string> journals = Journals(dir.Dir());
        {
            const ProbeScope probe(c.probe);
            bool raised = false;
            try {
                FinishKilledRuns(RunFolder(dir.Dir()));
            } catch (const IoError& error) {
                raised = error.Code() == EIO;
            }
            EXPECT_EQ(raised, c.raises);
        }
        EXPECT_EQ(Journals(dir.Dir()), journals);
        if (!c.raises) {
            EXPECT_EQ(Contents(dir.Dir()), (Files{{"000001.jpg", "A"}, {"a.jpg", "A"}}));
        }
        if (writer) {
            EXPECT_TRUE(writer->Go());
        }

        FinishKilledRuns(RunFolder(dir.Dir()));
        EXPECT_EQ(Contents(dir.Dir(), true), (Files{{"000001.jpg", "A"}}));
    }
}

// Many journals in one folder need no more descriptors than one does, and each is finished.
TEST(FinishKilledRuns, FinishesEveryJournalOfAFolderOfManyWithinTheOpenFileLimit) {
    constexpr int kJournals = 300;
    TempDir dir;
    Files after;
    for (int i = 1; i <= kJournals; ++i) {
        const std::string original = "f" + std::to_string(i) + ".jpg";
        const std::string copy = IntToPaddedText(i, 6, '0') + ".jpg";
        WriteFile(dir / original, original);
        WriteFile(dir / copy, original);
        after[copy] = original;
        KilledRun run(dir.Dir());
        run.Record({EntryFor(dir.Dir(), run.Hidden(), original, copy)});
    }
    const testutils::OpenFileLimit limit(64);

    EXPECT_TRUE(FinishKilledRuns(RunFolder(dir.Dir())));
    EXPECT_EQ(Contents(dir.Dir(), true), after);
}

// A journal's record that claims more than its file holds costs nothing to refuse.
TEST(FinishKilledRuns, ReadsNoMoreOfARecordThanItsFileHolds) {
    TempDir dir;
    WriteFile(dir / "a.jpg", "A");
    WriteFile(dir / "000001.jpg", "A");
    {
        KilledRun run(dir.Dir());
        run.Record({EntryFor(dir.Dir(), run.Hidden())});
    }
    // The length of what follows the header: a GiB.
    for (const std::string& name : Journals(dir.Dir())) {
        std::fstream file(dir / name, std::ios::in | std::ios::out | std::ios::binary);
        const std::uint64_t length = std::uint64_t{1} << 30;
        file.seekp(8 + 16 + 5 * 8);
        file.write(reinterpret_cast<const char*>(&length), sizeof length);
    }
    const std::size_t before = PeakMemory();

    FinishKilledRuns(RunFolder(dir.Dir()));

    EXPECT_LT(PeakMemory() - before, std::size_t{64} << 20);
    EXPECT_EQ(Contents(dir.Dir()), (Files{{"000001.jpg", "A"}, {"a.jpg", "A"}}));
}

// The temporaries of a killed run go with its journal, which vouches for them; of the others
// only empty files made before their lock go, which hold nothing. Nothing of another user, of a
// running program, of another shape or of another run is touched.
TEST(FinishKilledRuns, RemovesOnlyTheTemporariesItsJournalVouchesFor) {
    TempDir dir;
    std::vector<std::string> gone, kept;
    std::string held;
    {
        const RunFolder killed(dir.Dir());
        RunJournal journal(killed);
        journal.Begin(FlushMode::kNone);
        const std::string tag = killed.Tag();
        gone = {killed.HiddenTemporaryName(), killed.HiddenNewName(),
                ".zembrin-new-0123456789abcdef"};
        for (const std::string& name : gone)
            WriteFile(dir / name, name.find("0123") == std::string::npos ? "half a copy" : "");
        kept = {".zembrin-0123456789abcdef",     // another run's
                ".zembrin-new-0123456789abcdee", // another run's, not empty
                killed.HiddenOriginalName(),     // an original moved aside
                ".zembrin-" + tag + "0123456",   // one digit short
                ".zembrin-" + tag + "012345678", // one digit more
                ".zembrin-" + tag + "0123456G",  "zembrin-" + tag + "01234567"};
        for (const std::string& name : kept)
            WriteFile(dir / name, "x");
        const std::string folder = killed.HiddenTemporaryName(),
                          link = killed.HiddenTemporaryName();
        ASSERT_EQ(mkdir((dir / folder).c_str(), 0755), 0);
        ASSERT_EQ(symlink((dir / kept[0]).c_str(), (dir / link).c_str()), 0);
        kept.push_back(folder);
        kept.push_back(link);
        if (geteuid() == 0) {
            const std::string others = killed.HiddenTemporaryName();
            WriteFile(dir / others, "x");
            ASSERT_EQ(chown((dir / others).c_str(), 65534, 65534), 0);
            kept.push_back(others);
        }
        held = killed.HiddenTemporaryName();
        WriteFile(dir / held, "in use");
        kept.push_back(held);
    }
    // A running program holds its temporary locked.
    const int lock = open((dir / held).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);

    EXPECT_FALSE(FinishKilledRuns(RunFolder(dir.Dir())));
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(Names(dir.Path()), kept);
    close(lock);
}

// A kill at any call of the finishing itself leaves what the next run finishes: each content
// once, and nothing hidden left. So also where names cannot be given without replacing.
TEST(FinishKilledRuns, AKillWhileFinishingIsFinishedByTheNextRun) {
    const Files done = {{"000001.jpg", "A"},
                        {"000002.jpg", "B"},
                        {"000003.jpg", "torn"},
                        {"c.jpg", "C"},
                        {"d.jpg", "D"}};
    for (const auto& [what, way] : {std::pair<const char*, FolderProbe>{"native", nullptr},
                                    std::pair<const char*, FolderProbe>{"like exFAT", LikeExFat}}) {
        for (int killAt = 1;; ++killAt) {
            SCOPED_TRACE(std::string(what) + ", killed at call " + std::to_string(killAt));
            TempDir dir;
            {
                KilledRun run(dir.Dir());
                // Copied, not yet deleted; moved aside, copy whole; moved aside, copy torn; an
                // empty file of the run's own holding the new name.
                std::vector<JournalEntry> entries;
                for (const auto& [original, content, copy, aside] :
                     {std::tuple{"a.jpg", "A", "A", false}, std::tuple{"b.jpg", "B", "B", true},
                      std::tuple{"c.jpg", "C", "torn", true},
                      std::tuple{"d.jpg", "D", "", false}}) {
                    const std::string name = std::string(original);
                    const std::string target =
                        "00000" + std::to_string(entries.size() + 1) + ".jpg";
                    WriteFile(dir / name, content);
                    entries.push_back(
                        EntryFor(dir.Dir(), run.Hidden(entries.size()), name, target));
                    if (aside)
                        fs::rename(dir / name, dir / entries.back().hiddenName);
                    WriteFile(dir / target, copy);
                }
                run.Record(entries);
            }
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                std::atomic<int> calls{0};
                SetFolderProbe([&, way = way](FolderCall call, const std::string& name) {
                    if (++calls == killAt)
                        raise(SIGKILL);
                    return way ? way(call, name) : 0;
                });
                FinishKilledRuns(RunFolder(dir.Dir()));
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            const bool ended = WIFEXITED(status);
            if (!ended) {
                const ProbeScope probe(way);
                FinishKilledRuns(RunFolder(dir.Dir()));
            }
            EXPECT_EQ(Contents(dir.Dir(), true), done);
            if (ended)
                break;
        }
    }
}

// In a folder shared with another user (mode 1777), that user can neither make the finishing
// delete an original whose only other copy is theirs, nor keep it from finishing.
TEST(FinishKilledRuns, AnotherUserCanNeitherTurnTheFinishingAgainstYouNorSwitchItOff) {
    if (geteuid() != 0)
        GTEST_SKIP() << "a second user needs root";
    constexpr uid_t kYou = 4242, kOther = 4243;
    TempDir top;
    fs::permissions(top.Path(), fs::perms::all, fs::perm_options::replace);
    const std::string shared = top.Dir() + "shared/";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
    const auto write = [&](const std::string& name, const std::string& content) {
        WriteFile(shared + name, content);
        return 0;
    };
    const auto killedRun = [&](const std::string& original) {
        KilledRun run(shared);
        run.Record({EntryFor(shared, run.Hidden(), original, "000001.jpg")});
        return 0;
    };
    const auto finish = [&] {
        FinishKilledRuns(RunFolder(shared));
        return 0;
    };

    // Killed after its record, before its copy had its name: the other user puts a copy there.
    ASSERT_EQ(RunAs(kYou, [&] { return write("a.jpg", "A"); }), 0);
    ASSERT_EQ(RunAs(kYou, [&] { return killedRun("a.jpg"); }), 0);
    ASSERT_EQ(RunAs(kOther, [&] { return write("000001.jpg", "A"); }), 0);
    ASSERT_EQ(RunAs(kYou, finish), 0);
    ASSERT_EQ(RunAs(kOther, [&] { return fs::remove(shared + "000001.jpg") ? 0 : 1; }), 0);
    EXPECT_EQ(ReadFile(shared + "a.jpg"), "A");
    ASSERT_EQ(RunAs(kYou, [&] { return fs::remove(shared + "a.jpg") ? 0 : 1; }), 0);

    // Killed with the copy named: what the other user makes beside it changes nothing.
    ASSERT_EQ(RunAs(kYou, [&] { return write("b.jpg", "B") + write("000001.jpg", "B"); }), 0);
    ASSERT_EQ(RunAs(kYou, [&] { return killedRun("b.jpg"); }), 0);
    ASSERT_EQ(RunAs(kOther,
                    [&] {
                        const std::string journal = Journals(shared).front();
                        return write(".zembrin-runs-" + std::to_string(kYou), "") +
                               write(journal.substr(0, journal.size() - 1) + "2", "junk") +
                               write(".zembrin-journal-0123456789abcdef-0", "junk");
                    }),
              0);
    ASSERT_EQ(RunAs(kYou, finish), 0);
    EXPECT_FALSE(fs::exists(shared + "b.jpg"));
    EXPECT_EQ(ReadFile(shared + "000001.jpg"), "B");

    // In a folder that both may change (mode 0777), an empty file of theirs under the new name is
    // not taken for one that held the name for the run.
    fs::permissions(shared, fs::perms::all, fs::perm_options::replace);
    ASSERT_EQ(RunAs(kYou, [&] { return write("c.jpg", "C"); }), 0);
    ASSERT_EQ(RunAs(kYou,
                    [&] {
                        KilledRun run(shared);
                        run.Record({EntryFor(shared, run.Hidden(), "c.jpg", "000002.jpg")});
                        return 0;
                    }),
              0);
    ASSERT_EQ(RunAs(kOther, [&] { return write("000002.jpg", ""); }), 0);
    ASSERT_EQ(RunAs(kYou, finish), 0);
    EXPECT_TRUE(fs::exists(shared + "000002.jpg"));
    EXPECT_EQ(ReadFile(shared + "c.jpg"), "C");
}

// exFAT through FUSE shows every file with the mount's owner and mode 0777, and may number its
// files anew at each mount: a run killed there is finished by the next run after a remount.
TEST(FinishKilledRuns, FinishesARunKilledOnExFatThroughFuseAfterARemount) {
    testutils::ImageMount stick("exfat");
    if (!stick.Problem().empty())
        GTEST_SKIP() << stick.Problem();
    const Files files = {{"a.jpg", "A"}, {"b.jpg", "B"}, {"c.jpg", "C"}};
    for (const auto& [name, content] : files)
        WriteFile(stick.Dir() + name, content);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Killed at its first delete, once the names are given.
        SetFolderProbe([](FolderCall call, const std::string&) {
            if (call == FolderCall::kUnlink)
                raise(SIGKILL);
            return 0;
        });
        FolderWindow window(stick.Dir());
        RenumberFiles(window);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_FALSE(Journals(stick.Dir()).empty());
    ASSERT_TRUE(stick.Remount());

    FinishKilledRuns(RunFolder(stick.Dir()));

    EXPECT_EQ(Contents(stick.Dir(), true),
              (Files{{"000001.jpg", "A"}, {"000002.jpg", "B"}, {"000003.jpg", "C"}}));
}
