"""D and C driven through the real binary as a user would: the confirmation, the destination
window and the overwrite dialog, checked on the files and on the list drawn afterwards."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

SAME_NAME = "同名のファイルが存在します"
DEST_PROMPT = "複写先ドライブ・パス名を入力して下さい"
OLD_TIME = 981173106  # 2001-02-03 04:05:06 UTC, an even second


def list_name(name):
    """A plain file as the list shows it: the name in 8 columns, the extension in 4."""
    base, dot, ext = name.partition(".")
    return "%-8s%-4s" % (base, dot + ext)


def back_with_the_marks(screen):
    return harness.back_at_the_list(screen, 3)


class FileOps(unittest.TestCase):
    def setUp(self):
        self.drive = harness.TempDrive()
        self.addCleanup(self.drive.cleanup)

    def start(self):
        env = harness.test_env(self.drive, TZ="UTC")
        self.term = harness.Terminal([harness.jd_binary()], env=env, cwd=self.drive.root)
        self.addCleanup(self.term.close)
        return self.term.wait_for(lambda s: "Files" in s.row(4) and harness.list_names(s))

    def cursor_to(self, shown):
        """Moves the cursor down until the entry line names `shown`."""
        for _ in range(34):
            s = self.term.screen()
            if s.text_at(2, 4, 12).rstrip() == shown.rstrip():
                return
            before = s.row(4)
            self.term.send_keys("Down")
            self.term.wait_for(lambda s: s.row(4) != before)
        self.fail("no entry %r on the page" % shown)

    def read(self, rel):
        with open(self.drive.path(rel), "rb") as f:
            return f.read()

    def exists(self, rel):
        return os.path.lexists(self.drive.path(rel))


class Delete(FileOps):
    def setUp(self):
        super().setUp()
        for rel in ("KEEP.TXT", "GONE.TXT", "A.DAT", "B.DAT", "DIR/X.TXT", "DIR/SUB/Y.TXT",
                    "REAL/F1.TXT", "REAL/F2.TXT"):
            self.drive.write(rel, rel)
        os.symlink("REAL", self.drive.path("LINK"))
        self.start()

    def confirm(self, message, key, shown="y", answer_x=50):
        s = self.term.wait_for(lambda s: message in s.row(10))
        self.assertEqual(s.text_at(answer_x, 12, 1), shown)
        self.term.send_keys(key)
        return self.term.wait_for(harness.back_at_the_list)

    def test_the_entry_under_the_cursor(self):
        self.cursor_to(list_name("GONE.TXT"))
        self.term.send_keys("D")
        s = self.confirm("[GONE.TXT     ]を削除します", "Enter")
        self.assertFalse(self.exists("GONE.TXT"))
        self.assertNotIn(list_name("GONE.TXT").rstrip(), harness.list_names(s))
        self.assertIn(list_name("KEEP.TXT").rstrip(), harness.list_names(s))

    def test_a_directory_goes_with_its_whole_tree(self):
        self.cursor_to("DIR")
        self.term.send_keys("D")
        s = self.confirm("[DIR          ]とその中の 3 個 (22 B)を削除します", "y", "n", 40)
        self.assertFalse(self.exists("DIR"))
        self.assertNotIn("DIR", harness.list_names(s))
        # No message: row 24 holds at most the real name of the entry under the cursor.
        self.assertFalse(any(s.cell(x, 24).reverse for x in range(80)), s.row(24))

    def test_a_link_to_a_directory_goes_alone(self):
        self.cursor_to("LINK")
        self.term.send_keys("D")
        self.confirm("[LINK         ]を削除します", "n")
        self.assertTrue(self.exists("LINK"))
        self.term.send_keys("D")
        s = self.confirm("[LINK         ]を削除します", "Enter")
        self.assertFalse(self.exists("LINK"))
        self.assertEqual(sorted(os.listdir(self.drive.path("REAL"))), ["F1.TXT", "F2.TXT"])
        self.assertNotIn("LINK", harness.list_names(s))

    def test_marked_entries(self):
        for name in ("A.DAT", "B.DAT"):
            self.cursor_to(list_name(name))
            self.term.send_keys("Space")
            self.term.wait_for(lambda s, n=name: ("%dMarks" % (1 + (n == "B.DAT"))) in s.row(3))
        self.term.send_keys("D")
        s = self.confirm("マークファイルを削除します", "Enter")
        self.assertFalse(self.exists("A.DAT"))
        self.assertFalse(self.exists("B.DAT"))
        self.assertTrue(self.exists("KEEP.TXT"))
        self.assertNotIn(list_name("A.DAT").rstrip(), harness.list_names(s))


class Copy(FileOps):
    NAMES = ("A.TXT", "B.TXT", "C.TXT")

    def setUp(self):
        super().setUp()
        for name in self.NAMES:
            self.drive.write(name, "new " + name)
            os.utime(self.drive.path(name), (OLD_TIME, OLD_TIME))
        self.reset_targets()
        shown = [list_name(n).rstrip() for n in self.NAMES]
        self.order = [n for n in harness.list_names(self.start()) if n in shown]

    def reset_targets(self):
        for name in self.NAMES:
            self.drive.write("OUT/" + name, "old")

    def targets(self):
        return [self.read("OUT/" + name) for name in self.NAMES]

    def copy_marked_to_out(self):
        """Marks every file, gives C the destination OUT and waits for the first question."""
        self.term.send_keys("C-z")
        self.term.wait_for(lambda s: "3Marks" in s.row(3))
        self.term.send_keys("C")
        self.term.wait_for(lambda s: DEST_PROMPT in s.row(10))
        self.term.send_text("OUT")
        self.term.send_keys("Enter")
        return self.asked_about(0)

    def asked_about(self, i):
        name = self.order[i].replace(" ", "")
        return self.term.wait_for(
            lambda s: SAME_NAME in s.row(8) and s.text_at(35, 10, 15) == "[%-13s]" % name)

    def test_overwrite_holds_for_the_rest_of_the_batch(self):
        s = self.copy_marked_to_out()
        self.assertEqual(s.text_at(29, 13, 20), "O:上書きで複写する  ")
        self.term.send_keys("o")
        self.term.wait_for(lambda s: s.cell(29, 13).reverse != s.cell(29, 12).reverse)
        self.term.send_keys("Enter")
        s = self.term.wait_for(harness.back_at_the_list)
        self.assertEqual(self.targets(), [b"new " + n.encode() for n in self.NAMES])
        for name in self.NAMES:
            self.assertEqual(os.stat(self.drive.path("OUT/" + name)).st_mtime, OLD_TIME)
        self.assertNotIn(SAME_NAME, s)
        self.assertEqual(harness.list_names(s), harness.list_names(self.term.screen()))

    def test_no_copies_nothing_more(self):
        self.copy_marked_to_out()
        self.term.send_keys("N", "Enter")
        s = self.term.wait_for(harness.back_at_the_list)
        self.assertEqual(self.targets(), [b"old"] * 3)
        self.assertNotIn(" *", s.text())  # each target kept by the answer: done, unmarked

    def test_escape_skips_only_the_file_asked_about(self):
        self.copy_marked_to_out()
        for i in (1, 2):
            self.term.send_keys("Escape")
            self.asked_about(i)
        self.term.send_keys("Escape")
        s = self.term.wait_for(back_with_the_marks)
        self.assertEqual(self.targets(), [b"old"] * 3)
        self.assertEqual(sorted(os.listdir(self.drive.path("OUT"))), list(self.NAMES))
        self.assertIn("OUT", harness.list_names(s))
        self.assertEqual(s.text().count(" *"), 3)

    def test_the_entry_under_the_cursor_into_a_new_path(self):
        self.cursor_to(list_name("B.TXT"))
        self.term.send_keys("C")
        self.term.wait_for(lambda s: DEST_PROMPT in s.row(10))
        self.term.send_text("NEW\\SUB")
        self.term.send_keys("Enter")
        s = self.term.wait_for(harness.back_at_the_list)
        self.assertEqual(os.listdir(self.drive.path("NEW/SUB")), ["B.TXT"])
        self.assertEqual(os.stat(self.drive.path("NEW/SUB/B.TXT")).st_mtime, OLD_TIME)
        self.assertIn("NEW", harness.list_names(s))


if __name__ == "__main__":
    unittest.main()
