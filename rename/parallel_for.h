#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A few threads kept for the length of a run that share the calls of one task over a range of
// indices with the thread that asks for it. A helper thread is started only once a call first
// asks for it.
class ParallelFor {
public:
    // At most `helpers` threads besides the caller's.
    explicit ParallelFor(int helpers) : most_(helpers) {}
    ~ParallelFor();
    ParallelFor(const ParallelFor&) = delete;
    ParallelFor& operator=(const ParallelFor&) = delete;

    // Calls task(i) once for every i in [0, count), on the calling thread and on up to `helpers`
    // helpers, and returns when every call has returned. The task must not throw.
    void Run(std::size_t count, int helpers, const std::function<void(std::size_t)>& task);

private:
    void Help(int helper);
    // Takes indices until none is left; the lock is held on entry and on return.
    void Work(std::unique_lock<std::mutex>& lock);

    const int most_;
    std::mutex mutex_;
    std::condition_variable started_;
    std::condition_variable ended_;
    const std::function<void(std::size_t)>* task_ = nullptr;
    std::size_t next_ = 0;
    std::size_t count_ = 0;
    std::size_t running_ = 0; // calls under way
    int helping_ = 0;         // helpers that take part in the present call
    unsigned generation_ = 0;
    bool closing_ = false;
    std::vector<std::thread> helpers_;
};
