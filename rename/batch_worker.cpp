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

std::int32_t Next(std::int32_t number) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(number) + 1u);
}

// The k-th counter variant of a name: "base-k.ext".
Text CounterName(const Text& wanted, int k) {
    std::size_t dot = wanted.rfind('.');
    if (dot == Text::npos)
        dot = wanted.size();
    return wanted.substr(0, dot) + '-' + std::to_string(k) + wanted.substr(dot);
}

// Names that differ in letter case only, which a copy onto itself would be on a file system that
// ignores letter case.
bool SameButForCase(const Text& a, const Text& b) {
    return a.size() == b.size() && UpCasedCopy(a) == UpCasedCopy(b);
}

} // namespace

// One file of a batch, from its plan to its delete.
struct BatchWorker::BatchFile {
    std::size_t index;
    Text logLine;
    Text target;
    SourceFile source;
    std::optional<PendingFile> copy;
    std::exception_ptr error; // what its copy raised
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

void BatchWorker::RenameAll() {
    const std::size_t count = settings_.names.size();
    std::int32_t number = settings_.firstNumber;
    std::size_t k = 0;
    while (k < count) {
        if (Stopping())
            return;
        const Text& oldName = settings_.names[k];
        const Text newName =
            IntToPaddedText(number, width_.load(std::memory_order_relaxed), '0') +
            Extension(oldName);
        std::optional<Text> target;
        try {
            target = FreeName(newName);
        } catch (const IoError&) {
            if (FinishBatch())
                Stop(StepOf(k, newName), {}, std::current_exception());
            return;
        }
        if (!target) { // taken by an original still to be deleted
            if (!FinishBatch())
                return;
            continue;
        }
        SourceFile source = SourceFile::Open(folder_, oldName);
        if (source.GetState() == SourceFile::State::kHeldByRun && !batch_.empty()) {
            if (!FinishBatch())
                return;
            continue;
        }
        if (!source.IsOpen() || SameButForCase(oldName, *target)) {
            if (FinishBatch())
                Stop(StepOf(k, newName),
                     FailedCopy{folder_.PathOf(oldName), folder_.PathOf(*target)}, nullptr);
            return;
        }
        batchBytes_ += source.Stamp().size;
        batchOriginals_.insert(oldName);
        batchTargets_.insert(*target);
        batch_.push_back({k, StepOf(k, newName).logLine, *target, std::move(source), {}, {}});
        if ((batch_.size() >= kBatchFiles || batchBytes_ >= kBatchBytes) && !FinishBatch())
            return;
        number = Next(number);
        ++k;
    }
    FinishBatch();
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

void BatchWorker::Stop(FileStep step, std::optional<FailedCopy> failedCopy,
                       std::exception_ptr error) {
    end_.failedCopy = std::move(failedCopy);
    end_.error = std::move(error);
    Deliver({std::move(step)});
}

void BatchWorker::FlushFileSystem() {
    if (const int error = ProbeFolderCall(FolderCall::kFlushFileSystem, Text()))
        throw IoError(error, settings_.dir);
    if (!SyncFileSystem(folder_.Descriptor()))
        ThrowIoError(settings_.dir);
}

bool BatchWorker::FinishBatch() {
    std::vector<BatchFile> batch = std::exchange(batch_, {});
    batchOriginals_.clear();
    batchTargets_.clear();
    batchBytes_ = 0;
    if (batch.empty())
        return true;

    helpers_.Run(batch.size(), [&](std::size_t i) {
        BatchFile& file = batch[i];
        try {
            if (std::optional<PendingFile> copy = CopyToPending(folder_, file.source, file.target))
                file.copy.emplace(std::move(*copy));
        } catch (...) {
            file.error = std::current_exception();
        }
    });
    // The run goes no further than the first copy that failed.
    std::size_t copied = 0;
    while (copied < batch.size() && batch[copied].copy)
        ++copied;

    // Only the lines of the files the batch was working on, when a flush ends the run.
    const auto endInFlush = [&](std::size_t files) {
        std::vector<FileStep> steps;
        for (std::size_t i = 0; i < files; ++i)
            steps.push_back({static_cast<int>(batch[i].index), batch[i].logLine, std::nullopt});
        end_.error = std::current_exception();
        Deliver(std::move(steps));
        return false;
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

    std::vector<std::exception_ptr> deleteErrors(named);
    helpers_.Run(named, [&](std::size_t i) {
        try {
            DeleteCopiedFile(folder_, batch[i].source);
        } catch (...) {
            deleteErrors[i] = std::current_exception();
        }
    });

    const std::size_t count = settings_.names.size();
    std::vector<FileStep> steps;
    for (std::size_t i = 0; i < named; ++i) {
        BatchFile& file = batch[i];
        steps.push_back({static_cast<int>(file.index), std::move(file.logLine), std::nullopt});
        if (deleteErrors[i]) {
            end_.error = deleteErrors[i];
            Deliver(std::move(steps));
            return false;
        }
        steps.back().gauge = static_cast<int>((file.index + 1) * 100 / count);
    }
    if (named < batch.size()) {
        BatchFile& stopped = batch[named];
        steps.push_back({static_cast<int>(stopped.index), std::move(stopped.logLine), std::nullopt});
        if (publishError)
            end_.error = publishError;
        else if (stopped.error)
            end_.error = stopped.error;
        else
            end_.failedCopy = FailedCopy{folder_.PathOf(stopped.source.Name()),
                                         folder_.PathOf(stopped.target)};
        Deliver(std::move(steps));
        return false;
    }
    Deliver(std::move(steps));
    return true;
}
