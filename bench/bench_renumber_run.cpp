// Whole renaming runs, each against a baseline measured in the same run:
//  - 10,000 files of 1 KiB through the real main window offscreen, against the same run through
//    a window interface that does nothing, and that against a plain loop of the same system calls
//    per file;
//  - 100,000 files through the real window: peak memory, and the time of the file list's re-read
//    against `ls` in the same locale on the same folder.
// The folder lives under $ZEMBRIN_BENCH_DIR, else /dev/shm, else /tmp.
// Usage: bench_renumber_run [small-count [large-count]]

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/gui/application.h"
#include "platform/gui/buttons.h"
#include "platform/gui/file_list_box.h"
#include "platform/sys/directory_search.h"
#include "rename/renumber_files.h"
#include "ui/about_box.h"
#include "ui/main_window.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string BenchRoot() {
    if (const char* dir = std::getenv("ZEMBRIN_BENCH_DIR"))
        return dir;
    return std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
}

// A fresh folder of `count` files of 1 KiB named f0000000, f0000001, ...
std::string MakeFolder(const std::string& root, int count) {
    std::string dir = root + "/zembrin-bench-run";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    const std::string content(1024, 'x');
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "/f%07d", i);
        const int fd = open((dir + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0 || write(fd, content.data(), content.size()) != ssize_t(content.size()))
            std::abort();
        close(fd);
    }
    sync();
    return dir;
}

// The run's window with nothing behind it but the folder's names.
class EmptyWindow : public RenumberWindow {
public:
    explicit EmptyWindow(std::string dir) : dir_(std::move(dir)) {}

    Text FileListDirectory() override { return dir_; }
    int FileListCount() override { return static_cast<int>(names_.size()); }
    Text FileListItem(int index) override { return names_[index]; }
    void RereadFileList() override {
        names_ = FindFiles(dir_, FileMask("*.*"));
        std::sort(names_.begin(), names_.end());
    }
    void ShowBrowsing() override {}
    void ShowRunning() override {}
    void ClearNames() override {}
    void AppendName(const Text&) override {}
    void SelectName(int) override {}
    std::int32_t Width() override { return 6; }
    std::int32_t FirstNumber() override { return 1; }
    void ClearLog() override {}
    void AppendLog(const Text&) override {}
    void SetGauge(int) override {}
    void ShowMessage(const Text&) override {}
    bool Confirm(const Text&) override { return true; }
    void ProcessMessages() override {}

private:
    std::string dir_;
    std::vector<std::string> names_;
};

// What the run asks of the system, written out by hand: the folder opened once and searched for
// leftover temporaries; per file the free-name check, the source opened by O_PATH, checked,
// reopened and leased, the unnamed target, the hole check and the copy, the stamp after it, the
// flushes, the naming, and the deletion by a move aside, a check and an unlink.
void PlainLoop(const std::string& dir) {
    std::vector<std::string> names = FindFiles(dir, FileMask("*.*"));
    std::sort(names.begin(), names.end());
    std::array<char, 16384> buffer;
    const int folder = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (DIR* listing = opendir(dir.c_str())) {
        while (readdir(listing)) {
        }
        closedir(listing);
    }
    int number = 1;
    for (const std::string& name : names) {
        char newName[16];
        std::snprintf(newName, sizeof newName, "%06d", number++);
        struct stat st;
        fstatat(folder, newName, &st, AT_SYMLINK_NOFOLLOW);
        const int entry = openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        fstat(entry, &st);
        char procPath[64];
        std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", entry);
        const int in = open(procPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        fcntl(in, F_SETLEASE, F_WRLCK);
        fcntl(in, F_SETOWN, 0);
        fstat(in, &st);
        fstatat(folder, newName, &st, AT_SYMLINK_NOFOLLOW);
        const int out = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, st.st_mode & 0777);
        lseek(in, 0, SEEK_DATA);
        lseek(in, 0, SEEK_HOLE);
        lseek(in, 0, SEEK_SET);
        for (ssize_t count; (count = read(in, buffer.data(), buffer.size())) > 0;)
            if (write(out, buffer.data(), size_t(count)) != count)
                std::abort();
        fstat(entry, &st);
        fsync(out);
        std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", out);
        if (linkat(AT_FDCWD, procPath, folder, newName, AT_SYMLINK_FOLLOW) != 0)
            std::abort();
        fsync(folder);
        close(out);
        fstat(entry, &st);
        fcntl(in, F_GETLEASE);
        const char* hidden = ".zembrin-original-0123456789abcdef";
        if (renameat2(folder, name.c_str(), folder, hidden, RENAME_NOREPLACE) != 0)
            std::abort();
        fstatat(folder, hidden, &st, AT_SYMLINK_NOFOLLOW);
        fcntl(in, F_GETLEASE);
        unlinkat(folder, hidden, 0);
        close(in);
        close(entry);
    }
    close(folder);
}

// Answers the confirmation with OK as soon as it shows.
class ConfirmAnswerer {
public:
    ConfirmAnswerer() {
        QObject::connect(&timer_, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                box->button(QMessageBox::Ok)->click();
        });
        timer_.start(1);
    }

private:
    QTimer timer_;
};

double WindowRun(TForm1& form, const std::string& dir) {
    form.Control<TFileListBox>("ListF1").SetDirectory(dir);
    ConfirmAnswerer answerer;
    const auto start = Clock::now();
    form.Control<TSpeedButton>("SpeedButton1").click();
    return SecondsSince(start);
}

double EmptyRun(const std::string& dir) {
    EmptyWindow window(dir);
    const auto start = Clock::now();
    RenumberFiles(window);
    return SecondsSince(start);
}

double PlainRun(const std::string& dir) {
    const auto start = Clock::now();
    PlainLoop(dir);
    return SecondsSince(start);
}

double LsTime(const std::string& dir) {
    const std::string command = "ls -1 '" + dir + "' > /dev/null";
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0)
        std::abort();
    return SecondsSince(start);
}

double RereadTime(TFileListBox& list) {
    const auto start = Clock::now();
    list.Update();
    return SecondsSince(start);
}

long PeakMemoryKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Application application(argc, argv);
    const std::string root = BenchRoot();
    constexpr int kRuns = 3;
    // The two folder sizes can be given on the command line for a quicker look.
    const int kSmall = argc > 1 ? std::atoi(argv[1]) : 10'000;
    const int kLarge = argc > 2 ? std::atoi(argv[2]) : 100'000;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("folder under %s, locale %s\n", root.c_str(), setlocale(LC_COLLATE, nullptr));

    TAboutBox aboutBox;
    TForm1 form(aboutBox);
    form.show();
    QApplication::processEvents();

    // The fastest of a few runs of each, interleaved so that a change of machine load hits all.
    double window = 1e9, empty = 1e9, plain = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        window = std::min(window, WindowRun(form, MakeFolder(root, kSmall)));
        empty = std::min(empty, EmptyRun(MakeFolder(root, kSmall)));
        plain = std::min(plain, PlainRun(MakeFolder(root, kSmall)));
    }
    std::printf("\n%d files of 1 KiB, fastest of %d runs\n", kSmall, kRuns);
    std::printf("  real window offscreen   %8.3f s  %7.1f us/file\n", window, window / kSmall * 1e6);
    std::printf("  empty window interface  %8.3f s  %7.1f us/file\n", empty, empty / kSmall * 1e6);
    std::printf("  plain system-call loop  %8.3f s  %7.1f us/file\n", plain, plain / kSmall * 1e6);
    std::printf("  window / empty    %.3f  (target 1.5 or less)\n", window / empty);
    std::printf("  empty / plain     %.3f  (target 1.3 or less)\n", empty / plain);

    const long memoryBefore = PeakMemoryKiB();
    const std::string dir = MakeFolder(root, kLarge);
    const double large = WindowRun(form, dir);
    const long memoryAfter = PeakMemoryKiB();
    auto& list = form.Control<TFileListBox>("ListF1");
    double reread = 1e9, ls = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        reread = std::min(reread, RereadTime(list));
        ls = std::min(ls, LsTime(dir));
    }
    std::printf("\n%d files of 1 KiB through the real window\n", kLarge);
    std::printf("  run                     %8.3f s  %7.1f us/file\n", large, large / kLarge * 1e6);
    std::printf("  peak memory             %8.1f MiB (%.1f MiB before the run)\n",
                memoryAfter / 1024.0, memoryBefore / 1024.0);
    std::printf("  file list re-read       %8.3f s  (%d names)\n", reread, list.Count());
    std::printf("  ls -1, same locale      %8.3f s\n", ls);
    std::printf("  re-read / ls      %.3f\n", reread / ls);
    std::filesystem::remove_all(dir);
    return 0;
}
