"""The text viewer as a user sees it in a real terminal: files opened with Enter in jd's list,
the real binary in tmux, each file alone in a directory of a temporary drive A:.

What the screen must show is worked out here from the file's bytes by a plain model of the
row rule (80 cells a row, a double-byte character never split, TABs to 4-cell stops, CR LF,
LF and CR each one line end), so that every row of a long real file can be compared."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

LABELS_ROW = 23
LABELS_START = "  L:装置 C:複写"
NOT_FOUND = "文字列が見つかりません"

# Kanji, half-width katakana and the NEC circled digits, with CRLF line ends.
MEMO_LINES = ["漢字の行：日本語のテキスト", "ｶﾀｶﾅ ﾊﾝｶｸ ｼｪﾙ", "丸数字①②③⑳", "ＰＣ９８０１"]
MEMO = "".join(line + "\r\n" for line in MEMO_LINES).encode("cp932")


def in_list(screen):
    return screen.row(LABELS_ROW).startswith(LABELS_START)


def is_lead(b):
    return 0x81 <= b <= 0x9F or 0xE0 <= b <= 0xFC


def is_trail(b):
    return 0x40 <= b <= 0x7E or 0x80 <= b <= 0xFC


def model_rows(data):
    """The rows of a Shift-JIS text as lists of characters (bytes of one cell or two), the
    last one ending in the "[EOF]" mark or followed by a row of it alone."""
    end = len(data) - 1 if data.endswith(b"\x1a") else len(data)
    rows, row, cells, full = [], [], 0, False
    i = 0
    while i < end:
        b = data[i]
        if b < 0x20 and b != 0x09:
            i += 2 if b == 0x0D and i + 1 < end and data[i + 1] == 0x0A else 1
            if not full:
                rows.append(row)
            row, cells, full = [], 0, False
            continue
        pair = is_lead(b) and i + 1 < end and is_trail(data[i + 1])
        width = 4 - cells % 4 if b == 0x09 else 2 if pair else 1
        if cells + width > 80:
            rows.append(row)
            row, cells = [], 0
        row += [b" "] * width if b == 0x09 else [data[i:i + (2 if pair else 1)]]
        cells += width
        i += 2 if pair else 1
        full = cells == 80
        if full:
            rows.append(row)
            row, cells = [], 0
    if full or cells > 75:
        if not full:
            rows.append(row)
        rows.append([b"[EOF]"])
    else:
        rows.append(row + [b"[EOF]"])
    return rows


def shown(row):
    """A row of the model as the terminal shows it: a double-byte character that the terminal
    draws one column wide is fitted to its two cells with a blank after it; a cell that holds
    no character shows "?"."""
    out = ""
    for ch in row:
        if len(ch) == 2 and 0xF0 <= ch[0] <= 0xF9:
            out += "??"  # the user-defined rows have no glyphs
        elif len(ch) == 2:
            text = ch.decode("cp932")
            out += text + (" " if harness.char_width(text) == 1 else "")
        elif ch[0] >= 0x80 and not 0xA1 <= ch[0] <= 0xDF or ch[0] == 0x7F:
            out += "?"
        else:
            out += ch.decode("cp932")
    return out


def page_of(rows, top):
    """Screen rows 1 to 22 from model row `top`, as text without trailing blanks."""
    page = [shown(r).rstrip(" ") for r in rows[top:top + 22]]
    return page + [""] * (22 - len(page))


def screen_page(s):
    return [s.row(y).rstrip(" ") for y in range(1, 23)]


def iconv(data, to):
    return subprocess.run(["iconv", "-f", "CP932", "-t", to], input=data, check=True,
                          stdout=subprocess.PIPE).stdout


class Viewer(unittest.TestCase):
    def setUp(self):
        self.drive = harness.TempDrive()
        self.addCleanup(self.drive.cleanup)

    def start_in(self, directory):
        self.term = harness.Terminal([harness.jd_binary()], env=harness.test_env(self.drive),
                                     cwd=self.drive.path(directory))
        self.addCleanup(self.term.close)
        return self.term.wait_for(in_list)

    def open_file(self, directory, name, data):
        """jd started in A:\\<directory>, which holds only `name`; Enter on it in the list
        (the cursor starts on "..", the file is one row down). Returns the viewer's screen."""
        self.drive.write(os.path.join(directory, name), data)
        self.start_in(directory)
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

    def wait_page(self, rows, top):
        want = page_of(rows, top)
        return self.term.wait_for(lambda s: screen_page(s) == want)

    def test_path_encoding_position_characters_and_end_mark(self):
        s = self.open_file("VIEW", "MEMO.TXT", MEMO)
        self.assertEqual(s.text_at(0, 0, 29), "A:\\VIEW\\MEMO.TXT [Shift-JIS] ")
        self.assert_look(s, 0, range(28), harness.WHITE)
        self.assertEqual(s.text_at(68, 0, 12), "%5u/%5u " % (len(MEMO), len(MEMO)))
        self.assert_look(s, 0, range(68, 79), harness.WHITE)
        self.assertEqual(screen_page(s), page_of(model_rows(MEMO), 0))
        for y in range(1, len(MEMO_LINES) + 1):
            self.assertFalse(s.cell(0, y).reverse, "row %d" % y)
        self.assertTrue(s.cell(0, 1).wide)
        eof = len(MEMO_LINES) + 1
        self.assertEqual(s.row(eof), "[EOF]".ljust(80))
        self.assert_look(s, eof, range(80), harness.YELLOW)
        for y in range(eof + 1, 25):
            self.assertEqual(s.row(y), " " * 80, "row %d" % y)

    def test_every_row_of_a_long_file_page_by_page(self):
        data = self.copy_of("aozora_1684_kakinotane.txt")
        rows = model_rows(data)
        self.assertGreater(len(rows), 2000)
        s = self.open_file("LONG", "KAKI.TXT", data)
        self.assertEqual(screen_page(s), page_of(rows, 0))
        self.assertEqual(s.text_at(73, 0, 6), "/ 157K")
        last_top = len(rows) - 22
        top = 0
        while top < last_top:
            top = min(top + 20, last_top)
            self.term.send_keys("NPage")
            self.wait_page(rows, top)
        s = self.term.screen()
        self.assertEqual(s.row(22).rstrip(" "), "[EOF]")
        self.assertEqual(s.text_at(68, 0, 11), " 100%/ 157K")
        # Forward keys at the end do nothing and are not counted: Up moves at once. (Right
        # pages like Page Down but drops no key typed behind it.)
        self.term.send_keys("Right", "Down", "Up")
        self.wait_page(rows, last_top - 1)

    def test_home_and_end(self):
        data = self.copy_of("vz157_README.DOC")
        rows = model_rows(data)
        self.open_file("DOC", "README.DOC", data)
        self.term.send_keys("End")
        self.wait_page(rows, len(rows) - 22)
        self.term.send_keys("PPage")
        self.wait_page(rows, len(rows) - 42)
        self.term.send_keys("Home")
        self.wait_page(rows, 0)
        self.term.send_keys("Down", "Down", "Up")
        self.wait_page(rows, 1)
        self.term.send_keys("q")
        s = self.term.wait_for(in_list)
        self.assertIn("README  .DOC", s.text())

    def test_blank_lines_of_lf_and_cr_files(self):
        data = self.copy_of("vz157_README.DOC")
        for name, end in (("LF.TXT", b"\n"), ("CR.TXT", b"\r")):
            with self.subTest(name):
                text = data.replace(b"\r\n", end)
                rows = model_rows(text)
                self.assertEqual(rows, model_rows(data))
                s = self.open_file(name[:2], name, text)
                self.assertEqual(screen_page(s), page_of(rows, 0))
                self.assertEqual(s.row(5).strip(" "), "")  # the blank line after the box
                self.term.send_keys("q")
                self.term.wait_for(in_list)
                self.term.close()

    def test_a_double_byte_character_is_not_split_at_the_row_end(self):
        line = b"x" * 79 + "らなければ".encode("cp932") + b"\r\n"
        s = self.open_file("SPLIT", "SPLIT.TXT", line * 3)
        self.assertEqual(s.row(1), "x" * 79 + " ")
        self.assertEqual(s.row(2).rstrip(" "), "らなければ")
        self.assertEqual(s.row(3), "x" * 79 + " ")

    def test_tabs_past_the_row_go_on_and_nothing_reaches_row_23(self):
        tabbed = b"\t" * 18 + b"<img src=\"pic.png\" alt=\"a picture\">\r\n"
        data = b"".join(b"%02d\r\n" % i for i in range(21)) + tabbed * 3
        rows = model_rows(data)
        s = self.open_file("TABS", "TABS.HTM", data)
        self.assertEqual(screen_page(s), page_of(rows, 0))
        self.assertEqual(s.row(22).rstrip(" "), " " * 72 + "<img src")
        self.assertEqual(s.row(LABELS_ROW), " " * 80)
        self.term.send_keys("Down")
        s = self.wait_page(rows, 1)
        self.assertEqual(s.row(22).rstrip(" "), '="pic.png" alt="a picture">')
        self.assertEqual(s.row(LABELS_ROW), " " * 80)

    def test_ibm_extension_characters_in_the_viewer_the_list_and_a_prompt(self):
        text = "ⅰⅱⅲ 髙橋 﨑 纊"
        data = b"\xfa\x40\xfa\x41\xfa\x42 \xfb\xfc\x8b\xb4 \xfa\xb1 \xfa\x5c\r\n"
        self.assertEqual(data.decode("cp932").rstrip("\r\n"), text)
        s = self.open_file("IBM", "IBM.TXT", data)
        self.assertEqual(s.row(1).rstrip(" "), shown(model_rows(data)[0]))
        self.assertNotIn("?", s.row(1))
        self.term.close()

        os.makedirs(self.drive.path("NAMES"))
        self.drive.write("NAMES/髙橋.TXT", b"x")
        s = self.start_in("NAMES")
        self.assertIn("髙橋    .TXT", s.text())
        self.term.send_keys("k")
        self.term.wait_for("作成するディレクトリ名を入力して下さい")
        self.term.send_text("髙")
        s = self.term.wait_for(lambda s: s.text_at(12, 12, 2) == "髙")
        self.term.send_keys("Escape")
        self.term.wait_for(in_list)

    def test_every_encoding_shows_the_same_rows(self):
        data = self.copy_of("vz157_README.DOC")
        rows = model_rows(data)
        made = [("U8.TXT", iconv(data, "UTF-8"), "[UTF-8]"),
                ("BOM.TXT", b"\xef\xbb\xbf" + iconv(data, "UTF-8"), "[UTF-8]"),
                ("EUC.TXT", iconv(data, "EUC-JP-MS"), "[EUC-JP]"),
                ("JIS.TXT", iconv(data, "ISO-2022-JP-3"), "[ISO-2022-JP]")]
        for name, text, code in made:
            with self.subTest(name):
                s = self.open_file(name[:-4], name, text)
                title = "A:\\%s\\%s %s" % (name[:-4], name, code)
                self.assertEqual(s.row(0)[:len(title)], title)
                self.assertEqual(screen_page(s), page_of(rows, 0))
                self.term.send_keys("End")
                self.wait_page(rows, len(rows) - 22)
                self.term.close()

    def test_the_encoding_key_reads_the_file_in_the_next_encoding(self):
        data = iconv(MEMO, "EUC-JP-MS")
        s = self.open_file("EUC", "MEMO.TXT", data)
        self.assertIn("[EUC-JP]", s.row(0))
        self.assertEqual(screen_page(s), page_of(model_rows(MEMO), 0))
        self.term.send_keys("e")
        s = self.term.wait_for(lambda s: "[UTF-8]" in s.row(0))
        self.assertIn("?", s.row(1))  # EUC-JP bytes are no UTF-8: placeholders, no raw bytes
        self.term.send_keys("e", "e", "e")
        s = self.term.wait_for(lambda s: "[EUC-JP]" in s.row(0))
        self.assertEqual(screen_page(s), page_of(model_rows(MEMO), 0))

    def test_search_the_next_hit_and_text_not_found(self):
        data = self.copy_of("aozora_1684_kakinotane.txt")
        rows = model_rows(data)
        hits = [i for i, r in enumerate(rows) if "栃の実" in shown(r)]
        self.assertGreaterEqual(len(hits), 2)
        self.open_file("FIND", "KAKI.TXT", data)
        self.term.send_keys("/")
        self.term.wait_for("検索する文字列を入力して下さい")
        self.term.send_text("栃の実")
        self.term.wait_for(lambda s: s.text_at(12, 12, 6) == "栃の実")
        self.term.send_keys("Enter")
        self.wait_page(rows, hits[0])
        self.term.send_keys("n")
        self.wait_page(rows, hits[1])
        self.term.send_keys("/")
        self.term.wait_for("検索する文字列を入力して下さい")
        self.term.send_text("not in this text")
        self.term.send_keys("Enter")
        s = self.term.wait_for(lambda s: s.row(24).startswith(NOT_FOUND))
        self.assertEqual(screen_page(s), page_of(rows, hits[1]))
        self.term.send_keys("Escape")  # takes the message down, the viewer stays
        s = self.term.wait_for(lambda s: s.row(24) == " " * 80)
        self.term.send_keys("Up")
        s = self.wait_page(rows, hits[1] - 1)
        self.assertEqual(s.row(24), " " * 80)

    def test_search_without_regard_to_case_backward_and_the_mark(self):
        lines = ["row %03d" % i for i in range(80)]
        lines[10] = "row 010 Aozora Bunko"
        lines[30] = "row 030 AOZORA"
        lines[50] = "row 050 aozora, then aozora"
        data = "".join(line + "\r\n" for line in lines).encode()
        rows = model_rows(data)
        self.drive.write("CASE/OTHER.TXT", "other\r\n")  # listed after AOZORA.TXT
        self.open_file("CASE", "AOZORA.TXT", data)

        def marked(y, x, n):
            s = self.term.screen()
            return ([s.cell(i, y).reverse for i in range(x - 1, x + n + 1)] ==
                    [False] + [True] * n + [False])

        # Lower case typed: letters match either case; the place found shows in reverse.
        self.term.send_keys("/")
        self.term.wait_for("検索する文字列を入力して下さい")
        self.term.send_text("aozora")
        self.term.send_keys("Enter")
        self.wait_page(rows, 10)
        self.term.wait_for(lambda s: marked(1, 8, 6))
        self.term.send_keys("n")
        self.wait_page(rows, 30)
        self.term.send_keys("n")
        self.wait_page(rows, 50)
        self.term.wait_for(lambda s: marked(1, 8, 6))
        self.term.send_keys("n")  # the second on the same row: the page stays, the mark moves
        self.term.wait_for(lambda s: marked(1, 21, 6) and not s.cell(8, 1).reverse)
        # N goes back, whatever the last direction was.
        self.term.send_keys("N")
        self.term.wait_for(lambda s: marked(1, 8, 6))
        self.term.send_keys("N")
        self.wait_page(rows, 30)
        # ? searches back; its field starts with the text searched last, chosen.
        self.term.send_keys("?")
        s = self.term.wait_for("後方検索する文字列を入力して下さい")
        self.assertEqual(s.text_at(12, 12, 6), "aozora")
        self.assertEqual(s.cell(12, 12).fg, harness.YELLOW)
        self.term.send_keys("Enter")
        self.wait_page(rows, 10)
        # An upper-case letter typed: case counts. The first character replaces the old text.
        self.term.send_keys("/")
        self.term.wait_for("検索する文字列を入力して下さい")
        self.term.send_text("AOZORA")
        self.term.wait_for(lambda s: s.text_at(12, 12, 8) == "AOZORA  ")
        self.term.send_keys("Enter")
        self.wait_page(rows, 30)
        self.term.send_keys("n")  # no other "AOZORA" after it
        self.term.wait_for(lambda s: s.row(24).startswith(NOT_FOUND))
        self.term.send_keys("Escape")
        self.term.wait_for(lambda s: s.row(24) == " " * 80)
        self.term.send_keys("q")
        self.term.wait_for(in_list)
        # Another file: the field starts with the text searched last.
        self.term.send_keys("Down", "Enter")
        self.term.wait_for(lambda s: s.row(0).startswith("A:\\CASE\\OTHER.TXT"))
        self.term.send_keys("/")
        s = self.term.wait_for("検索する文字列を入力して下さい")
        self.assertEqual(s.text_at(12, 12, 6), "AOZORA")

    def test_pc98_ruled_line_pieces(self):
        data = self.copy_of("vz157_SAMPLE2.TXT")
        s = self.open_file("PC98", "SAMPLE2.TXT", data)
        self.assertEqual(s.row(2).strip(" "), "はじめに")
        self.assertEqual(s.text_at(0, 3, 60), "─" * 60)

    def test_a_fifo_is_not_opened(self):
        os.makedirs(self.drive.path("PIPE"))
        os.mkfifo(self.drive.path("PIPE/PIPE.TXT"))
        self.start_in("PIPE")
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
