#pragma once

// A desktop for the whole-run benchmark: child processes, an Xvfb display of the benchmark's
// own with the windows of those processes, a window-manager ping, and what /proc tells of a
// process.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>
#include <xcb/xcb.h>

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration duration);

// Ends the benchmark; main reports it once every process started has been ended.
[[noreturn]] void Fail(const std::string& what);

// A child process, ended (SIGTERM) and reaped if still running when this goes.
class Child {
public:
    // Starts `args` in `cwd` (the benchmark's own when empty), its standard output and error
    // appended to `output`.
    Child(const std::vector<std::string>& args, const std::vector<std::string>& env,
          const std::string& cwd, const std::string& output);
    ~Child();
    Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, 0)) {}
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return pid_; }
    // The exit status once it has ended within the timeout.
    std::optional<int> Wait(Clock::duration timeout);

private:
    pid_t pid_ = 0;
};

// The environment of this process with some variables replaced.
std::vector<std::string> Environment(const std::map<std::string, std::string>& replaced);

// The CPU time of a process, all its threads, those ended included (utime + stime).
double CpuSeconds(pid_t pid);
// The CPU time of a process's first thread, the one that runs its event loop (utime + stime).
double MainThreadCpuSeconds(pid_t pid);
// A field of /proc/PID/status in KiB, such as "VmRSS" or "VmHWM"; 0 when it cannot be read.
long StatusKiB(pid_t pid, const char* field);
// Waits until the process has used less than a tenth of one core for 300 ms; returns when that
// quiet time began.
Clock::time_point WaitIdle(pid_t pid, Clock::duration timeout);

// An Xvfb server of the benchmark's own, the folder for the programs' instance lock, and a
// connection that finds the programs' windows and sends them input.
class Display {
public:
    explicit Display(const std::string& work);
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    const std::string& Name() const { return name_; }
    const std::string& Work() const { return work_; }
    std::vector<std::string> ProgramEnvironment() const;

    // A mapped top-level window of the process whose title begins with `caption`.
    std::optional<xcb_window_t> FindWindow(pid_t pid, const std::string& caption);
    xcb_window_t WaitWindow(pid_t pid, const std::string& caption, Clock::duration timeout);

    struct Started {
        Child process;
        pid_t windowPid; // the process itself, or one it started (a profiler's wrapper)
        Clock::time_point startedAt;
        xcb_window_t window;
        Clock::time_point mappedAt;
    };
    // Starts `args` in `cwd` and waits until it, or a process it started, maps a top-level
    // window whose title begins with `caption`; the map is seen as the server reports it, not
    // by polling.
    Started StartWithWindow(const std::vector<std::string>& args, const std::string& cwd,
                            const std::string& caption, Clock::duration timeout);

    // Where the window's client area lies on the screen.
    std::pair<int, int> Origin(xcb_window_t window);
    void Xdotool(const std::vector<std::string>& args);
    // Presses and releases the key of `keysym` through XTest on this connection, as a keyboard
    // would: the key goes to the window that has the focus, with no tool to start first.
    void PressKey(xcb_keysym_t keysym);
    // What the close box does.
    void AskToClose(xcb_window_t window);
    // Writes what the screen shows to `path` as a binary PPM picture.
    void SaveScreen(const std::string& path);

private:
    xcb_keycode_t KeyCode(xcb_keysym_t keysym);
    bool IsWindowOf(xcb_window_t window, pid_t pid, const std::string& caption);
    // The process that owns a window whose title begins with `caption`, if it is `ancestor` or
    // one of its descendants.
    std::optional<pid_t> WindowProcess(xcb_window_t window, pid_t ancestor,
                                       const std::string& caption);

    std::string work_;
    std::optional<Child> server_;
    std::string name_;
    std::string runtime_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t protocols_ = 0, deleteWindow_ = 0, pidAtom_ = 0, nameAtom_ = 0;
};

// Pings a window as a window manager does (_NET_WM_PING), every 2 ms, from a thread and a
// display connection of its own, and keeps the longest wait for an answer, counting the age of
// a ping still unanswered.
class PingWatch {
public:
    PingWatch(const std::string& display, xcb_window_t window);
    ~PingWatch();
    PingWatch(const PingWatch&) = delete;
    PingWatch& operator=(const PingWatch&) = delete;

    // The longest wait since the watch began or since the last call, which starts anew.
    double TakeLongestSeconds();
    // Waits until a ping sent now or later has been answered; returns when it was answered.
    Clock::time_point WaitAnswer(Clock::duration timeout = std::chrono::seconds(120));

private:
    void Watch();

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_;
    xcb_atom_t protocols_ = 0, ping_ = 0;
    std::mutex mutex_;
    std::condition_variable answered_;
    bool stop_ = false;
    Clock::duration longest_{};
    Clock::time_point lastAnsweredSent_{}, lastAnsweredAt_{};
    std::jthread thread_;
};
