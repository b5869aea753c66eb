"""The built program in a folder unpacked from an archive that holds a crafted journal, as if a
run had been killed there: its entries name a file outside the folder. A confirmed run renumbers
the folder and touches nothing outside it."""

import os
import shutil
import subprocess
import tarfile
import tempfile
import unittest

from harness import Accessibility, DisplayTest, wait_exit

MAIN_CAPTION = "^Переименование файлов каталога "
START_BUTTON = ("push button", "Переименовать")


class UnpackedArchive(DisplayTest):
    accessible = True

    def setUp(self):
        super().setUp()
        top = tempfile.mkdtemp(prefix="zembrin-e2e-archive-")
        self.addCleanup(shutil.rmtree, top, True)
        self.home = os.path.join(top, "home")
        self.notes = os.path.join(self.home, "notes.txt")
        os.makedirs(os.path.join(self.home, "Downloads"))
        with open(self.notes, "w") as f:
            f.write("my notes")
        # The archive's author packs a photo and a journal whose entries lead to ~/notes.txt.
        packed = os.path.join(top, "pics")
        os.mkdir(packed)
        with open(os.path.join(packed, "photo1.jpg"), "w") as f:
            f.write("P")
        subprocess.run([os.environ["ZEMBRIN_PLANT_JOURNAL"], packed,
                        "../../notes.txt", "000001.txt", "../.././notes.txt",
                        "photo1.jpg", "../../notes.txt", "-"], check=True)
        archive = os.path.join(top, "pics.tar")
        with tarfile.open(archive, "w") as tar:
            tar.add(packed, arcname="pics")
        shutil.rmtree(packed)
        with tarfile.open(archive) as tar:
            tar.extractall(os.path.join(self.home, "Downloads"))
        self.folder = os.path.join(self.home, "Downloads", "pics")
        self.journals = sorted(n for n in os.listdir(self.folder) if n.startswith(".zembrin-journal-"))
        self.assertTrue(self.journals)

    def test_a_run_in_the_unpacked_folder_touches_nothing_outside_it(self):
        self.display.env["HOME"] = self.home
        process = self.start(cwd=self.folder)
        window = self.display.wait_window(process.pid, MAIN_CAPTION)
        start = Accessibility.get().find(process.pid, *START_BUTTON)
        confirm = self.display.click_control_until_window(start, process.pid, "^Confirm$")
        self.display.press_until_closed(confirm, process.pid, "^Confirm$", "Return")

        # The journal came from elsewhere: it is left as it is.
        renamed = sorted(["000001.jpg"] + self.journals)
        self.wait_until(lambda: sorted(os.listdir(self.folder)) == renamed)
        with open(self.notes) as f:
            self.assertEqual(f.read(), "my notes")
        self.assertEqual(sorted(os.listdir(self.home)), ["Downloads", "notes.txt"])

        self.display.close_window(window)
        self.assertEqual(wait_exit(process), 0)


if __name__ == "__main__":
    unittest.main()
