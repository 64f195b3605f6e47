"""What a user sees when commands fail or are cancelled, through the real binary: the message
row, the marks that stay, the keys a prompt ignores, and the temporary files that never stay
behind, whatever ends a copy."""

import os
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

DEST_PROMPT = "複写先ドライブ・パス名を入力して下さい"
MKDIR_PROMPT = "作成するディレクトリ名を入力して下さい"
CHDIR_PROMPT = "変更するドライブ・パス名を入力して下さい"


def at_the_list(marks):
    """The command is over and the list is drawn again with `marks` marked entries."""
    return lambda s: ("%dMarks" % marks) in s.row(3) and not any(
        "╭" in s.row(y) for y in range(6, 23))


def asked_to_overwrite(s):
    return "同名のファイルが存在します" in s.row(8)


def temporaries(path):
    return [n for n in os.listdir(path) if n.startswith(".jd") and n.endswith(".tmp")]


def message_up(screen):
    """A message is on row 24 (reverse red), not just the real name of the entry under the
    cursor, which the list shows there in its own colour."""
    return screen.cell(0, 24).reverse


class Commands(unittest.TestCase):
    def setUp(self):
        self.drive = harness.TempDrive()
        self.addCleanup(self.drive.cleanup)

    def start(self, argv=None, **env):
        env = harness.test_env(self.drive, TZ="UTC", **env)
        self.term = harness.Terminal(argv or [harness.jd_binary()], env=env, cwd=self.drive.root)
        self.addCleanup(self.term.close)
        return self.term.wait_for(lambda s: "Files" in s.row(4))

    def cursor_to(self, shown):
        """Moves the cursor down until the entry line names `shown`."""
        for _ in range(34):
            s = self.term.screen()
            if s.text_at(2, 4, 12).rstrip() == shown:
                return
            before = s.row(4)
            self.term.send_keys("Down")
            self.term.wait_for(lambda s: s.row(4) != before)
        self.fail("no entry %r on the page" % shown)

    def mark(self, shown, marks):
        self.cursor_to(shown)
        self.term.send_keys("Space")
        self.term.wait_for(lambda s: ("%dMarks" % marks) in s.row(3))

    def copy_to(self, dest):
        self.term.send_keys("C")
        self.term.wait_for(lambda s: DEST_PROMPT in s.row(10))
        self.term.send_text(dest)
        self.term.send_keys("Enter")

    def assert_message(self, s, text):
        self.assertEqual(s.row(24).rstrip(), text)
        cell = s.cell(0, 24)
        self.assertTrue(cell.reverse and cell.fg == harness.RED, cell)


class MessageRow(Commands):
    def test_a_failed_copy_says_why_until_the_next_key_which_acts(self):
        self.drive.write("MEMO.TXT", "new")
        self.drive.write("OUT/MEMO.TXT", "old")
        os.chmod(self.drive.path("OUT/MEMO.TXT"), 0o444)
        self.start()
        self.cursor_to("MEMO    .TXT")
        self.copy_to("OUT")
        s = self.term.wait_for(at_the_list(0))
        s = self.term.wait_for(message_up)
        self.assert_message(s, "複写できません: MEMO.TXT (読み出し専用)")
        with open(self.drive.path("OUT/MEMO.TXT"), "rb") as f:
            self.assertEqual(f.read(), b"old")
        # The next key takes the message down and still moves the cursor.
        before = s.row(4)
        self.term.send_keys("Up")
        s = self.term.wait_for(lambda s: s.row(4) != before)
        self.assertNotIn("複写できません", s.row(24))

    def test_a_drive_that_is_not_ready(self):
        self.start()
        self.term.send_keys("L")
        self.term.wait_for(lambda s: CHDIR_PROMPT in s.row(10))
        self.term.send_text("q")
        self.term.send_keys("Enter")
        s = self.term.wait_for(message_up)
        self.assert_message(s, "ドライブ Q: の準備ができていません")
        self.assertIn("PATH = A:\\", s.row(3))

    def test_enter_on_a_fifo_says_it_is_no_file(self):
        os.mkfifo(self.drive.path("FIFO"))
        self.start()
        self.cursor_to("FIFO")
        self.term.send_keys("Enter")
        s = self.term.wait_for(message_up)
        self.assert_message(s, "表示できません: FIFO (通常のファイルではありません)")
        self.assertIn("[JD version", s.row(0))

    def test_a_full_file_size_limit_fails_the_copy_and_jd_goes_on(self):
        self.drive.write("BIG.DAT", b"x" * (2 << 20))
        self.drive.write("OUT/BIG.DAT", "old")
        limited = ["sh", "-c", 'ulimit -f 1000 && exec "$0"', harness.jd_binary()]
        self.start(limited)
        self.cursor_to("BIG     .DAT")
        self.copy_to("OUT")
        self.term.wait_for(asked_to_overwrite)
        self.term.send_keys("o", "Enter")
        s = self.term.wait_for(message_up)
        self.assert_message(s, "複写できません: BIG.DAT (ファイルが大きすぎます)")
        with open(self.drive.path("OUT/BIG.DAT"), "rb") as f:
            self.assertEqual(f.read(), b"old")
        self.assertEqual(temporaries(self.drive.path("OUT")), [])
        self.term.send_keys("q")
        self.assertEqual(self.term.wait_exit(), 0)


class Marks(Commands):
    def setUp(self):
        super().setUp()
        for name in ("A.TXT", "B.TXT", "C.TXT"):
            self.drive.write(name, name)
        self.drive.write("OUT/B.TXT", "old")
        os.chmod(self.drive.path("OUT/B.TXT"), 0o444)
        self.start()
        for i, name in enumerate(("A       .TXT", "B       .TXT", "C       .TXT")):
            self.mark(name, i + 1)

    def marked(self, s):
        return sorted(s.text_at(x + 2, y, 12).rstrip() for y in range(6, 23) for x in (0, 40)
                      if s.text_at(x, y, 2) == " *")

    def test_the_failed_file_of_a_batch_stays_marked(self):
        self.copy_to("OUT")
        s = self.term.wait_for(at_the_list(1))
        self.assertEqual(self.marked(s), ["B       .TXT"])
        s = self.term.wait_for(message_up)
        self.assert_message(s, "2 個複写, 1 個失敗: B.TXT (読み出し専用)")

    def test_a_cancelled_command_keeps_every_mark(self):
        for key, prompt, answer in (("C", DEST_PROMPT, "Escape"), ("C", DEST_PROMPT, "Enter"),
                                    ("K", MKDIR_PROMPT, "Escape"), ("D", "マーク", "n")):
            self.term.send_keys(key)
            self.term.wait_for(lambda s, p=prompt: p in s.text())
            self.term.send_keys(answer)
            s = self.term.wait_for(at_the_list(3))
            self.assertEqual(self.marked(s), ["A       .TXT", "B       .TXT", "C       .TXT"])
            self.assertFalse(message_up(s), s.row(24))


class Prompt(Commands):
    def made(self):
        """What the commands made in the drive's root (its .home is the test's own)."""
        return sorted(n for n in os.listdir(self.drive.root) if n != ".home")

    def test_cursor_and_paging_keys_type_nothing_into_a_name(self):
        self.start()
        self.term.send_keys("K")
        self.term.wait_for(lambda s: MKDIR_PROMPT in s.row(10))
        self.term.send_text("NEW")
        self.term.send_keys("Up", "Down", "Home", "PageUp", "PageDown", "F1", "C-k", "C-z")
        self.term.send_text("DIR")
        self.term.wait_for(lambda s: s.text_at(12, 12, 7) == "NEWDIR ")
        self.term.send_keys("Enter")
        self.term.wait_for(at_the_list(0))
        self.assertEqual(self.made(), ["NEWDIR"])

    def test_tabs_stay_inside_the_window(self):
        self.start()
        self.term.send_keys("K")
        s = self.term.wait_for(lambda s: MKDIR_PROMPT in s.row(10))
        frame = s.text_at(70, 12, 1)
        for _ in range(30):
            self.term.send_keys("Tab")
        self.term.send_text("X")
        s = self.term.wait_for(lambda s: s.text_at(42, 12, 1) == "X")
        self.assertEqual(s.text_at(70, 12, 1), frame)
        self.term.send_keys("Escape")

    def test_a_name_ms_dos_refuses_is_refused(self):
        self.start()
        self.term.send_keys("K")
        self.term.wait_for(lambda s: MKDIR_PROMPT in s.row(10))
        self.term.send_text("A<B")
        self.term.send_keys("Enter")
        s = self.term.wait_for(message_up)
        self.assert_message(s, "作成できません: A<B (名前に使えない文字があります)")
        self.assertEqual(self.made(), [])


class Temporaries(Commands):
    """A copy ended by a signal leaves no temporary file; one ended by SIGKILL leaves one that
    the next listing neither shows nor keeps."""

    SIZE = 512 << 20

    def setUp(self):
        super().setUp()
        with open(self.drive.path("BIG.DAT"), "wb") as f:
            block = os.urandom(1 << 20)
            for _ in range(self.SIZE >> 20):
                f.write(block)
        os.mkdir(self.drive.path("OUT"))

    def copy_until_the_temporary_shows(self):
        """Starts the copy and returns once its named temporary file is in OUT."""
        self.start([harness.jd_test_binary()], JD_NAMED_TEMPORARIES="1")
        self.cursor_to("BIG     .DAT")
        self.copy_to("OUT")
        deadline = time.monotonic() + 20
        while not temporaries(self.drive.path("OUT")):
            if time.monotonic() > deadline or os.path.exists(self.drive.path("OUT/BIG.DAT")):
                self.skipTest("the copy ended before its temporary file was seen")
            time.sleep(0.001)

    def test_ending_signals_remove_the_temporary_file(self):
        for sig in (signal.SIGQUIT, signal.SIGUSR1):
            with self.subTest(sig=sig):
                self.copy_until_the_temporary_shows()
                os.kill(self.term.pid(), sig)
                self.assertEqual(self.term.wait_exit(), 128 + sig)
                self.assertEqual(os.listdir(self.drive.path("OUT")), [])
                self.term.close()

    def test_a_kill_leaves_one_that_the_next_listing_removes(self):
        self.copy_until_the_temporary_shows()
        os.kill(self.term.pid(), signal.SIGKILL)
        self.term.wait_exit()
        left = temporaries(self.drive.path("OUT"))
        self.assertEqual(len(left), 1)
        self.term.close()
        self.start()
        self.term.send_keys("L")
        self.term.wait_for(lambda s: CHDIR_PROMPT in s.row(10))
        self.term.send_text("OUT")
        self.term.send_keys("Enter")
        s = self.term.wait_for(lambda s: "PATH = A:\\OUT" in s.row(3))
        self.assertEqual([s.text_at(2, y, 12).rstrip() for y in (6, 7, 8)], [".", "..", ""])
        self.assertEqual(os.listdir(self.drive.path("OUT")), [])


if __name__ == "__main__":
    unittest.main()
