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

} // namespace

std::optional<std::string> PrivateRuntimeFolder(const std::string& name) {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime && runtime[0] == '/' && IsPrivateFolder(runtime))
        return std::string(runtime);

    std::string fallback = "/tmp/" + name + "-" + std::to_string(geteuid());
    if (mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    if (!IsPrivateFolder(fallback))
        return std::nullopt;
    return fallback;
}

InstanceLock::InstanceLock(const std::string& name) {
    std::optional<std::string> folder = PrivateRuntimeFolder(name);
    if (!folder)
        return;
    std::string path = *folder + "/" + name + ".lock";
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0)
        return;
    int result;
    do
        result = flock(fd_, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        state_ = State::Acquired;
    else if (errno == EWOULDBLOCK)
        state_ = State::HeldElsewhere;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0)
        close(fd_);
}
