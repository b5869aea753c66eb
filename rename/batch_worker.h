#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/sys/run_folder.h"
#include "rename/parallel_for.h"
#include "util/text.h"

// What the window shows for one file of a run, in this order: the name selected, the log line,
// then the gauge (none for the file the run stopped at).
struct FileStep {
    int index = 0;
    Text logLine;
    std::optional<int> gauge;
};

// A copy that failed: the paths its message shows.
struct FailedCopy {
    Text source;
    Text target;
};

// How a run ended once every step has been taken: normally, at a failed copy, or with an error
// (IoError) that ends the run.
struct RunEnd {
    std::optional<FailedCopy> failedCopy;
    std::exception_ptr error;
};

// The renaming loop of a run on a thread of its own, so that copies and flushes never hold up
// the window. Files go in batches (at most 256 files or 64 MiB): their copies are written side
// by side, made durable together by one flush of the file system, given their new names in
// order without replacing an entry, the folder flushed once, and only then are the originals
// deleted. What the window shows and what is left on disk are those of a run that does one file
// at a time: a batch is finished before a file whose planned name, or one of its counter
// variants, is still held by an original of the batch, and before a second name of a file the
// batch holds.
// The window's thread takes the steps as they are done and shows them; the worker starts no new
// batch until the steps of the previous one have been taken, so a window that stops taking them
// (a modal window in its event loop) halts the run within one batch. The width is read once per
// file as that file is planned, which is at most one batch after the window's thread last passed
// it on.
class BatchWorker {
public:
    struct Settings {
        Text dir; // ends in '/'
        std::vector<Text> names;
        std::int32_t firstNumber = 0;
        std::int32_t width = 0;
    };

    // Opens the folder; IoError for it when it cannot be opened.
    explicit BatchWorker(Settings settings);
    // Asks the worker to stop after the batch under way, and waits for it.
    ~BatchWorker();
    BatchWorker(const BatchWorker&) = delete;
    BatchWorker& operator=(const BatchWorker&) = delete;

    struct Taken {
        std::vector<FileStep> steps;
        bool finished = false; // no step will follow; End() holds the outcome
    };
    // Waits at most `timeout` for steps not yet taken, and takes them.
    Taken Take(std::chrono::milliseconds timeout);
    void SetWidth(std::int32_t width) { width_.store(width, std::memory_order_relaxed); }
    // Valid once Take has answered finished.
    const RunEnd& End() const { return end_; }

private:
    struct BatchFile;

    void Run();
    void RenameAll();
    // The first name, the wanted one or a counter variant of it, that will be free once the
    // batch is done; none while an original of the batch holds one of those tried. IoError when
    // a look-up fails or every name is taken.
    std::optional<Text> FreeName(const Text& wanted);
    // Copies, flushes, names and deletes the files of the batch and shows them. The index of
    // the first file not done, `next` when all are; none when the run ends in the batch.
    std::optional<std::size_t> FinishBatch(std::size_t next);
    void FlushFileSystem();
    std::int32_t NumberOf(std::size_t index) const;
    FileStep StepOf(std::size_t index, const Text& newName) const;
    // Hands the steps to the window's thread, then waits until it has taken them.
    void Deliver(std::vector<FileStep> steps);
    bool Stopping();

    const Settings settings_;
    std::atomic<std::int32_t> width_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<FileStep> untaken_;
    bool finished_ = false;
    bool stopping_ = false;
    RunEnd end_;
    RunFolder folder_;
    ParallelFor helpers_;
    std::vector<BatchFile> batch_;
    std::unordered_set<Text> batchOriginals_;
    std::unordered_set<Text> batchTargets_;
    std::thread thread_; // last: it starts once everything above is in place
};
