"""jd as installed, with no drive settings: A: is the host's root and the start directory is
found below it. Only reads: nothing is changed outside the fixture."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402


class DefaultDrive(unittest.TestCase):
    def test_the_host_root_is_a_and_the_start_directory_lies_below_it(self):
        with harness.TempDrive() as drive:
            drive.write("MEMO.TXT", b"memo\r\n")
            env = harness.test_env()  # no JD_DRIVE_A
            with harness.Terminal([harness.jd_binary()], env=env, cwd=drive.root) as term:
                screen = term.wait_for("MEMO    .TXT")
                path = screen.row(3)[1:60].strip()
                self.assertTrue(path.startswith("PATH = A:\\"), path)
                # The path names each directory from the host root down to the fixture.
                depth = len([p for p in os.path.realpath(drive.root).split("/") if p])
                self.assertEqual(path.count("\\"), depth, path)
                term.send_keys("Enter")  # the cursor starts on "..": the parent, still on A:
                term.wait_for(lambda s: s.row(3)[1:60].strip().count("\\") == depth - 1)
                self.assertTrue(term.screen().row(3)[1:60].strip().startswith("PATH = A:\\"))
                term.send_keys("q")
                self.assertEqual(term.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
