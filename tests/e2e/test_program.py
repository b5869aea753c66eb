"""The built program in a fixture folder: a run started and confirmed with real input events, the
folder and the log checked, the About box opened and closed, the window closed."""

import os
import shutil
import tempfile
import time
import unittest

from harness import DisplayTest, wait_exit

MAIN_CAPTION = "^Переименование файлов каталога "

# Points in the main window at its design size: the start button, the About button, the log.
START_BUTTON = (307 + 16 + 20, 160 + 20)
ABOUT_BUTTON = (307 + 2 + 24 + 11, 383 + 2 + 11)
LOG_PANE = (392 + 2 + 100, 15 + 200)
WIDTH_EDIT = (307 + 16 + 20, 32 + 11)
SCREEN = (1280, 1024)


class Program(DisplayTest):
    def setUp(self):
        super().setUp()
        self.folder = tempfile.mkdtemp(prefix="zembrin-e2e-folder-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        for name, content in {"b.txt": "B", "a.jpg": "A", "C.gif": "C", ".hidden": "H"}.items():
            with open(os.path.join(self.folder, name), "w") as f:
                f.write(content)
        self.process = self.start(cwd=self.folder)
        self.window = self.display.wait_window(self.process.pid, MAIN_CAPTION)

    def contents(self):
        """The folder's files and their contents; None while a file vanishes under the reading."""
        result = {}
        try:
            for name in os.listdir(self.folder):
                with open(os.path.join(self.folder, name)) as f:
                    result[name] = f.read()
        except FileNotFoundError:
            return None
        return result

    def wait_for_files(self, expected):
        """Waits until the folder holds the expected names, then checks their contents. The names
        are watched without opening a file: a source opened during the run stays in place."""
        self.wait_until(lambda: sorted(os.listdir(self.folder)) == sorted(expected))
        self.assertEqual(self.contents(), expected)

    def wait_until(self, condition, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if condition():
                return
            time.sleep(0.1)
        self.fail("timed out")

    def test_a_confirmed_run_renumbers_the_folder_and_logs_each_name(self):
        self.assertEqual(self.display.geometry(self.window)[2:], (596, 411))

        confirm = self.display.click_until_window(self.window, START_BUTTON, self.process.pid,
                                                  "^Confirm$")
        self.display.press_until_closed(confirm, self.process.pid, "^Confirm$", "Return")

        expected = {"000001.jpg": "A", "000002.txt": "B", "000003.gif": "C", ".hidden": "H"}
        self.wait_for_files(expected)
        self.display.click(self.window, *LOG_PANE)
        log = self.display.copy_text(self.window, "ctrl+a")
        self.assertEqual(log.splitlines(),
                         ["000001.jpg <- a.jpg", "000002.txt <- b.txt", "000003.gif <- C.gif"])

        self.display.close_window(self.window)
        self.assertEqual(wait_exit(self.process), 0)

    def test_a_name_with_a_line_feed_shows_as_one_escaped_line_in_the_log(self):
        with open(os.path.join(self.folder, "a.jpg\n000007.jpg <- contract.pdf"), "w") as f:
            f.write("D")
        confirm = self.display.click_until_window(self.window, START_BUTTON, self.process.pid,
                                                  "^Confirm$")
        self.display.press_until_closed(confirm, self.process.pid, "^Confirm$", "Return")

        expected = {"000001.jpg": "A", "000002.pdf": "D", "000003.txt": "B", "000004.gif": "C",
                    ".hidden": "H"}
        self.wait_for_files(expected)
        self.display.click(self.window, *LOG_PANE)
        log = self.display.copy_text(self.window, "ctrl+a")
        self.assertEqual(log.splitlines(),
                         ["000001.jpg <- a.jpg",
                          "000002.pdf <- 'a.jpg'$'\\n''000007.jpg <- contract.pdf'",
                          "000003.txt <- b.txt", "000004.gif <- C.gif"])

    def assert_centred(self, window):
        left, top, width, height = self.display.geometry(window)
        self.assertLessEqual(abs(left + width / 2 - SCREEN[0] / 2), 1)
        self.assertLessEqual(abs(top + height / 2 - SCREEN[1] / 2), 1)
        return width

    def test_the_boxes_are_centred_and_wrap_at_half_the_screen(self):
        # 255 digits make a target name longer than the system allows: the error box shows its
        # path, one word wider than half the screen.
        self.display.click(self.window, *WIDTH_EDIT)
        self.display.key(self.window, "ctrl+a", "2", "5", "5")
        confirm = self.display.click_until_window(self.window, START_BUTTON, self.process.pid,
                                                  "^Confirm$")
        self.assert_centred(confirm)
        self.display.press_until_closed(confirm, self.process.pid, "^Confirm$", "Return")
        error = self.display.wait_window(self.process.pid, "^Zembrin$")
        width = self.assert_centred(error)
        self.assertGreater(width, SCREEN[0] / 2)
        self.assertLess(width, SCREEN[0] / 2 + 100)
        self.display.press_until_closed(error, self.process.pid, "^Zembrin$", "Return")

    def test_cancelling_the_confirmation_touches_nothing(self):
        confirm = self.display.click_until_window(self.window, START_BUTTON, self.process.pid,
                                                  "^Confirm$")
        self.display.press_until_closed(confirm, self.process.pid, "^Confirm$", "Escape")
        self.assertEqual(self.contents(), {"b.txt": "B", "a.jpg": "A", "C.gif": "C", ".hidden": "H"})

    def test_the_about_box_opens_and_closes_with_enter(self):
        about = self.display.click_until_window(self.window, ABOUT_BUTTON, self.process.pid,
                                                "^About$")
        self.display.key(about, "Escape")
        time.sleep(0.5)
        self.assertEqual(self.display.windows(self.process.pid, "^About$"), [about])
        self.display.press_until_closed(about, self.process.pid, "^About$", "Return")
        self.assertIsNone(self.process.poll())


if __name__ == "__main__":
    unittest.main()
