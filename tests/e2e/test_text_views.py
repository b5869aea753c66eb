"""The log pane and a stock read-only text view (QPlainTextEdit) that holds the same lines, side by
side in one window (text_views): what a screen reader asks of a text, asked of both through
AT-SPI, must have the same answers, and the caret keys must tell it the same."""

import os
import unittest
import warnings

from harness import Accessibility, DisplayTest

LINES = ["000001.jpg <- a.jpg", "000002.txt <- notes.txt", "", "000003.gif <- Фото лета.gif"]
VIEWS = ("Reference", "Log")


def text_views():
    return os.path.join(os.path.dirname(os.environ["ZEMBRIN_PROGRAM"]), os.pardir, "tests", "e2e",
                        "text_views")


class TextViews(DisplayTest):
    accessible = True

    def setUp(self):
        super().setUp()
        self.access = Accessibility.get()
        self.display.env["TEXT_VIEWS_LINES"] = "\n".join(LINES)
        self.process = self.start(text_views())
        self.window = self.display.wait_window(self.process.pid, "^Text views$")
        self.views = {name: self.access.find(self.process.pid, "text", name) for name in VIEWS}
        # The log shows what it was given once its lines are flushed.
        self.wait_until(lambda: self.access.text(self.views["Log"]) == "\n".join(LINES))

    def answers(self, view):
        """What a screen reader reads at each offset: the run of the character's attributes, and
        the character, word and line around it."""
        text = self.access.atspi.Text
        boundary = self.access.atspi.TextBoundaryType
        count = text.get_character_count(view)
        result = []
        warnings.simplefilter("ignore", DeprecationWarning)  # get_text_at_offset, as readers ask
        for offset in [*range(count + 1), -1]:
            run = text.get_attribute_run(view, offset, False)
            pieces = [text.get_text_at_offset(view, offset, kind)
                      for kind in (boundary.CHAR, boundary.WORD_START, boundary.LINE_START)]
            result.append((offset, (run.start_offset, run.end_offset),
                           [(piece.content, piece.start_offset, piece.end_offset)
                            for piece in pieces]))
        return result

    def test_the_log_reads_as_the_text_view_reads(self):
        reference, log = (self.answers(self.views[name]) for name in VIEWS)
        self.assertEqual(len(log), len(reference))
        for expected, read in zip(reference, log):
            self.assertEqual(read, expected)
        # Each character of a line is in a run of the whole line, so a reader that speaks a
        # line run by run speaks it whole.
        second = len(LINES[0]) + 1
        self.assertEqual(log[second + 3][1], (second, second + len(LINES[1])))
        self.assertIn("family-name", self.access.atspi.Text.get_text_attributes(self.views["Log"], 0)[0])

    def caret_events(self, name, keys, heard):
        """The caret and selection events of each key pressed in the view, from its start."""
        text = self.access.atspi.Text
        view = self.views[name]
        self.display.click_screen(*self.access.centre(view))
        self.display.key(self.window, "ctrl+Home")
        self.wait_until(lambda: view.get_state_set().contains(self.access.atspi.StateType.FOCUSED)
                        and text.get_caret_offset(view) == 0)
        told = []

        def take():
            told.extend((kind, detail) for kind, source, detail, _, _ in heard.take()
                        if source == name)
            return told

        take()
        result = []
        for key in keys:
            told = []
            self.display.key(self.window, key)
            # Every key here tells something; the caret read back then comes after all it told.
            self.wait_until(take)
            caret = text.get_caret_offset(view)
            result.append((key, caret, take()))
        return result

    def test_the_caret_keys_tell_what_the_text_view_tells(self):
        keys = ["Down", "Right", "End", "shift+Left", "shift+Left", "Left", "Up", "ctrl+End",
                "shift+Home", "Right", "ctrl+Home"]
        heard = self.access.listen("object:text-caret-moved")
        heard.listener.register("object:text-selection-changed")
        reference = self.caret_events("Reference", keys, heard)
        log = self.caret_events("Log", keys, heard)
        self.assertEqual(log, reference)
        # An arrow key that moves the caret tells where it went.
        self.assertEqual(log[0][2], [("object:text-caret-moved", len(LINES[0]) + 1)])


if __name__ == "__main__":
    unittest.main()
