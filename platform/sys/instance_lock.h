#pragma once

#include <optional>
#include <string>

// The user's private runtime folder: $XDG_RUNTIME_DIR when it is an absolute path to a folder of
// the user's own that nobody else may enter, else /tmp/<name>-<uid>, created 0700 when missing and
// checked the same way. No value when neither can be had.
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

private:
    int fd_ = -1;
    State state_ = State::Failed;
};
