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
// Copies and deletes run on the worker and this many more threads.
constexpr int kHelperThreads = 3;
constexpr int kLastCounter = 999'998;

// From the last dot of a file name to its end, or empty when it has no dot.
Text Extension(const Text& name) {
    std::size_t dot = name.rfind('.');
    return dot == Text::npos ? Text() : name.substr(dot);
}

// The k-th counter variant of a name: "base-k.ext".
Text CounterName(const Text& wanted, int k) {
    std::size_t dot = wanted.rfind('.');
    if (dot == Text::npos)
        dot = wanted.size();
    return wanted.substr(0, dot) + '-' + std::to_string(k) + wanted.substr(dot);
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
        kHeld,      // a second name of a file the batch holds: for the next batch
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
      helpers_(kHelperThreads), thread_([this] { Run(); }) {}

BatchWorker::~BatchWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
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

void BatchWorker::Run() {
    try {
        folder_.RemoveLeftovers();
        RenameAll();
    } catch (...) {
        end_.error = std::current_exception();
    }
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    changed_.notify_all();
}

void BatchWorker::Deliver(std::vector<FileStep> steps) {
    std::unique_lock lock(mutex_);
    untaken_.insert(untaken_.end(), std::make_move_iterator(steps.begin()),
                    std::make_move_iterator(steps.end()));
    changed_.notify_all();
    changed_.wait(lock, [this] { return untaken_.empty() || stopping_; });
}

bool BatchWorker::Stopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
}

FileStep BatchWorker::StepOf(std::size_t index, const Text& newName) const {
    return {static_cast<int>(index), DisplayName(newName) + " <- " + DisplayName(settings_.names[index]),
            std::nullopt};
}

std::int32_t BatchWorker::NumberOf(std::size_t index) const {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(settings_.firstNumber) +
                                     static_cast<std::uint32_t>(index));
}

void BatchWorker::RenameAll() {
    const std::size_t count = settings_.names.size();
    std::size_t k = 0;
    for (;;) {
        if (Stopping())
            return;
        // The batch ends when it is full, at the end, and before a file it cannot take yet.
        bool finish = batch_.size() >= kBatchFiles || k == count;
        std::exception_ptr error;
        Text newName;
        if (!finish) {
            newName = IntToPaddedText(NumberOf(k), width_.load(std::memory_order_relaxed), '0') +
                      Extension(settings_.names[k]);
            try {
                if (std::optional<Text> target = FreeName(newName)) {
                    batchTargets_.insert(*target);
                    batchOriginals_.insert(settings_.names[k]);
                    batch_.push_back({k, StepOf(k, newName).logLine, std::move(*target), {}, {}, {}, {}});
                    ++k;
                    continue;
                }
            } catch (const IoError&) {
                error = std::current_exception();
            }
        }
        if (batch_.empty() && !error)
            return;
        const std::optional<std::size_t> next = FinishBatch(k);
        if (!next)
            return;
        if (error && *next == k) {
            end_.error = error;
            Deliver({StepOf(k, newName)});
            return;
        }
        k = *next;
    }
}

std::optional<Text> BatchWorker::FreeName(const Text& wanted) {
    // Names that earlier files of the batch give up or take are free or taken as they will be
    // once the batch is done; a name whose original is still to be deleted waits for that.
    const auto isFree = [this](const Text& name) -> std::optional<bool> {
        if (batchOriginals_.contains(name))
            return std::nullopt;
        if (batchTargets_.contains(name))
            return false;
        const int state = folder_.LookUp(name);
        if (state != 0 && state != EEXIST)
            throw IoError(state, folder_.PathOf(name));
        return state == 0;
    };
    for (int k = 0; k <= kLastCounter; ++k) {
        Text candidate = k == 0 ? wanted : CounterName(wanted, k);
        const std::optional<bool> free = isFree(candidate);
        if (!free)
            return std::nullopt;
        if (*free)
            return candidate;
    }
    throw IoError(EEXIST, folder_.PathOf(wanted));
}

void BatchWorker::FlushFileSystem() {
    if (const int error = ProbeFolderCall(FolderCall::kFlushFileSystem, Text()))
        throw IoError(error, settings_.dir);
    if (!SyncFileSystem(folder_.Descriptor()))
        ThrowIoError(settings_.dir);
}

std::optional<std::size_t> BatchWorker::FinishBatch(std::size_t next) {
    using Outcome = BatchFile::Outcome;
    std::vector<BatchFile> batch = std::exchange(batch_, {});
    batchOriginals_.clear();
    batchTargets_.clear();

    // Opened and copied side by side, in order; the batch is cut after a file that ends the run
    // or brings it to its size, and before a file it already holds under another name.
    std::atomic<std::size_t> cut{batch.size()};
    std::atomic<off_t> bytes{0};
    helpers_.Run(batch.size(), [&](std::size_t i) {
        if (i >= cut.load())
            return;
        BatchFile& file = batch[i];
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
    // The run goes no further than the first file not copied.
    std::size_t copied = 0;
    while (copied < batch.size() && batch[copied].outcome == Outcome::kCopied)
        ++copied;

    // Only the lines of the files the batch was working on, when a flush ends the run.
    const auto endInFlush = [&](std::size_t files) -> std::optional<std::size_t> {
        std::vector<FileStep> steps;
        for (std::size_t i = 0; i < files; ++i)
            steps.push_back({static_cast<int>(batch[i].index), batch[i].logLine, std::nullopt});
        end_.error = std::current_exception();
        Deliver(std::move(steps));
        return std::nullopt;
    };

    std::size_t named = 0;
    std::exception_ptr publishError;
    if (copied > 0) {
        try {
            FlushFileSystem();
        } catch (const IoError&) {
            return endInFlush(copied);
        }
        try {
            for (; named < copied; ++named)
                batch[named].copy->Publish();
        } catch (const IoError&) {
            publishError = std::current_exception();
        }
    }
    if (named > 0) {
        try {
            folder_.Flush(settings_.dir);
        } catch (const IoError&) {
            for (std::size_t i = 0; i < named; ++i)
                batch[i].copy->Withdraw();
            return endInFlush(named);
        }
    }

    // Each source is let go, and its lease with it, once its delete is done.
    std::vector<std::exception_ptr> deleteErrors(named);
    helpers_.Run(named, [&](std::size_t i) {
        try {
            DeleteCopiedFile(folder_, *batch[i].source);
        } catch (...) {
            deleteErrors[i] = std::current_exception();
        }
        batch[i].source.reset();
        batch[i].copy.reset();
    });

    const std::size_t count = settings_.names.size();
    std::vector<FileStep> steps;
    for (std::size_t i = 0; i < named; ++i) {
        BatchFile& file = batch[i];
        steps.push_back({static_cast<int>(file.index), std::move(file.logLine), std::nullopt});
        if (deleteErrors[i]) {
            end_.error = deleteErrors[i];
            Deliver(std::move(steps));
            return std::nullopt;
        }
        steps.back().gauge = static_cast<int>((file.index + 1) * 100 / count);
    }
    if (named == batch.size()) {
        Deliver(std::move(steps));
        return next;
    }
    BatchFile& stopped = batch[named];
    if (!publishError &&
        (stopped.outcome == Outcome::kHeld || stopped.outcome == Outcome::kNotReached)) {
        Deliver(std::move(steps));
        return stopped.index;
    }
    steps.push_back({static_cast<int>(stopped.index), std::move(stopped.logLine), std::nullopt});
    if (publishError)
        end_.error = publishError;
    else if (stopped.error)
        end_.error = stopped.error;
    else
        end_.failedCopy = FailedCopy{folder_.PathOf(settings_.names[stopped.index]),
                                     folder_.PathOf(stopped.target)};
    Deliver(std::move(steps));
    return std::nullopt;
}
