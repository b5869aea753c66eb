"""A real X display (Xvfb) and real input events (xdotool) for end-to-end tests."""

import ctypes
import ctypes.util
import os
import shutil
import subprocess
import tempfile
import time
import unittest


class Display:
    """An Xvfb server of its own; the environment for programs started on it."""

    def __init__(self):
        read_fd, write_fd = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.runtime = tempfile.mkdtemp(prefix="zembrin-e2e-run-")
        os.chmod(self.runtime, 0o700)
        self.env = dict(os.environ, DISPLAY=":" + number, XDG_RUNTIME_DIR=self.runtime,
                        QT_QPA_PLATFORM="xcb")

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
        self.xdotool("mousemove", "--sync", left + x, top + y)
        self.xdotool("click", "1")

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
    """Each test gets a display of its own and ends every program it started."""

    def setUp(self):
        self.display = Display()
        self.processes = []
        self.addCleanup(self.display.close)
        self.addCleanup(self.end_processes)

    def start(self, path=None, cwd=None):
        process = subprocess.Popen([path or program()], cwd=cwd, env=self.display.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.processes.append(process)
        return process

    def end_processes(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()
            if process.stderr:
                process.stderr.close()
