"""The list in daily use, through the real binary in tmux: nothing acts unseen (a paste, keys
typed while the terminal is too small), the cursor stays on its entry after a command, every
entry of a large directory is listed, the disk line is the disk's, the real name behind an
alias shows on row 24, and a command acts only on the entry that was listed."""

import os
import re
import signal
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

DELETE_ASKED = "よろしいですか?(Yes/No)"
CHANGED = "(一覧の表示の後に変わりました)"
UNITS = {"KiB": 1 << 10, "MiB": 1 << 20, "GiB": 1 << 30, "TiB": 1 << 40, "PiB": 1 << 50,
         "EiB": 1 << 60}


def list_name(name):
    """A plain file as the list shows it: the name in 8 columns, the extension in 4."""
    base, dot, ext = name.partition(".")
    return "%-8s%-4s" % (base, dot + ext)


def figure(text):
    """A figure of the status lines in bytes, and how far off its unit lets it be."""
    text = text.strip()
    m = re.fullmatch(r"(\d+(?:\.\d+)?) ([KMGTPE]iB)", text)
    if not m:
        return int(text), 0
    unit = UNITS[m.group(2)]
    return float(m.group(1)) * unit, (0.05 if "." in m.group(1) else 0.5) * unit


def no_window(screen):
    return not any("╭" in screen.row(y) for y in range(6, 23))


class DailyUse(unittest.TestCase):
    def setUp(self):
        self.drive = harness.TempDrive()
        self.addCleanup(self.drive.cleanup)

    def start(self, directory="WORK", **env):
        os.makedirs(self.drive.path(directory), exist_ok=True)
        self.term = harness.Terminal([harness.jd_binary()],
                                     env=harness.test_env(self.drive, TZ="UTC", **env),
                                     cwd=self.drive.path(directory))
        self.addCleanup(self.term.close)
        return self.term.wait_for(lambda s: "Files" in s.row(4) and "Q:終了" in s.row(23))

    def under_cursor(self, screen=None):
        s = screen or self.term.screen()
        return s.text_at(2, 4, 12)

    def cursor_to(self, shown, prefix=False):
        """Moves the cursor down until the entry line names `shown` (list form), or a name
        that begins with it."""
        for _ in range(40):
            s = self.term.screen()
            name = self.under_cursor(s).rstrip()
            if name == shown.rstrip() or (prefix and name.startswith(shown)):
                return s
            before = s.row(4)
            self.term.send_keys("Down")
            self.term.wait_for(lambda s: s.row(4) != before)
        self.fail("no entry %r on the page" % shown)

    def exists(self, rel):
        return os.path.lexists(self.drive.path(rel))


class NothingActsUnseen(DailyUse):
    def setUp(self):
        super().setUp()
        for name in ("DIARY.TXT", "MEMO.TXT", "NOTES.TXT"):
            self.drive.write("WORK/" + name, name)

    def test_a_paste_does_nothing_in_the_list(self):
        self.start()
        self.cursor_to(list_name("MEMO.TXT"))
        self.term.paste("today", bracketed=True)
        self.term.send_keys("Home")  # every file marked, then the paste again
        self.term.wait_for("   3Marks")
        self.term.paste("today\r", bracketed=True)
        self.term.send_keys("Down")  # a key after the paste still acts, once it has come
        s = self.term.wait_for(lambda s: self.under_cursor(s) == list_name("NOTES.TXT"))
        self.assertTrue(no_window(s), s)
        self.assertIn("   3Marks", s.row(3))
        self.assertEqual(sorted(os.listdir(self.drive.path("WORK"))),
                         ["DIARY.TXT", "MEMO.TXT", "NOTES.TXT"])

    def test_a_paste_is_typed_into_a_line_being_edited(self):
        self.start()
        self.term.send_keys("k")
        self.term.wait_for("作成するディレクトリ名を入力して下さい")
        self.term.paste("NEW\r\nDIR", bracketed=True)
        self.term.wait_for("NEWDIR")
        self.term.send_keys("Enter")
        self.term.wait_for(lambda s: self.under_cursor(s).rstrip() == "NEWDIR")
        self.assertTrue(os.path.isdir(self.drive.path("WORK/NEWDIR")))

    def test_keys_typed_ahead_never_answer_the_delete_question(self):
        """A terminal without bracketed paste sends the word as a burst of keys: "d" opens
        the question, and the "y" that was already waiting must not answer it."""
        self.start()
        self.cursor_to(list_name("MEMO.TXT"))
        self.term.send_text("today")
        s = self.term.wait_for(DELETE_ASKED)
        self.assertEqual(s.text_at(50, 12, 1), "y")  # the answer not yet given
        self.assertTrue(self.exists("WORK/MEMO.TXT"))
        self.term.send_keys("Escape")
        self.term.wait_for(no_window)
        self.assertTrue(self.exists("WORK/MEMO.TXT"))

    def test_keys_on_a_terminal_too_small_are_dropped(self):
        self.start()
        self.cursor_to(list_name("MEMO.TXT"))
        self.term.resize(79, 25)
        self.term.wait_for("this one is 79 x 25")
        self.term.send_keys("d")
        self.term.send_keys("Enter")
        self.term.send_keys("y")
        self.term.resize(80, 25)
        s = self.term.wait_for(lambda s: "Q:終了" in s.row(23))
        self.assertTrue(no_window(s), s)
        self.assertTrue(self.exists("WORK/MEMO.TXT"))
        self.term.send_keys("Down")
        self.term.wait_for(lambda s: self.under_cursor(s) == list_name("NOTES.TXT"))

    def test_q_still_quits_on_a_terminal_too_small(self):
        self.start()
        self.term.resize(60, 20)
        self.term.wait_for("this one is 60 x 20")
        self.term.send_keys("q")
        self.assertEqual(self.term.wait_exit(), 0)


class BracketedPaste(DailyUse):
    """The terminal's bracketed paste is asked for while jd has the screen, and turned off
    again on every way out: quitting, a signal, the shell."""
    MARKS_ON, MARKS_OFF = b"\x1b[?2004h", b"\x1b[?2004l"

    def watched(self, action, until, wanted):
        """What jd writes from `action` on until `until` returns and `wanted` has come (the
        copy of the output may lag behind the screen a little)."""
        with tempfile.TemporaryDirectory() as tmp:
            sent = os.path.join(tmp, "sent")
            self.term.pipe_output(sent)
            action()
            until()
            deadline = time.monotonic() + 10
            while True:
                with open(sent, "rb") as f:
                    data = f.read()
                if wanted in data or time.monotonic() > deadline:
                    break
                time.sleep(0.05)
            try:
                self.term.pipe_output(None)
            except RuntimeError:
                pass  # the pane has ended, and its copy with it
            return data

    def test_turned_off_when_quitting_and_by_a_signal(self):
        for leave in ("q", signal.SIGTERM):
            with self.subTest(leave=leave):
                self.start()
                act = ((lambda: self.term.send_keys(leave)) if isinstance(leave, str)
                       else (lambda: os.kill(self.term.pid(), leave)))
                data = self.watched(act, self.term.wait_exit, self.MARKS_OFF)
                self.assertIn(self.MARKS_OFF, data)
                self.term.close()

    def test_off_while_the_shell_runs_and_on_again_after(self):
        script = self.drive.path(".home/shell.sh")
        with open(script, "w") as f:
            f.write("#!/bin/sh\necho SHELL-IS-HERE\nread answer\n")
        os.chmod(script, 0o755)
        self.start(COMSPEC=script)
        data = self.watched(lambda: self.term.send_keys("h"),
                            lambda: self.term.wait_for("SHELL-IS-HERE"), b"SHELL-IS-HERE")
        self.assertIn(self.MARKS_OFF, data.split(b"SHELL-IS-HERE")[0])
        data = self.watched(lambda: self.term.send_keys("Enter"),
                            lambda: self.term.wait_for("Q:終了"), self.MARKS_ON)
        self.assertIn(self.MARKS_ON, data)


class TheCursorStaysOnItsEntry(DailyUse):
    def setUp(self):
        super().setUp()
        for name in ("A.B", "BIG.BIN", "C.TXT"):
            self.drive.write("WORK/" + name, name)

    def test_after_a_rename_on_the_entry_under_its_new_name(self):
        self.start()
        self.cursor_to(list_name("A.B"))
        self.term.send_keys("r")
        self.term.wait_for("新しいファイル名を入力して下さい")
        self.term.send_keys("BSpace", "BSpace", "BSpace")
        self.term.send_text("ZZ.B")
        self.term.send_keys("Enter")
        s = self.term.wait_for(lambda s: no_window(s) and "ZZ" in s.text())
        self.assertEqual(self.under_cursor(s), list_name("ZZ.B"))

    def test_after_make_directory_on_the_new_directory(self):
        self.start()
        self.cursor_to(list_name("C.TXT"))
        self.term.send_keys("k")
        self.term.wait_for("作成するディレクトリ名を入力して下さい")
        self.term.send_text("AAA")
        self.term.send_keys("Enter")
        s = self.term.wait_for(lambda s: no_window(s) and "AAA" in s.text())
        self.assertEqual(self.under_cursor(s).rstrip(), "AAA")


class LargeDirectory(DailyUse):
    def test_every_entry_of_5202_is_listed_and_reachable(self):
        os.makedirs(self.drive.path("BIG"))
        for i in range(5202):
            with open(self.drive.path("BIG/F%04d.DAT" % i), "wb") as f:
                f.write(b"xy")
        s = self.start("BIG")
        self.assertIn("5204Files      10404", s.row(4))  # with "." and ".."
        self.term.send_keys("Home")
        s = self.term.wait_for("5202Marks      10404")
        for page in range(2, 155):
            self.term.send_keys("NPage")
            s = self.term.wait_for(" Page %2d " % page)
        self.assertEqual(s.text_at(0, 6, 14), " *F5200   .DAT")
        self.assertEqual(s.text_at(0, 7, 14), " *F5201   .DAT")
        self.assertEqual(s.text_at(0, 8, 14), " " * 14)


class TheDiskLine(DailyUse):
    def test_the_figures_are_those_of_the_disk(self):
        s = self.start()
        st = os.statvfs(self.drive.path("WORK"))
        total, total_error = figure(s.text_at(26, 1, 10))
        used, used_error = figure(s.text_at(47, 1, 10))
        free, free_error = figure(s.text_at(68, 1, 10))
        # Other programs may write to the disk meanwhile: 64 MiB of slack.
        slack = 64 << 20
        self.assertAlmostEqual(total, st.f_blocks * st.f_frsize, delta=total_error + 1)
        self.assertAlmostEqual(free, st.f_bavail * st.f_frsize, delta=free_error + slack)
        self.assertAlmostEqual(used, total - free, delta=used_error + total_error + free_error)
        self.assertGreater(total, 0)


class NamesFromTheHost(DailyUse):
    def test_the_real_name_behind_an_alias_shows_on_row_24(self):
        self.drive.write("WORK/name with spaces.txt", "x")
        self.drive.write("WORK/PLAIN.TXT", "x")
        s = self.start()
        self.assertEqual(s.row(24), " " * 80)
        self.cursor_to("nam~", prefix=True)
        s = self.term.wait_for(lambda s: "name with spaces.txt" in s.row(24))
        self.assertEqual(s.row(24), " name with spaces.txt" + " " * 59)
        self.cursor_to(list_name("PLAIN.TXT"))
        self.term.wait_for(lambda s: s.row(24) == " " * 80)

    def test_a_shift_jis_host_name_keeps_its_spelling(self):
        os.makedirs(self.drive.path("WORK"))
        with open(os.path.join(self.drive.path("WORK").encode(), b"\x93\xfa\x96\x7b.TXT"),
                  "wb") as f:
            f.write(b"sjis")
        s = self.start()
        self.assertIn("  日本    .TXT         4", s.row(8))


class OnlyWhatWasListed(DailyUse):
    def setUp(self):
        super().setUp()
        for name in ("CASE", "case", "Case"):
            self.drive.write("WORK/" + name, name)

    def test_a_name_that_now_leads_elsewhere_is_left_alone(self):
        s = self.start()
        self.cursor_to("CASE")
        os.unlink(self.drive.path("WORK/CASE"))  # behind jd's back: "Case" takes the name
        self.term.send_keys("D")
        self.term.wait_for(DELETE_ASKED)
        self.term.send_keys("y")
        s = self.term.wait_for(lambda s: CHANGED in s.row(24))
        self.assertEqual(s.row(24).strip(), "削除できません: CASE " + CHANGED)
        self.assertEqual(sorted(os.listdir(self.drive.path("WORK"))), ["Case", "case"])
        self.term.send_keys("Down")  # the next key takes the message down and acts
        self.term.wait_for(lambda s: CHANGED not in s.row(24))

    def test_all_three_case_twins_go_when_all_are_marked(self):
        self.start()
        self.term.send_keys("Home")
        self.term.wait_for("   3Marks")
        self.term.send_keys("D")
        self.term.wait_for(DELETE_ASKED)
        self.term.send_keys("y")
        self.term.wait_for(lambda s: "   0Marks" in s.row(3) and no_window(s))
        self.assertEqual(os.listdir(self.drive.path("WORK")), [])


if __name__ == "__main__":
    unittest.main()
