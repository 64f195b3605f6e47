"""Faults that only the whole program shows: Enter on a directory that can be searched but
not read says so on the message row and stays where it was. (jd runs without the root's
right to read what it may not: under setpriv when the tests run as root.)"""

import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

CANNOT_READ = "変更できません: LOCKED (読み込みできません)"


def without_root_rights(argv):
    """`argv` as the tests' user may run it: root loses the right to read and search past
    the permission bits."""
    if os.geteuid() != 0:
        return argv
    setpriv = shutil.which("setpriv")
    if not setpriv:
        raise unittest.SkipTest("running as root without setpriv")
    return [setpriv, "--inh-caps=-all", "--bounding-set=-dac_override,-dac_read_search"] + argv


class UnreadableDirectory(unittest.TestCase):
    def test_enter_on_a_searchable_unreadable_directory_says_so(self):
        drive = harness.TempDrive()
        self.addCleanup(drive.cleanup)
        drive.write("LOCKED/INSIDE.TXT", "x")
        drive.write("OPEN/INSIDE.TXT", "x")
        os.chmod(drive.path("LOCKED"), 0o311)
        self.addCleanup(os.chmod, drive.path("LOCKED"), 0o755)
        term = harness.Terminal(without_root_rights([harness.jd_binary()]),
                                env=harness.test_env(drive), cwd=drive.root)
        self.addCleanup(term.close)
        term.wait_for(lambda s: "Files" in s.row(4) and "LOCKED" in s.text())
        for _ in range(5):
            s = term.screen()
            if s.text_at(2, 4, 6) == "LOCKED":
                break
            term.send_keys("Down")
            term.wait_for(lambda now: now.row(4) != s.row(4))
        path_line = term.screen().row(3)
        term.send_keys("Enter")
        s = term.wait_for(lambda s: CANNOT_READ in s.row(24))
        self.assertEqual(s.row(3), path_line)
        self.assertEqual(s.text_at(2, 4, 6), "LOCKED")
        # The next key takes the message down and acts as usual.
        term.send_keys("Down")
        s = term.wait_for(lambda s: CANNOT_READ not in s.row(24))
        self.assertEqual(s.text_at(2, 4, 4), "OPEN")
        # A directory that can be read is entered as before.
        term.send_keys("Enter")
        term.wait_for(lambda s: "A:\\OPEN" in s.row(3) and "INSIDE" in s.text())


if __name__ == "__main__":
    unittest.main()
