"""The built program driven from the keyboard and read through AT-SPI as a screen reader reads it:
a run started by its keys and by a screen reader's press, which returns at once; the focus, which
a run leaves where it was; and the About box opened during a run, which the reader is told of."""

import os
import shutil
import tempfile
import unittest

from harness import Accessibility, DisplayTest

MAIN_CAPTION = "^Переименование файлов каталога "
START_BUTTON = ("push button", "Переименовать")
FIRST_NUMBER = ("spin button", "1-й номер")
GAUGE = ("progress bar", "Выполнено")
FILES = 2000


class Events:
    """The focus and window events a screen reader hears, each as (kind, role, name)."""

    KINDS = ("focus:", "object:state-changed:focused", "window:activate")

    def __init__(self, access):
        from gi.repository import GLib
        self.context = GLib.MainContext.default()
        self.heard = []
        self.listener = access.atspi.EventListener.new(self._hear)
        for kind in self.KINDS:
            self.listener.register(kind)

    def _hear(self, event):
        if event.type.startswith("object:state-changed:focused") and not event.detail1:
            return  # the focus leaving: always paired with its arrival elsewhere
        try:
            self.heard.append((event.type, event.source.get_role_name(), event.source.get_name()))
        except Exception:  # gone meanwhile
            self.heard.append((event.type, None, None))

    def take(self):
        while self.context.iteration(False):
            pass
        heard, self.heard = self.heard, []
        return heard

    def close(self):
        for kind in self.KINDS:
            self.listener.deregister(kind)


class KeyboardAndReader(DisplayTest):
    accessible = True

    def setUp(self):
        super().setUp()
        self.access = Accessibility.get()
        self.folder = tempfile.mkdtemp(prefix="zembrin-e2e-folder-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        # Of 64 KiB each, so that the run lasts while the About box is opened.
        for i in range(FILES):
            with open(os.path.join(self.folder, "file%04d.txt" % i), "w") as f:
                f.write("x" * 65536)
        self.process = self.start(cwd=self.folder)
        self.window = self.display.wait_window(self.process.pid, MAIN_CAPTION)

    def control(self, role_and_name):
        return self.access.find(self.process.pid, *role_and_name)

    def renamed(self):
        return sum(name.startswith("00") for name in os.listdir(self.folder))

    def test_the_start_keys_open_the_confirmation_from_the_keyboard(self):
        self.display.focus(self.window)
        confirm = None
        for keys in (["ctrl+r"], ["Tab", "Tab", "ctrl+r"]):
            self.display.key(self.window, *keys)
            confirm = self.display.wait_window(self.process.pid, "^Confirm$")
            self.display.press_until_closed(confirm, self.process.pid, "^Confirm$", "Escape")
        self.assertEqual(self.renamed(), 0)

    def test_a_screen_readers_press_returns_within_a_second(self):
        button = self.control(START_BUTTON)
        self.access.atspi.set_timeout(1000, 1000)
        try:
            # Raises when no answer comes within the second.
            self.access.atspi.Action.do_action(button, 0)
        finally:
            self.access.atspi.set_timeout(800, 15000)  # the client's own defaults
        confirm = self.display.wait_window(self.process.pid, "^Confirm$")
        self.display.press_until_closed(confirm, self.process.pid, "^Confirm$", "Escape")

    def test_a_run_leaves_the_focus_where_it_was_and_the_about_box_is_told(self):
        """The focus on the first number's edit; a run started and confirmed by keys, the About
        box opened by its key while the run goes on."""
        edit = self.control(FIRST_NUMBER)
        self.display.click_screen(*self.access.centre(edit))
        self.wait_until(lambda: edit.get_state_set().contains(self.access.atspi.StateType.FOCUSED))
        events = Events(self.access)
        self.addCleanup(events.close)
        self.display.key(self.window, "ctrl+r")
        confirm = self.display.wait_window(self.process.pid, "^Confirm$")
        heard = events.take()
        # The About box's key once the answer has closed the confirmation: the run has begun
        # when it opens. A key that the window gets while the confirmation still blocks it is
        # lost, and is pressed again.
        self.display.press_until_closed(confirm, self.process.pid, "^Confirm$", "Return")
        self.display.until(lambda: self.display.key(self.window, "F1"),
                           lambda: self.display.windows(self.process.pid, "^About$"))
        about = self.display.wait_window(self.process.pid, "^About$")
        self.assertLess(self.renamed(), FILES, "the About box did not open during the run")

        # The About box is told as it opens, and the focus that the reader hears last is its
        # button, not an item of the list that the run highlights behind it.
        said = []
        self.wait_until(lambda: said.extend(events.take()) or
                        ("focus:", "push button", "OK") in said)
        self.assertIn(("window:activate", "dialog", "About"), said)
        heard += said
        self.display.press_until_closed(about, self.process.pid, "^About$", "Return")
        self.wait_until(lambda: self.access.value(self.control(GAUGE)) == 100, timeout=60)
        heard += events.take()
        self.assertEqual(self.renamed(), FILES)

        # The reader heard the focus only where the keyboard had it: on the edit, and on the
        # buttons of the boxes.
        focused = {(role, name) for kind, role, name in heard if kind == "focus:"}
        self.assertLessEqual(focused, {FIRST_NUMBER, ("push button", "OK")})
        # Back in the window, the keyboard is where it was before the run.
        self.display.focus(self.window)
        self.wait_until(lambda: edit.get_state_set().contains(self.access.atspi.StateType.FOCUSED))


if __name__ == "__main__":
    unittest.main()
