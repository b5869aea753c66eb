#include "platform/sys/instance_lock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder that only the current user can enter, write or list.
bool IsPrivateFolder(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// A folder of the user's own, links followed, in which nobody else can create an entry.
bool OnlyUserCreatesIn(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// path, created 0700 when missing, when it then is a private folder.
std::optional<std::string> PrivateFolderAt(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    if (!IsPrivateFolder(path))
        return std::nullopt;
    return path;
}

// $HOME/.cache/<name>. Only the user can create entries in the home and that cache folder, so
// no other user can take either name first, and nothing is made in a home of somebody else.
std::optional<std::string> HomeCacheFolder(const std::string& name) {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/' || !OnlyUserCreatesIn(home))
        return std::nullopt;
    const std::string cache = std::string(home) + "/.cache";
    if (mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    if (!OnlyUserCreatesIn(cache))
        return std::nullopt;
    return PrivateFolderAt(cache + "/" + name);
}

// The last fallback, the only one another user can take first.
std::string TemporaryFallback(const std::string& name) {
    return "/tmp/" + name + "-" + std::to_string(geteuid());
}

} // namespace

std::optional<std::string> PrivateRuntimeFolder(const std::string& name) {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime && runtime[0] == '/' && IsPrivateFolder(runtime))
        return std::string(runtime);
    if (std::optional<std::string> cache = HomeCacheFolder(name))
        return cache;
    return PrivateFolderAt(TemporaryFallback(name));
}

InstanceLock::InstanceLock(const std::string& name) {
    std::optional<std::string> folder = PrivateRuntimeFolder(name);
    if (!folder) {
        // The last fallback failed: it is there but not private, or could not be made.
        problem_.path = TemporaryFallback(name);
        struct stat st {};
        if (lstat(problem_.path.c_str(), &st) == 0)
            problem_.notPrivate = true;
        else
            problem_.error = mkdir(problem_.path.c_str(), 0700) == 0 ? EAGAIN : errno;
        return;
    }
    problem_.path = *folder + "/" + name + ".lock";
    fd_ = open(problem_.path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        problem_.error = errno;
        return;
    }
    int result;
    do
        result = flock(fd_, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0) {
        state_ = State::Acquired;
        problem_ = {};
    } else if (errno == EWOULDBLOCK) {
        state_ = State::HeldElsewhere;
        problem_ = {};
    } else {
        problem_.error = errno;
    }
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0)
        close(fd_);
}
