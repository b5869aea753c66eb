/*
 * Starts a private Xvfb server, runs a program on it and measures that program from outside. The
 * Display constructor must finish first, since the server name and runtime folder it sets go into
 * the environment of every program started through it. StartWithWindow then yields the process,
 * the window and both start times, and these ids are what the /proc readers, WaitIdle and
 * PingWatch work on. PingWatch keeps its own connection and thread, so its events never mix with
 * those Display reads. Failures surface as exceptions thrown by Fail.
 */
#include "desktop_session.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xtest.h>

extern char** environ;

using namespace std::chrono_literals;

namespace {

// The shortest time between two pings, so at most about 500 are sent in a second.
constexpr auto kPingInterval = 2ms;

// The 0 for only_if_exists makes the server create an unknown name, so a missing reply means a
// failed request, not an absent atom.
xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    if (!reply)
        Fail(std::string("no atom ") + name);
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// A property as text; a CARDINAL as its decimal number.
std::string Property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property) {
    // The length 256 counts 32-bit units, so at most 1,024 bytes are read. A property that is not
    // set gives an empty reply, and a window that has gone gives none; both end as empty text.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
        nullptr);
    std::string text;
    // A process id of 4321 becomes "4321", which IsWindowOf can compare as text.
    if (reply && reply->type == XCB_ATOM_CARDINAL && xcb_get_property_value_length(reply) == 4)
        text = std::to_string(*static_cast<std::uint32_t*>(xcb_get_property_value(reply)));
    else if (reply)
        text.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                    static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    return text;
}

void SendProtocol(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t protocols,
                  xcb_atom_t protocol, std::uint32_t value) {
    // Only queues the message; the caller has to flush. xcb_send_event takes 32 bytes from the
    // pointer, the size of this structure, and the fields not set here stay zero.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = protocols;
    message.data.data32[0] = protocol;
    message.data.data32[1] = value;
    // _NET_WM_PING carries the pinged window here; WM_DELETE_WINDOW has no use for it.
    message.data.data32[2] = window;
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&message));
}

// Waits for the connection's next event until the deadline; nullptr when none came.
xcb_generic_event_t* WaitEvent(xcb_connection_t* connection, Clock::time_point deadline) {
    for (;;) {
        // The queue is looked at before sleeping, because xcb may have read events from the socket
        // while it waited for some reply, and poll would not report those.
        if (xcb_generic_event_t* event = xcb_poll_for_event(connection))
            return event;
        // xcb_poll_for_event returns null for a broken connection too, so that case is told apart
        // here.
        if (xcb_connection_has_error(connection))
            Fail("the display connection broke");
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return nullptr;
        pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
        // Rounded up, so that 0.4 ms left waits 1 ms instead of spinning with a timeout of 0. The
        // cap of 100 ms below only brings the loop round again.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        poll(&fd, 1, static_cast<int>(std::min<long long>(ms, 100)));
    }
}

} // namespace

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// Leaves by exception, so the code after a failed check can rely on what was checked.
void Fail(const std::string& what) {
    throw std::runtime_error(what);
}

Child::Child(const std::vector<std::string>& args, const std::vector<std::string>& env,
             const std::string& cwd, const std::string& output) {
    // These arrays point into the strings of args and env, which outlive the spawn call; each must
    // end with a null pointer.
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
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    // The actions run in the order they are added: descriptor 2 can copy 1 only after 1 has been
    // opened on the log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Added after the open, so a relative output path is resolved in the caller's folder, not in
    // cwd.
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    // The error comes back as the return value, not in errno.
    const int error = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        Fail(std::string("cannot start ") + args[0] + ": " + std::strerror(error));
}

Child::~Child() {
    // Wait sets pid_ to 0 once the process is reaped, so no signal goes to a number the kernel may
    // have given to another process. The waitpid here has no time limit: it lasts until the child
    // has ended.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

// Gives the raw wait status, not the exit code: exit(3) yields 768, to be read with WEXITSTATUS.
// The result is empty on a timeout, when the child goes on running, and at once if it was reaped
// earlier.
std::optional<int> Child::Wait(Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    while (pid_ > 0) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // Marks the child as reaped, for the destructor and for later calls.
            pid_ = 0;
            return status;
        }
        if (Clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
}

std::vector<std::string> Environment(const std::map<std::string, std::string>& replaced) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        // Inherited entries that get a new value are left out, since with two entries of one name
        // a program could see the old one.
        if (!replaced.contains(text.substr(0, text.find('='))))
            env.push_back(text);
    }
    for (const auto& [name, value] : replaced)
        env.push_back(name + "=" + value);
    return env;
}

namespace {

// utime + stime of a /proc stat file of a process or of one of its threads.
double StatCpuSeconds(const std::string& path, pid_t pid) {
    std::ifstream file(path);
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The command name, in parentheses, may hold spaces; the fields after it are plain.
    const std::size_t close = stat.rfind(')');
    // A process that has ended leaves the text empty, so it fails here instead of counting as 0 s.
    if (close == std::string::npos)
        Fail("cannot read the CPU time of process " + std::to_string(pid));
    // Skips the parenthesis and the space after it, so reading starts at the state letter.
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i < 14; ++i)
        fields >> field;
    unsigned long long utime = 0, stime = 0;
    fields >> utime >> stime;
    // The kernel counts in clock ticks: at 100 a second, 250 ticks are 2.5 s and no step is finer
    // than 10 ms.
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

} // namespace

// Sums all threads of the process.
double CpuSeconds(pid_t pid) {
    return StatCpuSeconds("/proc/" + std::to_string(pid) + "/stat", pid);
}

// The main thread's id equals the process id, hence the same number twice in the path.
double MainThreadCpuSeconds(pid_t pid) {
    const std::string id = std::to_string(pid);
    return StatCpuSeconds("/proc/" + id + "/task/" + id + "/stat", pid);
}

// The field is given without its colon. For "VmRSS:   1234 kB", atol skips the blanks and stops at
// the unit, giving 1234. A missing field and a process that has ended both give 0.
long StatusKiB(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(prefix))
            return std::atol(line.c_str() + prefix.size());
    return 0;
}

// Idle means at most 10% of one core over a stretch of 300 ms, that is 0.03 s of CPU time. The
// result is the start of that stretch, not the later moment when it was recognised, so the quiet
// time does not count as work.
Clock::time_point WaitIdle(pid_t pid, Clock::duration timeout) {
    constexpr auto kQuiet = 300ms;
    const auto deadline = Clock::now() + timeout;
    std::deque<std::pair<Clock::time_point, double>> samples;
    for (;;) {
        const auto now = Clock::now();
        samples.emplace_back(now, CpuSeconds(pid));
        // Drops the oldest sample only while the next one is old enough too. With ages of 320, 300
        // and 280 ms the first goes and the 300 ms one stays, so the front spans the stretch as
        // tightly as the samples allow.
        while (samples.size() > 1 && now - samples[1].first >= kQuiet)
            samples.pop_front();
        // The age check keeps the first samples from passing before a full 300 ms has been seen.
        if (now - samples.front().first >= kQuiet &&
            samples.back().second - samples.front().second <= 0.1 * Seconds(kQuiet))
            return samples.front().first;
        if (now > deadline)
            Fail("the program did not become idle");
        std::this_thread::sleep_for(20ms);
    }
}

Display::Display(const std::string& work) : work_(work) {
    int fds[2];
    if (pipe(fds) != 0)
        Fail("pipe");
    // With -displayfd the server picks a free display number and writes it to the pipe, followed
    // by a newline, once it is ready. The write end has to be inherited by the child for this.
    server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]),
                                             "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                    Environment({}), "", work_ + "/xvfb.log");
    // Our copy of the write end must be closed before reading; otherwise a server that dies would
    // never bring the end of file and the read would hang.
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
    // XDG_RUNTIME_DIR must be open to its owner only, whatever the umask made of it.
    chmod(runtime_.c_str(), 0700);
    connection_ = xcb_connect(name_.c_str(), nullptr);
    // xcb_connect returns an object even on failure, so the error has to be asked for.
    if (xcb_connection_has_error(connection_))
        Fail("cannot connect to " + name_);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    protocols_ = InternAtom(connection_, "WM_PROTOCOLS");
    deleteWindow_ = InternAtom(connection_, "WM_DELETE_WINDOW");
    pidAtom_ = InternAtom(connection_, "_NET_WM_PID");
    nameAtom_ = InternAtom(connection_, "_NET_WM_NAME");
    xcb_flush(connection_);
}

Display::~Display() {
    // Members are destroyed after this body, so the connection closes while the server in server_
    // is still running.
    xcb_disconnect(connection_);
}

std::vector<std::string> Display::ProgramEnvironment() const {
    // QT_QPA_PLATFORM keeps a Qt program on this X server even when the caller sits in a Wayland
    // session.
    return Environment(
        {{"DISPLAY", name_}, {"XDG_RUNTIME_DIR", runtime_}, {"QT_QPA_PLATFORM", "xcb"}});
}

bool Display::IsWindowOf(xcb_window_t window, pid_t pid, const std::string& caption) {
    // The caption need only be the beginning of the window's title.
    return Property(connection_, window, pidAtom_) == std::to_string(pid) &&
           Property(connection_, window, nameAtom_).starts_with(caption);
}

namespace {

pid_t ParentProcess(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    // The parent's id follows the state letter. A process that has gone gives 0, which ends the
    // walk in WindowProcess.
    fields >> state >> parent;
    return parent;
}

} // namespace

// Accepts a window of the started process or of one of its descendants, so a program launched
// through a wrapper is found as well. Returns the process that owns the window, not the ancestor.
std::optional<pid_t> Display::WindowProcess(xcb_window_t window, pid_t ancestor,
                                            const std::string& caption) {
    if (!Property(connection_, window, nameAtom_).starts_with(caption))
        return std::nullopt;
    const std::string owner = Property(connection_, window, pidAtom_);
    if (owner.empty())
        return std::nullopt;
    const pid_t pid = static_cast<pid_t>(std::atol(owner.c_str()));
    // Climbs from the owner towards process 1. Text that is no number became 0 and matches
    // nothing.
    for (pid_t up = pid; up > 1; up = ParentProcess(up))
        if (up == ancestor)
            return pid;
    return std::nullopt;
}

// Looks only at direct children of the root, where top-level windows are as long as no window
// manager puts them into frames.
std::optional<xcb_window_t> Display::FindWindow(pid_t pid, const std::string& caption) {
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
    if (!tree)
        return std::nullopt;
    std::optional<xcb_window_t> found;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, children[i]), nullptr);
        // A window may vanish between the two requests; its attributes are then null and it is
        // passed over.
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (viewable && IsWindowOf(children[i], pid, caption))
            found = children[i];
    }
    std::free(tree);
    return found;
}

// Polls every 10 ms, so the moment of return is too coarse for timing a start; StartWithWindow
// follows map events for that.
xcb_window_t Display::WaitWindow(pid_t pid, const std::string& caption, Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (std::optional<xcb_window_t> window = FindWindow(pid, caption))
            return *window;
        std::this_thread::sleep_for(10ms);
    }
    Fail("no window \"" + caption + "\" of the program");
}

Display::Started Display::StartWithWindow(const std::vector<std::string>& args,
                                          const std::string& cwd, const std::string& caption,
                                          Clock::duration timeout) {
    // The maps of top-level windows, from before the process starts; a round trip makes sure
    // the server has taken the request.
    std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    // Events left from earlier would otherwise be taken for the new program's.
    while (xcb_generic_event_t* stale = xcb_poll_for_event(connection_))
        std::free(stale);

    // Taken before the spawn, so the cost of creating the process is part of the measured start.
    const auto startedAt = Clock::now();
    Child process(args, ProgramEnvironment(), cwd, work_ + "/program.log");
    const auto deadline = startedAt + timeout;
    std::optional<xcb_window_t> window;
    pid_t windowPid = 0;
    Clock::time_point mappedAt;
    while (!window) {
        xcb_generic_event_t* event = WaitEvent(connection_, deadline);
        if (!event)
            Fail("no window \"" + caption + "\" of " + args[0]);
        // The top bit marks events sent by another client and is masked off to leave the type.
        if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
            // Noted before WindowProcess, whose requests to the server and reads of /proc would
            // otherwise add to the time.
            const auto seen = Clock::now();
            const xcb_window_t mapped = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
            if (const std::optional<pid_t> owner = WindowProcess(mapped, process.Pid(), caption)) {
                window = mapped;
                windowPid = *owner;
                mappedAt = seen;
            }
        }
        std::free(event);
    }
    mask = XCB_EVENT_MASK_NO_EVENT;
    // Stops the map events again, as nothing reads them after this and they would pile up in the
    // queue.
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_);
    // The caller takes over the process, which ends when its Child is destroyed. windowPid may
    // differ from that process's id if a descendant owns the window.
    return {std::move(process), windowPid, startedAt, *window, mappedAt};
}

std::pair<int, int> Display::Origin(xcb_window_t window) {
    // Asks where the window's own point 0,0 lies on the root, which gives its position on the
    // screen.
    xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr);
    if (!reply)
        Fail("the window has gone");
    std::pair<int, int> origin{reply->dst_x, reply->dst_y};
    std::free(reply);
    return origin;
}

void Display::Xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> command{"xdotool"};
    command.insert(command.end(), args.begin(), args.end());
    Child tool(command, ProgramEnvironment(), "", work_ + "/xdotool.log");
    // Only a tool still running after 10 s fails here; Child's destructor then terminates it as
    // the exception passes.
    if (!tool.Wait(10s)) {
        std::string line;
        for (const std::string& arg : command)
            line += " " + arg;
        Fail("did not end:" + line);
    }
}

// The key goes through the XTEST extension to whichever window has the focus, as from a real
// keyboard.
void Display::PressKey(xcb_keysym_t keysym) {
    const xcb_keycode_t key = KeyCode(keysym);
    xcb_test_fake_input(connection_, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection_, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(connection_);
}

// Sends what a window manager sends for its close button. The program decides what to do, and this
// does not wait for it.
void Display::AskToClose(xcb_window_t window) {
    SendProtocol(connection_, window, protocols_, deleteWindow_, XCB_CURRENT_TIME);
    xcb_flush(connection_);
}

void Display::SaveScreen(const std::string& path) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const int width = screen->width_in_pixels, height = screen->height_in_pixels;
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, 0, 0, width, height, ~0u),
        nullptr);
    // The server's 24-bit depth is held as 32 bits a pixel, blue first.
    if (!image || xcb_get_image_data_length(image) < width * height * 4) {
        // Without a usable image no file is written and nothing is thrown; free accepts null.
        std::free(image);
        return;
    }
    const std::uint8_t* pixels = xcb_get_image_data(image);
    std::ofstream picture(path, std::ios::binary);
    picture << "P6\n" << width << " " << height << "\n255\n";
    for (int i = 0; i < width * height; ++i) {
        // Turns blue, green, red, padding into the red, green, blue of a PPM file: bytes 10 20 30
        // 0 are written as 30 20 10.
        const char rgb[3] = {char(pixels[4 * i + 2]), char(pixels[4 * i + 1]), char(pixels[4 * i])};
        picture.write(rgb, 3);
    }
    std::free(image);
}

xcb_keycode_t Display::KeyCode(xcb_keysym_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    // Both ends are included: keycodes 8 to 255 make 248.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, count), nullptr);
    if (!mapping)
        Fail("no keyboard mapping");
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
    const int perKey = mapping->keysyms_per_keycode;
    std::optional<xcb_keycode_t> found;
    // The table holds perKey keysyms for each keycode in turn. With 7 per key and a lowest keycode
    // of 8, index 17 belongs to 8 + 17 / 7 = 10.
    for (int i = 0; i < count * perKey && !found; ++i)
        if (keysyms[i] == keysym)
            found = static_cast<xcb_keycode_t>(setup->min_keycode + i / perKey);
    std::free(mapping);
    if (!found)
        Fail("no key for a keysym");
    return *found;
}

PingWatch::PingWatch(const std::string& display, xcb_window_t window) : window_(window) {
    // A connection of its own lets the thread take every event from the queue without stealing
    // those StartWithWindow waits for.
    connection_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection_))
        Fail("cannot connect to " + display);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    // Answers to pings are sent to the root window for the window manager.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Event masks are kept per client, so this leaves the mask Display sets on the same root
    // untouched.
    xcb_change_window_attributes(connection_, root, XCB_CW_EVENT_MASK, &mask);
    protocols_ = InternAtom(connection_, "WM_PROTOCOLS");
    ping_ = InternAtom(connection_, "_NET_WM_PING");
    // Started last, because Watch reads the connection and the atoms without a lock.
    thread_ = std::jthread([this] { Watch(); });
}

PingWatch::~PingWatch() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    // Joined by hand before disconnecting, since the thread uses the connection until it returns.
    // It looks at stop_ after each short wait, so this does not take long.
    thread_.join();
    xcb_disconnect(connection_);
}

double PingWatch::TakeLongestSeconds() {
    std::lock_guard lock(mutex_);
    // Starts a new period at zero. A ping still unanswered counts with its whole wait in the next
    // pass, so a stall that spans this call shows in both periods.
    return Seconds(std::exchange(longest_, {}));
}

// Only a ping sent after the call counts: an answer to an earlier one would not show that the
// program still responds now. Returns when the answer was seen, not when this thread woke.
Clock::time_point PingWatch::WaitAnswer(Clock::duration timeout) {
    const auto from = Clock::now();
    std::unique_lock lock(mutex_);
    if (!answered_.wait_for(lock, timeout, [&] { return lastAnsweredSent_ >= from; }))
        Fail("the window does not answer");
    return lastAnsweredAt_;
}

void PingWatch::Watch() {
    // Sending times of the pings not yet answered, by id. Ids rise, so the first entry is the
    // oldest.
    std::map<std::uint32_t, Clock::time_point> sent;
    std::uint32_t id = 0;
    Clock::time_point lastSent{};
    for (;;) {
        auto now = Clock::now();
        if (now - lastSent >= kPingInterval) {
            // The id travels in the ping's timestamp field, which the program must send back
            // unchanged; that is how an answer finds its entry.
            SendProtocol(connection_, window_, protocols_, ping_, ++id);
            xcb_flush(connection_);
            sent[id] = now;
            lastSent = now;
        }
        pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
        const auto wait =
            std::chrono::ceil<std::chrono::microseconds>(lastSent + kPingInterval - Clock::now());
        // A ping sent 0.5 ms ago leaves 1.5 ms, or 1,500,000 ns. An overdue one would be negative
        // and is raised to 0. The wait never exceeds the interval, so the seconds can stay 0.
        // ppoll is used because poll knows only whole milliseconds.
        timespec timeout{0, std::max<long>(0, static_cast<long>(wait.count()) * 1000)};
        ppoll(&fd, 1, &timeout, nullptr);
        // Read again after the wait, so that answers are timed by their arrival and not by the
        // start of the pass.
        now = Clock::now();
        // Held from here to the end of the pass, but not while sending or sleeping, so callers are
        // not kept waiting by the poll.
        std::lock_guard lock(mutex_);
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                // An id that is not in the map, such as one already answered, is ignored.
                const auto answered = sent.find(message->data.data32[1]);
                if (message->type == protocols_ && message->data.data32[0] == ping_ &&
                    answered != sent.end()) {
                    longest_ = std::max(longest_, now - answered->second);
                    // Answers may be handled out of order; the newest answered ping must not be
                    // replaced by an older one, as WaitAnswer compares with it.
                    if (answered->second > lastAnsweredSent_) {
                        lastAnsweredSent_ = answered->second;
                        lastAnsweredAt_ = now;
                    }
                    sent.erase(answered);
                }
            }
            std::free(event);
        }
        // The oldest ping still waiting, if any, has the lowest id.
        if (!sent.empty())
            longest_ = std::max(longest_, now - sent.begin()->second);
        // Wakes WaitAnswer on every pass, with or without an answer; its condition decides whether
        // to go on waiting.
        answered_.notify_all();
        if (stop_ || xcb_connection_has_error(connection_))
            return;
    }
}
