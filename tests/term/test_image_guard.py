"""Disk images that must not be damaged, as a user sees jd guard them: a hard disk whose
partitions overlap is opened read-only with the reason on row 24 (and on standard error for
--drive); of two case twins on a floppy, the one under the cursor is the one viewed and
deleted; an image another program changes under jd is read again, the command then refused
with the reason; a change made from the shell is kept; the file of a drive is not copied
over; a second jd, and any program that uses POSIX locks, sees the first one's lock; a full
root and a name that is taken say so."""

import os
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

CHDIR_PROMPT = "変更するドライブ・パス名を入力して下さい"
MKDIR_PROMPT = "作成するディレクトリ名を入力して下さい"
DEST_PROMPT = "複写先ドライブ・パス名を入力して下さい"
RENAME_PROMPT = "新しいファイル名を入力して下さい"
CHANGED = "ディスクが外で変更されました"
IN_USE = "使用中のドライブです"
SAME_NAME = "同名のファイルが存在します"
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

    def cursor_to(self, shown):
        for _ in range(40):
            s = self.term.screen()
            if s.text_at(2, 4, 12).rstrip() == shown.rstrip():
                return s
            before = s.row(4)
            self.term.send_keys("Down")
            self.term.wait_for(lambda s: s.row(4) != before)
        self.fail("no entry %r on the page" % shown)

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



def root_offset(image):
    with open(image, "rb") as f:
        boot = f.read(64)
    sector = int.from_bytes(boot[11:13], "little")
    return (int.from_bytes(boot[14:16], "little") +
            boot[16] * int.from_bytes(boot[22:24], "little")) * sector


def restore(image, old, new):
    """Gives a root entry a stored name of raw bytes, as another system may have written it."""
    at = root_offset(image)
    with open(image, "r+b") as f:
        f.seek(at)
        slots = f.read(32 * 224)
        f.seek(at + slots.index(old))
        f.write(new)


class CommandLine(Session):
    def test_a_relative_drive_path_is_taken_from_where_jd_starts(self):
        os.makedirs(self.drive.path("t"))
        os.makedirs(self.drive.path("work"))
        image = self.drive.path("t/s.img")
        self.assertEqual(tool("mkfs.fat", "-C", image, "1440").returncode, 0)
        run = subprocess.run([harness.jd_binary(), "--drive", "B=t/s.img", "work"],
                             stdin=subprocess.DEVNULL, capture_output=True, cwd=self.drive.root,
                             env=harness.test_env(self.drive), check=False)
        self.assertNotIn(b"cannot find", run.stderr)
        self.assertIn(b"must be a terminal", run.stderr)
        # And in the terminal, drive B: is the image, named by the option or the environment.
        ways = ((["--drive", "B=t/s.img:ro"], {}), ([], {"JD_DRIVE_B": "t/s.img:ro"}))
        for options, variables in ways:
            with self.subTest(options=options, variables=variables):
                env = harness.test_env(self.drive, TZ="UTC", **variables)
                self.term = harness.Terminal([harness.jd_binary(), *options, "work"],
                                             env=env, cwd=self.drive.root)
                self.addCleanup(self.term.close)
                self.term.wait_for(lambda s: "PATH = A:\\work " in s.row(3))
                self.answer("l", CHDIR_PROMPT, "B:")
                s = self.term.wait_for(lambda s: "PATH = B:\\ " in s.row(3))
                self.assertIn("Total:   1457664", s.row(1))
                self.term.send_keys("q")
                self.assertEqual(self.term.wait_exit(), 0)
                self.term.close()


class CaseTwins(Session):
    def test_the_twin_under_the_cursor_is_viewed_and_deleted(self):
        image = self.drive.path("twins.img")
        self.assertEqual(tool("mkfs.fat", "-C", image, "1440").returncode, 0)
        for name, text in (("ABC.TXT", b"the upper-case file\r\n"),
                           ("SECOND.TXT", b"the lower-case twin\r\n")):
            self.drive.write("in.txt", text)
            self.assertEqual(tool("mcopy", "-i", image, self.drive.path("in.txt"),
                                  "::" + name).returncode, 0)
        os.remove(self.drive.path("in.txt"))
        restore(image, b"SECOND  TXT", b"abc     TXT")
        self.assertEqual(tool("fsck.fat", "-n", image).returncode, 0)

        s = self.start("--drive", "B=" + image)
        self.answer("l", CHDIR_PROMPT, "B:")
        s = self.term.wait_for(lambda s: "PATH = B:\\ " in s.row(3) and at_list(s))
        names = harness.list_names(s)
        self.assertEqual(names[0], "ABC     .TXT")
        self.assertIn("~", names[1])
        self.term.send_keys("Down")
        self.term.wait_for(lambda s: names[1] in s.row(4))
        self.term.send_keys("Enter")
        self.term.wait_for("the lower-case twin")
        self.term.send_keys("q")
        self.term.wait_for(at_list)
        self.term.send_keys("d")
        self.term.wait_for("を削除します")
        self.term.send_keys("y")
        s = self.term.wait_for(lambda s: at_list(s) and len(harness.list_names(s)) == 1)
        self.assertEqual(harness.list_names(s), ["ABC     .TXT"])
        self.term.send_keys("q")
        self.assertEqual(self.term.wait_exit(), 0)
        self.assertEqual(tool("mtype", "-i", image, "::ABC.TXT").stdout,
                         b"the upper-case file\r\n")
        self.assertEqual(tool("fsck.fat", "-n", image).returncode, 0)



def mtools(*argv):
    return tool(*argv).returncode == 0


class ChangedUnderJd(Session):
    def setUp(self):
        super().setUp()
        self.image = self.drive.path("s.img")
        other = self.drive.path("other.img")
        for path in (self.image, other):
            self.assertEqual(tool("mkfs.fat", "-C", path, "1440").returncode, 0)
        self.drive.write("b1.dat", b"the other program's file\r\n")
        self.assertTrue(mtools("mcopy", "-i", other, self.drive.path("b1.dat"), "::B1.DAT"))
        self.other = read(other)

    def test_a_copy_over_the_image_refuses_the_next_command_and_lists_the_new_content(self):
        self.start("--drive", "B=" + self.image)
        self.answer("l", CHDIR_PROMPT, "B:")
        self.term.wait_for(lambda s: "PATH = B:\\ " in s.row(3) and at_list(s))
        with open(self.image, "r+b") as f:  # as cp does: the same file, new content
            f.write(self.other)
        self.answer("k", MKDIR_PROMPT, "NEWD")
        s = self.term.wait_for(CHANGED)
        self.assertEqual(s.row(24).rstrip(), "作成できません: NEWD (%s)" % CHANGED)
        self.term.send_keys("Space")
        s = self.term.wait_for(lambda s: at_list(s) and CHANGED not in s.text())
        self.assertIn("B1      .DAT", harness.list_names(s))
        # The next command works on what the file holds now.
        self.answer("k", MKDIR_PROMPT, "NEWD")
        s = self.term.wait_for(lambda s: at_list(s) and "NEWD" in harness.list_names(s))
        self.term.send_keys("q")
        self.assertEqual(self.term.wait_exit(), 0)
        self.assertEqual(tool("mtype", "-i", self.image, "::B1.DAT").stdout,
                         b"the other program's file\r\n")
        fsck = tool("fsck.fat", "-n", self.image)
        self.assertEqual(fsck.returncode, 0, fsck.stdout)

    def test_a_change_while_a_copy_asks_is_kept_and_the_copy_fails(self):
        # The copy waits in its overwrite dialog while another program writes the image: what
        # the copy held back is not written over it, and the copy says it failed.
        self.drive.write("old.txt", b"old\r\n")
        self.assertTrue(mtools("mcopy", "-i", self.image, self.drive.path("old.txt"), "::A.TXT"))
        self.drive.write("a.txt", b"jd's copy\r\n")
        self.start("--drive", "B=" + self.image)
        self.cursor_to("a       .txt")
        self.answer("c", DEST_PROMPT, "B:\\")
        self.term.wait_for(SAME_NAME)
        self.assertTrue(mtools("mcopy", "-i", self.image, self.drive.path("b1.dat"), "::B1.DAT"))
        self.term.send_keys("o")
        self.term.send_keys("Enter")
        s = self.term.wait_for(CHANGED)
        self.assertEqual(s.row(24).rstrip(), "複写できません: B:\\ (%s)" % CHANGED)
        self.term.send_keys("q")
        self.assertEqual(self.term.wait_exit(), 0)
        self.assertEqual(tool("mtype", "-i", self.image, "::B1.DAT").stdout,
                         b"the other program's file\r\n")
        self.assertEqual(tool("mtype", "-i", self.image, "::A.TXT").stdout, b"old\r\n")
        fsck = tool("fsck.fat", "-n", self.image)
        self.assertEqual(fsck.returncode, 0, fsck.stdout)

    def test_a_change_made_from_the_shell_is_kept(self):
        script = self.drive.path("shell.sh")
        with open(script, "w") as f:
            f.write("#!/bin/sh\nMTOOLS_SKIP_CHECK=1 mcopy -i %s %s ::SHELL.DAT\n"
                    % (self.image, self.drive.path("b1.dat")))
        os.chmod(script, 0o755)
        self.drive.write("new.txt", b"copied in afterwards\r\n")
        env = harness.test_env(self.drive, TZ="UTC", COMSPEC=script)
        self.term = harness.Terminal([harness.jd_binary(), "--drive", "B=" + self.image],
                                     env=env, cwd=self.drive.root)
        self.addCleanup(self.term.close)
        self.term.wait_for(lambda s: at_list(s) and harness.list_names(s))
        self.answer("l", CHDIR_PROMPT, "B:")
        self.term.wait_for(lambda s: "PATH = B:\\ " in s.row(3) and at_list(s))
        self.term.send_keys("h")
        s = self.term.wait_for(lambda s: at_list(s) and "SHELL   .DAT" in harness.list_names(s))
        self.answer("l", CHDIR_PROMPT, "A:")
        self.term.wait_for(lambda s: "PATH = A:\\ " in s.row(3) and at_list(s))
        self.cursor_to("new     .txt")
        self.answer("c", DEST_PROMPT, "B:\\")
        self.term.wait_for(at_list)
        self.term.send_keys("q")
        self.assertEqual(self.term.wait_exit(), 0)
        listing = tool("mdir", "-b", "-i", self.image, "::").stdout
        self.assertIn(b"SHELL.DAT", listing)
        self.assertIn(b"NEW.TXT", listing)
        fsck = tool("fsck.fat", "-n", self.image)
        self.assertEqual(fsck.returncode, 0, fsck.stdout)


class TheFileOfADrive(Session):
    def test_it_is_not_copied_over_while_the_drive_is_open(self):
        image = self.drive.path("disk.hdm")
        self.assertEqual(tool("mkfs.fat", "-C", image, "1440").returncode, 0)
        os.mkdir(self.drive.path("new"))
        self.drive.write("new/disk.hdm", b"another file of that name\r\n")
        before = read(image)
        self.start()
        self.cursor_to("disk    .hdm")
        self.term.send_keys("Enter")
        self.term.wait_for(lambda s: "PATH = C:\\ " in s.row(3) and at_list(s))
        self.answer("l", CHDIR_PROMPT, "A:\\NEW")
        s = self.term.wait_for(lambda s: "PATH = A:\\new " in s.row(3) and at_list(s))
        for _ in range(10):
            s = self.term.screen()
            if s.text_at(2, 4, 12).startswith("disk"):
                break
            self.term.send_keys("Down")
            self.term.wait_for(at_list)
        self.answer("c", DEST_PROMPT, "A:\\")
        s = self.term.wait_for(IN_USE)
        self.assertEqual(s.row(24).rstrip(), "複写できません: disk.hdm (%s)" % IN_USE)
        self.term.send_keys("q")
        self.term.send_keys("q")
        self.assertEqual(self.term.wait_exit(), 0)
        self.assertEqual(read(image), before)



class Locks(Session):
    def test_a_second_writer_is_refused_and_posix_lockers_see_the_lock(self):
        image = self.drive.path("s.img")
        self.assertEqual(tool("mkfs.fat", "-C", image, "1440").returncode, 0)
        probe = [harness.probe("lock_probe"), image]
        self.assertEqual(subprocess.run(probe, capture_output=True).stdout, b"free\n")

        self.start("--drive", "B=" + image)
        first = self.term.pid()
        run = subprocess.run(probe, capture_output=True, check=False)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stdout, b"held by an open file description\n")

        # A second jd opens it read-only and names the first as the holder.
        second = subprocess.run([harness.jd_binary(), "--drive", "B=" + image],
                                stdin=subprocess.DEVNULL, capture_output=True,
                                env=harness.test_env(self.drive), check=False)
        self.assertIn(("jd: drive B: read-only: the image is held by jd (pid %d)" % first)
                      .encode(), second.stderr)

        self.term.send_keys("q")
        self.assertEqual(self.term.wait_exit(), 0)
        self.assertEqual(subprocess.run(probe, capture_output=True).stdout, b"free\n")



class Reasons(Session):
    def test_a_full_root_and_a_taken_name_say_why(self):
        image = self.drive.path("full.hdm")
        self.assertEqual(tool("mkfs.fat", "-r", "16", "-C", image, "1440").returncode, 0)
        self.drive.write("in.txt", b"x")
        for i in range(16):
            self.assertTrue(mtools("mcopy", "-i", image, self.drive.path("in.txt"),
                                   "::F%02d.TXT" % i))
        self.start("--drive", "B=" + image)
        self.answer("l", CHDIR_PROMPT, "B:")
        self.term.wait_for(lambda s: "PATH = B:\\ " in s.row(3) and at_list(s))
        self.answer("k", MKDIR_PROMPT, "NEWDIR")
        s = self.term.wait_for("ディレクトリが一杯です")
        self.assertEqual(s.row(24).rstrip(), "作成できません: NEWDIR (ディレクトリが一杯です)")
        self.term.send_keys("Space")
        s = self.term.wait_for(lambda s: at_list(s) and "一杯" not in s.text())
        base, ext = s.text_at(2, 4, 12).split()
        self.assertNotEqual(base, "F15")
        self.term.send_keys("r")
        self.term.wait_for(RENAME_PROMPT)
        self.term.send_keys(*(["BSpace"] * 12))
        self.term.send_text("F15.TXT")
        self.term.send_keys("Enter")
        s = self.term.wait_for("同じ名前があります")
        self.assertEqual(s.row(24).rstrip(), "改名できません: %s%s (同じ名前があります)" % (base, ext))
        self.term.send_keys("q")
        self.term.send_keys("q")
        self.assertEqual(self.term.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
