#include "rename/batch_worker.h"

#include <cerrno>
#include <utility>

#include "platform/sys/display_name.h"
#include "platform/sys/io_error.h"
#include "platform/sys/posix_file.h"
#include "util/files.h"

namespace {

// A batch is never more than a fraction of a second of work on a disk.
constexpr std::size_t kBatchFiles = 256;
constexpr off_t kBatchBytes = off_t{64} << 20;
// Copies run on the planner and this many more threads, deletes on the finisher and as many.
constexpr int kHelperThreads = 3;

// From the last dot of a file name to its end, or empty when it has no dot.
Text Extension(const Text& name) {
    std::size_t dot = name.rfind('.');
    return dot == Text::npos ? Text() : name.substr(dot);
}

// Lowers `bound` to `value` unless it is already lower.
void Lower(std::atomic<std::size_t>& bound, std::size_t value) {
    std::size_t current = bound.load();
    while (value < current && !bound.compare_exchange_weak(current, value)) {
    }
}

} // namespace

// One file of a batch, from its plan to its delete.
struct BatchWorker::BatchFile {
    enum class Outcome {
        kNotReached, // after the end of the batch
        kCopied,
        kHeld,      // a second name of a file an earlier batch holds
        kNotCopied, // a failed copy
        kError,     // its copy raised `error`
    };

    std::size_t index;
    Text logLine;
    Text target;
    std::optional<SourceFile> source;
    std::optional<PendingFile> copy;
    Outcome outcome = Outcome::kNotReached;
    std::exception_ptr error;
};

BatchWorker::BatchWorker(Settings settings)
    : settings_(std::move(settings)), width_(settings_.width), folder_(settings_.dir),
      copiers_(kHelperThreads), deleters_(kHelperThreads), finisher_([this] { Finish(); }),
      planner_([this] { Plan(); }) {}

BatchWorker::~BatchWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    planner_.join();
    finisher_.join();
}

BatchWorker::Taken BatchWorker::Take(std::chrono::milliseconds timeout) {
    Taken taken;
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [this] { return !untaken_.empty() || finished_; });
        taken.steps = std::exchange(untaken_, {});
        taken.finished = finished_;
    }
    changed_.notify_all();
    return taken;
}

void BatchWorker::Deliver(std::vector<FileStep> steps) {
    {
        std::lock_guard lock(mutex_);
        untaken_.insert(untaken_.end(), std::make_move_iterator(steps.begin()),
                        std::make_move_iterator(steps.end()));
    }
    changed_.notify_all();
}

bool BatchWorker::WaitUntilShown() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return untaken_.empty() || stopping_; });
    return !stopping_ && !ended_;
}

bool BatchWorker::Stopping() {
    std::lock_guard lock(mutex_);
    return stopping_ || ended_;
}

std::int32_t BatchWorker::NumberOf(std::size_t index) const {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(settings_.firstNumber) +
                                     static_cast<std::uint32_t>(index));
}

Text BatchWorker::LogLine(std::size_t index, const Text& newName) const {
    return DisplayName(newName) + " <- " + DisplayName(settings_.names[index]);
}

void BatchWorker::Plan() {
    std::exception_ptr error;
    try {
        folder_.RemoveLeftovers();
        PlanAll();
    } catch (...) {
        error = std::current_exception();
    }
    batch_ = {};
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !finishing_; });
        if (error && !ended_)
            end_.error = error;
        planningDone_ = true;
    }
    changed_.notify_all();
}

void BatchWorker::PlanAll() {
    const std::size_t count = settings_.names.size();
    std::size_t k = 0;
    for (;;) {
        if (Stopping())
            return;
        // No batch is begun while the window's thread is held up, as by a modal window.
        if (batch_.files.empty() && !batch_.stop && !WaitUntilShown())
            return;
        if (batch_.files.size() < kBatchFiles && k < count) {
            const Text newName =
                IntToPaddedText(NumberOf(k), width_.load(std::memory_order_relaxed), '0') +
                Extension(settings_.names[k]);
            try {
                if (std::optional<Text> target = FreeName(newName)) {
                    batchOriginals_.insert(settings_.names[k]);
                    batchTargets_.insert(*target);
                    batch_.files.push_back(
                        {k, LogLine(k, newName), std::move(*target), {}, {}, {}, {}});
                    ++k;
                    continue;
                }
                // Held by an original still to be deleted: its batch goes first.
                if (batch_.files.empty()) {
                    if (!WaitForFinisher())
                        return;
                    continue;
                }
            } catch (const IoError&) {
                batch_.stop = StopFile{k, LogLine(k, newName), {}, std::current_exception()};
            }
        }
        if (batch_.files.empty() && !batch_.stop)
            return;
        Batch batch = std::exchange(batch_, {});
        batchOriginals_.clear();
        batchTargets_.clear();
        const std::optional<Resume> resume = CopyBatch(batch, k);
        HandOver(std::move(batch));
        if (!resume)
            return;
        k = resume->index;
        if (resume->afterHeldFile && !WaitForFinisher())
            return;
    }
}

std::optional<Text> BatchWorker::FreeName(const Text& wanted) {
    // Names that the batches under way give up or take are free or taken as they will be once
    // those batches are done; a name whose original is still to be deleted waits for that.
    const auto isFree = [this](const Text& name) -> std::optional<bool> {
        if (batchOriginals_.contains(name) || HeldByBatchUnderWay(name))
            return std::nullopt;
        if (batchTargets_.contains(name) || TakenByBatchUnderWay(name))
            return false;
        const int state = folder_.LookUp(name);
        if (state != 0 && state != EEXIST)
            throw IoError(state, folder_.PathOf(name));
        return state == 0;
    };
    for (int k = 0; k <= kLastCounter; ++k) {
        Text candidate = CandidateName(wanted, k);
        const std::optional<bool> free = isFree(candidate);
        if (!free)
            return std::nullopt;
        if (*free)
            return candidate;
    }
    throw IoError(EEXIST, folder_.PathOf(wanted));
}

bool BatchWorker::HeldByBatchUnderWay(const Text& name) {
    std::lock_guard lock(mutex_);
    return finishingOriginals_.contains(name);
}

bool BatchWorker::TakenByBatchUnderWay(const Text& name) {
    std::lock_guard lock(mutex_);
    return finishingTargets_.contains(name);
}

std::optional<BatchWorker::Resume> BatchWorker::CopyBatch(Batch& batch, std::size_t next) {
    using Outcome = BatchFile::Outcome;
    std::vector<BatchFile>& files = batch.files;
    // In order, side by side; the batch is cut after a file that ends the run or brings it to
    // its size, and before a second name of a file an earlier batch holds.
    std::atomic<std::size_t> cut{files.size()};
    std::atomic<off_t> bytes{0};
    copiers_.Run(files.size(), [&](std::size_t i) {
        if (i >= cut.load())
            return;
        BatchFile& file = files[i];
        try {
            file.source.emplace(SourceFile::Open(folder_, settings_.names[file.index]));
            if (file.source->GetState() == SourceFile::State::kHeldByRun) {
                file.outcome = Outcome::kHeld;
                Lower(cut, i);
                return;
            }
            if (file.source->IsOpen()) {
                const off_t size = file.source->Stamp().size;
                if (bytes.fetch_add(size) + size >= kBatchBytes)
                    Lower(cut, i + 1);
                if (std::optional<PendingFile> copy =
                        CopyToPending(folder_, *file.source, file.target))
                    file.copy.emplace(std::move(*copy));
            }
            file.outcome = file.copy ? Outcome::kCopied : Outcome::kNotCopied;
        } catch (...) {
            file.outcome = Outcome::kError;
            file.error = std::current_exception();
        }
        if (file.outcome != Outcome::kCopied)
            Lower(cut, i + 1);
    });

    std::size_t copied = 0;
    while (copied < files.size() && files[copied].outcome == Outcome::kCopied)
        ++copied;
    if (copied == files.size())
        return batch.stop ? std::nullopt : std::optional<Resume>(Resume{next, false});
    BatchFile& first = files[copied];
    std::optional<Resume> resume;
    switch (first.outcome) {
    case Outcome::kNotReached:
    case Outcome::kHeld:
        resume = Resume{first.index, first.outcome == Outcome::kHeld};
        batch.stop.reset();
        break;
    case Outcome::kNotCopied:
        batch.stop = StopFile{first.index, std::move(first.logLine),
                              FailedCopy{folder_.PathOf(settings_.names[first.index]),
                                         folder_.PathOf(first.target)},
                              nullptr};
        break;
    default:
        batch.stop = StopFile{first.index, std::move(first.logLine), {}, first.error};
    }
    // The copies after the first file not copied are never named.
    while (files.size() > copied)
        files.pop_back();
    return resume;
}

bool BatchWorker::WaitForFinisher() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !finishing_ || stopping_; });
    return !ended_ && !stopping_;
}

void BatchWorker::HandOver(Batch batch) {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !finishing_ || stopping_; });
        if (stopping_ || ended_)
            return;
        for (const BatchFile& file : batch.files) {
            finishingOriginals_.insert(settings_.names[file.index]);
            finishingTargets_.insert(file.target);
        }
        handed_ = std::move(batch);
        finishing_ = true;
    }
    changed_.notify_all();
}

void BatchWorker::Finish() {
    for (;;) {
        std::optional<Batch> batch;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return handed_ || planningDone_; });
            if (!handed_)
                break;
            batch = std::exchange(handed_, std::nullopt);
        }
        bool goOn = false;
        try {
            goOn = FinishBatch(*batch);
        } catch (...) {
            end_.error = std::current_exception();
        }
        batch.reset();
        {
            std::lock_guard lock(mutex_);
            finishingOriginals_.clear();
            finishingTargets_.clear();
            finishing_ = false;
            ended_ = ended_ || !goOn;
        }
        changed_.notify_all();
    }
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    changed_.notify_all();
}

void BatchWorker::FlushFileSystem() {
    if (const int error = ProbeFolderCall(FolderCall::kFlushFileSystem, Text()))
        throw IoError(error, settings_.dir);
    if (!SyncFileSystem(folder_.Descriptor()))
        ThrowIoError(settings_.dir);
}

bool BatchWorker::FinishBatch(Batch& batch) {
    std::vector<BatchFile>& files = batch.files;
    // Only the lines of the files the batch was working on, when a flush ends the run.
    const auto endInFlush = [&](std::size_t count) {
        std::vector<FileStep> steps;
        for (std::size_t i = 0; i < count; ++i)
            steps.push_back({static_cast<int>(files[i].index), files[i].logLine, std::nullopt});
        end_.error = std::current_exception();
        Deliver(std::move(steps));
        return false;
    };

    std::size_t named = 0;
    std::exception_ptr publishError;
    if (!files.empty()) {
        try {
            FlushFileSystem();
        } catch (const IoError&) {
            return endInFlush(files.size());
        }
        try {
            for (; named < files.size(); ++named)
                files[named].copy->Publish();
        } catch (const IoError&) {
            publishError = std::current_exception();
        }
    }
    if (named > 0) {
        try {
            folder_.Flush(settings_.dir);
        } catch (const IoError&) {
            for (std::size_t i = 0; i < named; ++i)
                files[i].copy->Withdraw();
            return endInFlush(named);
        }
    }

    // Each source is let go, and its lease with it, once its delete is done.
    std::vector<std::exception_ptr> deleteErrors(named);
    deleters_.Run(named, [&](std::size_t i) {
        try {
            DeleteCopiedFile(folder_, *files[i].source);
        } catch (...) {
            deleteErrors[i] = std::current_exception();
        }
        files[i].source.reset();
        files[i].copy.reset();
    });

    const std::size_t count = settings_.names.size();
    std::vector<FileStep> steps;
    for (std::size_t i = 0; i < named; ++i) {
        BatchFile& file = files[i];
        steps.push_back({static_cast<int>(file.index), std::move(file.logLine), std::nullopt});
        if (deleteErrors[i]) {
            end_.error = deleteErrors[i];
            Deliver(std::move(steps));
            return false;
        }
        steps.back().gauge = static_cast<int>((file.index + 1) * 100 / count);
    }
    if (publishError) {
        steps.push_back({static_cast<int>(files[named].index), std::move(files[named].logLine),
                         std::nullopt});
        end_.error = publishError;
    } else if (batch.stop) {
        steps.push_back({static_cast<int>(batch.stop->index), std::move(batch.stop->logLine),
                         std::nullopt});
        end_.failedCopy = std::move(batch.stop->failedCopy);
        end_.error = batch.stop->error;
    }
    Deliver(std::move(steps));
    return !publishError && !batch.stop;
}
