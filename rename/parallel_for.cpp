#include "rename/parallel_for.h"

ParallelFor::ParallelFor(int helpers) {
    helpers_.reserve(static_cast<std::size_t>(helpers));
    for (int i = 0; i < helpers; ++i)
        helpers_.emplace_back([this] { Help(); });
}

ParallelFor::~ParallelFor() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    started_.notify_all();
    for (std::thread& helper : helpers_)
        helper.join();
}

void ParallelFor::Run(std::size_t count, const std::function<void(std::size_t)>& task) {
    std::unique_lock lock(mutex_);
    task_ = &task;
    next_ = 0;
    count_ = count;
    ++generation_;
    if (count > 1)
        started_.notify_all();
    Work(lock);
    ended_.wait(lock, [this] { return running_ == 0; });
    task_ = nullptr;
}

void ParallelFor::Help() {
    std::unique_lock lock(mutex_);
    unsigned seen = generation_;
    for (;;) {
        started_.wait(lock, [&] { return closing_ || generation_ != seen; });
        if (closing_)
            return;
        seen = generation_;
        Work(lock);
    }
}

void ParallelFor::Work(std::unique_lock<std::mutex>& lock) {
    while (task_ && next_ < count_) {
        const std::size_t index = next_++;
        ++running_;
        const auto* task = task_;
        lock.unlock();
        (*task)(index);
        lock.lock();
        if (--running_ == 0 && next_ >= count_)
            ended_.notify_all();
    }
}
