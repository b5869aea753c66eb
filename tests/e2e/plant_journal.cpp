// Leaves in FOLDER the journal a run killed after its record would leave, the record holding the
// entries given as OLD NEW HIDDEN triples ("-" as HIDDEN for one of the run's own hidden names),
// as a crafted archive may hold one.
//
//     plant_journal FOLDER OLD NEW HIDDEN [OLD NEW HIDDEN ...]

#include "platform/sys/io_error.h"
#include "rename/run_journal.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 5 || (argc - 2) % 3 != 0) {
        std::fprintf(stderr, "usage: %s FOLDER OLD NEW HIDDEN [OLD NEW HIDDEN ...]\n", argv[0]);
        return 2;
    }
    try {
        const RunFolder folder(std::string(argv[1]) + "/");
        RunJournal journal(folder);
        std::vector<JournalEntry> entries;
        for (int i = 2; i + 2 < argc; i += 3) {
            const std::string hidden = argv[i + 2];
            entries.push_back({argv[i],
                               argv[i + 1],
                               hidden == "-" ? folder.HiddenOriginalName() : hidden,
                               1,
                               {}});
        }
        journal.Record(entries, FlushMode::kEachFile);
    } catch (const IoError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
