"""The installed jd reads none of the test switches that its tests' build (jd_test) reads:
with every one of them set as the tests set them, jd starts and shows its list (no memory
block fails), views a "*.BLK" file (no read blocks) and opens an LZH archive (its library
taken where the system keeps it, not from an empty directory)."""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402


class InstalledProgram(unittest.TestCase):
    def cursor_to(self, shown):
        """Moves the cursor down until the entry line begins with `shown`."""
        for _ in range(34):
            s = self.term.screen()
            if s.text_at(2, 4, len(shown)) == shown:
                return
            before = s.row(4)
            self.term.send_keys("Down")
            self.term.wait_for(lambda s: s.row(4) != before)
        self.fail("no entry %r on the page" % shown)

    def test_the_test_switches_change_nothing(self):
        drive = harness.TempDrive()
        self.addCleanup(drive.cleanup)
        drive.write("HOLD.BLK", "read at once")
        shutil.copy(harness.test_data("lzh", "lha213", "lh5.lzh"), drive.path("SAMPLE.LZH"))
        empty = tempfile.TemporaryDirectory()
        self.addCleanup(empty.cleanup)
        env = harness.test_env(drive, JD_ALLOC_FAIL_AFTER=0, JD_NAMED_TEMPORARIES=1,
                               JD_TEST_BLOCKING_READS="soft", JD_TEST_LIBRARY_DIR=empty.name)
        self.term = harness.Terminal([harness.jd_binary()], env=env, cwd=drive.root)
        self.addCleanup(self.term.close)
        self.term.wait_for(lambda s: "Files" in s.row(4) and "SAMPLE" in s)

        self.cursor_to("HOLD")
        self.term.send_keys("Enter")
        self.term.wait_for(lambda s: "read at once" in s)
        self.term.send_keys("q")
        self.term.wait_for(lambda s: "Files" in s.row(4) and s.text_at(2, 4, 4) == "HOLD")

        self.cursor_to("SAMPLE")
        self.term.send_keys("Enter")
        s = self.term.wait_for(lambda s: "PATH = C:\\" in s.row(3))
        self.assertIn("GPL-2", harness.list_names(s))
        self.term.send_keys("q")
        self.assertEqual(self.term.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
