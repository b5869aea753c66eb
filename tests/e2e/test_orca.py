"""The built program with a real screen reader, Orca, where it is installed: what it says is read
from its debug log, where it writes each utterance; it speaks to no audio device. The checks are
on what a listener hears, not on how the reader came to say it: the log's current line said
whole, a run that says nothing of the files it works on, and the About box said with all its
texts, also when it opens during a run."""

import ctypes
import ctypes.util
import os
import re
import signal
import shutil
import subprocess
import tempfile
import termios
import threading
import time
import unittest

from harness import Accessibility, DisplayTest

FOLDERS = "Папки"
MAIN_CAPTION = "^Переименование файлов каталога "
FIRST_NUMBER = ("spin button", "1-й номер")
START_BUTTON = ("push button", "Переименовать")
ABOUT_BUTTON = ("push button", "О программе")
GAUGE = ("progress bar", "Выполнено")
LOG_LINES = ["000001.jpg <- a.jpg", "000002.txt <- notes.txt", "000003.gif <- photo.gif"]
UTTERANCE = re.compile(r"SPEECH OUTPUT: '(.*?)' ?(?:voice=\w+)?\{", re.DOTALL)


def end_with_parent():
    """In the child: killed when the process that started it ends."""
    libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
    libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


class ScreenReader:
    """Orca on the test's display and accessibility bus, with preferences of its own; what it
    has said, utterance by utterance, with the lines of a multi-line one joined by spaces. Its
    debug log goes to a terminal of the test's own, which it writes line by line (a file it
    would write in blocks, keeping the last words back)."""

    def __init__(self, display, access):
        self.home = tempfile.mkdtemp(prefix="zembrin-e2e-orca-")
        # The test keeps the follower's end open too, so that the terminal lasts until Orca has
        # opened it.
        self.terminal, self.follower = os.openpty()
        attributes = termios.tcgetattr(self.follower)
        attributes[1] &= ~termios.OPOST  # lines as written, without carriage returns
        termios.tcsetattr(self.follower, termios.TCSANOW, attributes)
        self.text = []
        self.reading = threading.Thread(target=self._read, daemon=True)
        self.reading.start()
        env = dict(display.env, DBUS_SESSION_BUS_ADDRESS=access.address, HOME=self.home,
                   XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                   XDG_DATA_HOME=os.path.join(self.home, "data"))
        # Orca ends with the test's process, however that ends: it refuses to start while
        # another of the same user runs.
        self.process = subprocess.Popen(
            ["orca", "--user-prefs", os.path.join(self.home, "prefs"),
             "--debug-file", os.ttyname(self.follower)],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, preexec_fn=end_with_parent)
        # Ready once it has said its first words: that it is on.
        deadline = time.monotonic() + 30
        while access.application(self.process.pid) is None or not self.said():
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.close()
                raise unittest.SkipTest("Orca does not start here (another one runs?)")
            time.sleep(0.2)
        self.heard = 0

    def _read(self):
        while True:
            try:
                data = os.read(self.terminal, 65536)
            except OSError:  # the reader has gone
                return
            if not data:
                return
            self.text.append(data.decode("utf-8", "replace"))

    def said(self):
        """Everything said so far."""
        return [" ".join(line.strip() for line in said.splitlines())
                for said in UTTERANCE.findall("".join(self.text))]

    def since_mark(self):
        """What was said since the last mark."""
        return self.said()[self.heard:]

    def mark(self):
        self.heard = len(self.said())

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.follower)  # the reading ends
        self.reading.join(10)
        os.close(self.terminal)
        shutil.rmtree(self.home, ignore_errors=True)


class Orca(DisplayTest):
    accessible = True
    files = {}

    def setUp(self):
        if shutil.which("orca") is None:
            self.skipTest("no Orca here (Debian's orca)")
        super().setUp()
        self.access = Accessibility.get()
        self.reader = ScreenReader(self.display, self.access)
        self.addCleanup(self.reader.close)
        self.folder = tempfile.mkdtemp(prefix="zembrin-e2e-folder-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        for name, content in self.files.items():
            with open(os.path.join(self.folder, name), "w") as f:
                f.write(content)
        self.process = self.start(cwd=self.folder)
        self.window = self.display.wait_window(self.process.pid, MAIN_CAPTION)
        self.display.focus(self.window)
        # The window opens with the focus on the folder list, which the reader names.
        self.hear(lambda said: any(FOLDERS in utterance for utterance in said))

    def hear(self, heard, timeout=60):
        """Waits until what was said since the mark satisfies heard(); returns it. The reader
        takes its time with a flood of events, more on a busy machine."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            said = self.reader.since_mark()
            if heard(said):
                return said
            time.sleep(0.1)
        self.fail("the reader did not say it; it said: %r" % self.reader.since_mark())

    def control(self, role_and_name):
        return self.access.find(self.process.pid, *role_and_name)

    def renamed(self):
        return sum(name.startswith("00") for name in os.listdir(self.folder))

    def run_confirmed(self, then):
        """A run started by a click on its button and confirmed; then(the About button) right
        after."""
        confirm = self.display.click_control_until_window(self.control(START_BUTTON),
                                                          self.process.pid, "^Confirm$")
        about = self.control(ABOUT_BUTTON)
        self.display.key(confirm, "Return")
        then(about)


class ReadingTheLog(Orca):
    files = {"a.jpg": "A", "notes.txt": "B", "photo.gif": "C"}

    def test_the_current_line_is_said_whole_on_focus_and_on_the_arrow_keys(self):
        self.run_confirmed(lambda button: None)
        self.wait_until(lambda: self.renamed() == 3)
        self.wait_until(lambda: self.access.value(self.control(GAUGE)) == 100)
        self.display.focus(self.window)
        self.reader.mark()
        # From the folder list, where the focus is at start, to the log.
        for _ in range(4):
            self.display.key(self.window, "Tab")
        self.hear(lambda said: any(LOG_LINES[0] in utterance for utterance in said))
        for line in LOG_LINES[1:]:
            self.reader.mark()
            self.display.key(self.window, "Down")
            self.hear(lambda said, line=line: any(utterance.strip() == line for utterance in said))


class DuringARun(Orca):
    files = {"file%04d.txt" % i: "x" for i in range(2000)}

    def test_a_run_says_nothing_of_its_files_and_the_about_box_is_said(self):
        edit = self.control(FIRST_NUMBER)
        self.display.click_screen(*self.access.centre(edit))
        self.hear(lambda said: any(FIRST_NUMBER[1] in utterance for utterance in said))
        self.reader.mark()
        self.run_confirmed(lambda button: self.display.click_screen(*self.access.centre(button)))
        about = self.display.wait_window(self.process.pid, "^About$")
        self.assertLess(self.renamed(), len(self.files), "the About box did not open during the run")
        self.hear(lambda said: any("About" in utterance and "Zembrina" in utterance
                                   for utterance in said))
        self.display.press_until_closed(about, self.process.pid, "^About$", "Return")
        self.wait_until(lambda: self.access.value(self.control(GAUGE)) == 100, timeout=60)
        said = self.reader.since_mark()
        self.assertFalse([utterance for utterance in said if "file" in utterance], said)


class TheWindowAndTheAboutBox(Orca):

    def test_the_source_pane_is_said_once_and_the_about_box_with_all_its_texts(self):
        # Out of the source pane and back into it: the reader names the pane once.
        self.display.key(self.window, "shift+Tab")
        self.hear(lambda said: any("кол-во симв" in utterance for utterance in said))
        self.reader.mark()
        self.display.key(self.window, "Tab")
        said = self.hear(lambda said: any(FOLDERS in utterance for utterance in said))
        self.assertEqual(sum("Исходные файлы :" in utterance for utterance in said), 1, said)
        self.reader.mark()
        about = self.display.click_control_until_window(self.control(ABOUT_BUTTON),
                                                        self.process.pid, "^About$")
        for text in ("Zembrina", "Version  1.01  (07.01.2004)", "Zembrin team, Tomsk, 2004",
                     "http://www.example.org/zembrin/", "Простой переименовальщик имен файлов"):
            self.hear(lambda said, text=text: any(text in utterance for utterance in said))
        self.display.press_until_closed(about, self.process.pid, "^About$", "Return")


if __name__ == "__main__":
    unittest.main()
