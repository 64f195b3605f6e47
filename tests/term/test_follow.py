"""The list follows its directory: entries made and removed by another program show up while
jd waits for a key, with the cursor and the marks kept, and Ctrl-R draws a screen that another
program wrote over again."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402


class FollowTheDirectory(unittest.TestCase):
    def setUp(self):
        self.drive = harness.TempDrive()
        self.addCleanup(self.drive.cleanup)
        for name in ("A.TXT", "B.TXT", "D.TXT"):
            with open(self.drive.path(name), "w") as f:
                f.write(name)
        env = harness.test_env(self.drive)
        self.term = harness.Terminal([harness.jd_binary()], env=env, cwd=self.drive.root)
        self.addCleanup(self.term.close)
        self.term.wait_for(lambda s: "D       .TXT" in harness.list_names(s))

    def test_changes_from_outside_show_without_a_key_and_keep_the_marks(self):
        term = self.term
        # The cursor onto B.TXT, marked there; the cursor then stands on D.TXT.
        for _ in range(4):
            if term.screen().text_at(2, 4, 12).rstrip() == "B       .TXT":
                break
            before = term.screen().row(4)
            term.send_keys("Down")
            term.wait_for(lambda s: s.row(4) != before)
        term.send_keys("Space")
        term.wait_for(lambda s: "   1Marks" in s.row(3))
        with open(self.drive.path("C.TXT"), "w") as f:
            f.write("new")
        os.remove(self.drive.path("A.TXT"))
        s = term.wait_for(lambda s: "C       .TXT" in harness.list_names(s)
                          and "A       .TXT" not in harness.list_names(s))
        self.assertIn("   1Marks", s.row(3))
        self.assertEqual(s.text_at(2, 4, 12).rstrip(), "D       .TXT")
        term.send_keys("q")
        self.assertEqual(term.wait_exit(), 0)

    def test_a_message_stays_up_while_the_list_follows(self):
        term = self.term
        term.send_keys("K")
        term.wait_for("作成するディレクトリ名")
        term.send_keys("A.TXT", "Enter")
        term.wait_for(lambda s: "作成できません" in s.row(24))
        with open(self.drive.path("E.TXT"), "w") as f:
            f.write("new")
        s = term.wait_for(lambda s: "E       .TXT" in harness.list_names(s))
        self.assertIn("作成できません", s.row(24))

    def test_ctrl_r_draws_the_screen_again(self):
        term = self.term
        with open(term.pane("#{pane_tty}"), "w") as tty:
            tty.write("\x1b[H\x1b[2Jgarbage over the screen")
        term.wait_for("garbage over the screen")
        term.send_keys("C-r")
        s = term.wait_for(lambda s: "garbage" not in s.text() and s.row(2).startswith("├"))
        self.assertIn("D       .TXT", harness.list_names(s))


if __name__ == "__main__":
    unittest.main()
