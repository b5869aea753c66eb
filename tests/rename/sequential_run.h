/*
 * RenumberFiles checks the width, asks for confirmation and settles what killed runs left, then
 * hands a fixed list of names to RenumberNames. A failed copy is shown and ends the loop with
 * false, while an IoError passes through both functions and skips the closing ShowBrowsing and
 * reread.
 */
#pragma once

// The renaming run done one file at a time on the calling thread: copy, flush and publish one
// file, delete its original, then the next. What a run shows and leaves behind is compared
// against it.

#include "platform/sys/display_name.h"
#include "platform/sys/io_error.h"
#include "rename/finish_killed_runs.h"
#include "rename/renumber_files.h"
#include "rename/run_steps.h"
#include "util/files.h"

#include <cerrno>
#include <optional>
#include <vector>

namespace sequential {

// The last dot counts and is kept: "a.tar.gz" gives ".gz", "c" gives nothing.
inline Text Extension(const Text& name) {
    std::size_t dot = name.rfind('.');
    return dot == Text::npos ? Text() : name.substr(dot);
}

inline Text ShownPair(const Text& first, const char* between, const Text& second) {
    return DisplayName(first) + between + DisplayName(second);
}

inline bool RenumberNames(RenumberWindow& window, const Text& dir, const NameList& names) {
    const RunFolder folder(dir);
    std::int32_t number = window.FirstNumber();
    const std::size_t count = names.size();
    for (std::size_t k = 0; k < count; ++k) {
        window.SelectName(static_cast<int>(k));
        const Text oldName(names[k]);
        // Width is asked for at each file, the first number only once. Number 7 at width 6 turns
        // "a.jpg" into "000007.jpg".
        const Text newName = IntToPaddedText(number, window.Width(), '0') + Extension(oldName);
        // Logs the planned name, even if UniqueName then picks another.
        window.AppendLog(ShownPair(newName, " <- ", oldName));
        const std::optional<Text> target = UniqueName(folder, newName);
        if (!target)
            throw IoError(EEXIST, dir + newName);

        const SourceFile file = SourceFile::Open(folder, oldName);
        if (!CopyFileBlocks(folder, file, *target)) {
            window.ShowCopyFailed(dir + oldName, dir + *target);
            return false;
        }
        // Reached only after a successful copy, so a failure leaves the original.
        DeleteCopiedFile(folder, file);

        // Integer division: three files give 33, 66, 100.
        window.SetGauge(static_cast<int>((k + 1) * 100 / count));
        window.ProcessMessages();
        // Unsigned addition wraps past INT32_MAX, where signed overflow would be undefined.
        number = static_cast<std::int32_t>(static_cast<std::uint32_t>(number) + 1u);
    }
    return true;
}

inline void RenumberFiles(RenumberWindow& window) {
    window.ShowBrowsing();
    window.RereadFileList();
    if (window.Width() <= 0) {
        window.ShowWidthMessage();
    } else if (window.ConfirmRun()) {
        window.SetGauge(0);
        window.ClearNames();
        window.ClearLog();
        if (!window.FileListNames()->empty()) {
            const Text dir = DirWithTrailingSlash(window.FileListDirectory());
            if (FinishKilledRuns(RunFolder(dir)))
                window.RereadFileList();
            // Fetched after the possible reread, so it includes what finishing killed runs
            // changed.
            const SharedNames names = window.FileListNames();
            window.AppendNames(names);
            window.ShowRunning();
            if (RenumberNames(window, dir, *names))
                window.SetGauge(100);
        }
        window.ShowBrowsing();
    }
    window.RereadFileList();
}

} // namespace sequential
