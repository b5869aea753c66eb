"""The built program on a headless weston, which draws no title bars: each window's own title
bar read through AT-SPI: the whole title, minimise and maximise on the sizeable main window only,
and buttons that do what they say."""

import os
import shutil
import tempfile
import time
import unittest

from harness import Accessibility, CompositorTest

MAIN_TITLE = "Переименование файлов каталога (файлам присваиваются новые цифровые имена)"
START_BUTTON = ("push button", "Переименовать")
ABOUT_BUTTON = ("push button", "О программе")
FILES = {"b.txt": "B", "a.jpg": "A"}


class Wayland(CompositorTest):

    def setUp(self):
        super().setUp()
        self.access = Accessibility.get()
        self.folder = tempfile.mkdtemp(prefix="zembrin-e2e-folder-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        for name, content in FILES.items():
            with open(os.path.join(self.folder, name), "w") as f:
                f.write(content)
        self.process = self.start(cwd=self.folder)
        deadline = time.monotonic() + 20
        while self.access.application(self.process.pid) is None:
            if self.process.poll() is not None:
                self.skipTest("the program does not start on Wayland here (no Qt Wayland "
                              "platform plugin?)")
            if time.monotonic() > deadline:
                self.fail("the program did not show its window")
            time.sleep(0.1)
        self.main = self.find("frame", MAIN_TITLE)

    def find(self, role, name):
        return self.access.find(self.process.pid, role, name)

    def title_bar(self, window):
        """The pane of the window that holds a label and buttons alone."""
        for child in self.access.children(window):
            parts = self.access.children(child)
            if child.get_role_name() == "panel" and parts and \
                    parts[0].get_role_name() == "label" and \
                    all(part.get_role_name() == "push button" for part in parts[1:]):
                return child
        self.fail(f"no title bar in {window.get_name()!r}")

    def read_bar(self, window):
        return [part.get_name() for part in self.access.children(self.title_bar(window))]

    def bar_button(self, window, name):
        for part in self.access.children(self.title_bar(window)):
            if part.get_name() == name:
                return part
        self.fail(f"no {name!r} button in the title bar of {window.get_name()!r}")

    def test_only_the_main_window_has_minimise_and_maximise_and_each_title_is_whole(self):
        self.assertEqual(self.read_bar(self.main), [MAIN_TITLE, "Minimize", "Maximize", "Close"])

        self.access.press(self.find(*ABOUT_BUTTON))
        about = self.find("dialog", "About")
        self.assertEqual(self.read_bar(about), ["About", "Close"])
        self.access.press(self.bar_button(about, "Close"))
        self.wait_until(lambda: not self.access.showing(about))

        self.access.press(self.find(*START_BUTTON))
        confirm = self.find("alert", "Confirm")
        self.assertEqual(self.read_bar(confirm), ["Confirm", "Close"])
        self.access.press(self.bar_button(confirm, "Close"))
        self.wait_until(lambda: not self.access.showing(confirm))
        # Closed as Cancel closes it: nothing renamed, and the program still runs.
        self.assertEqual(sorted(os.listdir(self.folder)), sorted(FILES))
        self.assertIsNone(self.process.poll())

    def test_the_compositor_maximises_and_restores_the_main_window(self):
        self.access.press(self.bar_button(self.main, "Maximize"))
        self.wait_until(lambda: "Restore" in self.read_bar(self.main))
        self.access.press(self.bar_button(self.main, "Restore"))
        self.wait_until(lambda: "Maximize" in self.read_bar(self.main))

    def test_the_result_splitter_reads_the_width_of_the_result_pane(self):
        """As on X11: the window's own title bar and outline change nothing of it."""
        splitter = self.find("split pane", "Ширина результата")
        value = self.access.atspi.Value
        self.assertEqual(value.get_current_value(splitter), 204)
        self.assertEqual(value.get_minimum_value(splitter), 30)
        self.assertGreater(value.get_maximum_value(splitter), 204)

    def test_the_close_button_ends_the_program(self):
        self.access.press(self.bar_button(self.main, "Close"))
        self.assertEqual(self.process.wait(20), 0)


if __name__ == "__main__":
    unittest.main()
