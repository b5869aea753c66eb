#pragma once

#include "platform/sys/name_list.h"
#include "platform/sys/run_folder.h"
#include "rename/locking.h"
#include "rename/parallel_for.h"
#include "rename/run_journal.h"
#include "util/text.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

// What the window shows of a run, in this order for each file: when its copy begins, the name
// selected and the log line; once it is done, the gauge (none for the file the run stopped at).
struct FileStep {
    enum class Kind { kBegin, kDone };
    Kind kind = Kind::kBegin;
    int index = 0;
    Text logLine;  // kBegin
    int gauge = 0; // kDone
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

// Makes room in the process's table of descriptors for those a run holds at most; called before
// any thread starts, so that no run waits for the table to grow.
void ReserveRunDescriptors();

// The renaming loop of a run on threads of its own, so that copies and flushes never hold up the
// window; batch_protocol.md beside it gives its stages, threads and invariants. Files go in
// batches (256 files, then twice as many each batch up to 2,048, and at most 256 MiB; fewer where
// the process may open fewer files, its soft limit raised toward the hard one for the run): their
// sources are opened and copied (side by side where files reach a disk or
// are large), the copies made durable (flushed each on its own, or together by one flush of the
// file system where that is known to do the same), what the batch is about to do recorded in the
// run's journal, the copies given their new names in order without replacing an entry, the
// folder flushed once, and only then are the originals deleted. While one batch is flushed,
// named and deleted, the next is planned and copied; the folder is flushed once more after the
// last deletes. Where one flush of the file system makes everything durable, a batch costs one
// flush: the next batch's flush makes its names durable before its originals are deleted (see
// FinishBatch). What the window shows and what is left on disk are those of a run that does one
// file at a time: a file waits for the batches before it when its planned name, or one of its
// counter variants, is still held by an original of theirs (under that spelling or, on a file
// system that folds letter case, another), or when it is a second name of a file they hold.
// The window's thread takes the steps at its own pace and shows them; it is woken for them,
// soon once steps come, at once when the planner waits for it or the run has ended. A file's copy
// begins only while no modal window is open over the window (Halt) and once the window's thread has
// taken the steps delivered before its batch began; a halted run finishes the copies begun and
// holds no source open, which another program would have to wait for. The width is read once per
// file as that file is planned, which is at most two batches after the window's thread last passed
// it on.
class BatchWorker {
public:
    struct Settings {
        Text dir;              // ends in '/'
        const NameList& names; // outlives the worker
        std::int32_t firstNumber = 0;
        std::int32_t width = 0;
        // Wakes the window's thread, at once or soon, for steps to take or the run's end; called
        // from the worker's threads once for each Take that leaves nothing more to take.
        std::function<void(bool soon)> wake;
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
    // Takes the steps not yet taken; the worker wakes the window when more come.
    Taken Take();
    void SetWidth(std::int32_t width) { width_.store(width, std::memory_order_relaxed); }
    // While halted no file's copy begins; may be called from any thread.
    void Halt(bool halted);
    // Valid once Take has answered finished.
    const RunEnd& End() const { return end_; }

private:
    struct BatchFile;
    class BeginSteps;
    // The file a run stops at once the files of its batch are done.
    struct StopFile {
        std::size_t index;
        Text logLine;
        std::optional<FailedCopy> failedCopy;
        std::exception_ptr error;
    };
    // The stages of a batch, each a type of its own (rename/batch_protocol.md). The planner plans
    // it: its files and their new names are chosen, nothing is open.
    struct PlannedBatch {
        std::vector<BatchFile> files;
        std::optional<StopFile> stop;
        // Its last file's name is held by a folder, so that naming it will end the run: no later
        // file begins before the batch is done.
        bool endsInFolder = false;
    };
    // The planner copies it: each file's source is open (and leased where it may be), its copy
    // complete, unnamed, with what a rename keeps, and flushed where each copy is; the batch is
    // cut after the first file that was not copied, `stop` telling why the run ends there.
    struct CopiedBatch {
        std::vector<BatchFile> files;
        std::optional<StopFile> stop;
    };
    // The finisher names it where one flush of the file system makes names durable, and holds it
    // until the next batch's flush (or a flush of the folder of its own): its copies have their
    // names, its originals are still there, open and leased.
    struct NamedBatch {
        std::vector<BatchFile> files;
        std::chrono::steady_clock::time_point since;
    };
    // Where planning goes on after a batch is copied.
    struct Resume {
        std::size_t index;
        bool afterFinisher; // once the batch being finished is done
    };
    // A free name for a file and its counter (0 for the wanted name itself); a folder may hold
    // it, which does not count as taken.
    struct Candidate {
        Text name;
        int counter;
        bool heldByFolder;
    };

    // The planner's thread.
    void Plan() EXCLUDES(mutex_);
    void PlanAll() EXCLUDES(mutex_);
    // The first name, the wanted one or a counter variant of it, that will be free once the
    // batches under way are done; none while an original of one of them holds one of those tried.
    // IoError when a look-up fails or every name is taken.
    std::optional<Candidate> FreeName(const Text& wanted) EXCLUDES(mutex_);
    // Whether the entry found under `name` is an original of a batch under way under another
    // spelling of the name, as on a file system that folds letter case.
    bool HeldUnderAnotherSpelling(const Text& name, const struct stat& found) EXCLUDES(mutex_);
    // Opens, copies and makes durable the files of the batch side by side, and cuts it after the
    // first that was not copied. Where planning goes on, or none when the run stops in the batch.
    std::optional<Resume> CopyBatch(PlannedBatch& planned, CopiedBatch& copied, std::size_t next)
        EXCLUDES(mutex_);
    void OpenFile(BatchFile& file) EXCLUDES(mutex_);
    void CopyFile(BatchFile& file);
    // Waits until no batch is being finished or held named (or the run stops); false when the run
    // has ended.
    bool WaitForFinisher() EXCLUDES(mutex_);
    void HandOver(CopiedBatch batch) EXCLUDES(mutex_);

    // The finisher's thread.
    void Finish() EXCLUDES(mutex_);
    // Records, flushes, names and deletes the files of the batch and shows them, or keeps it as
    // the named batch; false when the run ends in it.
    bool FinishBatch(CopiedBatch& batch) EXCLUDES(mutex_);
    // Deletes the originals of the files named and shows them done; false when a delete failed.
    bool DeleteAndShow(std::vector<BatchFile>& files, std::size_t named) EXCLUDES(mutex_);
    // The named batch once a flush of the file system followed its names.
    bool DeleteNamed() EXCLUDES(mutex_);
    // The named batch with a flush of the folder of its own, or its names taken back when that
    // fails; false when the run ends in it.
    bool FinishNamed() EXCLUDES(mutex_);
    // Lets the named batch's originals go; with goOn false the run ends there.
    void ReleaseNamed(bool goOn) EXCLUDES(mutex_);
    void RecordInJournal(const std::vector<BatchFile>& files);
    void FlushFileSystem();
    // Gives the copy of files[i] its name; a name that another program took since it was looked
    // up is replaced by the next free counter variant, as the look-up would then have found, and
    // the batch's record is written again with it and made durable before the copy takes it.
    void Publish(std::vector<BatchFile>& files, std::size_t i) EXCLUDES(mutex_);
    // Lets the journal go and flushes the folder once the last originals are deleted.
    void EndRun() EXCLUDES(mutex_);
    // Hands the sources of the files deleted to the closer, once it has closed those before.
    void HandToCloser(std::vector<BatchFile>& files) EXCLUDES(mutex_);

    // The closer's thread: closes the sources handed to it.
    void Close() EXCLUDES(mutex_);
    bool SourcesToClose() const REQUIRES(mutex_);

    std::int32_t NumberOf(std::size_t index) const;
    Text LogLine(std::size_t index, const Text& newName) const;
    // Hands the steps to the window's thread.
    void Deliver(std::vector<FileStep> steps) EXCLUDES(mutex_);
    // Waits until the window's thread has taken every step and no modal window is open; false
    // when the run has ended.
    bool WaitUntilShown() EXCLUDES(mutex_);
    bool Stopping() EXCLUDES(mutex_);
    bool Shown() const REQUIRES(mutex_);

    RaisedOpenFileLimit openFiles_; // first: the batches are sized within it
    const Settings settings_;
    std::atomic<std::int32_t> width_;
    RunFolder folder_;
    const FlushMode flushMode_;
    // A batch's deletes are flushed before the next batch's copies are written, and a batch is
    // not held named for the next one's flush (ext3/4 data=writeback).
    const bool deletesFirst_;
    const std::size_t batchFiles_;
    // File k's original is moved aside under the folder's hidden original name of number
    // hiddenNames_ + k.
    const std::uint32_t hiddenNames_;

    Mutex mutex_;
    // What the planner, the finisher and the closer each wait for has changed.
    std::condition_variable plannerChanged_;
    std::condition_variable finisherChanged_;
    std::condition_variable closerChanged_;
    // Between the window and the worker.
    std::vector<FileStep> untaken_ GUARDED_BY(mutex_);
    bool halted_ GUARDED_BY(mutex_) = false;
    bool waitingForWindow_ GUARDED_BY(mutex_) = false; // the planner waits for the window
    bool windowWaits_ GUARDED_BY(mutex_) = false; // it has taken every step and waits for a wake
    bool stopping_ GUARDED_BY(mutex_) = false;    // the window's thread asks the worker to stop
    bool finished_ GUARDED_BY(mutex_) = false;    // every step is delivered and end_ written
    // Between the planner and the finisher: the batch handed over, and the names and files of the
    // batch being finished and of the named batch, which planning looks at.
    std::optional<CopiedBatch> handed_ GUARDED_BY(mutex_);
    bool finishing_ GUARDED_BY(mutex_) = false; // from the hand-over until the batch is done
    bool ended_ GUARDED_BY(mutex_) = false;     // a batch ended the run
    bool planningDone_ GUARDED_BY(mutex_) = false;
    bool plannerWaitsForFinisher_ GUARDED_BY(mutex_) = false;
    std::exception_ptr plannerError_ GUARDED_BY(mutex_);
    std::unordered_set<Text> finishingOriginals_ GUARDED_BY(mutex_);
    std::unordered_set<Text> finishingTargets_ GUARDED_BY(mutex_);
    std::set<std::pair<dev_t, ino_t>> finishingFiles_ GUARDED_BY(mutex_);
    bool namedHeld_ GUARDED_BY(mutex_) = false;
    std::unordered_set<Text> namedOriginals_ GUARDED_BY(mutex_);
    std::set<std::pair<dev_t, ino_t>> namedFiles_ GUARDED_BY(mutex_);
    // Between the finisher and the closer: the sources of a batch whose deletes are done.
    std::vector<SourceFile> toClose_ GUARDED_BY(mutex_);
    bool closing_ GUARDED_BY(mutex_) = false;

    // The finisher's alone. end_ is read by the window's thread only once finished_ is set.
    RunJournal journal_;
    std::optional<NamedBatch> named_;
    bool deletedAny_ = false;
    RunEnd end_;

    // The planner's alone; its originals' names upper-cased are made only when a look-up needs
    // them.
    ParallelFor copiers_;
    int copyHelpers_;        // for the next batch, from the sizes of the last
    std::size_t batchLimit_; // the files of the next batch at most
    PlannedBatch batch_;
    std::unordered_set<Text> batchOriginals_;
    std::unordered_set<Text> batchTargets_;
    std::unordered_set<Text> batchOriginalsUpCased_;
    std::size_t upCasedFiles_ = 0;

    std::thread closer_;
    std::thread finisher_;
    std::thread planner_; // last: the threads start once everything above is in place
};
