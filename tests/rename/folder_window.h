#pragma once

// A window for the renaming run without any widgets: its file list is the real folder, read the
// way the file list reads it for plain ASCII names, and everything the run shows is recorded.

#include "platform/sys/display_name.h"
#include "platform/sys/io_error.h"
#include "rename/renumber_files.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

class FolderWindow : public RenumberWindow {
public:
    explicit FolderWindow(std::string dir) : dir_(std::move(dir)) { RereadFileList(); }

    // Settings
    std::string dir_;
    std::string width = "6";
    std::string firstNumber = "1";
    bool answer = true;
    // Called at every turn of the event loop, and when the run asks for confirmation.
    std::function<void()> onProcessMessages;
    std::function<void()> onConfirm;

    // What the run did
    std::vector<std::string> files;
    std::vector<std::string> names;
    int selected = -1;
    std::vector<std::string> log;
    int gauge = 0;
    std::vector<int> gaugeHistory;
    std::vector<std::string> messages;
    std::vector<std::string> questions;
    bool running = false;
    int rereads = 0;

    Text FileListDirectory() override { return dir_; }
    SharedNames FileListNames() override {
        auto listed = std::make_shared<NameList>();
        for (const std::string& file : files)
            listed->push_back(file);
        return listed;
    }
    SharedNames FileListRunFiles() override { return runFiles_; }
    void RereadFileList() override {
        ++rereads;
        files.clear();
        auto runFiles = std::make_shared<NameList>();
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(dir_, error)) {
            std::string name = entry.path().filename().string();
            if (name[0] != '.' && entry.is_regular_file() && !entry.is_symlink())
                files.push_back(name);
            if (name.rfind(".zembrin-", 0) == 0)
                runFiles->push_back(name);
        }
        if (error)
            throw IoError(error.value(), dir_);
        runFiles_ = std::move(runFiles);
        std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
            std::string la = Lower(a), lb = Lower(b);
            return la != lb ? la < lb : a < b;
        });
    }
    void ShowBrowsing() override { running = false; }
    void ShowRunning() override { running = true; }
    void ClearNames() override { names.clear(); }
    void AppendNames(const SharedNames& added) override {
        for (std::size_t i = 0; i < added->size(); ++i)
            names.emplace_back((*added)[i]);
    }
    void SelectName(int index) override { selected = index; }
    std::int32_t Width() override { return Read(width); }
    std::int32_t FirstNumber() override { return Read(firstNumber); }
    void ClearLog() override { log.clear(); }
    void AppendLog(const Text& line) override { log.push_back(line); }
    void SetGauge(int percent) override {
        gauge = percent;
        gaugeHistory.push_back(percent);
    }
    // The texts the window shows, as they read in Russian.
    void ShowWidthMessage() override {
        messages.push_back("Укажите кол-во символов в имени файлов");
    }
    void ShowCopyFailed(const Text& source, const Text& target) override {
        messages.push_back("Неудачное копирование файла : " + DisplayName(source) + " -> " +
                           DisplayName(target));
    }
    bool ConfirmRun() override {
        questions.push_back("Переименование файлов!  Вы уверены ?");
        if (onConfirm)
            onConfirm();
        return answer;
    }
    void ProcessMessages() override {
        if (onProcessMessages)
            onProcessMessages();
    }
    // Turns of the event loop until the wake: one at once, then one every 10 ms, as a window's
    // own events (paints, input) give its loop turns while it waits.
    void WaitForWake() override {
        std::unique_lock lock(wakeMutex_);
        do {
            lock.unlock();
            ProcessMessages();
            lock.lock();
        } while (
            !wakeChanged_.wait_for(lock, std::chrono::milliseconds(10), [this] { return woken_; }));
        woken_ = false;
    }
    void Wake() override {
        {
            std::lock_guard lock(wakeMutex_);
            woken_ = true;
        }
        wakeChanged_.notify_all();
    }
    void WakeSoon() override { Wake(); }
    void WatchModalWindows(std::function<void(bool open)> changed) override {
        modalWindowsChanged = std::move(changed);
    }
    // What the run asked to be told of modal windows; a test calls it as a window would.
    std::function<void(bool open)> modalWindowsChanged;

private:
    SharedNames runFiles_;
    std::mutex wakeMutex_;
    std::condition_variable wakeChanged_;
    bool woken_ = false;

    static std::string Lower(std::string text) {
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }
    static std::int32_t Read(const std::string& text) {
        try {
            std::size_t used = 0;
            long long value = std::stoll(text, &used);
            if (used == text.size() && value >= INT32_MIN && value <= INT32_MAX)
                return static_cast<std::int32_t>(value);
        } catch (const std::exception&) {
        }
        return 0;
    }
};

// Runs RenumberFiles in the window: the message of the IoError that ended the run, empty when
// none did.
inline std::string RenumberError(FolderWindow& window) {
    try {
        RenumberFiles(window);
    } catch (const IoError& e) {
        return e.what();
    }
    return {};
}
