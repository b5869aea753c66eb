"""The built program in other languages and on small screens: its texts under a locale that has
no translation of its own, and its window at the least size and on a screen of 800 x 600 at a
large scale, every control wholly in view, read through AT-SPI."""

import shutil
import tempfile
import time
import unittest

from harness import Accessibility, CompositorTest, DisplayTest

RUSSIAN_CAPTION = "Переименование файлов каталога "
MAIN_TITLE = "Переименование файлов каталога (файлам присваиваются новые цифровые имена)"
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


# The controls a user sees and works, by their roles; their parts (items, scroll bars) are not
# looked into.
CONTROL_ROLES = {"push button", "spin button", "progress bar", "list", "combo box", "text",
                 "split pane", "label"}


def inside(outer, inner):
    return (outer.x <= inner.x and outer.y <= inner.y and
            inner.x + inner.width <= outer.x + outer.width and
            inner.y + inner.height <= outer.y + outer.height)


def overlap(a, b):
    return (a.x < b.x + b.width and b.x < a.x + a.width and
            a.y < b.y + b.height and b.y < a.y + a.height)


class ScreenTest(DisplayTest):
    """The main window on the test's screen at a scale, read through AT-SPI."""

    accessible = True

    def start_window(self, scale):
        self.access = Accessibility.get()
        self.display.env["QT_SCALE_FACTOR"] = str(scale)
        folder = tempfile.mkdtemp(prefix="zembrin-e2e-folder-")
        self.addCleanup(shutil.rmtree, folder, True)
        self.process = self.start(cwd=folder)
        self.window = self.display.wait_window(self.process.pid, "^" + RUSSIAN_CAPTION)
        return self.access.find(self.process.pid, "frame", MAIN_TITLE)



    def controls(self, node, coordinates):
        """The showing controls under a node, each with its extents."""
        found = []
        for child in self.access.children(node):
            if child is None or not self.access.showing(child):
                continue
            if child.get_role_name() in CONTROL_ROLES:
                found.append((child.get_role_name(), child.get_name(),
                              child.get_extents(coordinates)))
            else:
                found += self.controls(child, coordinates)
        return found

    def assert_every_control_in_view(self, frame, coordinates=None):
        coordinates = coordinates or self.access.atspi.CoordType.SCREEN
        window = frame.get_extents(coordinates)
        controls = self.controls(frame, coordinates)
        self.assertGreaterEqual(len(controls), 12)
        for role, name, box in controls:
            self.assertTrue(inside(window, box), f"{role} {name!r} is not wholly in the window")
            self.assertGreater(box.width * box.height, 0, f"{role} {name!r} has no room")
        for i, (role, name, box) in enumerate(controls):
            for other_role, other_name, other in controls[i + 1:]:
                self.assertFalse(overlap(box, other),
                                 f"{role} {name!r} and {other_role} {other_name!r} overlap")



class LeastSize(ScreenTest):
    """A screen smaller than the window's least size, which the window then keeps."""

    screen = "320x240"
    scale = 1

    def test_every_control_is_in_view_at_the_least_size(self):
        frame = self.start_window(self.scale)
        width, height = self.display.geometry(self.window)[2:]
        self.assertLess(width, 596 * self.scale)
        self.assertGreater(width, 320 * self.scale)
        self.assertGreater(height, 240 * self.scale)
        self.assert_every_control_in_view(frame)


class LeastSizeAtScale2(LeastSize):
    screen = "640x480"
    scale = 2


class LeastSizeOnWayland(CompositorTest):
    """On a headless weston smaller than the window's least size, with the window's own title
    bar: every control in view, none over another."""

    screen = "320x240"
    assert_every_control_in_view = ScreenTest.assert_every_control_in_view
    controls = ScreenTest.controls

    def test_every_control_is_in_view_at_the_least_size(self):
        self.access = Accessibility.get()
        folder = tempfile.mkdtemp(prefix="zembrin-e2e-folder-")
        self.addCleanup(shutil.rmtree, folder, True)
        self.process = self.start(cwd=folder)
        deadline = time.monotonic() + 20
        while self.access.application(self.process.pid) is None:
            if self.process.poll() is not None:
                self.skipTest("the program does not start on Wayland here")
            if time.monotonic() > deadline:
                self.fail("the program did not show its window")
            time.sleep(0.1)
        frame = self.access.find(self.process.pid, "frame", MAIN_TITLE)
        self.wait_until(lambda: 320 < frame.get_extents(self.access.atspi.CoordType.WINDOW).width
                        < 596)
        self.assert_every_control_in_view(frame, self.access.atspi.CoordType.WINDOW)


class SmallScreen(ScreenTest):
    screen = "800x600"

    def test_the_window_fits_an_800_by_600_screen_at_scale_2(self):
        frame = self.start_window(2)
        left, top, width, height = self.display.geometry(self.window)
        self.assertGreaterEqual(left, 0)
        self.assertGreaterEqual(top, 0)
        self.assertLessEqual(left + width, 800)
        self.assertLessEqual(top + height, 600)
        self.assert_every_control_in_view(frame)
        result = self.access.find(self.process.pid, "text", "Результат")
        self.assertGreaterEqual(result.get_extents(self.access.atspi.CoordType.SCREEN).width, 30)


if __name__ == "__main__":
    unittest.main()
