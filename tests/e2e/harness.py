"""A real X display (Xvfb) and real input events (xdotool) for end-to-end tests; the program's
controls found by their accessible names through AT-SPI, where the machine has it."""

import atexit
import ctypes
import ctypes.util
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import warnings


class Accessibility:
    """A D-Bus session of the tests' own, on which the accessibility bus starts, and the AT-SPI
    client on it. One serves every test of a process, since the client keeps its connection."""

    _instance = None
    _reason = None

    @classmethod
    def get(cls):
        """The one instance; unittest.SkipTest where AT-SPI cannot be had."""
        if cls._instance is None and cls._reason is None:
            try:
                cls._instance = cls()
            except (OSError, ImportError, ValueError, RuntimeError) as error:
                cls._reason = "no AT-SPI here: %s" % error
        if cls._instance is None:
            raise unittest.SkipTest(cls._reason)
        return cls._instance

    def __init__(self):
        if importlib.util.find_spec("gi") is None:
            raise ImportError("no python3-gi")
        # The accessibility bus's socket goes in the runtime folder, so a folder of its own keeps
        # it apart from the desktop's and from other test processes'.
        self.runtime = tempfile.mkdtemp(prefix="zembrin-e2e-a11y-")
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                    env=dict(os.environ, XDG_RUNTIME_DIR=self.runtime))
        self.address = self.bus.stdout.readline().strip()
        if not self.address:
            self.close()
            raise RuntimeError("the session bus did not start")
        # The client connects once, to the bus of the environment it first sees.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.address
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", ImportWarning)
            import gi
            try:
                gi.require_version("Atspi", "2.0")
                from gi.repository import Atspi
            except (ImportError, ValueError):
                self.close()
                raise
        self.atspi = Atspi
        if Atspi.get_desktop(0) is None:
            self.close()
            raise RuntimeError("the accessibility bus did not start")
        atexit.register(self.close)

    def application(self, pid):
        desktop = self.atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_process_id() == pid:
                return app
        return None

    def find(self, pid, role, name, timeout=20):
        """The shown accessible of the process with that role name ("push button") and name."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            app = self.application(pid)
            found = app and self._search(app, role, name, 0)
            if found:
                return found
            time.sleep(0.1)
        raise AssertionError(f"no {role} named {name!r} in process {pid}")

    def _search(self, node, role, name, depth):
        try:
            states = node.get_state_set()
            if node.get_role_name() == role and node.get_name() == name and \
                    states.contains(self.atspi.StateType.SHOWING):
                return node
            if depth > 12:
                return None
            for i in range(node.get_child_count()):
                child = node.get_child_at_index(i)
                found = child and self._search(child, role, name, depth + 1)
                if found:
                    return found
        except Exception:  # an object that went away meanwhile
            return None
        return None

    def centre(self, accessible):
        box = accessible.get_extents(self.atspi.CoordType.SCREEN)
        return box.x + box.width // 2, box.y + box.height // 2

    def text(self, accessible):
        return self.atspi.Text.get_text(accessible, 0, self.atspi.Text.get_character_count(accessible))

    def value(self, accessible):
        return self.atspi.Value.get_current_value(accessible)

    def press(self, accessible):
        """Presses a button through its action. A press that opens a modal window is answered
        only once that window's loop ends, so the call waits no longer than a moment."""
        self.atspi.set_timeout(500, 500)
        try:
            self.atspi.Action.do_action(accessible, 0)
        except Exception:  # no answer yet: a modal window is open
            pass
        finally:
            self.atspi.set_timeout(800, 15000)  # the client's own defaults

    def children(self, accessible):
        return [accessible.get_child_at_index(i) for i in range(accessible.get_child_count())]

    def showing(self, accessible):
        try:
            return accessible.get_state_set().contains(self.atspi.StateType.SHOWING)
        except Exception:  # gone
            return False

    def listen(self, kind):
        """What the client hears of a kind of event ("object:text-changed") from now on."""
        return Listener(self.atspi, kind)

    def close(self):
        self.bus.terminate()
        self.bus.wait()
        self.bus.stdout.close()
        shutil.rmtree(self.runtime, ignore_errors=True)


class Listener:
    """Events as a screen reader hears them, each as (type, source's name, detail1, detail2,
    data); take() dispatches what has arrived and returns what was heard since the last take."""

    def __init__(self, atspi, kind):
        from gi.repository import GLib
        self.context = GLib.MainContext.default()
        self.heard = []
        self.listener = atspi.EventListener.new(self._hear)
        self.listener.register(kind)

    def _hear(self, event):
        self.heard.append((event.type, event.source.get_name(), event.detail1, event.detail2,
                           event.any_data))

    def take(self):
        while self.context.iteration(False):
            pass
        heard, self.heard = self.heard, []
        return heard


class Display:
    """An Xvfb server of its own; the environment for programs started on it: the C locale, so
    that the program shows its texts as they are, and the accessibility bus where there is one."""

    def __init__(self, screen="1280x1024"):
        read_fd, write_fd = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", screen + "x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.runtime = tempfile.mkdtemp(prefix="zembrin-e2e-run-")
        os.chmod(self.runtime, 0o700)
        self.env = dict(os.environ, DISPLAY=":" + number, XDG_RUNTIME_DIR=self.runtime,
                        QT_QPA_PLATFORM="xcb", LC_ALL="C.UTF-8",
                        QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        self.env.pop("LANGUAGE", None)

    def close(self):
        self.server.terminate()
        self.server.wait()
        shutil.rmtree(self.runtime, ignore_errors=True)

    def xdotool(self, *args):
        result = subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True,
                                text=True)
        return result.stdout.split()

    def windows(self, pid=None, name=None):
        args = ["search", "--all", "--onlyvisible"]
        if pid is not None:
            args += ["--pid", pid]
        args += ["--name", name if name is not None else "."]
        return self.xdotool(*args)

    def wait_window(self, pid=None, name=None, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.windows(pid, name)
            if found:
                return found[-1]
            time.sleep(0.1)
        raise AssertionError(f"no window named {name!r} of process {pid}")

    def until(self, act, done, attempts=10, wait=1.0):
        """Acts, then waits for done(); acts again when an event was lost to a window that was
        mapped but not yet taking input."""
        for _ in range(attempts):
            act()
            deadline = time.monotonic() + wait
            while time.monotonic() < deadline:
                if done():
                    return
                time.sleep(0.05)
        raise AssertionError("the program did not answer")

    def press_until_closed(self, window, pid, name, key):
        self.until(lambda: self.key(window, key), lambda: window not in self.windows(pid, name))

    def click_until_window(self, window, point, pid, name):
        """Clicks at the point until a window of that name appears; returns it."""
        self.until(lambda: self.click(window, *point), lambda: self.windows(pid, name))
        return self.windows(pid, name)[-1]

    def geometry(self, window):
        values = dict(line.split("=") for line in self.xdotool("getwindowgeometry", "--shell", window))
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def focus(self, window):
        self.xdotool("windowfocus", "--sync", window)

    def key(self, window, *keys):
        self.focus(window)
        self.xdotool("key", "--clearmodifiers", *keys)

    def click(self, window, x, y):
        left, top, _, _ = self.geometry(window)
        self.click_screen(left + x, top + y)

    def click_screen(self, x, y):
        self.xdotool("mousemove", "--sync", x, y)
        self.xdotool("click", "1")

    def click_control_until_window(self, control, pid, name):
        """Clicks the middle of an accessible until a window of that name appears; returns it."""
        point = Accessibility.get().centre(control)
        self.until(lambda: self.click_screen(*point), lambda: self.windows(pid, name))
        return self.windows(pid, name)[-1]

    def close_window(self, window):
        ask_to_close(self.env["DISPLAY"], window)

    def clipboard(self):
        result = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=self.env,
                                capture_output=True, timeout=10)
        return result.stdout.decode("utf-8", "replace")

    def clear_clipboard(self):
        subprocess.run(["xclip", "-selection", "clipboard", "-i", "/dev/null"], env=self.env,
                       timeout=10)

    def copy_text(self, window, *keys_before_copy):
        """What the focused control of the window puts on the clipboard with Ctrl+C."""
        self.clear_clipboard()
        self.key(window, *keys_before_copy, "ctrl+c")
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            text = self.clipboard()
            if text:
                return text
            time.sleep(0.1)
        return ""


class Compositor:
    """A headless weston of its own, which leaves the title bars to its clients; the environment
    for programs started on it: Qt's Wayland platform, the C locale and the accessibility bus.
    unittest.SkipTest where weston is missing or does not start."""

    SOCKET = "zembrin-e2e"

    def __init__(self, screen="1280x1024"):
        if shutil.which("weston") is None:
            raise unittest.SkipTest("no weston here")
        self.runtime = tempfile.mkdtemp(prefix="zembrin-e2e-wayland-")
        os.chmod(self.runtime, 0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("DISPLAY", None)
        self.server = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--no-config", "--idle-time=0",
             "--width=" + screen.split("x")[0], "--height=" + screen.split("x")[1],
             "--socket=" + self.SOCKET],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        socket = os.path.join(self.runtime, self.SOCKET)
        deadline = time.monotonic() + 20
        while not os.path.exists(socket) and self.server.poll() is None and \
                time.monotonic() < deadline:
            time.sleep(0.05)
        if not os.path.exists(socket):
            self.close()
            raise unittest.SkipTest("weston did not start")
        self.env = dict(env, WAYLAND_DISPLAY=self.SOCKET, QT_QPA_PLATFORM="wayland",
                        LC_ALL="C.UTF-8", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        self.env.pop("LANGUAGE", None)

    def close(self):
        if self.server.poll() is None:
            self.server.terminate()
            self.server.wait()
        shutil.rmtree(self.runtime, ignore_errors=True)


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("message", _ClientMessage), ("pad", ctypes.c_long * 24)]


def ask_to_close(display_name, window):
    """What a window manager's close box does: a WM_DELETE_WINDOW message to the window."""
    xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.POINTER(_Event)]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(display_name.encode())
    if not display:
        raise RuntimeError("cannot open the display")
    event = _Event()
    event.message.type = 33  # ClientMessage
    event.message.window = int(window)
    event.message.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.message.format = 32
    event.message.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    xlib.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
    xlib.XFlush(display)
    xlib.XCloseDisplay(display)


def program():
    return os.environ["ZEMBRIN_PROGRAM"]


def wait_exit(process, timeout=20):
    try:
        return process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        raise AssertionError("the program did not end")


class DisplayTest(unittest.TestCase):
    """Each test gets a display of its own and ends every program it started. With `accessible`
    the programs reach the tests' own accessibility bus, where there is one; otherwise none."""

    accessible = False
    screen = "1280x1024"

    def setUp(self):
        self.display = self.new_display()
        self.display.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        if self.accessible:
            try:
                self.display.env["DBUS_SESSION_BUS_ADDRESS"] = Accessibility.get().address
            except unittest.SkipTest:
                pass
        self.processes = []
        self.addCleanup(self.display.close)
        self.addCleanup(self.end_processes)

    def new_display(self):
        return Display(self.screen)

    def start(self, path=None, cwd=None):
        # What the program writes to its standard error is kept and shown once it has ended, so
        # that a failing test says what the program said.
        errors = tempfile.TemporaryFile()
        process = subprocess.Popen([path or program()], cwd=cwd, env=self.display.env,
                                   stdout=subprocess.DEVNULL, stderr=errors)
        self.processes.append((process, errors))
        return process

    def wait_until(self, condition, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if condition():
                return
            time.sleep(0.1)
        self.fail("timed out")

    def end_processes(self):
        for process, errors in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()
            errors.seek(0)
            said = errors.read().decode(errors="replace")
            errors.close()
            if said:
                sys.stderr.write(f"--- standard error of {process.args[0]} ---\n{said}")


class CompositorTest(DisplayTest):
    """As DisplayTest, on a Wayland compositor of its own instead of an X display."""

    accessible = True

    def new_display(self):
        return Compositor(self.screen)
