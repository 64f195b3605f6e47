"""Disk images that must not be damaged, as a user sees jd guard them: a hard disk whose
partitions overlap is opened read-only with the reason on row 24 (and on standard error for
--drive)."""

import os
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

CHDIR_PROMPT = "変更するドライブ・パス名を入力して下さい"
MKDIR_PROMPT = "作成するディレクトリ名を入力して下さい"
OVERLAP_NOTE = "書き込み禁止のドライブです (partitions 1 and 2 overlap)"


def tool(*argv):
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    return subprocess.run(argv, capture_output=True, env=env, check=False)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def at_list(screen):
    return "Files" in screen.row(4) and not any("╭" in screen.row(y) for y in range(6, 23))


def make_overlapping_disk(path):
    """A 16 MiB disk whose MBR puts partition 2 inside partition 1, each formatted by
    mkfs.fat at its own first sector."""
    with open(path, "wb") as f:
        f.truncate(16 << 20)
    for lba in (2048, 6144):
        made = tool("mkfs.fat", "-F", "16", "-s", "1", "--offset", str(lba), path, "4096")
        assert made.returncode == 0, made.stderr
    with open(path, "r+b") as f:
        f.seek(446)
        for lba in (2048, 6144):
            f.write(bytes([0, 0, 0, 0, 0x06, 0, 0, 0]) + struct.pack("<II", lba, 8192))
        f.seek(510)
        f.write(b"\x55\xaa")


class Session(unittest.TestCase):
    def setUp(self):
        self.drive = harness.TempDrive()
        self.addCleanup(self.drive.cleanup)

    def start(self, *args):
        env = harness.test_env(self.drive, TZ="UTC")
        self.term = harness.Terminal([harness.jd_binary(), *args], env=env, cwd=self.drive.root)
        self.addCleanup(self.term.close)
        return self.term.wait_for(lambda s: at_list(s) and harness.list_names(s))

    def answer(self, key, prompt, text):
        self.term.send_keys(key)
        self.term.wait_for(prompt)
        self.term.send_text(text)
        self.term.send_keys("Enter")


class OverlappingPartitions(Session):
    def test_the_drives_are_read_only_and_say_why(self):
        disk = self.drive.path("ov.hd")
        make_overlapping_disk(disk)
        before = read(disk)

        # Standard error names the reason before the screen is taken.
        run = subprocess.run([harness.jd_binary(), "--drive", "B=" + disk],
                             stdin=subprocess.DEVNULL, capture_output=True,
                             env=harness.test_env(self.drive), check=False)
        self.assertIn(b"jd: drive B: read-only: partitions 1 and 2 overlap", run.stderr)

        self.start("--drive", "B=" + disk)
        self.answer("l", CHDIR_PROMPT, "B:")
        s = self.term.wait_for(OVERLAP_NOTE)
        self.assertEqual(s.row(24).rstrip(), OVERLAP_NOTE)
        self.term.send_keys("Space")
        self.term.wait_for(lambda s: OVERLAP_NOTE not in s.text())
        # A command that would write says it again, and writes nothing.
        self.answer("k", MKDIR_PROMPT, "NEWDIR")
        s = self.term.wait_for(OVERLAP_NOTE)
        self.assertEqual(s.row(24).rstrip(), OVERLAP_NOTE)
        self.term.send_keys("q")
        self.term.send_keys("q")
        self.assertEqual(self.term.wait_exit(), 0)
        self.assertEqual(read(disk), before)


if __name__ == "__main__":
    unittest.main()
