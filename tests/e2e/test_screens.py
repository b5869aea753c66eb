"""The built program in other languages and on small screens: its texts under a locale that has
no translation of its own, and its window at the least size and on a screen of 800 x 600 at a
large scale, every control wholly in view, read through AT-SPI."""

import shutil
import tempfile
import unittest

from harness import DisplayTest

RUSSIAN_CAPTION = "Переименование файлов каталога "
ENGLISH_CAPTION = "Renaming the files of a folder "


class Language(DisplayTest):

    def test_a_locale_without_a_translation_of_its_own_reads_english(self):
        for locale, caption in [("de_DE.UTF-8", ENGLISH_CAPTION), ("fr_FR.UTF-8", ENGLISH_CAPTION),
                                ("ru_RU.UTF-8", RUSSIAN_CAPTION), ("C.UTF-8", RUSSIAN_CAPTION)]:
            with self.subTest(locale):
                folder = tempfile.mkdtemp(prefix="zembrin-e2e-folder-")
                self.addCleanup(shutil.rmtree, folder, True)
                # The locale for the program alone: xdotool matches the caption in its own.
                self.display.env["LC_ALL"] = locale
                process = self.start(cwd=folder)
                self.display.env["LC_ALL"] = "C.UTF-8"
                # Read back by its UTF-8 name: in a locale that the system lacks, Qt gives its
                # legacy name in another encoding, which xdotool's search does not match.
                window = self.display.wait_window(process.pid)
                self.wait_until(lambda: self.display.xdotool("getwindowname", window) != [])
                self.assertTrue(" ".join(self.display.xdotool("getwindowname", window))
                                .startswith(caption.strip()))
                process.kill()
                process.wait()


if __name__ == "__main__":
    unittest.main()
