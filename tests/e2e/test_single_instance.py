"""The single-instance guard with real processes of the built program on a real display."""

import os
import pwd
import shutil
import signal
import tempfile
import unittest

from harness import DisplayTest, program, wait_exit

# The start of the main window's caption, as a search pattern.
MAIN_CAPTION = "^Переименование файлов каталога "


class SingleInstance(DisplayTest):
    def copy_program(self, name):
        folder = tempfile.mkdtemp(prefix="zembrin-e2e-bin-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, name)
        shutil.copy2(program(), path)
        return path

    def start_main(self, path=None):
        process = self.start(path)
        self.display.wait_window(process.pid, MAIN_CAPTION)
        return process

    def assert_refused(self, path=None, caption="^zembrin$"):
        process = self.start(path)
        # The refusal comes in a plain message box captioned with the default title, before any
        # window of the program exists.
        box = self.display.wait_window(process.pid, caption)
        self.assertEqual(self.display.windows(process.pid, MAIN_CAPTION), [])
        self.display.until(lambda: self.display.key(box, "Return"), lambda: process.poll() is not None)
        self.assertEqual(wait_exit(process), 0)

    def test_a_second_copy_is_refused_and_the_first_runs_on(self):
        first = self.start_main()
        self.assert_refused()
        self.assertIsNone(first.poll())

    def test_a_copy_of_the_same_file_name_in_another_folder_is_refused(self):
        self.start_main()
        self.assert_refused(self.copy_program("zembrin"))

    def test_a_copy_under_another_file_name_runs(self):
        self.start_main()
        self.start_main(self.copy_program("zembrin-copy"))

    def test_a_new_start_passes_after_the_first_copy_ended_or_was_killed(self):
        first = self.start_main()
        self.display.close_window(self.display.wait_window(first.pid, MAIN_CAPTION))
        self.assertEqual(wait_exit(first), 0)

        second = self.start_main()
        os.kill(second.pid, signal.SIGKILL)
        second.wait()

        self.start_main()

    def test_without_a_runtime_folder_a_folder_another_user_made_under_tmp_stops_nothing(self):
        if os.geteuid() != 0:
            self.skipTest("making a folder of another user needs root")
        name = "zembrin-e2e-%d" % os.getpid()
        path = self.copy_program(name)
        taken = "/tmp/%s-%d" % (name, os.geteuid())
        os.mkdir(taken, 0o700)
        self.addCleanup(shutil.rmtree, taken, True)
        nobody = pwd.getpwnam("nobody")
        os.chown(taken, nobody.pw_uid, nobody.pw_gid)
        home = tempfile.mkdtemp(prefix="zembrin-e2e-home-")
        self.addCleanup(shutil.rmtree, home, True)
        del self.display.env["XDG_RUNTIME_DIR"]
        self.display.env["HOME"] = home

        self.start_main(path)
        self.assert_refused(path, "^%s$" % name)


if __name__ == "__main__":
    unittest.main()
