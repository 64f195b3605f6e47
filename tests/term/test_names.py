"""Finding one's way by names, through the real binary in tmux: N shows the entries by their
real names (cut to the name field on whole characters, with a mark, and ordered by them),
the viewer's top row shows the real path, and / goes to the first entry whose name begins
with what is typed."""

import os
import sys
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

CUT = "…"  # the cut mark: one double-byte character, which the terminal draws one column wide


def real_row(name):
    """The name field of a row of the real-name view as the terminal shows it: 12 cells, the
    cut mark drawn in one column with a blank after it."""
    text = name.replace(CUT, CUT + " ")
    return text + " " * (12 - sum(harness.char_width(c) for c in text))


def list_names_wide(screen):
    """The name fields of the list, both columns, top to bottom, blanks at their ends kept."""
    return [screen.text_at(x, y, 12) for y in range(6, 23) for x in (2, 42)
            if screen.text_at(x, y, 12).strip()]


class Names(unittest.TestCase):
    def setUp(self):
        self.drive = harness.TempDrive()
        self.addCleanup(self.drive.cleanup)

    def start(self, directory="WORK"):
        self.term = harness.Terminal([harness.jd_binary()],
                                     env=harness.test_env(self.drive, TZ="UTC"),
                                     cwd=self.drive.path(directory))
        self.addCleanup(self.term.close)
        return self.term.wait_for(lambda s: "Files" in s.row(4) and "Q:終了" in s.row(23))


class RealNames(Names):
    NAMES = ["zebra stripes.txt", "Apple.txt", "日本語のとても長いファイル名.txt",
             "a日本語長い名前.txt", "emoji \U0001F600.txt", "README"]

    def setUp(self):
        super().setUp()
        for name in self.NAMES:
            self.drive.write("WORK/" + name, "x")
        self.drive.write("WORK/Long Directory Name/inner file.txt", "inside\r\n")

    def test_n_shows_the_real_names_cut_on_whole_characters_and_ordered_by_them(self):
        s = self.start()
        dos = harness.list_names(s)
        self.assertIn("zeb~", " ".join(dos))  # the aliases, as the list starts
        self.term.send_keys("n")
        s = self.term.wait_for(lambda s: "Apple.txt" in s.row(9))
        # The directory first, then the files by name, ASCII letters without regard to case
        # ("Apple" before "a日", whose second byte is a kanji's); a name longer than the 12
        # cells is cut after 10 cells or, where a kanji would straddle them, after 9, the mark
        # right after it; a character with no Shift-JIS form shows as "?".
        self.assertEqual(list_names_wide(s), [real_row(n) for n in [
            ".", "..", "Long Direc" + CUT, "Apple.txt", "a日本語長" + CUT, "emoji ?.txt",
            "README", "zebra stri" + CUT, "日本語のと" + CUT]])
        # The entry line keeps the DOS name; row 24 the real name in full.
        self.term.send_keys("Down")
        s = self.term.wait_for(lambda s: s.row(24).startswith(" Long Directory Name"))
        self.assertEqual(s.text_at(2, 4, 4), "Lon~")
        for _ in range(6):
            self.term.send_keys("Down")
        s = self.term.wait_for(lambda s: s.row(24).startswith(" 日本語のとても長いファイル名.txt"))
        self.assertTrue(s.cell(2, 14).reverse)  # the cursor on the last row, the file's
        # Back to the DOS names, in their order, the cursor still on its entry.
        self.term.send_keys("N")
        s = self.term.wait_for(lambda s: harness.list_names(s) == dos)
        self.assertIn("日本語のとても長いファイル名.txt", s.row(24))

    def test_the_viewer_shows_the_real_path(self):
        self.start()
        self.term.send_keys("Down", "Enter")
        self.term.wait_for(lambda s: "PATH = A:\\WORK\\Lon~" in s.row(3))
        self.term.send_keys("Down", "Enter")
        s = self.term.wait_for("inside")
        self.assertTrue(s.row(0).startswith("A:\\WORK\\Long Directory Name\\inner file.txt "),
                        s.row(0))


class RealNamesInAnArchive(Names):
    def test_the_names_stored_and_the_real_path_of_a_member(self):
        os.makedirs(self.drive.path("WORK"))
        with zipfile.ZipFile(self.drive.path("WORK/NAMES.ZIP"), "w") as z:
            z.writestr("a long member name.txt", "x")
            z.writestr("Long Folder/inner member.txt", "inside the archive\r\n")
            z.writestr("PLAIN.TXT", "plain")
        self.start()
        self.term.send_keys("Down", "Enter")
        s = self.term.wait_for(lambda s: "PATH = C:\\ " in s.row(3))
        self.term.send_keys("n")
        s = self.term.wait_for(lambda s: "Long Folder" in s.text())
        self.assertEqual(harness.list_names(s), [
            ".", "..", "Long Folder", "a long mem" + CUT, "PLAIN.TXT"])
        self.term.send_keys("Down", "Enter")  # the cursor on "..": one down is the folder
        self.term.wait_for(lambda s: "inner memb" in s.text())
        self.term.send_keys("Down", "Enter")
        s = self.term.wait_for("inside the archive")
        self.assertTrue(s.row(0).startswith("C:\\Long Folder\\inner member.txt "), s.row(0))


class GoToAName(Names):
    def setUp(self):
        super().setUp()
        os.makedirs(self.drive.path("WORK"))
        for i in range(3000):  # their aliases put them in no order of their real names
            open(self.drive.path("WORK/document number %04d.txt" % i), "w").close()
        self.drive.write("WORK/日本語のメモ.txt", "x")

    def field_open(self, text, color):
        def ready(s):
            cell = s.cell(0, 24)
            return (s.row(24).startswith("/" + text) and cell.reverse and
                    (cell.fg == harness.RED) == (color == harness.RED))
        return ready

    def test_slash_goes_to_the_first_name_that_begins_with_the_text(self):
        s = self.start()
        top = s.row(4)
        self.assertIn(" Page  1 ", s.row(1))
        self.term.send_keys("/")
        self.term.wait_for(self.field_open("", harness.WHITE))
        # A real name, letters without regard to case, the page turned to it.
        self.term.send_text("Document Number 2345")
        s = self.term.wait_for(lambda s: self.field_open("Document Number 2345", harness.WHITE)(s)
                               and " Page  1 " not in s.row(1))
        found = s.row(4)
        self.assertTrue(found.startswith("│ doc~"), found)
        # Nothing but the field acts while it is open.
        self.term.send_keys("Down", "NPage", "Tab")
        # A text no name begins with: the field red, the cursor where it was.
        self.term.send_text("x")
        s = self.term.wait_for(self.field_open("Document Number 2345x", harness.RED))
        self.assertEqual(s.row(4), found)
        self.assertIn("   0Marks", s.row(3))
        # Esc: back where the cursor was, on "..".
        self.term.send_keys("Escape")
        s = self.term.wait_for(lambda s: s.row(4) == top and " Page  1 " in s.row(1))
        self.assertEqual(s.row(24), " " * 80)
        # A Shift-JIS name, kept by Enter; row 24 then names the entry.
        self.term.send_keys("/")
        self.term.wait_for(self.field_open("", harness.WHITE))
        self.term.send_text("日本")
        self.term.wait_for(self.field_open("日本", harness.WHITE))
        self.term.send_keys("Enter")
        s = self.term.wait_for(lambda s: s.row(24).startswith(" 日本語のメモ.txt"))
        self.assertTrue(s.row(4).startswith("│ 日~"), s.row(4))
        # Backspace takes a character back and the cursor follows the shorter text.
        self.term.send_keys("/")
        self.term.send_text("document number 23456")
        self.term.wait_for(self.field_open("document number 23456", harness.RED))
        self.term.send_keys("BSpace", "Enter")
        self.term.wait_for(lambda s: s.row(24).startswith(" document number 2345.txt"))


if __name__ == "__main__":
    unittest.main()
