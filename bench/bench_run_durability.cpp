// What a run costs and leaves behind where desktops differ from a build machine, measured on the
// renaming run itself (no window; the window's share is bench_renumber_run's):
//  - descriptors: the most the process holds during a run of 10,000 files, under the build
//    machine's open-file limit and under a desktop session's 1,024 and a lower 256;
//  - flushes: a run where copies are flushed together (one syncfs per batch) and where each is
//    flushed on its own (fdatasync), against a plain loop of the fewest system calls followed by
//    one syncfs, and that loop with an fdatasync of each file; on a FUSE mount only the second
//    is safe, and the first is what the run did before;
//  - kills: runs killed at random moments, each followed by a run that finishes it: contents
//    lost (must be none), contents left twice, hidden files left.
//
// Usage: bench_run_durability [--files N] [--kills N] FOLDER...
//   each FOLDER gets its own measurements; its file system is named in the report.

#include "file_system_name.h"
#include "folder_probe.h"
#include "rename/folder_window.h"
#include "testutils.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// A fresh folder of `count` files of `size` bytes under `base`, removed with the object.
class Folder {
public:
    Folder(const std::string& base, int count, std::size_t size) {
        std::string pattern = base + "/zembrin-bench-XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed in " + base);
        path_ = pattern;
        const std::string content(size, 'x');
        for (int i = 0; i < count; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "/IMG_20231224_%06d.jpg", i);
            const std::string body = std::to_string(i) + content;
            testutils::WriteFile(path_ + name, body.substr(0, size));
        }
        ::sync();
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The plain loop: read 16 KiB blocks, write the new file, delete the old one; then one syncfs,
// or an fdatasync of each new file.
double PlainLoop(const std::string& dir, bool flushEach) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    const auto start = Clock::now();
    char buffer[16384];
    int number = 1;
    for (const std::string& name : names) {
        const std::string from = dir + "/" + name;
        const std::string to = dir + "/" + std::to_string(number++) + ".jpg";
        const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
        const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        for (ssize_t n; (n = ::read(in, buffer, sizeof buffer)) > 0;)
            if (::write(out, buffer, static_cast<std::size_t>(n)) != n)
                throw std::runtime_error("write failed");
        if (flushEach)
            ::fdatasync(out);
        ::close(out);
        ::close(in);
        ::unlink(from.c_str());
    }
    if (!flushEach) {
        const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::syncfs(folder);
        ::close(folder);
    }
    return Seconds(Clock::now() - start);
}

// A whole run of the folder; with `flushEach` as where the file system cannot be told.
double Run(const std::string& dir, bool flushEach) {
    const testutils::ProbeScope probe([flushEach](FolderCall call, const std::string&) {
        return flushEach && call == FolderCall::kStatFileSystem ? EIO : 0;
    });
    FolderWindow window(dir);
    const auto start = Clock::now();
    RenumberFiles(window);
    const double seconds = Seconds(Clock::now() - start);
    if (window.gauge != 100 || !window.messages.empty())
        throw std::runtime_error("the run did not finish in " + dir);
    return seconds;
}

void Descriptors(const std::string& base, int files) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    for (const rlim_t soft : {limit.rlim_cur, rlim_t{1024}, rlim_t{256}}) {
        if (soft > limit.rlim_max)
            continue;
        Folder folder(base, files, 1024);
        const testutils::OpenFileLimit lowered(soft);
        std::atomic<bool> done{false};
        int peak = 0;
        std::thread sampler([&] {
            while (!done) {
                peak = std::max(peak, testutils::OpenDescriptors());
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        const int before = testutils::OpenDescriptors();
        double seconds = 0;
        try {
            seconds = Run(folder.Path(), false);
        } catch (const std::exception& error) {
            std::printf("  limit %6llu: %s\n", static_cast<unsigned long long>(soft), error.what());
        }
        done = true;
        sampler.join();
        std::printf("  limit %6llu: %d files, %.3f s, descriptors at the peak %d (%d before)\n",
                    static_cast<unsigned long long>(soft), files, seconds, peak, before);
    }
}

void Flushes(const std::string& base, int files) {
    const double loopSync = PlainLoop(Folder(base, files, 1024).Path(), false);
    const double loopEach = PlainLoop(Folder(base, files, 1024).Path(), true);
    const double runGrouped = Run(Folder(base, files, 1024).Path(), false);
    const double runEach = Run(Folder(base, files, 1024).Path(), true);
    std::printf("  plain loop + one syncfs %.3f s, + fdatasync each %.3f s\n", loopSync, loopEach);
    std::printf("  run as chosen here %.3f s (%.2fx the loop + syncfs)\n", runGrouped,
                runGrouped / loopSync);
    std::printf("  run flushing each copy %.3f s (%.2fx the loop + syncfs, %.2fx the loop + "
                "fdatasync each)\n",
                runEach, runEach / loopSync, runEach / loopEach);
}

void Kills(const std::string& base, int files, int kills) {
    std::mt19937 random(20261219);
    // How long a whole run takes here, to kill within it.
    const double whole = Run(Folder(base, files, 4096).Path(), false);
    int lost = 0, twice = 0, hidden = 0;
    for (int kill = 0; kill < kills; ++kill) {
        Folder folder(base, files, 4096);
        std::map<std::string, int> before;
        for (const auto& entry : fs::directory_iterator(folder.Path()))
            ++before[testutils::ReadFile(entry.path().string())];
        const pid_t child = fork();
        if (child == 0) {
            FolderWindow window(folder.Path());
            RenumberFiles(window);
            _exit(0);
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(
            std::uniform_real_distribution<double>(0, whole)(random)));
        ::kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        Run(folder.Path(), false);
        std::map<std::string, int> after;
        for (const auto& entry : fs::directory_iterator(folder.Path())) {
            if (entry.path().filename().string()[0] == '.')
                ++hidden;
            else
                ++after[testutils::ReadFile(entry.path().string())];
        }
        for (const auto& [content, count] : before) {
            lost += after[content] == 0;
            twice += after[content] > count;
        }
    }
    std::printf("  %d kills of runs of %d files (whole run %.3f s), each followed by a run: "
                "%d contents lost, %d left twice, %d hidden files left\n",
                kills, files, whole, lost, twice, hidden);
}

} // namespace

int main(int argc, char** argv) {
    int files = 10000;
    int kills = 50;
    std::vector<std::string> folders;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--files" && i + 1 < argc)
            files = std::stoi(argv[++i]);
        else if (arg == "--kills" && i + 1 < argc)
            kills = std::stoi(argv[++i]);
        else
            folders.push_back(arg);
    }
    if (folders.empty()) {
        std::fprintf(stderr, "usage: %s [--files N] [--kills N] FOLDER...\n", argv[0]);
        return 2;
    }
    try {
        for (const std::string& folder : folders) {
            std::printf("%s (%s)\n", folder.c_str(), FileSystemName(folder).c_str());
            Descriptors(folder, files);
            Flushes(folder, files);
            Kills(folder, std::min(files, 2000), kills);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
