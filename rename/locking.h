#pragma once

// A mutex and its lock annotated for Clang's thread-safety analysis (-Wthread-safety), so that
// state marked GUARDED_BY a mutex is only touched with that mutex held, and functions marked
// REQUIRES or EXCLUDES are called so. Other compilers see plain std::mutex.

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define ZEMBRIN_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ZEMBRIN_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) ZEMBRIN_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY ZEMBRIN_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) ZEMBRIN_THREAD_ANNOTATION(guarded_by(x))
#define REQUIRES(...) ZEMBRIN_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) ZEMBRIN_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) ZEMBRIN_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define EXCLUDES(...) ZEMBRIN_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

class CAPABILITY("mutex") Mutex {
public:
    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }

private:
    friend class MutexLock;
    std::mutex mutex_;
};

// Holds the mutex from its making to its end, and lets a condition variable wait with it.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : lock_(mutex.mutex_) {}
    ~MutexLock() RELEASE() {}
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    // Releases the mutex until `changed` is notified (or spuriously), then holds it again: the
    // caller tests what it waits for in a loop.
    void Wait(std::condition_variable& changed) { changed.wait(lock_); }
    // The same, until `deadline` at the latest; false once it has passed.
    bool WaitUntil(std::condition_variable& changed,
                   std::chrono::steady_clock::time_point deadline) {
        return changed.wait_until(lock_, deadline) == std::cv_status::no_timeout;
    }

private:
    std::unique_lock<std::mutex> lock_;
};
