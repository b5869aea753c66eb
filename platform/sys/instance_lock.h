#pragma once

#include <optional>
#include <string>

// The user's private runtime folder: $XDG_RUNTIME_DIR when it is an absolute path to a folder of
// the user's own that nobody else may enter; else $HOME/.cache/<name>, when nobody but the user
// may create entries in the home and in that cache folder; else /tmp/<name>-<uid>, the only
// place that another user can take first. Each fallback is created 0700 when missing and checked
// as the runtime folder is. Which one is taken rests on the user's environment and own folders
// alone, so every start of the same user meets at the same lock. No value when none can be had.
std::optional<std::string> PrivateRuntimeFolder(const std::string& name);

// An exclusive lock named after a program, held until the object is destroyed or the process
// ends (the system drops it on exit, a crash or a kill included).
class InstanceLock {
public:
    enum class State { Acquired, HeldElsewhere, Failed };

    // Takes the lock "<name>.lock" in the private runtime folder without waiting.
    explicit InstanceLock(const std::string& name);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    State GetState() const { return state_; }

    // Why the lock could not be had, when it failed: the folder or file concerned, and either
    // the errno of the call that failed or that the folder is not a private one of the user's
    // own (another user made it first, or others may enter it).
    struct Problem {
        std::string path;
        int error = 0;
        bool notPrivate = false;
    };
    const Problem& GetProblem() const { return problem_; }

private:
    int fd_ = -1;
    State state_ = State::Failed;
    Problem problem_;
};
