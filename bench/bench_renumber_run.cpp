// Whole renaming runs as a user sees them: the built program started as a process on an Xvfb
// display of the benchmark's own, its start button clicked (xdotool) and the confirmation
// answered with a Return key press (XTest, sent on the benchmark's own connection so that no tool
// start is timed), in a fresh folder of files that is its working directory. Each
// repetition times, one after the other on the same kind of folder:
//  - the program, from the Return that answers the confirmation until every original is gone,
//    every new name is there and the window has answered once more;
//  - a plain loop of the fewest system calls: read 16 KiB blocks, write the new file, delete the
//    old one, no flush;
//  - the same loop with an fsync of each new file before it is closed.
// While the program runs, the benchmark pings the main window as a window manager does
// (_NET_WM_PING), every 2 ms; the longest wait for an answer is the longest time the window did
// not answer. The peak memory is the program's VmHWM.
//
// Usage: bench_renumber_run [--quick] [--runs N] [--case COUNTxSIZE]... [--program PATH] [FOLDER]...
//   FOLDER   where the runs' folders are made, one after another (default: $ZEMBRIN_BENCH_DIR,
//            else /dev/shm and /var/tmp);
//   --case   COUNT files of SIZE bytes each (K, M, G for KiB, MiB, GiB), e.g. 10000x1K
//            (default: 10000x1K, 100000x1K, 2x2G; with --quick 1000x1K, 10000x1K, 2x64M);
//   --runs   repetitions of each case, interleaved (default 3; 1 for cases of 1 GiB or more).
// The program runs in the locale of the environment (LANG, LC_ALL).

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "file_system_name.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kBlockSize = 16384;
constexpr auto kPingInterval = 2ms;
// Points in the main window at its design size: the start button.
constexpr int kStartX = 307 + 16 + 20, kStartY = 160 + 20;
constexpr xcb_keysym_t kReturnKeysym = 0xff0d; // XK_Return

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// Ends the benchmark; main reports it once every process started has been ended.
[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what);
}

struct Case {
    long count;
    long long size;
    std::string label;
};

long long ParseSize(const std::string& text) {
    std::size_t used = 0;
    long long value = std::stoll(text, &used);
    const std::string unit = text.substr(used);
    if (unit == "K")
        value <<= 10;
    else if (unit == "M")
        value <<= 20;
    else if (unit == "G")
        value <<= 30;
    else if (!unit.empty())
        Fail("unknown size unit in " + text);
    return value;
}

Case ParseCase(const std::string& text) {
    const std::size_t x = text.find('x');
    if (x == std::string::npos)
        Fail("a case is COUNTxSIZE, not " + text);
    return {std::stol(text.substr(0, x)), ParseSize(text.substr(x + 1)), text};
}

std::string OriginalName(long i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%07ld.dat", i);
    return name;
}

std::string NewName(long number) {
    char name[32];
    std::snprintf(name, sizeof name, "%06ld.dat", number);
    return name;
}

// A fresh folder under `root` holding the case's files, written out and flushed.
std::string MakeFolder(const std::string& root, const Case& files) {
    const std::string dir = root + "/zembrin-bench-run";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    const std::string block(std::min<long long>(files.size, 1 << 20), 'x');
    for (long i = 0; i < files.count; ++i) {
        const std::string path = dir + "/" + OriginalName(i);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            Fail("cannot create " + path);
        for (long long left = files.size; left > 0;) {
            const std::size_t part = static_cast<std::size_t>(std::min<long long>(left, block.size()));
            if (write(fd, block.data(), part) != static_cast<ssize_t>(part))
                Fail("cannot write " + path);
            left -= static_cast<long long>(part);
        }
        close(fd);
    }
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    syncfs(fd);
    close(fd);
    return dir;
}

std::vector<std::string> ListFolder(int dirFd) {
    std::vector<std::string> names;
    DIR* dir = fdopendir(dup(dirFd));
    if (!dir)
        Fail("cannot list the folder");
    while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.')
            names.emplace_back(entry->d_name);
    closedir(dir);
    return names;
}

// Every original renamed to its new name, nothing else in the folder.
void CheckRenamed(const std::string& dir, const Case& files) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::vector<std::string> names = ListFolder(fd);
    close(fd);
    std::sort(names.begin(), names.end());
    for (long i = 0; i < files.count; ++i)
        if (static_cast<std::size_t>(i) >= names.size() || names[i] != NewName(i + 1))
            Fail("the folder does not hold the renamed files: " + dir);
    if (names.size() != static_cast<std::size_t>(files.count))
        Fail("the folder holds more than the renamed files: " + dir);
}

// The plain loop, with or without a flush of each new file.
double PlainLoop(const std::string& dirPath, bool flush) {
    std::vector<char> buffer(kBlockSize);
    const auto start = Clock::now();
    const int dir = open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::vector<std::string> names = ListFolder(dir);
    std::sort(names.begin(), names.end());
    long number = 1;
    for (const std::string& name : names) {
        const int in = openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC);
        const int out = openat(dir, NewName(number++).c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (in < 0 || out < 0)
            Fail("plain loop: cannot open " + name);
        for (ssize_t got; (got = read(in, buffer.data(), buffer.size())) > 0;)
            if (write(out, buffer.data(), static_cast<std::size_t>(got)) != got)
                Fail("plain loop: cannot write");
        if (flush && fsync(out) != 0)
            Fail("plain loop: cannot flush");
        close(out);
        close(in);
        unlinkat(dir, name.c_str(), 0);
    }
    close(dir);
    return Seconds(Clock::now() - start);
}

// A child process, ended (SIGTERM) and reaped if still running when this goes.
class Child {
public:
    Child(const std::vector<std::string>& args, const std::vector<std::string>& env,
          const std::string& cwd, const std::string& output) {
        std::vector<char*> argv, envp;
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        for (const std::string& entry : env)
            envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (!cwd.empty())
            posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        const int error = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0)
            Fail(std::string("cannot start ") + args[0] + ": " + std::strerror(error));
    }
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return pid_; }
    // The exit status once it has ended within the timeout.
    std::optional<int> Wait(Clock::duration timeout) {
        const auto deadline = Clock::now() + timeout;
        while (pid_ > 0) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                return status;
            }
            if (Clock::now() > deadline)
                return std::nullopt;
            std::this_thread::sleep_for(5ms);
        }
        return std::nullopt;
    }

private:
    pid_t pid_ = 0;
};

// The environment of this process with some variables replaced.
std::vector<std::string> Environment(const std::map<std::string, std::string>& replaced) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (!replaced.contains(text.substr(0, text.find('='))))
            env.push_back(text);
    }
    for (const auto& [name, value] : replaced)
        env.push_back(name + "=" + value);
    return env;
}

// An Xvfb server of the benchmark's own, the folder for the program's instance lock, and a
// connection that finds the program's windows, pings them and receives the answers.
class Display {
public:
    explicit Display(const std::string& work) : work_(work) {
        int fds[2];
        if (pipe(fds) != 0)
            Fail("pipe");
        server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]),
                                                 "-screen", "0", "1280x1024x24", "-nolisten",
                                                 "tcp"},
                        Environment({}), "", work_ + "/xvfb.log");
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty())
            Fail("Xvfb did not start");
        name_ = ":" + number;
        runtime_ = work_ + "/runtime";
        std::filesystem::create_directory(runtime_);
        chmod(runtime_.c_str(), 0700);
        connection_ = xcb_connect(name_.c_str(), nullptr);
        if (xcb_connection_has_error(connection_))
            Fail("cannot connect to " + name_);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        // Answers to pings come to the root window as structure notifications.
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        protocols_ = Atom("WM_PROTOCOLS");
        ping_ = Atom("_NET_WM_PING");
        deleteWindow_ = Atom("WM_DELETE_WINDOW");
        pidAtom_ = Atom("_NET_WM_PID");
        nameAtom_ = Atom("_NET_WM_NAME");
        xcb_flush(connection_);
    }
    ~Display() { xcb_disconnect(connection_); }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    std::vector<std::string> ProgramEnvironment() const {
        return Environment(
            {{"DISPLAY", name_}, {"XDG_RUNTIME_DIR", runtime_}, {"QT_QPA_PLATFORM", "xcb"}});
    }
    const std::string& Work() const { return work_; }

    // A mapped top-level window of the process whose title begins with `caption`.
    std::optional<xcb_window_t> FindWindow(pid_t pid, const std::string& caption) {
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
        if (!tree)
            return std::nullopt;
        std::optional<xcb_window_t> found;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                connection_, xcb_get_window_attributes(connection_, children[i]), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            if (viewable && Property(children[i], pidAtom_) == std::to_string(pid) &&
                Property(children[i], nameAtom_).starts_with(caption))
                found = children[i];
        }
        std::free(tree);
        return found;
    }

    xcb_window_t WaitWindow(pid_t pid, const std::string& caption, Clock::duration timeout) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            if (std::optional<xcb_window_t> window = FindWindow(pid, caption))
                return *window;
            std::this_thread::sleep_for(10ms);
        }
        Fail("no window \"" + caption + "\" of the program");
    }

    // Where the window's client area lies on the screen.
    std::pair<int, int> Origin(xcb_window_t window) {
        xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(
            connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr);
        if (!reply)
            Fail("the window has gone");
        std::pair<int, int> origin{reply->dst_x, reply->dst_y};
        std::free(reply);
        return origin;
    }

    void Xdotool(const std::vector<std::string>& args) {
        std::vector<std::string> command{"xdotool"};
        command.insert(command.end(), args.begin(), args.end());
        Child tool(command, ProgramEnvironment(), "", work_ + "/xdotool.log");
        if (!tool.Wait(10s)) {
            std::string line;
            for (const std::string& arg : command)
                line += " " + arg;
            Fail("did not end:" + line);
        }
    }

    // Presses and releases the key of `keysym` through XTest on this connection, as a keyboard
    // would: the key goes to the window that has the focus, with no tool to start first.
    void PressKey(xcb_keysym_t keysym) {
        const xcb_keycode_t key = KeyCode(keysym);
        xcb_test_fake_input(connection_, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(connection_, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                            0);
        xcb_flush(connection_);
    }

    void SendPing(xcb_window_t window, std::uint32_t id) {
        SendProtocol(window, ping_, id);
        xcb_flush(connection_);
    }

    // The ids of the pings answered since the last call.
    std::vector<std::uint32_t> Answers() {
        std::vector<std::uint32_t> ids;
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                if (message->type == protocols_ && message->data.data32[0] == ping_)
                    ids.push_back(message->data.data32[1]);
            }
            std::free(event);
        }
        if (xcb_connection_has_error(connection_))
            Fail("the display connection broke");
        return ids;
    }

    // What the close box does.
    void AskToClose(xcb_window_t window) {
        SendProtocol(window, deleteWindow_, XCB_CURRENT_TIME);
        xcb_flush(connection_);
    }

private:
    xcb_keycode_t KeyCode(xcb_keysym_t keysym) {
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
            connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, count),
            nullptr);
        if (!mapping)
            Fail("no keyboard mapping");
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
        const int perKey = mapping->keysyms_per_keycode;
        std::optional<xcb_keycode_t> found;
        for (int i = 0; i < count * perKey && !found; ++i)
            if (keysyms[i] == keysym)
                found = static_cast<xcb_keycode_t>(setup->min_keycode + i / perKey);
        std::free(mapping);
        if (!found)
            Fail("no key for a keysym");
        return *found;
    }

    xcb_atom_t Atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr);
        if (!reply)
            Fail(std::string("no atom ") + name);
        const xcb_atom_t atom = reply->atom;
        std::free(reply);
        return atom;
    }

    // A property as text; a CARDINAL as its decimal number.
    std::string Property(xcb_window_t window, xcb_atom_t property) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr);
        std::string text;
        if (reply && reply->type == XCB_ATOM_CARDINAL && xcb_get_property_value_length(reply) == 4)
            text = std::to_string(*static_cast<std::uint32_t*>(xcb_get_property_value(reply)));
        else if (reply)
            text.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                        static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        std::free(reply);
        return text;
    }

    void SendProtocol(xcb_window_t window, xcb_atom_t protocol, std::uint32_t value) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = protocols_;
        message.data.data32[0] = protocol;
        message.data.data32[1] = value;
        message.data.data32[2] = window;
        xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&message));
    }

    std::string work_;
    std::optional<Child> server_;
    std::string name_;
    std::string runtime_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t protocols_ = 0, ping_ = 0, deleteWindow_ = 0, pidAtom_ = 0, nameAtom_ = 0;
};

// Pings the window every kPingInterval and keeps the longest wait for an answer, counting the
// age of a ping still unanswered.
class PingWatch {
public:
    PingWatch(Display& display, xcb_window_t window) : display_(display), window_(window) {}

    void Tick() {
        const auto now = Clock::now();
        for (std::uint32_t id : display_.Answers()) {
            const auto sent = sent_.find(id);
            if (sent != sent_.end()) {
                longest_ = std::max(longest_, now - sent->second);
                lastAnsweredPing_ = std::max(lastAnsweredPing_, sent->second);
                sent_.erase(sent);
            }
        }
        for (const auto& [id, at] : sent_)
            longest_ = std::max(longest_, now - at);
        if (now - lastSent_ >= kPingInterval) {
            display_.SendPing(window_, ++id_);
            sent_[id_] = now;
            lastSent_ = now;
        }
    }
    // Forgets the pings sent so far and the longest wait.
    void Restart() {
        sent_.clear();
        longest_ = {};
    }
    // True once a ping sent at or after `time` has been answered.
    bool AnsweredSince(Clock::time_point time) const { return lastAnsweredPing_ >= time; }
    double LongestSeconds() const { return Seconds(longest_); }

private:
    Display& display_;
    xcb_window_t window_;
    std::uint32_t id_ = 0;
    std::map<std::uint32_t, Clock::time_point> sent_;
    Clock::time_point lastSent_{}, lastAnsweredPing_{};
    Clock::duration longest_{};
};

long PeakMemoryKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            return std::atol(line.c_str() + 6);
    return 0;
}

struct ProgramRun {
    double seconds;
    double longestUnanswered;
    long peakKiB;
};

// Pings until the window has answered a ping sent now.
void WaitAnswer(PingWatch& pings) {
    const auto now = Clock::now();
    while (!pings.AnsweredSince(now)) {
        if (Clock::now() - now > 60s)
            Fail("the window does not answer");
        pings.Tick();
        std::this_thread::sleep_for(200us);
    }
}

// Clicks the start button until the confirmation shows; returns it.
xcb_window_t PressStart(Display& display, pid_t pid, xcb_window_t window) {
    const auto [left, top] = display.Origin(window);
    for (int attempt = 0; attempt < 3; ++attempt) {
        display.Xdotool({"mousemove", std::to_string(left + kStartX),
                         std::to_string(top + kStartY), "click", "1"});
        const auto deadline = Clock::now() + 20s;
        while (Clock::now() < deadline) {
            if (std::optional<xcb_window_t> confirm = display.FindWindow(pid, "Confirm"))
                return *confirm;
            std::this_thread::sleep_for(10ms);
        }
    }
    Fail("the start button shows no confirmation");
}

// One whole run of the program in `dir`, started there as a user would start it.
ProgramRun RunProgram(Display& display, const std::string& program, const std::string& dir,
                      const Case& files) {
    Child process({program}, display.ProgramEnvironment(), dir, display.Work() + "/program.log");
    // The program's only window at its start, in whatever language the locale gives it.
    const xcb_window_t window = display.WaitWindow(process.Pid(), "", 120s);
    PingWatch pings(display, window);
    WaitAnswer(pings);
    const xcb_window_t confirm = PressStart(display, process.Pid(), window);
    display.Xdotool({"windowfocus", "--sync", std::to_string(confirm)});

    const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::string lastOriginal = OriginalName(files.count - 1);
    const std::string lastNew = NewName(files.count);
    WaitAnswer(pings);
    pings.Restart();
    const auto start = Clock::now();
    display.PressKey(kReturnKeysym);
    std::optional<Clock::time_point> renamed;
    auto lastLook = start;
    for (;;) {
        pings.Tick();
        struct stat st;
        if (!renamed && fstatat(dirFd, lastOriginal.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
            errno == ENOENT && fstatat(dirFd, lastNew.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            renamed = Clock::now();
        if (renamed && pings.AnsweredSince(*renamed))
            break;
        // An error box ends the run before its end; look for one now and then.
        if (Clock::now() - lastLook > 200ms) {
            lastLook = Clock::now();
            if (display.FindWindow(process.Pid(), "Zembrin"))
                Fail("the program showed an error in " + dir + "; see " + display.Work() +
                     "/program.log");
        }
        std::this_thread::sleep_for(200us);
    }
    const auto end = Clock::now();
    close(dirFd);
    const ProgramRun run{Seconds(end - start), pings.LongestSeconds(), PeakMemoryKiB(process.Pid())};
    display.AskToClose(window);
    if (!process.Wait(60s))
        Fail("the program did not end when its window was closed");
    CheckRenamed(dir, files);
    return run;
}

struct Figures {
    std::vector<double> program, plain, flushed, unanswered;
    long peakKiB = 0;
};

double Fastest(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
}

// The time per file in µs, or in ms when it is long.
std::string PerFile(double seconds, long count) {
    const double perFile = seconds / double(count);
    char text[32];
    if (perFile >= 0.01)
        std::snprintf(text, sizeof text, "%8.1f ms/file", perFile * 1e3);
    else
        std::snprintf(text, sizeof text, "%8.1f us/file", perFile * 1e6);
    return text;
}

std::string List(const std::vector<double>& times) {
    std::string text;
    for (double time : times) {
        char figure[32];
        std::snprintf(figure, sizeof figure, "%s%.3f", text.empty() ? "" : " ", time);
        text += figure;
    }
    return text;
}

void RunCase(Display& display, const std::string& program, const std::string& root,
             const Case& files, int runs) {
    Figures figures;
    for (int run = 0; run < runs; ++run) {
        std::string dir = MakeFolder(root, files);
        const ProgramRun result = RunProgram(display, program, dir, files);
        figures.program.push_back(result.seconds);
        figures.unanswered.push_back(result.longestUnanswered);
        figures.peakKiB = std::max(figures.peakKiB, result.peakKiB);
        figures.plain.push_back(PlainLoop(MakeFolder(root, files), false));
        figures.flushed.push_back(PlainLoop(MakeFolder(root, files), true));
    }
    std::filesystem::remove_all(root + "/zembrin-bench-run");
    const double program_ = Fastest(figures.program);
    const double plain = Fastest(figures.plain), flushed = Fastest(figures.flushed);
    std::printf("\n%s (%ld files of %lld bytes) in %s (%s), %d runs, fastest of each:\n",
                files.label.c_str(), files.count, files.size, root.c_str(),
                FileSystemName(root).c_str(), runs);
    std::printf("  program, whole run           %9.3f s  %s  [%s]\n", program_,
                PerFile(program_, files.count).c_str(), List(figures.program).c_str());
    std::printf("  plain loop                   %9.3f s  %s  [%s]\n", plain,
                PerFile(plain, files.count).c_str(), List(figures.plain).c_str());
    std::printf("  plain loop, fsync per file   %9.3f s  %s  [%s]\n", flushed,
                PerFile(flushed, files.count).c_str(), List(figures.flushed).c_str());
    std::printf("  program / plain loop                     %6.2f\n", program_ / plain);
    std::printf("  program / plain loop with fsync per file %6.2f\n", program_ / flushed);
    std::printf("  longest time the window did not answer   %6.0f ms  [%s s]\n",
                *std::max_element(figures.unanswered.begin(), figures.unanswered.end()) * 1e3,
                List(figures.unanswered).c_str());
    std::printf("  peak memory of the program (VmHWM)       %6.1f MiB\n", figures.peakKiB / 1024.0);
}

int Main(int argc, char** argv) {
    std::string program = ZEMBRIN_PROGRAM;
    std::vector<std::string> folders;
    std::vector<Case> cases;
    std::optional<int> runs;
    bool quick = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--quick")
            quick = true;
        else if (arg == "--case" && hasValue)
            cases.push_back(ParseCase(argv[++i]));
        else if (arg == "--runs" && hasValue)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--program" && hasValue)
            program = argv[++i];
        else if (arg.starts_with("-")) {
            std::fprintf(stderr, "usage: bench_renumber_run [--quick] [--runs N] "
                                 "[--case COUNTxSIZE]... [--program PATH] [FOLDER]...\n");
            return 2;
        }
        else
            folders.push_back(arg);
    }
    if (cases.empty())
        for (const char* text : quick ? std::vector{"1000x1K", "10000x1K", "2x64M"}
                                      : std::vector{"10000x1K", "100000x1K", "2x2G"})
            cases.push_back(ParseCase(text));
    if (folders.empty()) {
        if (const char* dir = std::getenv("ZEMBRIN_BENCH_DIR"))
            folders = {dir};
        else
            folders = {"/dev/shm", "/var/tmp"};
    }

    std::string work = std::filesystem::temp_directory_path() / "zembrin-bench-XXXXXX";
    if (!mkdtemp(work.data()))
        Fail("cannot make a work folder");
    const char* locale = std::getenv("LC_ALL");
    if (!locale || !*locale)
        locale = std::getenv("LANG");
    std::printf("program %s\nlocale %s; display, logs: Xvfb, %s\n", program.c_str(),
                locale ? locale : "(none)", work.c_str());
    {
        Display display(work);
        for (const std::string& folder : folders)
            for (const Case& files : cases)
                RunCase(display, program, folder, files,
                        runs.value_or(files.count * files.size >= (1LL << 30) ? 1 : 3));
    }
    std::filesystem::remove_all(work);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        return Main(argc, argv);
    } catch (const std::exception& error) {
        // The logs of the display and the program stay in the work folder.
        std::fprintf(stderr, "bench_renumber_run: %s\n", error.what());
        return 1;
    }
}
