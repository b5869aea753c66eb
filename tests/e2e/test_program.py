"""The built program in a fixture folder: a run started and confirmed with real input events on
controls found by their accessible names, the folder and the log checked, the About box opened
and closed, the window closed; what a screen reader reads of the window and its boxes."""

import os
import shutil
import tempfile
import time
import unittest

from harness import Accessibility, DisplayTest, wait_exit

MAIN_CAPTION = "^Переименование файлов каталога "

# The controls by their roles and accessible names.
START_BUTTON = ("push button", "Переименовать")
ABOUT_BUTTON = ("push button", "О программе")
LOG_PANE = ("text", "Результат")
WIDTH_EDIT = ("spin button", "кол-во симв")
GAUGE = ("progress bar", "Выполнено")
SCREEN = (1280, 1024)


class Program(DisplayTest):
    accessible = True

    def setUp(self):
        super().setUp()
        self.folder = tempfile.mkdtemp(prefix="zembrin-e2e-folder-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        for name, content in {"b.txt": "B", "a.jpg": "A", "C.gif": "C", ".hidden": "H"}.items():
            with open(os.path.join(self.folder, name), "w") as f:
                f.write(content)
        self.process = self.start(cwd=self.folder)
        self.window = self.display.wait_window(self.process.pid, MAIN_CAPTION)

    def control(self, role_and_name):
        return Accessibility.get().find(self.process.pid, *role_and_name)

    def click(self, role_and_name):
        self.display.click_screen(*Accessibility.get().centre(self.control(role_and_name)))

    def click_until_window(self, role_and_name, name):
        return self.display.click_control_until_window(self.control(role_and_name),
                                                       self.process.pid, name)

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

    def test_a_confirmed_run_renumbers_the_folder_and_logs_each_name(self):
        self.assertEqual(self.display.geometry(self.window)[2:], (596, 411))

        confirm = self.click_until_window(START_BUTTON, "^Confirm$")
        self.display.press_until_closed(confirm, self.process.pid, "^Confirm$", "Return")

        expected = {"000001.jpg": "A", "000002.txt": "B", "000003.gif": "C", ".hidden": "H"}
        self.wait_for_files(expected)
        self.click(LOG_PANE)
        log = self.display.copy_text(self.window, "ctrl+a")
        self.assertEqual(log.splitlines(),
                         ["000001.jpg <- a.jpg", "000002.txt <- b.txt", "000003.gif <- C.gif"])

        self.display.close_window(self.window)
        self.assertEqual(wait_exit(self.process), 0)

    def test_a_name_with_a_line_feed_shows_as_one_escaped_line_in_the_log(self):
        with open(os.path.join(self.folder, "a.jpg\n000007.jpg <- contract.pdf"), "w") as f:
            f.write("D")
        confirm = self.click_until_window(START_BUTTON, "^Confirm$")
        self.display.press_until_closed(confirm, self.process.pid, "^Confirm$", "Return")

        expected = {"000001.jpg": "A", "000002.pdf": "D", "000003.txt": "B", "000004.gif": "C",
                    ".hidden": "H"}
        self.wait_for_files(expected)
        self.click(LOG_PANE)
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
        self.click(WIDTH_EDIT)
        self.display.key(self.window, "ctrl+a", "2", "5", "5")
        confirm = self.click_until_window(START_BUTTON, "^Confirm$")
        self.assert_centred(confirm)
        self.display.press_until_closed(confirm, self.process.pid, "^Confirm$", "Return")
        error = self.display.wait_window(self.process.pid, "^Zembrin$")
        width = self.assert_centred(error)
        self.assertGreater(width, SCREEN[0] / 2)
        self.assertLess(width, SCREEN[0] / 2 + 100)
        self.display.press_until_closed(error, self.process.pid, "^Zembrin$", "Return")

    def test_cancelling_the_confirmation_touches_nothing(self):
        confirm = self.click_until_window(START_BUTTON, "^Confirm$")
        self.display.press_until_closed(confirm, self.process.pid, "^Confirm$", "Escape")
        self.assertEqual(self.contents(), {"b.txt": "B", "a.jpg": "A", "C.gif": "C", ".hidden": "H"})

    def test_the_about_box_opens_and_closes_with_enter(self):
        about = self.click_until_window(ABOUT_BUTTON, "^About$")
        self.display.key(about, "Escape")
        # Nothing shows that the program took the key and kept the box, so the box is looked at
        # after half a second, in which the program answers a key many times over (Return closes
        # the box within milliseconds). test_about_box checks Escape without a wait.
        time.sleep(0.5)
        self.assertEqual(self.display.windows(self.process.pid, "^About$"), [about])
        self.display.press_until_closed(about, self.process.pid, "^About$", "Return")
        self.assertIsNone(self.process.poll())

    def test_a_screen_reader_reads_the_controls_the_boxes_and_the_log(self):
        access = Accessibility.get()
        pid = self.process.pid
        self.assertEqual(access.value(self.control(WIDTH_EDIT)), 6)
        self.assertEqual(access.value(self.control(("spin button", "1-й номер"))), 1)
        self.assertEqual(access.value(self.control(GAUGE)), 0)
        files = self.control(("list", "Исходные файлы"))
        self.assertEqual([files.get_child_at_index(i).get_name()
                          for i in range(files.get_child_count())], ["a.jpg", "b.txt", "C.gif"])

        confirm = self.click_until_window(START_BUTTON, "^Confirm$")
        alert = access.find(pid, "alert", "Confirm")
        self.assertIn("Переименование файлов!  Вы уверены ?",
                      [alert.get_child_at_index(i).get_name()
                       for i in range(alert.get_child_count())])
        self.display.press_until_closed(confirm, pid, "^Confirm$", "Return")
        self.wait_for_files({"000001.jpg": "A", "000002.txt": "B", "000003.gif": "C",
                             ".hidden": "H"})
        self.wait_until(lambda: access.value(self.control(GAUGE)) == 100)
        self.wait_until(lambda: access.text(self.control(LOG_PANE)).splitlines() ==
                        ["000001.jpg <- a.jpg", "000002.txt <- b.txt", "000003.gif <- C.gif"])

        about = self.click_until_window(ABOUT_BUTTON, "^About$")
        dialog = access.find(pid, "dialog", "About")
        self.assertIsNotNone(access.find(pid, "push button", "OK"))
        self.assertIsNotNone(dialog)
        self.display.press_until_closed(about, pid, "^About$", "Return")

    def test_a_screen_reader_hears_the_log_change(self):
        """The lines of a run and the clearing of the log at the next run reach a screen reader as
        changes of the text, which replayed on what it had give what the log holds."""
        access = Accessibility.get()
        heard = access.listen("object:text-changed")
        # The program sends a kind of event only once it has learnt that someone listens for it,
        # which under load may come after a run: the width typed anew (the same 6) until its
        # change is heard shows that it has.
        self.click(WIDTH_EDIT)
        self.display.until(lambda: self.display.key(self.window, "ctrl+a", "6"), heard.take,
                           attempts=60)
        log = self.control(LOG_PANE)
        replayed = ""
        deletes = 0

        def replay():
            nonlocal replayed, deletes
            for kind, source, offset, length, data in heard.take():
                if source != LOG_PANE[1]:
                    continue
                if kind.endswith(":insert"):
                    self.assertEqual(len(data), length)
                    replayed = replayed[:offset] + data + replayed[offset:]
                elif kind.endswith(":delete"):
                    deletes += 1
                    replayed = replayed[:offset] + replayed[offset + length:]
            return replayed

        for run in range(2):
            confirm = self.click_until_window(START_BUTTON, "^Confirm$")
            self.display.press_until_closed(confirm, self.process.pid, "^Confirm$", "Return")
            self.wait_until(lambda: replay() == access.text(log) and deletes == run and
                            len(replayed.splitlines()) == 3)
        self.assertEqual(replayed.splitlines()[0].split(" <- ")[0], "000001.jpg")


if __name__ == "__main__":
    unittest.main()
