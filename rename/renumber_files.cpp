#include "rename/renumber_files.h"

#include <chrono>
#include <vector>

#include "rename/batch_worker.h"
#include "util/files.h"

namespace {

// How long the window's thread waits for the worker before it lets the event loop run again.
constexpr std::chrono::milliseconds kTurn{10};

// Copies the names of the file list into the name list in one snapshot, so that a folder changed
// while the event loop runs cannot mix two folders.
std::vector<Text> FreezeNames(RenumberWindow& window) {
    std::vector<Text> names;
    const int count = window.FileListCount();
    names.reserve(count);
    for (int i = 0; i < count; ++i)
        names.push_back(window.FileListItem(i));
    window.AppendNames(names);
    window.ProcessMessages();
    return names;
}

// Renames every name on the worker and shows its steps as they come, letting the event loop
// run between them; false when a copy failed and the run stopped there.
bool RenumberNames(RenumberWindow& window, const Text& dir, const std::vector<Text>& names) {
    BatchWorker worker({dir, names, window.FirstNumber(), window.Width()});
    for (;;) {
        const BatchWorker::Taken taken = worker.Take(kTurn);
        for (const FileStep& step : taken.steps) {
            window.SelectName(step.index);
            window.AppendLog(step.logLine);
            if (step.gauge)
                window.SetGauge(*step.gauge);
        }
        if (taken.finished)
            break;
        window.ProcessMessages();
        worker.SetWidth(window.Width());
    }
    const RunEnd& end = worker.End();
    if (end.error)
        std::rethrow_exception(end.error);
    if (end.failedCopy) {
        window.ShowCopyFailed(end.failedCopy->source, end.failedCopy->target);
        return false;
    }
    return true;
}

} // namespace

void RenumberFiles(RenumberWindow& window) {
    window.ShowBrowsing();
    window.RereadFileList();

    if (window.Width() <= 0) {
        window.ShowWidthMessage();
    } else if (window.ConfirmRun()) {
        window.SetGauge(0);
        window.ClearNames();
        window.ClearLog();
        if (window.FileListCount() > 0) {
            const Text dir = DirWithTrailingSlash(window.FileListDirectory());
            const std::vector<Text> names = FreezeNames(window);
            window.ShowRunning();
            if (RenumberNames(window, dir, names))
                window.SetGauge(100);
        }
        window.ShowBrowsing();
    }
    window.RereadFileList();
}
