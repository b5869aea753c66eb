#include "rename/renumber_files.h"

#include "platform/sys/posix_file.h"
#include "rename/batch_worker.h"
#include "rename/finish_killed_runs.h"
#include "util/files.h"

#include <atomic>
#include <exception>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Calls `work` on a thread of its own and lets the event loop run until it returns, woken by its
// end; what it raises is raised here.
template <typename Work> auto WhileEventsTurn(RenumberWindow& window, Work work) {
    std::optional<decltype(work())> result;
    std::exception_ptr error;
    std::atomic<bool> done{false};
    std::thread thread([&] {
        NameThisThread("zembrin-finish-killed");
        try {
            result.emplace(work());
        } catch (...) {
            error = std::current_exception();
        }
        done.store(true);
        window.Wake();
    });
    while (!done.load())
        window.WaitForWake();
    thread.join();
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

// Finishes what killed runs left in the file list's folder and, when that changed the folder or
// the list moved to another folder meanwhile, re-reads the list, until the list shows the folder
// as it was finished. Returns that folder.
Text FinishKilledRunsInListedFolder(RenumberWindow& window) {
    Text dir = DirWithTrailingSlash(window.FileListDirectory());
    for (;;) {
        // The list's read has just seen the folder's hidden names: no second listing is needed.
        const SharedNames runFiles = window.FileListRunFiles();
        const bool changed = WhileEventsTurn(window, [dir, runFiles] {
            const RunFolder folder(dir);
            if (!runFiles)
                return FinishKilledRuns(folder);
            std::vector<std::string> hidden;
            hidden.reserve(runFiles->size());
            for (std::size_t i = 0; i < runFiles->size(); ++i)
                hidden.emplace_back((*runFiles)[i]);
            return FinishKilledRuns(folder, hidden);
        });
        if (!changed && DirWithTrailingSlash(window.FileListDirectory()) == dir)
            return dir;
        window.RereadFileList();
        Text listed = DirWithTrailingSlash(window.FileListDirectory());
        if (listed == dir)
            return dir;
        dir = std::move(listed);
    }
}

// Lets the worker know while modal windows are open over the window, for as long as it lives.
class ModalWatch {
public:
    ModalWatch(RenumberWindow& window, BatchWorker& worker) : window_(window) {
        window_.WatchModalWindows([&worker](bool open) { worker.Halt(open); });
    }
    ~ModalWatch() { window_.WatchModalWindows(nullptr); }
    ModalWatch(const ModalWatch&) = delete;
    ModalWatch& operator=(const ModalWatch&) = delete;

private:
    RenumberWindow& window_;
};

// Takes the names of the file list, as one list that nothing changes, into the name list; the run
// keeps that list, so that a folder changed while the event loop runs cannot mix two folders.
SharedNames FreezeNames(RenumberWindow& window) {
    SharedNames names = window.FileListNames();
    window.AppendNames(names);
    window.ProcessMessages();
    return names;
}

// Renames every name on the worker and shows its steps as they come, letting the event loop
// run between them; false when a copy failed and the run stopped there.
bool RenumberNames(RenumberWindow& window, const Text& dir, const NameList& names) {
    BatchWorker worker({dir, names, window.FirstNumber(), window.Width(),
                        [&window](bool soon) { soon ? window.WakeSoon() : window.Wake(); }});
    const ModalWatch watch(window, worker);
    for (;;) {
        const BatchWorker::Taken taken = worker.Take();
        for (const FileStep& step : taken.steps) {
            if (step.kind == FileStep::Kind::kBegin) {
                window.SelectName(step.index);
                window.AppendLog(step.logLine);
            } else {
                window.SetGauge(step.gauge);
            }
        }
        if (taken.finished)
            break;
        window.WaitForWake();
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
        const Text dir =
            !window.FileListNames()->empty() ? FinishKilledRunsInListedFolder(window) : Text();
        if (!window.FileListNames()->empty()) {
            const SharedNames names = FreezeNames(window);
            window.ShowRunning();
            if (RenumberNames(window, dir, *names))
                window.SetGauge(100);
        }
        window.ShowBrowsing();
    }
    window.RereadFileList();
}
