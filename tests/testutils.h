#pragma once

// Small helpers shared by the tests: a temporary folder of real files, the fixture files, waiting
// for a condition.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testutils {

// A fresh folder under the system's temporary folder, or under `parent`, removed with everything
// in it.
class TempDir {
public:
    explicit TempDir(const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
        std::string pattern = (parent / "zembrin-test-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // The folder's path with a trailing '/', ready to have a name appended.
    std::string Dir() const { return path_.string() + "/"; }
    std::string operator/(const std::string& name) const { return Dir() + name; }

private:
    std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names in a folder, sorted by bytes, hidden ones included.
inline std::vector<std::string> Names(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return {names.begin(), names.end()};
}

// The extended attributes of the file the path leads to, POSIX ACLs among them, by name, whatever
// their length.
inline std::map<std::string, std::string> ExtendedAttributes(const std::string& path) {
    // Asked for their size first, then read; what changes in between is cut or left empty.
    const auto sized = [](const auto& call) {
        const auto size = [](ssize_t got) {
            return static_cast<std::size_t>(std::max<ssize_t>(got, 0));
        };
        std::string bytes(size(call(nullptr, 0)), '\0');
        bytes.resize(size(call(bytes.data(), bytes.size())));
        return bytes;
    };
    const std::string names =
        sized([&](char* list, std::size_t size) { return listxattr(path.c_str(), list, size); });
    std::map<std::string, std::string> attributes;
    for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
        const std::string name = names.c_str() + at;
        attributes[name] = sized([&](char* value, std::size_t size) {
            return getxattr(path.c_str(), name.c_str(), value, size);
        });
    }
    return attributes;
}

// Lowers the limit of open files of the process while it lives, as a container's is lower than a
// build machine's: the soft limit, and where the process may raise it again (as root) the hard
// one too, so that a run, which raises its soft limit toward the hard one, stays below it.
class OpenFileLimit {
public:
    explicit OpenFileLimit(rlim_t most) {
        if (getrlimit(RLIMIT_NOFILE, &saved_) != 0)
            throw std::runtime_error("getrlimit failed");
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min(most, saved_.rlim_max);
        hard_ = geteuid() == 0;
        if (hard_)
            lowered.rlim_max = lowered.rlim_cur;
        if (setrlimit(RLIMIT_NOFILE, &lowered) != 0)
            throw std::runtime_error("setrlimit failed");
    }
    ~OpenFileLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
    OpenFileLimit(const OpenFileLimit&) = delete;
    OpenFileLimit& operator=(const OpenFileLimit&) = delete;

    // Whether the hard limit is lowered too.
    bool Hard() const { return hard_; }

private:
    rlimit saved_{};
    bool hard_ = false;
};

// Why a test that needs a low hard limit of open files is skipped where it cannot have one.
inline const char* kNoHardLimit =
    "a hard limit of open files is lowered, and raised again, only as root";

// The number of descriptors the process has open.
inline int OpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count - 1; // the listing's own
}

// Waits until `condition` holds, looking every millisecond; false when it still does not after
// `timeout`, which is generous so that only a fault, not a slow machine, reaches it.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Whether the process or thread of this /proc folder ("/proc/PID", "/proc/self/task/TID") sleeps
// in the system call `number`, as a read of an empty pipe or the open of a FIFO that no one
// reads does.
inline bool SleepsInSystemCall(const std::string& task, long number) {
    const auto call = [&] {
        std::ifstream in(task + "/syscall");
        long current = 0;
        return in >> current ? current : -1; // none while it runs: the file says "running"
    };
    if (call() != number)
        return false;
    std::ifstream in(task + "/stat");
    std::string stat;
    std::getline(in, stat);
    // The state follows the program's name, which is in parentheses and may hold any character.
    const std::size_t nameEnd = stat.rfind(')');
    const bool sleeps =
        nameEnd != std::string::npos && nameEnd + 2 < stat.size() && stat[nameEnd + 2] == 'S';
    return sleeps && call() == number;
}

// The path of a fixture file of tests/data.
inline std::string DataFile(const std::string& name) {
    return std::string(ZEMBRIN_TEST_DATA) + "/" + name;
}

} // namespace testutils
