#pragma once

// Mounts the test server cache_fs (a FUSE file system with a modelled write cache) in a temporary
// folder, and reads what it recorded: its operation log and the durable state of a power cut.

#include "testutils.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sched.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/mount.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace cachefs {

constexpr long kFuseMagic = 0x65735546;
// The server's exit status when the system refuses the mount.
constexpr int kMountRefused = 3;

// The system refused the mount: there is no FUSE here.
class MountRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Options {
    bool likeExFat = false; // names without letter case, no hard links, no rename flags
    long cutAt = 0;         // the operation that a power cut replaces; 0 for none
};

// One line of the operation log: "7 rename .zembrin-0123 000001.jpg flags=noreplace ino=5
// replaced=0", "8 fsyncdir datasync=0", ...; a failed operation has an err field.
struct Op {
    long number = 0;
    std::string kind;
    std::vector<std::string> names;
    std::map<std::string, std::string> fields;

    bool Failed() const { return fields.contains("err"); }
    unsigned long Field(const std::string& key) const {
        const auto found = fields.find(key);
        return found == fields.end() ? 0 : std::stoul(found->second);
    }
    unsigned long Ino() const { return Field("ino"); }
};

inline std::string Unescaped(const std::string& text) {
    std::string name;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            name += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            name += text[i];
        }
    }
    return name;
}

inline Op ParseOp(const std::string& line) {
    std::istringstream in(line);
    Op op;
    in >> op.number >> op.kind;
    for (std::string word; in >> word;) {
        const std::size_t equals = word.find('=');
        if (equals == std::string::npos)
            op.names.push_back(Unescaped(word));
        else
            op.fields[word.substr(0, equals)] = word.substr(equals + 1);
    }
    return op;
}

inline bool IsMounted(const std::string& path) {
    struct statfs status {};
    return ::statfs(path.c_str(), &status) == 0 && status.f_type == kFuseMagic;
}

// The server serving a copy of the files of `seed`, mounted until the object goes (also when the
// test fails); a test that dies takes the server with it.
class Mount {
public:
    Mount(const std::string& seed, Options options)
        : mountPoint_(work_ / "mount"), cutTo_(work_ / "cut"), log_(work_ / "log") {
        std::filesystem::create_directory(mountPoint_);
        std::filesystem::create_directory(cutTo_);
        std::vector<std::string> arguments = {ZEMBRIN_CACHE_FS, "--seed", seed, "--log", log_,
                                              "--cut-to",       cutTo_};
        if (options.cutAt > 0)
            arguments.insert(arguments.end(), {"--cut-at", std::to_string(options.cutAt)});
        if (options.likeExFat)
            arguments.push_back("--like-exfat");
        arguments.push_back(mountPoint_);
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (const int error = posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ))
            throw std::runtime_error("cannot start cache_fs: " + std::to_string(error));
        WaitUntilMounted();
    }
    ~Mount() {
        Stop();
        if (IsMounted(mountPoint_))
            ::umount2(mountPoint_.c_str(), MNT_DETACH);
    }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

    // The mount point with a trailing '/'.
    std::string Dir() const { return mountPoint_ + "/"; }
    // The exit status the server ended with, once it has ended.
    int ExitStatus() const { return exitStatus_; }

    // A power cut now, unless the server has already cut at its operation; waits until the
    // durable state is written and the server gone.
    void Cut() {
        if (pid_ > 0)
            ::kill(pid_, SIGUSR1);
        Wait();
    }
    // Unmounts without a cut.
    void Stop() {
        if (pid_ > 0)
            ::kill(pid_, SIGTERM);
        Wait();
    }

    // The operations the server made, in order; complete once it has ended.
    std::vector<Op> Log() const {
        std::ifstream in(log_);
        std::vector<Op> ops;
        for (std::string line; std::getline(in, line);)
            ops.push_back(ParseOp(line));
        return ops;
    }
    // Whether a power cut happened; valid once the server has ended.
    bool WasCut() const {
        const std::vector<Op> ops = Log();
        return !ops.empty() && ops.back().kind == "cut";
    }
    // The folder of the durable state a cut left, to seed another mount with.
    const std::string& CutDir() const { return cutTo_; }
    // The durable state a cut left: every entry with its durable content.
    std::map<std::string, std::string> CutState() const {
        std::map<std::string, std::string> state;
        for (const auto& entry : std::filesystem::directory_iterator(cutTo_))
            state[entry.path().filename().string()] = testutils::ReadFile(entry.path().string());
        return state;
    }

private:
    void WaitUntilMounted() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!IsMounted(mountPoint_)) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                if (exitStatus_ == kMountRefused)
                    throw MountRefused("the system refused to mount cache_fs");
                throw std::runtime_error("cache_fs ended before it was mounted, status " +
                                         std::to_string(exitStatus_));
            }
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("cache_fs was not mounted within 20 s");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Waits for the server to end, killing it when it does not within a while.
    void Wait() {
        if (pid_ <= 0)
            return;
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        pid_ = 0;
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    testutils::TempDir work_;
    std::string mountPoint_;
    std::string cutTo_;
    std::string log_;
    pid_t pid_ = 0;
    int exitStatus_ = -1;
};

// Keeps the calling thread, the threads it starts and the servers it mounts on the processor it
// is on, while the object lives. On some virtual machines a request that wakes another processor
// costs about ten times what it costs on one (170 against 18 microseconds a look-up).
class OneProcessor {
public:
    OneProcessor() {
        saved_ = ::sched_getaffinity(0, sizeof mask_, &mask_) == 0;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(::sched_getcpu(), &one);
        ::sched_setaffinity(0, sizeof one, &one);
    }
    ~OneProcessor() {
        if (saved_)
            ::sched_setaffinity(0, sizeof mask_, &mask_);
    }
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;

private:
    cpu_set_t mask_{};
    bool saved_ = false;
};

// Why no FUSE file system can be mounted here, or empty when one can: a test is skipped then.
inline std::string WhyNoFuse() {
    static const std::string reason = [] {
        const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return std::string("/dev/fuse cannot be opened: ") + std::strerror(errno);
        ::close(fd);
        testutils::TempDir seed;
        try {
            Mount mount(seed.Dir(), {});
        } catch (const MountRefused& error) {
            return std::string("no FUSE file system can be mounted here: ") + error.what();
        }
        return std::string();
    }();
    return reason;
}

} // namespace cachefs
