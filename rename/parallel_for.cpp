/*
 * Run publishes a task under the mutex, and the caller and its helpers draw indices from next_ in
 * Work, which unlocks only around each call.
 */
#include "rename/parallel_for.h"

#include "platform/sys/posix_file.h"

#include <algorithm>

ParallelFor::~ParallelFor() {
    {
        // Set under the mutex, so that a helper about to sleep cannot miss it.
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    started_.notify_all();
    for (std::thread& helper : helpers_)
        helper.join();
}

void ParallelFor::Run(std::size_t count, int helpers,
                      const std::function<void(std::size_t)>& task) {
    std::unique_lock lock(mutex_);
    task_ = &task;
    next_ = 0;
    count_ = count;
    // With most_ 3, 8 helpers asked for 5 indices give 3; a single index wakes nobody.
    helping_ = count > 1 ? std::min(helpers, most_) : 0;
    ++generation_;
    while (static_cast<int>(helpers_.size()) < helping_) {
        const int helper = static_cast<int>(helpers_.size());
        helpers_.emplace_back([this, helper] { Help(helper); });
    }
    if (helping_ > 0)
        started_.notify_all();
    Work(lock);
    ended_.wait(lock, [this] { return running_ == 0; });
    // A helper that wakes only now finds no task and waits again.
    task_ = nullptr;
}

void ParallelFor::Help(int helper) {
    NameThisThread("zembrin-help");
    std::unique_lock lock(mutex_);
    unsigned seen = 0;
    for (;;) {
        started_.wait(lock, [&] { return closing_ || (generation_ != seen && helper < helping_); });
        if (closing_)
            return;
        seen = generation_;
        Work(lock);
    }
}

void ParallelFor::Work(std::unique_lock<std::mutex>& lock) {
    while (task_ && next_ < count_) {
        const std::size_t index = next_++;
        // Counted before unlocking, so that Run cannot return while the call still uses its task.
        ++running_;
        const auto* task = task_;
        lock.unlock();
        (*task)(index);
        lock.lock();
        if (--running_ == 0 && next_ >= count_)
            ended_.notify_all();
    }
}
