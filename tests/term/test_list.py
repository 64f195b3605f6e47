"""The main screen of jd as a user sees it in a real terminal: the real binary in tmux, in a
fixture directory under a temporary drive A:, never the real file system."""

import calendar
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

TITLE = "[JD version 0.10 (試作版) by Mipol]"
LABELS = "  L:装置 C:複写 D:削除 R:改名 K:作成" + " " * 29 + "H:ｼｪﾙ  Q:終了  "
FIGURE = r"(?:[ \d]{10}| *\d+(?:\.\d)? [KMGTPE]iB)"
DISK = re.compile(f"Total:{FIGURE}      Used:{FIGURE}      Free:{FIGURE} ")
NEW_YEAR = calendar.timegm((1989, 12, 31, 23, 59, 58))
JANUARY = calendar.timegm((2000, 1, 5, 12, 7, 30))


def blank():
    return " " * 80


def list_row(left):
    """A list row padded to 80 display columns (a double-width character takes two)."""
    columns = sum(harness.char_width(ch) for ch in left)
    return left + " " * (80 - columns)


# The whole main screen of the fixture, with the cursor on "..". Row 1 holds the disk
# figures, which depend on the machine: they are checked by their format.
EXPECTED = [
    "╭" + "─" * 23 + TITLE + "─" * 20 + "╮",
    None,
    "├" + "─" * 78 + "┤",
    "│ PATH = A:\\WORK" + " " * 43 + "   0Marks          0│",
    "│ ..                   0 00-01-05 12:07 0010                  7Files       1243│",
    "╰" + "─" * 78 + "╯",
    list_row("  .                <DIR> 00-01-05 12:07"),
    list_row("  ..               <DIR> 00-01-05 12:07"),
    list_row("  DOCS             <DIR> 00-01-05 12:07"),
    list_row("  A       .B           1 00-01-05 12:07"),
    list_row("  LONGNAME.TXT      1234 00-01-05 12:07"),
    list_row("  README               5 89-12-31 23:59"),
    list_row("  メモ    .TXT         3 00-01-05 12:07"),
] + [blank()] * 10 + [LABELS, blank()]


def make_fixture(drive):
    """A:\\WORK with a directory and four files of known sizes and dates."""
    drive.write("WORK/README", b"12345")
    drive.write("WORK/A.B", b"1")
    drive.write("WORK/LONGNAME.TXT", b"x" * 1234)
    drive.write("WORK/メモ.TXT", b"abc")
    os.mkdir(drive.path("WORK/DOCS"))
    for rel in ("WORK/A.B", "WORK/LONGNAME.TXT", "WORK/メモ.TXT", "WORK/DOCS", "WORK", ""):
        os.utime(drive.path(rel), (JANUARY, JANUARY))
    os.utime(drive.path("WORK/README"), (NEW_YEAR, NEW_YEAR))


class ListScreen(unittest.TestCase):
    def start(self, directory="WORK", **env):
        """jd started in A:\\<directory>, its first screen on the terminal."""
        self.term = harness.Terminal(
            [harness.jd_binary()], env=harness.test_env(self.drive, TZ="UTC", **env),
            cwd=self.drive.path(directory))
        self.addCleanup(self.term.close)
        return self.term.wait_for(lambda s: s.row(23) == LABELS and "Files" in s.row(4))

    def setUp(self):
        self.drive = harness.TempDrive()
        self.addCleanup(self.drive.cleanup)
        make_fixture(self.drive)

    def bar_row(self, screen):
        """The list row (0-16) and column (0, 1) of the cursor bar."""
        lit = [(c, y - 6) for y in range(6, 23) for c in (0, 1)
               if screen.cell(c * 40 + 2, y).reverse]
        self.assertEqual(len(lit), 1, screen)
        return lit[0]

    def test_whole_main_screen(self):
        s = self.start()
        for y, want in enumerate(EXPECTED):
            if want is None:
                self.assertEqual(s.text_at(0, y, 20), "│ Page  1           ")
                self.assertRegex(s.text_at(20, y, 59), DISK)
                self.assertEqual(s.text_at(79, y, 1), "│")
            else:
                self.assertEqual(s.row(y), want, "row %d" % y)

    def test_cursor_bar_is_reverse_yellow_over_37_cells(self):
        s = self.start()
        for x in range(2, 39):
            cell = s.cell(x, 7)
            self.assertTrue(cell.reverse, x)
            self.assertEqual(cell.fg, harness.YELLOW, x)
        for x in (0, 1, 39, 40):
            self.assertFalse(s.cell(x, 7).reverse, x)
        self.assertFalse(s.cell(2, 6).reverse)
        self.term.send_keys("Down")
        s = self.term.wait_for(lambda s: s.cell(2, 8).reverse)
        self.assertFalse(s.cell(2, 7).reverse)
        self.assertEqual(s.text_at(1, 4, 9), " DOCS    ")

    def test_enter_a_directory_and_come_back_onto_it(self):
        self.drive.write("WORK/DOCS/INNER.TXT", b"")
        self.start()
        self.term.send_keys("Down", "Enter")
        s = self.term.wait_for("PATH = A:\\WORK\\DOCS")
        self.assertEqual(self.bar_row(s), (0, 1))
        self.assertEqual(s.text_at(2, 8, 12), "INNER   .TXT")
        self.term.send_keys("Enter")
        s = self.term.wait_for(lambda s: "PATH = A:\\WORK " in s.row(3))
        self.assertEqual(self.bar_row(s), (0, 2))
        self.assertEqual(s.text_at(1, 4, 9), " DOCS    ")

    def test_paging_with_35_entries(self):
        for i in range(33):  # with "." and "..": 35 entries
            self.drive.write("WORK/DOCS/F%02d.TXT" % i, b"")
        self.start("WORK/DOCS")
        self.term.send_keys("NPage")
        s = self.term.wait_for(" Page  2")
        self.assertEqual(s.text_at(2, 6, 12), "F32     .TXT")
        for y in range(7, 23):
            self.assertEqual(s.row(y), blank(), y)
        self.assertEqual(self.bar_row(s), (0, 1))  # column and row kept
        # A roll key drops the keys typed ahead behind it, so each is sent on its own.
        self.term.send_keys("PPage")
        s = self.term.wait_for(" Page  1")
        self.assertEqual(self.bar_row(s), (1, 16))
        self.assertEqual(s.text_at(42, 22, 12), "F31     .TXT")

    def test_tab_marks_and_the_totals(self):
        self.start()
        self.term.send_keys("Down", "Down", "Tab", "Space", "Tab")
        s = self.term.wait_for("   3Marks       1240")
        for y in (9, 10, 11):
            self.assertEqual(s.text_at(0, y, 2), " *", y)
        self.assertEqual(s.text_at(0, 8, 2), "  ")
        self.assertEqual(self.bar_row(s), (0, 6))
        self.term.send_keys("Up", "Tab")
        self.term.wait_for("   2Marks       1235")

    def test_backslash_goes_to_the_root(self):
        self.start()
        self.term.send_keys("Down", "Down", "\\")
        s = self.term.wait_for(lambda s: "PATH = A:\\ " in s.row(3))
        self.assertEqual(self.bar_row(s), (0, 0))
        self.assertTrue(any(s.text_at(2, y, 5) == "WORK " for y in range(6, 23)), s)

    def test_shell_runs_on_the_normal_screen_and_the_list_is_rescanned(self):
        script = self.drive.path(".home/shell.sh")
        with open(script, "w") as f:
            f.write("#!/bin/sh\necho SHELL-IS-HERE\nread answer\n: > RAN.TXT\n")
        os.chmod(script, 0o755)
        self.start(COMSPEC=script)
        self.term.send_keys("Down", "Tab", "h")
        self.term.wait_for("SHELL-IS-HERE")
        self.assertEqual(self.term.pane("#{alternate_on}"), "0")
        self.term.send_keys("Enter")
        s = self.term.wait_for("RAN     .TXT")
        self.assertEqual(s.row(0), EXPECTED[0])
        self.assertEqual(s.text_at(59, 3, 20), "   0Marks          0")
        self.assertEqual(self.bar_row(s), (0, 3))

    def test_exit_status_after_quitting(self):
        for key in ("q", "Q", "Escape"):
            with self.subTest(key=key):
                self.start()
                self.term.send_keys(key)
                self.assertEqual(self.term.wait_exit(), 0)
                self.term.close()

    def test_exit_status_255_when_the_table_cannot_be_had(self):
        term = harness.Terminal(
            [harness.jd_test_binary()], env=harness.test_env(self.drive, JD_ALLOC_FAIL_AFTER=0),
            cwd=self.drive.path("WORK"))
        self.addCleanup(term.close)
        self.assertEqual(term.wait_exit(), 255)
        self.assertEqual(term.pane("#{alternate_on}"), "0")
        self.assertNotIn("[JD", term.screen().text())


class CommandLine(unittest.TestCase):
    def run_jd(self, *args):
        return subprocess.run([harness.jd_binary(), *args], capture_output=True, text=True,
                              env=harness.test_env(), timeout=30)

    def test_version_and_help(self):
        r = self.run_jd("--version")
        self.assertEqual((r.returncode, r.stdout), (0, "jd 0.10\n"))
        r = self.run_jd("--help")
        self.assertEqual(r.returncode, 0)
        for words in ("usage: jd [--drive L=PATH[:ro]]... [DIRECTORY]", "JD_DRIVE_<letter>=DIR",
                      "--drive L=PATH", "Esc, Q", "Keys in the viewer:",
                      "Y: yes; N, Esc, Space, Q: no; Enter: the answer shown", "U, O, N or Up / Down"):
            self.assertIn(words, r.stdout)

    def test_wrong_arguments_say_what_is_wrong_in_the_common_form(self):
        try_help = "Try 'jd --help' for more information.\n"
        drive = harness.TempDrive()
        self.addCleanup(drive.cleanup)
        drive.write("FILE", b"")
        missing, plain = drive.path("NO/SUCH"), drive.path("FILE")
        for args, stderr in (
                (("--bogus",), "jd: unrecognized option '--bogus'\n" + try_help),
                (("-x",), "jd: invalid option -- 'x'\n" + try_help),
                (("a", "b"), "jd: extra operand 'b'\n" + try_help),
                (("--drive",), "jd: option '--drive' requires an argument\n" + try_help),
                (("--drive", "1=/"), "jd: invalid drive '1=/'\n" + try_help),
                (("--drive", "B"), "jd: invalid drive 'B'\n" + try_help),
                ((missing,), "jd: %s: No such file or directory\n" % missing),
                ((plain,), "jd: %s: Not a directory\n" % plain)):
            r = self.run_jd(*args)
            self.assertEqual((r.returncode, r.stdout, r.stderr), (2, "", stderr), args)
        r = self.run_jd("--drive", "B=/no/such/image.hdm")
        self.assertEqual(r.returncode, 2)
        self.assertIn("jd: drive B: cannot find /no/such/image.hdm", r.stderr)

    def test_a_directory_argument_starts_there(self):
        drive = harness.TempDrive()
        self.addCleanup(drive.cleanup)
        make_fixture(drive)
        with harness.Terminal([harness.jd_binary(), "WORK/DOCS"], env=harness.test_env(drive),
                              cwd=drive.root) as term:
            s = term.wait_for("Files")
            self.assertIn("PATH = A:\\WORK\\DOCS ", s.row(3))
            term.send_keys("Enter")  # ".." lands on DOCS in A:\WORK
            s = term.wait_for(lambda s: "PATH = A:\\WORK " in s.row(3))
            self.assertEqual(s.text_at(1, 4, 9), " DOCS    ")


if __name__ == "__main__":
    unittest.main()
