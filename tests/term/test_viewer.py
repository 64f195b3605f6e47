"""The text viewer as a user sees it in a real terminal: Shift-JIS files opened with Enter in
jd's list, the real binary in tmux, each file alone in a directory of a temporary drive A:."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

LABELS_ROW = 23
LABELS_START = "  L:装置 C:複写"

# Kanji, half-width katakana and the NEC circled digits, with CRLF line ends.
MEMO_LINES = ["漢字の行：日本語のテキスト", "ｶﾀｶﾅ ﾊﾝｶｸ ｼｪﾙ", "丸数字①②③⑳", "ＰＣ９８０１"]
MEMO = "".join(line + "\r\n" for line in MEMO_LINES).encode("cp932")


def in_list(screen):
    return screen.row(LABELS_ROW).startswith(LABELS_START)


def expected_row(line):
    """A line as the terminal shows it: a double-byte character that the terminal draws one
    column wide is fitted to its two cells with a blank after it."""
    out = ""
    for ch in line:
        out += ch
        if len(ch.encode("cp932")) == 2 and harness.char_width(ch) == 1:
            out += " "
    return out


class Viewer(unittest.TestCase):
    def setUp(self):
        self.drive = harness.TempDrive()
        self.addCleanup(self.drive.cleanup)

    def open_file(self, directory, name, data):
        """jd started in A:\\<directory>, which holds only `name`; Enter on it in the list
        (the cursor starts on "..", the file is one row down). Returns the viewer's screen."""
        self.drive.write(os.path.join(directory, name), data)
        self.term = harness.Terminal([harness.jd_binary()], env=harness.test_env(self.drive),
                                     cwd=self.drive.path(directory))
        self.addCleanup(self.term.close)
        self.term.wait_for(in_list)
        self.term.send_keys("Down", "Enter")
        path = "A:\\%s\\%s" % (directory, name)
        return self.term.wait_for(lambda s: s.row(0).startswith(path) and not in_list(s))

    def copy_of(self, name):
        with open(harness.test_data("sjis", name), "rb") as f:
            return f.read()

    def assert_look(self, screen, y, xs, color):
        for x in xs:
            cell = screen.cell(x, y)
            self.assertTrue(cell.reverse, (x, y))
            self.assertEqual(cell.fg, color, (x, y))

    def test_path_status_characters_and_end_mark(self):
        s = self.open_file("VIEW", "MEMO.TXT", MEMO)
        self.assertEqual(s.text_at(0, 0, 17), "A:\\VIEW\\MEMO.TXT ")
        self.assert_look(s, 0, range(16), harness.WHITE)
        self.assertEqual(s.text_at(68, 0, 12), "%5u/%5u " % (len(MEMO) + 1, len(MEMO)))
        self.assert_look(s, 0, range(68, 79), harness.WHITE)
        for y, line in enumerate(MEMO_LINES, start=1):
            self.assertEqual(s.row(y).rstrip(" "), expected_row(line).rstrip(" "), "row %d" % y)
            self.assertFalse(s.cell(0, y).reverse, "row %d" % y)
        self.assertTrue(s.cell(0, 1).wide)
        eof = len(MEMO_LINES) + 1
        self.assertEqual(s.row(eof), "[EOF]".ljust(80))
        self.assert_look(s, eof, range(80), harness.YELLOW)
        for y in range(eof + 1, 25):
            self.assertEqual(s.row(y), " " * 80, "row %d" % y)

    def test_keys_move_by_rows_and_q_returns_to_the_list(self):
        data = self.copy_of("vz157_README.DOC")
        top = self.open_file("DOC", "README.DOC", data)
        lines = data.decode("cp932").split("\r\n")
        self.assertEqual(top.row(1), lines[0].ljust(80))
        self.assertEqual(top.row(2).rstrip(" "), "    " + lines[1].lstrip("\t"))
        self.assertEqual(top.row(18).rstrip(" "), lines[17])
        first_page = sum(len(line.encode("cp932")) + 2 for line in lines[:22])
        self.assertEqual(top.text_at(68, 0, 11), "%5u/%5u" % (first_page, len(data)))

        self.term.send_keys("NPage")
        down = self.term.wait_for(lambda s: s.row(1) == top.row(21))
        self.assertEqual(down.row(2), top.row(22))
        self.term.send_keys("Up")
        back = self.term.wait_for(lambda s: s.row(1) == top.row(20))
        self.assertEqual(back.row(2), top.row(21))
        self.term.send_keys("PPage")
        self.term.wait_for(lambda s: s.row(1) == top.row(1) and s.row(18) == top.row(18))

        self.term.send_keys("q")
        s = self.term.wait_for(in_list)
        self.assertIn("README  .DOC", s.text())

    def test_a_long_file_loads_its_first_65000_bytes(self):
        data = self.copy_of("aozora_1684_kakinotane.txt")
        s = self.open_file("LONG", "KAKI.TXT", data)
        self.assertEqual(s.text_at(74, 0, 5), "65000")
        first = data.split(b"\r\n")[0]
        self.assertEqual(s.row(1).rstrip(" "), first.decode("cp932"))

    def test_pc98_ruled_line_pieces(self):
        data = self.copy_of("vz157_SAMPLE2.TXT")
        s = self.open_file("PC98", "SAMPLE2.TXT", data)
        self.assertEqual(s.row(2).strip(" "), "はじめに")
        self.assertEqual(s.text_at(0, 3, 60), "─" * 60)

    def test_a_fifo_is_not_opened(self):
        os.makedirs(self.drive.path("PIPE"))
        os.mkfifo(self.drive.path("PIPE/PIPE.TXT"))
        self.term = harness.Terminal([harness.jd_binary()], env=harness.test_env(self.drive),
                                     cwd=self.drive.path("PIPE"))
        self.addCleanup(self.term.close)
        self.term.wait_for(in_list)
        self.term.send_keys("Down")
        self.term.wait_for(lambda s: s.row(4).startswith("│ PIPE    .TXT"))
        # Enter opens nothing; the list takes the next key at once.
        self.term.send_keys("Enter", "Up")
        s = self.term.wait_for(lambda s: s.row(4).startswith("│ ..") and in_list(s))
        self.assertFalse(s.row(0).startswith("A:\\"))
        self.term.send_keys("q")
        self.assertEqual(self.term.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
