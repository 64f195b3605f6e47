"""Floppy images used through the real binary as a user would: Enter on the image opens it as
a drive, a Shift-JIS text on it is viewed, files are copied in and out, deleted and renamed,
".." at its root leads back to the image file, and fsck.fat finds it clean; on a floppy laid
out as a FreeDOS boot disk, its hidden directory is listed, entered and copied out of. Blank
images made by --make-image, converted by --convert, opened by Enter with their volume label
on the line of ".", and the command line's answers when the work cannot be done."""

import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

DEST_PROMPT = "複写先ドライブ・パス名を入力して下さい"
RENAME_PROMPT = "新しいファイル名を入力して下さい"
CHDIR_PROMPT = "変更するドライブ・パス名を入力して下さい"
READ_ONLY = "書き込み禁止のドライブです"
TEXT = "日本語のテキストです。\r\nＰＣ－９８０１\r\n"
MEMO_STORED = "メモ".encode("cp932") + b"    TXT"


def tool(*argv):
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    return subprocess.run(argv, capture_output=True, env=env, check=False)


def list_name(name):
    """A plain file as the list shows it: the name in 8 columns, the extension in 4."""
    base, dot, ext = name.partition(".")
    width = sum(harness.char_width(c) for c in base)
    return base + " " * (8 - width) + "%-4s" % (dot + ext)


def at_list(screen):
    return "Files" in screen.row(4) and not any("╭" in screen.row(y) for y in range(6, 23))


class ImageSession(unittest.TestCase):
    """jd started on a temporary drive A: that holds an image, and the steps of a user."""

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

    def answer(self, key, prompt, text, clear=0):
        self.term.send_keys(key)
        self.term.wait_for(prompt)
        if clear:
            self.term.send_keys(*(["BSpace"] * clear))
        self.term.send_text(text)
        self.term.send_keys("Enter")
        return self.term.wait_for(at_list)

    def mtools(self, command, *args):
        return tool(command, "-i", self.image, *args)


class FloppyImage(ImageSession):
    def setUp(self):
        self.drive = harness.TempDrive()
        self.addCleanup(self.drive.cleanup)
        self.image = self.drive.path("disk.hdm")
        made = tool("mkfs.fat", "-S", "1024", "-s", "1", "-f", "2", "-r", "192", "-M", "0xFE",
                    "-F", "12", "-g", "2/8", "-C", self.image, "1232")
        self.assertEqual(made.returncode, 0, made.stderr)
        self.drive.write("memo.txt", TEXT.encode("cp932"))
        self.assertEqual(tool("mcopy", "-i", self.image, self.drive.path("memo.txt"),
                              "::MEMO.TXT").returncode, 0)
        os.remove(self.drive.path("memo.txt"))
        self.rename_stored(b"MEMO    TXT", MEMO_STORED)
        self.drive.write("new.txt", "copied in\r\n")

    def rename_stored(self, old, new):
        """Gives an entry of the root a stored name of raw bytes, as MS-DOS would write it."""
        with open(self.image, "r+b") as f:
            boot = f.read(64)
            sector = int.from_bytes(boot[11:13], "little")
            root = (int.from_bytes(boot[14:16], "little") +
                    boot[16] * int.from_bytes(boot[22:24], "little")) * sector
            f.seek(root)
            slots = f.read(32 * 192)
            at = slots.index(old)
            f.seek(root + at)
            f.write(new)

    def test_list_view_copy_rename_delete_and_back(self):
        self.start()
        self.cursor_to(list_name("disk.hdm"))
        self.term.send_keys("Enter")
        s = self.term.wait_for(lambda s: "PATH = C:\\ " in s.row(3) and at_list(s))
        self.assertEqual(s.text_at(2, 4, 2), "..")
        self.assertIn(list_name("メモ.TXT").rstrip(), harness.list_names(s))

        # The Shift-JIS text is shown as it is.
        self.cursor_to(list_name("メモ.TXT"))
        self.term.send_keys("Enter")
        self.term.wait_for("日本語のテキストです。")
        self.term.send_keys("q")
        self.term.wait_for(at_list)

        # Out: the stored name becomes the host name in UTF-8.
        self.answer("c", DEST_PROMPT, "A:\\")
        with open(self.drive.path("メモ.TXT"), "rb") as f:
            self.assertEqual(f.read(), TEXT.encode("cp932"))

        # Rename and delete on the image.
        s = self.answer("r", RENAME_PROMPT, "README.DOC", clear=8)
        self.assertIn(list_name("README.DOC").rstrip(), harness.list_names(s))
        self.cursor_to(list_name("README.DOC"))
        self.term.send_keys("d")
        self.term.wait_for("を削除します")
        self.term.send_keys("y")
        s = self.term.wait_for(lambda s: at_list(s) and "README" not in s.text())

        # In: from the host drive while the image stays open as C:.
        self.answer("l", CHDIR_PROMPT, "A:")
        self.cursor_to(list_name("new.txt"))
        self.answer("c", DEST_PROMPT, "C:\\")
        s = self.answer("l", CHDIR_PROMPT, "C:")
        self.assertIn(list_name("NEW.TXT").rstrip(), harness.list_names(s))

        # ".." at the root leads back, with the cursor on the image.
        self.cursor_to("..")
        self.term.send_keys("Enter")
        s = self.term.wait_for(lambda s: "PATH = A:\\ " in s.row(3) and at_list(s))
        self.assertEqual(s.text_at(2, 4, 12), list_name("disk.hdm"))
        self.term.send_keys("q")
        self.assertEqual(self.term.wait_exit(), 0)

        self.assertEqual(self.mtools("mtype", "::NEW.TXT").stdout, b"copied in\r\n")
        listing = self.mtools("mdir", "-b", "::").stdout
        self.assertNotIn(b"README", listing)
        fsck = tool("fsck.fat", "-n", self.image)
        self.assertEqual(fsck.returncode, 0, fsck.stdout)

    def test_a_read_only_drive_says_so(self):
        self.start("--drive", "B=%s:ro" % self.image)
        self.answer("l", CHDIR_PROMPT, "B:")
        self.term.send_keys("k")
        self.term.wait_for("作成するディレクトリ名を入力して下さい")
        self.term.send_text("NEWDIR")
        self.term.send_keys("Enter")
        s = self.term.wait_for(READ_ONLY)
        self.assertIn(READ_ONLY, s.row(24))
        self.term.send_keys("Space")
        self.term.wait_for(lambda s: READ_ONLY not in s.text() and at_list(s))
        self.assertNotIn(b"NEWDIR", self.mtools("mdir", "-b", "::").stdout)

    def test_a_file_that_is_no_image_is_viewed(self):
        self.drive.write("fake.hdm", "not an image at all\r\n")
        self.start()
        self.cursor_to(list_name("fake.hdm"))
        self.term.send_keys("Enter")
        self.term.wait_for("not an image at all")


class FreeDosFloppy(ImageSession):
    """A 1.44 MB floppy laid out as a FreeDOS boot disk that a Mac has had mounted: the system
    files in its root beside the hidden directory .fseventsd (FSEVEN~1, attribute 0x12) that
    the Mac left there."""

    UUID = b"6E2D9E3C-6A1B-4F3E-9C55-8D5A0C1B2E7F"

    def setUp(self):
        self.drive = harness.TempDrive()
        self.addCleanup(self.drive.cleanup)
        self.image = self.drive.path("fdboot.img")
        made = tool("mkfs.fat", "-F", "12", "-n", "FREEDOS", "-C", self.image, "1440")
        self.assertEqual(made.returncode, 0, made.stderr)
        files = {"KERNEL.SYS": b"kernel", "COMMAND.COM": b"shell",
                 "FDCONFIG.SYS": b"FILES=20\r\n", "AUTOEXEC.BAT": b"@ECHO OFF\r\n",
                 "fseventsd-uuid": self.UUID}
        for name, data in files.items():
            self.drive.write(name, data)
        for name in ("KERNEL.SYS", "COMMAND.COM", "FDCONFIG.SYS", "AUTOEXEC.BAT"):
            self.assertEqual(self.mtools("mcopy", self.drive.path(name), "::" + name).returncode, 0)
        self.assertEqual(self.mtools("mmd", "::.fseventsd").returncode, 0)
        self.assertEqual(self.mtools("mcopy", self.drive.path("fseventsd-uuid"),
                                     "::.fseventsd/fseventsd-uuid").returncode, 0)
        self.assertEqual(self.mtools("mattrib", "+h", "::.fseventsd").returncode, 0)
        for name in files:
            os.remove(self.drive.path(name))
        os.mkdir(self.drive.path("out"))

    def test_the_hidden_directory_is_listed_entered_and_copied_out_of(self):
        self.assertEqual(self.mtools("mattrib", "-X", "::.fseventsd").stdout.split(), [b"DH"])
        self.start()
        self.cursor_to(list_name("fdboot.img"))
        self.term.send_keys("Enter")
        s = self.term.wait_for(lambda s: "PATH = C:\\ " in s.row(3) and at_list(s))
        self.assertEqual(s.text_at(2, 8, 22), "FSEVEN~1" + " " * 9 + "<DIR>")
        self.cursor_to("FSEVEN~1")
        self.assertIn(" 0012 ", self.term.screen().row(4))

        # The directory itself is copied out whole, under its long name, as any directory is.
        self.answer("c", DEST_PROMPT, "A:\\TREE")
        with open(self.drive.path("TREE/.fseventsd/fseventsd-uuid"), "rb") as f:
            self.assertEqual(f.read(), self.UUID)

        self.term.send_keys("Enter")
        s = self.term.wait_for(lambda s: "PATH = C:\\FSEVEN~1 " in s.row(3) and at_list(s))
        self.assertEqual(harness.list_names(s), [".", "..", "FSEVEN~1"])

        # Its file, marked by the invert key, copied out under its long name.
        self.term.send_keys("Home")
        self.term.wait_for(lambda s: "   1Marks" in s.row(3))
        self.answer("c", DEST_PROMPT, "A:\\OUT")
        self.assertEqual(os.listdir(self.drive.path("out")), ["fseventsd-uuid"])
        with open(self.drive.path("out/fseventsd-uuid"), "rb") as f:
            self.assertEqual(f.read(), self.UUID)

        # ".." comes back onto the directory; the invert key there marks the files only.
        self.cursor_to("..")
        self.term.send_keys("Enter")
        s = self.term.wait_for(lambda s: "PATH = C:\\ " in s.row(3) and at_list(s))
        self.assertEqual(s.text_at(2, 4, 8), "FSEVEN~1")
        self.term.send_keys("Home")
        s = self.term.wait_for(lambda s: "   4Marks" in s.row(3))
        self.assertEqual(s.text_at(0, 8, 2), "  ")
        self.term.send_keys("q")
        self.assertEqual(self.term.wait_exit(), 0)
        fsck = tool("fsck.fat", "-n", self.image)
        self.assertEqual(fsck.returncode, 0, fsck.stdout)


class ImageOrder(unittest.TestCase):
    """A disk image lists as every other drive does: "." and "..", the directories, then the
    files, each by name, whatever the order of the directory's slots."""

    def test_directories_then_files_each_by_name(self):
        drive = harness.TempDrive()
        self.addCleanup(drive.cleanup)
        image = drive.path("order.img")
        self.assertEqual(tool("mkfs.fat", "-C", image, "1440").returncode, 0)
        # Slots in an order that is no order by name.
        for name in ("ZETA.TXT", "ALPHA.TXT", "MIDDLE.TXT", "Long file name.txt"):
            drive.write("src/" + name, name)
            made = tool("mcopy", "-i", image, drive.path("src/" + name), "::" + name)
            self.assertEqual(made.returncode, 0, made.stderr)
        for name in ("ZDIR", "ADIR", "ZDIR/YFILE", "ZDIR/BFILE"):
            if "/" in name:
                drive.write("src/x", "x")
                made = tool("mcopy", "-i", image, drive.path("src/x"), "::" + name)
            else:
                made = tool("mmd", "-i", image, "::" + name)
            self.assertEqual(made.returncode, 0, made.stderr)
        shutil.rmtree(drive.path("src"))
        term = harness.Terminal([harness.jd_binary(), "--drive", "B=" + image],
                                env=harness.test_env(drive), cwd=drive.root)
        self.addCleanup(term.close)
        term.wait_for(lambda s: at_list(s) and harness.list_names(s))
        term.send_keys("l")
        term.wait_for(CHDIR_PROMPT)
        term.send_text("B:\\")
        term.send_keys("Enter")
        s = term.wait_for(lambda s: "PATH = B:\\ " in s.row(3) and at_list(s))
        self.assertEqual(harness.list_names(s), [
            "ADIR", "ZDIR", list_name("ALPHA.TXT"), list_name("LONGFI~1.TXT"),
            list_name("MIDDLE.TXT"), list_name("ZETA.TXT")])
        # By their real names: the VFAT long name, cut to the name field.
        term.send_keys("n")
        s = term.wait_for(lambda s: "Long file" in s.row(9))
        self.assertEqual(harness.list_names(s), [
            "ADIR", "ZDIR", "ALPHA.TXT", "Long file …", "MIDDLE.TXT", "ZETA.TXT"])
        term.send_keys("n")
        term.wait_for(lambda s: "LONGFI~1" in s.row(9))
        term.send_keys("Down", "Enter")
        s = term.wait_for(lambda s: "PATH = B:\\ZDIR " in s.row(3) and at_list(s))
        self.assertEqual(harness.list_names(s), [".", "..", "BFILE", "YFILE"])


class MadeImages(ImageSession):
    def setUp(self):
        self.drive = harness.TempDrive()
        self.addCleanup(self.drive.cleanup)

    def run_jd(self, *args):
        return subprocess.run([harness.jd_binary(), *args], capture_output=True, text=True,
                              env=harness.test_env(self.drive), cwd=self.drive.root, timeout=60)

    def test_a_made_and_converted_image_opens_by_enter_with_its_label_on_the_dot_line(self):
        self.assertEqual(self.run_jd("--make-image", "blank.nfd").returncode, 0)
        volume = self.drive.path("blank.nfd") + "@@68112"
        self.assertEqual(tool("mlabel", "-i", volume, "::PC98DISK").returncode, 0)
        self.drive.write("readme.txt", TEXT.encode("cp932"))
        self.assertEqual(tool("mcopy", "-i", volume, self.drive.path("readme.txt"),
                              "::README.TXT").returncode, 0)
        r = self.run_jd("--convert", "blank.nfd", "disk.fdd")
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, "", ""))
        os.remove(self.drive.path("readme.txt"))

        self.start()
        self.cursor_to(list_name("disk.fdd"))
        self.term.send_keys("Enter")
        s = self.term.wait_for(lambda s: "PATH = C:\\ " in s.row(3) and at_list(s))
        self.assertEqual(harness.list_names(s), [".", "..", list_name("README.TXT").rstrip()])
        self.term.send_keys("Up")
        s = self.term.wait_for(lambda s: s.text_at(2, 4, 2) == ". ")
        self.assertEqual(s.row(4)[1:59].rstrip()[-14:], " 0010 PC98DISK")
        self.cursor_to(list_name("README.TXT"))
        self.term.send_keys("Enter")
        self.term.wait_for("日本語のテキストです。")
        self.term.send_keys("q")
        self.term.wait_for(at_list)
        self.term.send_keys("q")
        self.assertEqual(self.term.wait_exit(), 0)

    def test_the_command_line_says_why_the_work_cannot_be_done(self):
        self.assertEqual(self.run_jd("--make-image", "a.fdi").returncode, 0)
        for args, status, stderr in (
                (("--make-image", "a.fdi"), 1, "jd: a.fdi: the file exists\n"),
                (("--make-image", "b.hdi"), 1,
                 "jd: b.hdi: a hard disk's size is needed: 5 to 2047 (MB)\n"),
                (("--convert", "a.fdi", "a.fdi"), 1, "jd: a.fdi and a.fdi are the same file\n"),
                (("--convert", "a.fdi", "a.hdi"), 1,
                 "jd: a.hdi: .hdi holds hard disks, the disk is a floppy\n"),
                (("--convert", "none.fdi", "c.d88"), 1,
                 "jd: none.fdi: No such file or directory\n"),
                (("--make-image",), 2, "jd: option '--make-image' requires more arguments\n"
                 "Try 'jd --help' for more information.\n"),
                (("--convert", "a.fdi"), 2, "jd: option '--convert' requires more arguments\n"
                 "Try 'jd --help' for more information.\n")):
            r = self.run_jd(*args)
            self.assertEqual((r.returncode, r.stdout, r.stderr), (status, "", stderr), args)
        self.assertEqual(sorted(os.listdir(self.drive.root)), [".home", "a.fdi"])
        usage = self.run_jd("--help").stdout
        for words in ("jd --make-image FILE [TYPE]", "jd --convert IN[:N] OUT", "IN:N takes disk N"):
            self.assertIn(words, usage)


if __name__ == "__main__":
    unittest.main()
