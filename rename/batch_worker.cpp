#include "rename/batch_worker.h"

#include <cerrno>
#include <utility>

#include "platform/sys/display_name.h"
#include "platform/sys/io_error.h"
#include "util/files.h"

namespace {

// From the last dot of a file name to its end, or empty when it has no dot.
Text Extension(const Text& name) {
    std::size_t dot = name.rfind('.');
    return dot == Text::npos ? Text() : name.substr(dot);
}

std::int32_t Next(std::int32_t number) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(number) + 1u);
}

} // namespace

BatchWorker::BatchWorker(Settings settings)
    : settings_(std::move(settings)), width_(settings_.width), thread_([this] { Run(); }) {}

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

void BatchWorker::RenameAll() {
    const Text& dir = settings_.dir;
    const std::size_t count = settings_.names.size();
    std::int32_t number = settings_.firstNumber;
    for (std::size_t k = 0; k < count && !Stopping(); ++k) {
        const Text& oldName = settings_.names[k];
        const Text source = dir + oldName;
        const Text newName =
            IntToPaddedText(number, width_.load(std::memory_order_relaxed), '0') +
            Extension(oldName);
        FileStep step{static_cast<int>(k), DisplayName(newName) + " <- " + DisplayName(oldName),
                      std::nullopt};
        const Text wanted = dir + newName;
        const std::optional<Text> target = UniqueFileName(wanted);
        if (!target) {
            Deliver({std::move(step)});
            throw IoError(EEXIST, wanted);
        }
        FileStamp copied;
        bool copiedInFull = false;
        try {
            copiedInFull = CopyFileBlocks(source, *target, copied);
        } catch (...) {
            Deliver({std::move(step)});
            throw;
        }
        if (!copiedInFull) {
            Deliver({std::move(step)});
            end_.failedCopy = FailedCopy{source, *target};
            return;
        }
        DeleteCopiedFile(source, copied);
        step.gauge = static_cast<int>((k + 1) * 100 / count);
        Deliver({std::move(step)});
        number = Next(number);
    }
}
