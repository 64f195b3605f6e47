"""K, L and R through the real binary as a user types them: the prompt window on the terminal,
then the files and the list that the loop draws afterwards."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

MKDIR_PROMPT = "作成するディレクトリ名を入力して下さい"
CHDIR_PROMPT = "変更するドライブ・パス名を入力して下さい"
RENAME_PROMPT = "新しいファイル名を入力して下さい"
HINT = "ESC : 中止"


def shown_names(screen):
    """The names in both list columns, name and extension joined as typed."""
    names = []
    for y in range(6, 23):
        for x in (2, 42):
            base, ext = screen.text_at(x, y, 8).rstrip(), screen.text_at(x + 8, y, 4).rstrip()
            if base:
                names.append(base + ext)
    return names


def window_open(screen):
    return screen.cell(10, 8).ch == "╭" and screen.cell(70, 16).ch == "╯"


class Dialogs(unittest.TestCase):
    def setUp(self):
        self.drive = harness.TempDrive()
        self.addCleanup(self.drive.cleanup)
        for rel, data in (("WORK/OLD.TXT", "old"), ("WORK/TAKEN.TXT", "taken")):
            self.drive.write(rel, data)
        os.mkdir(self.drive.path("WORK/DOCS"))

    def start(self, **env):
        self.term = harness.Terminal(
            [harness.jd_binary()], env=harness.test_env(self.drive, **env),
            cwd=self.drive.path("WORK"))
        self.addCleanup(self.term.close)
        return self.term.wait_for(lambda s: "Files" in s.row(4) and ".." in shown_names(s))

    def ask(self, key, prompt):
        """Presses `key` and waits for its window."""
        self.term.send_keys(key)
        return self.term.wait_for(lambda s: window_open(s) and prompt in s.row(10))

    def answer(self, text, until, keys=()):
        """Presses `keys` in the field, types `text` and Enter; waits for a list that `until`
        holds for."""
        if keys:
            self.term.send_keys(*keys)
        self.term.send_text(text)
        self.term.send_keys("Enter")
        return self.term.wait_for(lambda s: not window_open(s) and until(s))

    def cursor_to(self, name):
        """Moves the cursor down until the entry line shows `name` (name, extension joined)."""
        for _ in range(34):
            s = self.term.screen()
            line = s.text_at(2, 4, 8).rstrip() + s.text_at(10, 4, 4).rstrip()
            if line == name:
                return
            self.term.send_keys("Down")
            self.term.wait_for(lambda t: t.text_at(2, 4, 12) != s.text_at(2, 4, 12))
        self.fail("no entry %r on the page" % name)

    def test_the_window_and_its_field(self):
        self.start()
        s = self.ask("k", MKDIR_PROMPT)
        for (x, y), piece in (((10, 8), "╭"), ((70, 8), "╮"), ((10, 16), "╰"), ((70, 16), "╯"),
                              ((40, 8), "─"), ((10, 12), "│"), ((70, 12), "│")):
            self.assertEqual(s.cell(x, y).ch, piece, (x, y))
        self.assertEqual(s.text_at(12, 10, 38), MKDIR_PROMPT)
        self.assertEqual(s.text_at(35, 14, 10), HINT)
        self.assertEqual(s.text_at(11, 13, 59), " " * 59)
        self.term.send_text("ab")
        s = self.term.wait_for(lambda s: s.text_at(12, 12, 2) == "ab")
        for x in range(12, 68):
            cell = s.cell(x, 12)
            self.assertTrue(cell.reverse, x)
            self.assertEqual(cell.fg, harness.GREEN if x == 14 else harness.WHITE, x)
        for x in (11, 68, 69):
            self.assertFalse(s.cell(x, 12).reverse, x)
        self.assertFalse(s.cell(12, 10).reverse)
        self.term.send_keys("Escape")
        s = self.term.wait_for(lambda s: not window_open(s) and "Files" in s.row(4))
        self.assertEqual(sorted(os.listdir(self.drive.path("WORK"))),
                         ["DOCS", "OLD.TXT", "TAKEN.TXT"])

    def test_make_a_japanese_path(self):
        self.start()
        self.ask("K", MKDIR_PROMPT)
        s = self.answer("資料\\2024", lambda s: "資料" in shown_names(s))
        self.assertTrue(os.path.isdir(self.drive.path("WORK/資料/2024")))

    def test_change_drive_and_directory(self):
        other = tempfile.TemporaryDirectory(prefix="jd-drive-b-")
        self.addCleanup(other.cleanup)
        os.mkdir(os.path.join(other.name, "SUB"))
        with open(os.path.join(other.name, "SUB", "ON_B.TXT"), "w") as f:
            f.write("b")
        self.start(JD_DRIVE_B=other.name)
        cases = (("b:\\SUB", "PATH = B:\\SUB ", "ON_B.TXT"),
                 ("a", "PATH = A:\\WORK ", "OLD.TXT"),
                 ("DOCS", "PATH = A:\\WORK\\DOCS ", ".."),
                 ("b", "PATH = B:\\SUB ", "ON_B.TXT"))
        for text, path, name in cases:
            with self.subTest(text=text):
                self.ask("l", CHDIR_PROMPT)
                s = self.answer(text, lambda s, p=path: p in s.row(3))
                self.assertIn(name, shown_names(s))

    def test_rename_by_editing_the_old_name(self):
        self.start()
        self.cursor_to("OLD.TXT")
        s = self.ask("r", RENAME_PROMPT)
        self.assertEqual(s.text_at(12, 12, 7), "OLD.TXT")
        self.assertEqual(s.cell(19, 12).fg, harness.GREEN)
        self.answer("メモ", lambda s: "メモ.TXT" in shown_names(s),
                    keys=["Left"] * 4 + ["BSpace"] * 3)
        with open(self.drive.path("WORK/メモ.TXT")) as f:
            self.assertEqual(f.read(), "old")
        self.assertFalse(os.path.exists(self.drive.path("WORK/OLD.TXT")))

    def test_rename_onto_a_taken_name_changes_nothing(self):
        self.start()
        self.cursor_to("OLD.TXT")
        self.ask("R", RENAME_PROMPT)
        self.term.send_keys("Left", "Left", "Left", "DC", "DC", "DC")  # the extension goes
        self.term.wait_for(lambda s: s.text_at(12, 12, 7) == "OLD.   ")
        self.answer("taken.txt", lambda s: "Files" in s.row(4), keys=["BSpace"] * 4)
        for name, data in (("OLD.TXT", "old"), ("TAKEN.TXT", "taken")):
            with open(self.drive.path("WORK/" + name)) as f:
                self.assertEqual(f.read(), data)

    def test_rename_leaves_the_parent_entry_alone(self):
        s = self.start()
        self.assertEqual(s.text_at(2, 4, 8).rstrip(), "..")
        # No field opens, so the next key moves the cursor instead of being typed.
        self.term.send_keys("r", "Down")
        s = self.term.wait_for(lambda s: s.text_at(2, 4, 8).rstrip() != "..")
        self.assertFalse(window_open(s))


if __name__ == "__main__":
    unittest.main()
