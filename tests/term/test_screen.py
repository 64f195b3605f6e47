"""The presenter in a real terminal: the header box probe as the user sees it."""

import os
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

TITLE = f"[JD version {harness.project_version()} (試作版) by Mipol]"
TITLE_CELLS = sum(harness.char_width(ch) for ch in TITLE)


def header_probe(*args):
    return [harness.probe("header_box"), *args]


def header_shown(screen):
    return TITLE in screen.row(0)


class HeaderBox(unittest.TestCase):
    def setUp(self):
        self.term = harness.Terminal(header_probe())
        self.addCleanup(self.term.close)
        self.screen = self.term.wait_for(header_shown)

    def test_corners_and_joints(self):
        s = self.screen
        cases = [((0, 0), "╭"), ((79, 0), "╮"), ((0, 5), "╰"), ((79, 5), "╯"),
                 ((0, 2), "├"), ((79, 2), "┤"), ((1, 2), "─"), ((78, 2), "─"),
                 ((0, 1), "│"), ((79, 4), "│"), ((1, 5), "─")]
        for (x, y), piece in cases:
            self.assertEqual(s.cell(x, y).ch, piece, (x, y))
            self.assertEqual(s.cell(x, y).fg, harness.GREEN, (x, y))
            self.assertEqual(s.cell(x, y).bg, harness.BLACK, (x, y))
        self.assertEqual(s.row(2), "├" + "─" * 78 + "┤")

    def test_title_at_column_24_in_double_width_characters(self):
        s = self.screen
        self.assertEqual(s.text_at(24, 0, TITLE_CELLS), TITLE)
        first = 24 + TITLE.index("試")
        for x, ch in ((first, "試"), (first + 2, "作"), (first + 4, "版")):
            self.assertEqual(s.cell(x, 0).ch, ch)
            self.assertTrue(s.cell(x, 0).wide)
            self.assertTrue(s.cell(x + 1, 0).covered)
        self.assertEqual(s.text_at(24 + TITLE_CELLS, 0, 1), "─")

    def test_reverse_video_cells_keep_their_color(self):
        s = self.screen
        title = s.cell(24, 0)
        self.assertTrue(title.reverse)
        self.assertEqual((title.fg, title.bg), (harness.CYAN, harness.BLACK))
        label = s.cell(2, 23)
        self.assertTrue(label.reverse)
        self.assertEqual((label.fg, label.bg), (harness.WHITE, harness.BLACK))
        between = s.cell(8, 23)
        self.assertFalse(between.reverse)

    def test_labels_on_row_23(self):
        s = self.screen
        labels = ["L:装置", "C:複写", "D:削除", "R:改名", "K:作成", " " * 6, " " * 6,
                  " " * 6, " " * 6, "H:ｼｪﾙ ", "Q:終了"]
        for i, label in enumerate(labels):
            self.assertEqual(s.text_at(2 + 7 * i, 23, 6), label, i)

    def test_stored_escape_codes_show_as_placeholders(self):
        s = self.screen
        self.assertEqual(s.text_at(2, 8, 14), "?[2J?]0;X?┘31m")
        self.assertEqual(s.text_at(2, 9, 6), " " * 6)
        self.assertEqual(s.text_at(2, 10, 5), "after")
        self.assertNotEqual(self.term.pane("#{pane_title}"), "X")


# Runs the probe under a shell that stays alive after it, and reports its exit status and
# the terminal modes it left: what the user's shell would find.
REPORT = '"$@"; s=$?; printf "\\nstatus=%d\\n" "$s"; stty -a; sleep 60'


def run_and_report(*args):
    return ["sh", "-c", REPORT, "sh", harness.probe("header_box"), *args]


class DoubleByteCharacters(unittest.TestCase):
    def test_pc98_pieces_and_nec_row_13_keep_the_grid(self):
        with harness.Terminal(header_probe()) as term:
            s = term.wait_for(header_shown)
            self.assertEqual(s.text_at(2, 14, 9), "┌─────┐ |")
            self.assertEqual(s.text_at(2, 15, 5), "① ㍉|")
            self.assertTrue(s.cell(4, 15).wide)
            self.assertTrue(s.cell(5, 15).covered)
            self.assertEqual(s.cell(6, 15).ch, "|")


class TerminalGivenBack(unittest.TestCase):
    def start(self, *args):
        term = harness.Terminal(run_and_report(*args))
        self.addCleanup(term.close)
        term.wait_for(header_shown)
        self.assertEqual(term.pane("#{alternate_on}"), "1")
        self.assertEqual(term.pane("#{cursor_flag}"), "0")
        return term

    def assert_given_back(self, term, status):
        s = term.wait_for(lambda s: "status=" in s and "echoke" in s)
        self.assertIn("status=%d" % status, s)
        modes = s.text().split()
        for mode in ("icanon", "echo", "isig", "ixon", "icrnl", "opost"):
            self.assertIn(mode, modes)
        self.assertEqual(term.pane("#{alternate_on}"), "0")
        self.assertEqual(term.pane("#{cursor_flag}"), "1")

    def test_restored_after_a_normal_exit(self):
        term = self.start()
        term.send_keys("q")
        self.assert_given_back(term, 0)

    def test_control_keys_are_bytes_not_signals(self):
        term = self.start()
        term.send_keys("C-c")
        self.assert_given_back(term, 0)

    def test_ending_signals_restore_and_exit_with_their_number(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(sig=sig):
                term = self.start()
                (pid,) = term.child_pids()
                os.kill(pid, sig)
                self.assert_given_back(term, 128 + sig)

    def test_other_signals_that_end_a_program_restore_and_kill_it(self):
        for sig in (signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM):
            with self.subTest(sig=sig):
                term = self.start()
                (pid,) = term.child_pids()
                os.kill(pid, sig)
                self.assert_given_back(term, 128 + sig)

    def test_ctrl_c_and_ctrl_backslash_while_quitting_end_nothing(self):
        term = self.start("linger")
        term.send_keys("q")
        term.wait_for("closed")
        (pid,) = term.child_pids()
        os.kill(pid, signal.SIGINT)
        os.kill(pid, signal.SIGQUIT)
        s = term.wait_for(lambda s: "status=" in s)
        self.assertIn("status=0", s)

    def test_a_crash_restores_and_dies_of_its_signal(self):
        term = self.start("abort")
        term.send_keys("x")
        self.assert_given_back(term, 128 + signal.SIGABRT)

    def test_a_stack_overflow_restores_and_dies_of_sigsegv(self):
        term = self.start("overflow")
        term.send_keys("x")
        self.assert_given_back(term, 128 + signal.SIGSEGV)

    def test_a_terminal_without_alternate_screen_is_left_blank(self):
        # The linux console's entry has no alternate screen: what jd drew would stay
        # under the shell's prompt.
        report = 'env TERM=linux "$@"; printf "status=%d" "$?"; sleep 60'
        with harness.Terminal(["sh", "-c", report, "sh", harness.probe("header_box")]) as term:
            term.wait_for(header_shown)
            term.send_keys("q")
            s = term.wait_for("status=0")
            self.assertNotIn("[JD", s.text())
            self.assertEqual(s.text_at(0, 0, 8), "status=0")

    def test_exit_status_of_the_program_itself(self):
        with harness.Terminal(header_probe()) as term:
            term.wait_for(header_shown)
            term.send_keys("q")
            self.assertEqual(term.wait_exit(), 0)


class StoppedAndContinued(unittest.TestCase):
    """Stopped from outside, the program gives the terminal back; continued, it takes the
    terminal again in raw mode and paints the whole screen anew."""

    def start(self):
        term = harness.Terminal(header_probe())
        self.addCleanup(term.close)
        term.wait_for(header_shown)
        return term, term.pid()

    def wait_modes(self, term, *modes):
        """Waits until the pane's terminal has every one of `modes` (stty's words)."""
        def modes_now():
            return subprocess.run(["stty", "-F", term.pane("#{pane_tty}"), "-a"],
                                  stdout=subprocess.PIPE, text=True, check=True).stdout.split()
        term.wait_for(lambda s: all(m in modes_now() for m in modes))

    def assert_raw_and_repainted(self, term, then_quit=True):
        self.wait_modes(term, "-icanon", "-echo", "-isig", "-ixon")
        s = term.wait_for(header_shown)
        self.assertEqual(term.pane("#{alternate_on}"), "1")
        self.assertEqual(s.row(2), "├" + "─" * 78 + "┤")
        term.send_keys("c")
        term.wait_for(lambda s: s.text_at(2, 12, 1) == "X")
        if then_quit:
            term.send_keys("q")
            self.assertEqual(term.wait_exit(), 0)

    def test_a_stop_that_never_happens_takes_the_terminal_back_at_once(self):
        # The pane's command runs without job control: its process group is orphaned and
        # the kernel discards SIGTSTP. The terminal, given back for the stop, is taken again
        # and the screen painted anew before another key is read.
        term, pid = self.start()
        with tempfile.NamedTemporaryFile(prefix="jd-out-") as out:
            term.pipe_output(out.name)
            os.kill(pid, signal.SIGTSTP)
            term.wait_for(lambda s: b"\x1b[?1049h" in open(out.name, "rb").read())
            term.pipe_output(None)
        self.assert_raw_and_repainted(term)

    def test_sigtstp_under_job_control_stops_and_fg_takes_the_terminal_again(self):
        env = harness.test_env(PS1="$ ")
        term = harness.Terminal(["bash", "--norc", "--noprofile", "--noediting", "-i"], env=env)
        self.addCleanup(term.close)
        term.wait_for("$")
        term.send_text(harness.probe("header_box"))
        term.send_keys("Enter")
        term.wait_for(header_shown)
        shell = term.pid()
        (pid,) = term._children(shell)
        os.kill(pid, signal.SIGTSTP)
        term.wait_for("Stopped")
        self.wait_modes(term, "icanon", "echo", "isig", "icrnl", "opost")
        self.assertEqual(term.pane("#{alternate_on}"), "0")
        self.assertEqual(term.pane("#{cursor_flag}"), "1")
        term.send_text("fg")
        term.send_keys("Enter")
        self.assert_raw_and_repainted(term, then_quit=False)

    def test_sigcont_after_sigstop_takes_the_terminal_again(self):
        # SIGSTOP cannot be caught; the shell that saw the stop puts its own modes back.
        term, pid = self.start()
        os.kill(pid, signal.SIGSTOP)
        subprocess.run(["stty", "-F", term.pane("#{pane_tty}"), "sane"], check=True)
        os.kill(pid, signal.SIGCONT)
        self.assert_raw_and_repainted(term)


class Presenting(unittest.TestCase):
    def test_one_changed_cell_sends_a_few_bytes(self):
        with harness.Terminal(header_probe()) as term, tempfile.TemporaryDirectory() as tmp:
            term.wait_for(header_shown)
            sent = os.path.join(tmp, "sent")
            term.pipe_output(sent)
            term.send_keys("c")
            term.wait_for(lambda s: s.text_at(2, 12, 1) == "X")
            term.pipe_output(None)
            with open(sent, "rb") as f:
                data = f.read()
            self.assertIn(b"X", data)
            self.assertLess(len(data), 48, data)

    def test_shell_gets_the_normal_screen_and_the_program_repaints_after(self):
        with harness.Terminal(header_probe()) as term:
            term.wait_for(header_shown)
            term.send_keys("s")
            s = term.wait_for("in the shell")
            self.assertNotIn("[JD", s.text())
            self.assertEqual(term.pane("#{alternate_on}"), "0")
            self.assertEqual(term.pane("#{cursor_flag}"), "1")
            term.send_keys("Enter")
            s = term.wait_for(header_shown)
            self.assertEqual(term.pane("#{alternate_on}"), "1")
            self.assertEqual(s.row(2), "├" + "─" * 78 + "┤")
            self.assertEqual(s.text_at(2, 8, 14), "?[2J?]0;X?┘31m")
            term.send_keys("q")
            self.assertEqual(term.wait_exit(), 0)


class TerminalSize(unittest.TestCase):
    def test_small_terminal_shows_a_notice_until_large_enough(self):
        with harness.Terminal(header_probe()) as term:
            term.wait_for(header_shown)
            term.resize(60, 20)
            s = term.wait_for("jd needs a terminal of 80 x 24 or more; this one is 60 x 20")
            self.assertEqual(s.row(0).rstrip(), "jd には 80 × 24 以上の端末が要ります (この端末は 60 × 20)")
            self.assertNotIn("[JD", s.text())
            term.resize(80, 23)
            term.wait_for("this one is 80 x 23")
            term.resize(79, 25)
            term.wait_for("this one is 79 x 25")
            term.resize(80, 25)
            s = term.wait_for(header_shown)
            self.assertEqual(s.row(2), "├" + "─" * 78 + "┤")
            self.assertNotIn("needs", s.text())

    def test_larger_terminal_shows_the_screen_at_its_top_left(self):
        with harness.Terminal(header_probe(), width=100, height=30) as term:
            s = term.wait_for(header_shown)
            self.assertEqual(s.text_at(0, 0, 1), "╭")
            self.assertEqual(s.text_at(79, 5, 1), "╯")
            self.assertEqual(s.text_at(80, 0, 20), " " * 20)
            self.assertEqual(s.row(27), " " * 100)


class TwentyFourRows(unittest.TestCase):
    """At 80 x 24 the last row shows the labels, and a message over them until the next key."""

    def test_a_message_shows_over_the_labels_until_the_next_key(self):
        drive = harness.TempDrive()
        self.addCleanup(drive.cleanup)
        os.mkdir(drive.path("SUB"))
        env = harness.test_env(drive)
        with harness.Terminal([harness.jd_binary()], env=env, cwd=drive.root, height=24) as term:
            s = term.wait_for(lambda s: "Files" in s.row(4) and "SUB" in s.text())
            labels = s.row(23)
            self.assertIn("K:作成", labels)
            # The cursor's entry is the drive's HOME, listed by an alias: with no row 24 its
            # real name shows on the entry line.
            self.assertEqual(s.text_at(2, 4, 4), "hom~")
            self.assertEqual(s.text_at(44, 4, 6), ".home ")
            self.assertEqual(s.row(22).strip(), "")
            term.send_keys("K")
            term.wait_for("作成するディレクトリ名")
            term.send_keys("SUB", "Enter")
            s = term.wait_for(lambda s: "作成できません" in s.row(23))
            self.assertIn("同じ名前があります", s.row(23))
            self.assertEqual(s.row(0)[0], "╭")
            term.send_keys("Down")
            s = term.wait_for(lambda s: s.row(23) == labels)
            term.send_keys("q")
            self.assertEqual(term.wait_exit(), 0)


class OutputCharacterSet(unittest.TestCase):
    def test_utf8_when_the_locale_is_unset_c_or_posix(self):
        for lang in (None, "C", "POSIX"):
            env = harness.test_env()
            del env["LANG"]
            if lang:
                env["LC_ALL"] = lang
            with self.subTest(lang=lang), harness.Terminal(header_probe(), env=env) as term:
                # The whole screen, labels included: a capture may fall between two writes.
                s = term.wait_for(lambda s: header_shown(s) and s.row(23).strip())
                self.assertEqual(s.text_at(0, 0, 1), "╭")
                self.assertEqual(s.text_at(2, 23, 6), "L:装置")


class Colors(unittest.TestCase):
    def test_no_color_keeps_reverse_video_only(self):
        env = harness.test_env(NO_COLOR="1")
        with harness.Terminal(header_probe(), env=env) as term:
            s = term.wait_for(header_shown)
            title = s.cell(24, 0)
            self.assertTrue(title.reverse)
            self.assertEqual((title.fg, title.bg), (None, None))
            self.assertEqual(s.cell(0, 0).fg, None)


if __name__ == "__main__":
    unittest.main()
