"""Archives as drives through the real binary: an LZH with Shift-JIS names (as MS-DOS LHA
wrote them, one with the second byte 0x5C) opened by Enter, a text viewed inside it, a marked
set copied out and compared with what `lha x` and `bsdtar -x` extract; ".." back to the
archive; a damaged archive refused, and a change to an archive that may not be written refused
on the message row with the reason; the decoding libraries mapped only once an archive of
theirs is opened, and an archive refused in words where its library is missing; a member of a
gigabyte viewed as it is decoded, its decoding shown on row 24 and stopped by Esc, with no
temporary directory at all."""

import bz2
import os
import subprocess
import sys
import tarfile
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

DEST_PROMPT = "複写先ドライブ・パス名を入力して下さい"
README = harness.test_data("sjis", "vz157_README.DOC")
# Stored 1993-02-28 12:00 by probe_make_lzh.
STORED_DATE = "93-02-28 12:00"
MEMBERS = [  # stored path as MS-DOS LHA keeps it, and the data
    ("文書\\表示.TXT", None),  # 表 is 0x95 0x5C
    ("文書\\ソフト.DOC", b"soft\r\n"),  # ソ is 0x83 0x5C
    ("README.DOC", b"read me\r\n"),
]


def member_data(data):
    if data is not None:
        return data
    with open(README, "rb") as f:
        return f.read()


def make_lzh(path, members):
    """An LZH of level 0 headers through the probe, names in Shift-JIS."""
    args = [harness.probe("make_lzh"), path, "0"]
    with tempfile.TemporaryDirectory() as tmp:
        for i, (name, data) in enumerate(members):
            file = os.path.join(tmp, str(i))
            with open(file, "wb") as f:
                f.write(member_data(data))
            args += [name.encode("cp932").hex(), file]
        subprocess.run(args, check=True)


def extracted(command, archive):
    """Every file a tool extracts from `archive`: {relative path bytes: data}."""
    with tempfile.TemporaryDirectory() as out:
        env = dict(os.environ, LANG="C.UTF-8")
        subprocess.run(command + [archive], cwd=out, env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        files = {}
        for root, _, names in os.walk(os.fsencode(out)):
            for name in names:
                path = os.path.join(root, name)
                with open(path, "rb") as f:
                    files[os.path.relpath(path, os.fsencode(out))] = f.read()
        return files


class Archive(unittest.TestCase):
    def setUp(self):
        self.drive = harness.TempDrive()
        self.addCleanup(self.drive.cleanup)
        self.archive = self.drive.path("SAMPLE.LZH")
        make_lzh(self.archive, MEMBERS)
        self.drive.write("AAA.TXT", "a")

    def start(self, binary=None, **extra):
        env = harness.test_env(self.drive, TZ="UTC", **extra)
        self.term = harness.Terminal([binary or harness.jd_binary()], env=env,
                                     cwd=self.drive.root)
        self.addCleanup(self.term.close)
        return self.term.wait_for(lambda s: "Files" in s.row(4) and harness.list_names(s))

    def cursor_to(self, shown):
        """Moves the cursor down until the entry line begins with `shown`."""
        for _ in range(34):
            s = self.term.screen()
            if s.text_at(2, 4, len(shown) * 2).startswith(shown):
                return s
            before = s.row(4)
            self.term.send_keys("Down")
            self.term.wait_for(lambda s: s.row(4) != before)
        self.fail("no entry %r on the page" % shown)

    def leave(self):
        """Moves the cursor up to ".." and presses Enter on it."""
        for _ in range(34):
            s = self.term.screen()
            if s.text_at(2, 4, 3) == ".. ":
                self.term.send_keys("Enter")
                return
            before = s.row(4)
            self.term.send_keys("Up")
            self.term.wait_for(lambda s: s.row(4) != before)
        self.fail("no .. on the page")

    def open_archive(self):
        self.start()
        self.cursor_to("SAMPLE")
        self.term.send_keys("Enter")
        return self.term.wait_for(lambda s: "PATH = C:\\" in s.row(3) and "文書" in s)

    def test_browse_view_and_copy_a_marked_set_out(self):
        s = self.open_archive()
        self.assertEqual(harness.list_names(s)[:3], [".", "..", "文書"])
        self.assertIn(STORED_DATE, s.row(9), "README.DOC with its stored date")
        self.cursor_to("文書")
        self.term.send_keys("Enter")
        s = self.term.wait_for(lambda s: "PATH = C:\\文書" in s.row(3))
        self.assertEqual(sorted(harness.list_names(s)[2:]), ["ソフト  .DOC", "表示    .TXT"])

        self.cursor_to("表示")
        self.term.send_keys("Enter")
        s = self.term.wait_for(lambda s: "C:\\文書\\表示.TXT" in s.row(0))
        self.assertIn("Z Editor Version 1.57a", s.text())
        self.term.send_keys("Escape")
        self.term.wait_for(lambda s: "PATH = C:\\文書" in s.row(3))

        self.term.send_keys("C-z")
        self.term.wait_for(lambda s: "2Marks" in s.row(3))
        self.term.send_keys("C")
        self.term.wait_for(lambda s: DEST_PROMPT in s.row(10))
        self.term.send_text("A:\\OUT")
        self.term.send_keys("Enter")
        self.term.wait_for(harness.back_at_the_list)

        copied = {}
        for name in os.listdir(self.drive.path("OUT")):
            with open(os.path.join(self.drive.path("OUT"), name), "rb") as f:
                copied[name] = f.read()
        self.assertEqual(sorted(copied), ["ソフト.DOC", "表示.TXT"])
        # bsdtar reads the names right when told their code page: the same names, the same bytes.
        by_bsdtar = extracted(["bsdtar", "--options", "hdrcharset=CP932", "-xf"], self.archive)
        for name, data in copied.items():
            self.assertEqual(by_bsdtar[os.fsencode("文書/" + name)], data, name)
        # lhasa splits the names at their 0x5C bytes, so its files are found by their bytes.
        by_lha = extracted(["lha", "xq"], self.archive)
        self.assertEqual(len(by_lha), len(MEMBERS))
        for name, data in copied.items():
            self.assertIn(data, by_lha.values(), name)
        stamp = os.stat(os.path.join(self.drive.path("OUT"), "表示.TXT")).st_mtime
        self.assertEqual(stamp, 730900800)  # 1993-02-28 12:00 in the zone jd runs in (UTC)

        self.leave()  # ".." of 文書
        self.term.wait_for(lambda s: s.row(3).startswith("│ PATH = C:\\ "))
        self.leave()  # ".." of the archive's root
        s = self.term.wait_for(lambda s: "PATH = A:\\" in s.row(3))
        self.assertEqual(s.text_at(2, 4, 12), "SAMPLE  .LZH")

    def test_changes_are_refused_on_the_message_row(self):
        os.chmod(self.archive, 0o444)
        self.open_archive()
        self.cursor_to("README")
        self.term.send_keys("d")
        s = self.term.wait_for(lambda s: "書き込み禁止のドライブです (書き込み禁止です)" in s.row(24))
        self.assertTrue(s.cell(0, 24).reverse)
        self.term.send_keys("Down")
        self.term.wait_for(lambda s: s.row(24).strip() == "")
        self.assertTrue(os.path.exists(self.archive))

    def test_a_damaged_archive_is_refused_with_a_reason(self):
        with open(self.archive, "rb") as f:
            whole = f.read()
        with open(self.archive, "wb") as f:
            f.write(whole[: len(whole) // 2])
        self.start()
        self.cursor_to("SAMPLE")
        self.term.send_keys("Enter")
        s = self.term.wait_for(lambda s: "開けません: SAMPLE.LZH" in s.row(24))
        self.assertIn("PATH = A:\\", s.row(3))

    def mapped(self):
        """Which decoding libraries the running jd has mapped."""
        with open("/proc/%d/maps" % self.term.pid()) as f:
            maps = f.read()
        return {lib for lib in ("libarchive.so", "liblhasa.so") if "/" + lib in maps}

    def enter_and_leave(self, shown, inside):
        self.cursor_to(shown)
        self.term.send_keys("Enter")
        self.term.wait_for(lambda s: "PATH = C:\\" in s.row(3) and inside in s)
        self.leave()
        self.term.wait_for(lambda s: "PATH = A:\\" in s.row(3) and harness.list_names(s))

    def test_a_decoding_library_is_mapped_only_once_an_archive_of_its_format_is_opened(self):
        made = subprocess.run(["mkfs.fat", "-C", self.drive.path("DISK.IMG"), "1440"],
                              capture_output=True)
        self.assertEqual(made.returncode, 0, made.stderr)
        subprocess.run(["bsdtar", "-a", "-cf", self.drive.path("T.ZIP"), "-C", self.drive.root,
                        "AAA.TXT"], check=True)
        self.start()
        self.assertEqual(self.mapped(), set())
        self.cursor_to("AAA")
        self.term.send_keys("Enter")
        self.term.wait_for(lambda s: "Files" not in s.row(4))
        self.term.send_keys("q")
        self.term.wait_for(lambda s: "Files" in s.row(4))
        self.enter_and_leave("DISK", "Files")
        self.assertEqual(self.mapped(), set(), "after a text and a disk image")
        self.enter_and_leave("SAMPLE", "文書")
        self.assertEqual(self.mapped(), {"liblhasa.so"})
        self.enter_and_leave("T ", "AAA")
        self.assertEqual(self.mapped(), {"liblhasa.so", "libarchive.so"})

    def test_without_its_decoding_library_an_archive_is_refused_in_words(self):
        with tempfile.TemporaryDirectory() as empty:
            self.start(harness.jd_test_binary(), JD_TEST_LIBRARY_DIR=empty)
            self.cursor_to("SAMPLE")
            self.term.send_keys("Enter")
            s = self.term.wait_for(lambda s: "開けません" in s.row(24))
            self.assertIn("開けません: SAMPLE.LZH (書庫を読むライブラリがありません)", s.row(24))
            self.assertIn("PATH = A:\\", s.row(3))
            self.assertEqual(self.mapped(), set())
            self.term.send_keys("Up")
            self.term.wait_for(lambda s: s.row(24).strip() == "" and "AAA" in s.row(4))


def write_long_tbz(path, size):
    """A tar.bz2 of one member ZERO.TXT of `size` bytes (a line of text, then zeros), made of
    bzip2 streams one after the other, each of 64 MiB of the tar, so that it is quick to make
    and long to decode."""
    chunk = 64 << 20
    info = tarfile.TarInfo("ZERO.TXT")
    info.size = size
    head = info.tobuf(format=tarfile.USTAR_FORMAT) + b"first line\r\n"
    zeros = bz2.compress(bytes(chunk), 9)
    with open(path, "wb") as f:
        f.write(bz2.compress(head + bytes(chunk - len(head) + 512), 9))
        for _ in range(size // chunk - 1):
            f.write(zeros)
        f.write(bz2.compress(bytes(1024), 9))


class LongMember(unittest.TestCase):
    def setUp(self):
        self.drive = harness.TempDrive()
        self.addCleanup(self.drive.cleanup)
        write_long_tbz(self.drive.path("ZERO.TBZ"), 1 << 30)

    def test_a_long_member_is_viewed_as_it_is_decoded_and_esc_stops_its_decoding(self):
        # Progress shows at once (not after half a second), and no temporary directory exists.
        env = harness.test_env(self.drive, JD_TEST_PROGRESS_DELAY_MS=0,
                               TMPDIR=self.drive.path("no-such-dir"))
        self.term = harness.Terminal([harness.jd_test_binary()], env=env, cwd=self.drive.root)
        self.addCleanup(self.term.close)
        self.term.wait_for(lambda s: "ZERO" in s.text())
        self.term.send_keys("Down")
        self.term.wait_for(lambda s: "ZERO" in s.row(4))
        self.term.send_keys("Enter")
        self.term.wait_for(lambda s: "PATH = C:\\" in s.row(3) and "ZERO" in s.text(), 60)
        self.term.send_keys("Down", "Enter")
        s = self.term.wait_for(lambda s: "C:\\ZERO.TXT" in s.row(0), 30)
        self.assertEqual(s.row(1).rstrip(), "first line")
        self.term.send_keys("End")
        s = self.term.wait_for(lambda s: "展開中" in s.row(24), 30)
        self.assertIn("ESC : 中止", s.row(24))
        self.term.send_keys("Escape")
        s = self.term.wait_for(lambda s: "中止しました" in s.row(24), 30)
        self.assertEqual(s.row(1).rstrip(), "first line", "the page stays where it was")
        self.assertIn("C:\\ZERO.TXT", s.row(0), "still in the viewer")
        self.term.send_keys("q")
        self.term.wait_for(lambda s: "PATH = C:\\" in s.row(3), 30)


if __name__ == "__main__":
    unittest.main()
