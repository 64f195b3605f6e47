"""Whole trees through the real binary: C on a directory copies it with everything in it from
and to every kind of drive (checked against cp's tree, fsck.fat and mcopy, lha and bsdtar), an
existing directory is merged into under the overwrite dialog, what must be refused is refused
before anything is written, Esc stops a long copy between two files, and D says what a tree
holds before it goes."""

import os
import re
import socket
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

DEST_PROMPT = "複写先ドライブ・パス名を入力して下さい"
CHDIR_PROMPT = "変更するドライブ・パス名を入力して下さい"
SAME_NAME = "同名のファイルが存在します"
ODD_TIME_NS = 981173107_123456789  # 2001-02-03 04:05:07.123456789 UTC: an odd second


def tool(*argv, cwd=None):
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1", LANG="C.UTF-8")
    return subprocess.run(argv, capture_output=True, env=env, check=False, cwd=cwd)


def tree_of(root):
    """Every entry below `root`: relative path -> file bytes, or None for a directory."""
    found = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for d in dirnames:
            found[os.path.relpath(os.path.join(dirpath, d), root)] = None
        for f in filenames:
            with open(os.path.join(dirpath, f), "rb") as fh:
                found[os.path.relpath(os.path.join(dirpath, f), root)] = fh.read()
    return found


def upper_tree(tree):
    return {k.upper(): v for k, v in tree.items()}


def at_list(screen):
    return "Files" in screen.row(4) and not any("╭" in screen.row(y) for y in range(6, 23))


class Trees(unittest.TestCase):
    def setUp(self):
        self.drive = harness.TempDrive()
        self.addCleanup(self.drive.cleanup)

    def start(self, *args, binary=None, **env):
        env = harness.test_env(self.drive, TZ="UTC", **env)
        self.term = harness.Terminal([binary or harness.jd_binary(), *args], env=env,
                                     cwd=self.drive.root)
        self.addCleanup(self.term.close)
        return self.term.wait_for(lambda s: at_list(s) and harness.list_names(s))

    def cursor_to(self, shown):
        """Moves the cursor down, then up from the last entry, until the entry line names
        `shown`."""
        key = "Down"
        for _ in range(40):
            s = self.term.screen()
            if s.text_at(2, 4, 12).rstrip() == shown:
                return s
            before = s.row(4)
            self.term.send_keys(key)
            try:
                self.term.wait_for(lambda s: s.row(4) != before, timeout=1)
            except AssertionError:
                key = "Up"
        self.fail("no entry %r on the page" % shown)

    def copy_to(self, dest, until=at_list):
        self.term.send_keys("C")
        self.term.wait_for(DEST_PROMPT)
        self.term.send_text(dest)
        self.term.send_keys("Enter")
        return self.term.wait_for(until, timeout=30)

    def change_to(self, path):
        self.term.send_keys("L")
        self.term.wait_for(CHDIR_PROMPT)
        self.term.send_text(path)
        self.term.send_keys("Enter")
        return self.term.wait_for(lambda s: at_list(s) and path.rstrip("\\") in s.row(3))

    def make_source(self):
        """SRC: files at three levels, a real name that is no 8.3 name, an empty directory,
        a file of 70,000 bytes, and odd-second times to the nanosecond."""
        files = {"SRC/README.TXT": b"top\n", "SRC/DOC/MEMO.TXT": b"memo\n" * 100,
                 "SRC/DOC/DEEP/DATA.BIN": bytes(range(256)) * 273 + b"end",
                 "SRC/name with spaces.txt": b"spaces\n"}
        for rel, data in files.items():
            self.drive.write(rel, data)
        os.mkdir(self.drive.path("SRC/EMPTY"))
        for rel in list(files) + ["SRC/EMPTY", "SRC/DOC/DEEP", "SRC/DOC", "SRC"]:
            os.utime(self.drive.path(rel), ns=(ODD_TIME_NS, ODD_TIME_NS))
        return tree_of(self.drive.path("SRC"))

    def row24(self):
        return self.term.screen().row(24).strip()


class CopyTrees(Trees):
    def test_host_to_host_with_real_names_and_times_to_the_nanosecond(self):
        source = self.make_source()
        self.start()
        self.cursor_to("SRC")
        s = self.copy_to("OUT")
        self.assertEqual(tree_of(self.drive.path("OUT/SRC")), source)
        self.assertNotIn("OUT", s.row(24))
        for rel in ("SRC", "SRC/DOC", "SRC/DOC/DEEP/DATA.BIN", "SRC/name with spaces.txt",
                    "SRC/EMPTY"):
            copied = os.stat(self.drive.path("OUT/" + rel)).st_mtime_ns
            self.assertEqual(copied, ODD_TIME_NS, rel)

    def test_host_to_image_and_back(self):
        image = self.drive.path("disk.hdm")
        made = tool("mkfs.fat", "-S", "1024", "-s", "1", "-f", "2", "-r", "192", "-M", "0xFE",
                    "-F", "12", "-g", "2/8", "-C", image, "1232")
        self.assertEqual(made.returncode, 0, made.stderr)
        source = self.make_source()
        del source["name with spaces.txt"]
        os.remove(self.drive.path("SRC/name with spaces.txt"))
        os.utime(self.drive.path("SRC"), ns=(ODD_TIME_NS, ODD_TIME_NS))
        self.start("--drive", "B=" + image)
        self.cursor_to("SRC")
        self.copy_to("B:\\")
        check = tool("fsck.fat", "-n", image)
        self.assertEqual(check.returncode, 0, check.stdout)
        # Each directory made on the image has its source's time, to two seconds.
        for where, name in (("::", "SRC"), ("::SRC", "DOC"), ("::SRC/DOC", "DEEP")):
            listing = tool("mdir", "-i", image, where).stdout.decode()
            line = [l for l in listing.splitlines() if l.startswith(name + " ")]
            self.assertEqual(len(line), 1, listing)
            self.assertIn("2001-02-03   4:05", line[0])
        with tempfile.TemporaryDirectory() as out:
            got = tool("mcopy", "-s", "-n", "-i", image, "::SRC", out)
            self.assertEqual(got.returncode, 0, got.stderr)
            self.assertEqual(upper_tree(tree_of(os.path.join(out, "SRC"))), upper_tree(source))
        # And out again from the image: the stored names, the data, the DOS times.
        self.change_to("B:\\")
        self.cursor_to("SRC")
        self.copy_to("A:\\BACK")
        self.assertEqual(upper_tree(tree_of(self.drive.path("BACK/SRC"))), upper_tree(source))
        self.assertEqual(os.stat(self.drive.path("BACK/SRC/DOC/MEMO.TXT")).st_mtime_ns,
                         (ODD_TIME_NS // 2_000_000_000) * 2_000_000_000)

    def test_an_archive_tree_comes_out_as_lha_and_bsdtar_unpack_it(self):
        archive = harness.test_data("lzh", "lha_unix114i", "h2_subdir.lzh")
        self.start("--drive", "B=" + archive)
        self.change_to("B:\\")
        self.cursor_to("subdir")
        self.copy_to("A:\\OUT")
        copied = tree_of(self.drive.path("OUT"))
        with tempfile.TemporaryDirectory() as by_lha, tempfile.TemporaryDirectory() as by_tar:
            self.assertEqual(tool("lha", "xq", archive, cwd=by_lha).returncode, 0)
            self.assertEqual(tool("bsdtar", "-xf", archive, "-C", by_tar).returncode, 0)
            for unpacked in (by_lha, by_tar):
                for dirpath, _, _ in os.walk(unpacked):
                    os.chmod(dirpath, 0o755)
                self.assertEqual(copied, tree_of(unpacked))
        self.assertIn("subdir/subdir2/hello.txt", copied)

    def test_an_existing_directory_is_merged_into_under_the_overwrite_dialog(self):
        self.make_source()
        self.drive.write("OUT/SRC/README.TXT", "old top\n")
        self.drive.write("OUT/SRC/DOC/MEMO.TXT", "old memo\n")
        self.drive.write("OUT/SRC/DOC/MINE.TXT", "mine\n")
        self.start()
        self.cursor_to("SRC")
        s = self.copy_to("OUT", until=SAME_NAME)
        self.term.send_keys("o")
        self.term.wait_for(lambda s: s.cell(29, 13).reverse)
        self.term.send_keys("Enter")
        self.term.wait_for(at_list)
        with open(self.drive.path("OUT/SRC/README.TXT"), "rb") as f:
            self.assertEqual(f.read(), b"top\n")
        with open(self.drive.path("OUT/SRC/DOC/MEMO.TXT"), "rb") as f:
            self.assertEqual(f.read(), b"memo\n" * 100)  # no second dialog: O holds
        with open(self.drive.path("OUT/SRC/DOC/MINE.TXT"), "rb") as f:
            self.assertEqual(f.read(), b"mine\n")
        self.assertTrue(os.path.isfile(self.drive.path("OUT/SRC/DOC/DEEP/DATA.BIN")))

    def test_refusals_write_nothing(self):
        self.make_source()
        self.drive.write("CHAIN/NOTE.TXT", "x")
        deep = "CHAIN/" + "/".join(["DIR%02d" % i for i in range(16)])
        os.makedirs(self.drive.path(deep))
        self.drive.write(deep + "/LAST.TXT", "last")
        os.symlink("SRC", self.drive.path("ALIAS"))
        self.start()
        before = tree_of(self.drive.root)
        cases = [
            ("SRC", "SRC\\DOC\\NEW", "複写できません: SRC (複写元の中です)"),
            ("SRC", "ALIAS\\DOC", "複写できません: SRC (複写元の中です)"),
            ("SRC", ".", "複写できません: SRC (複写元と同じファイルです)"),
            ("SRC", "A:\\", "複写できません: SRC (複写元と同じファイルです)"),
            ("CHAIN", "OUT\\X", "複写できません: …"),
        ]
        for entry, dest, said in cases:
            self.cursor_to(entry)
            s = self.copy_to(dest)
            self.assertTrue(s.row(24).startswith(said), (dest, s.row(24)))
            self.assertEqual(tree_of(self.drive.root), before, dest)
        # The entry whose path would pass 79 bytes, by the end of its path.
        self.assertIn("\\DIR09\\DIR10 (パスが長すぎます)", s.row(24))

    def test_links_fifos_and_devices_inside_a_tree(self):
        outside = tempfile.mkdtemp(prefix="jd-outside-")
        self.addCleanup(os.rmdir, outside)
        self.drive.write("SRC/A.TXT", "a")
        self.drive.write("REAL/R.TXT", "real")
        os.symlink("../REAL/R.TXT", self.drive.path("SRC/INSIDE.TXT"))
        os.symlink(outside, self.drive.path("SRC/OUTSIDE"))
        os.mkfifo(self.drive.path("SRC/PIPE"))
        os.mkdir(self.drive.path("PIPES"))
        os.mkfifo(self.drive.path("PIPES/PIPE"))
        listener = socket.socket(socket.AF_UNIX)
        self.addCleanup(listener.close)
        listener.bind(self.drive.path("PIPES/SOCK"))
        self.start()
        self.cursor_to("SRC")
        s = self.copy_to("OUT")
        self.assertEqual(sorted(os.listdir(self.drive.path("OUT/SRC"))), ["A.TXT", "INSIDE.TXT"])
        with open(self.drive.path("OUT/SRC/INSIDE.TXT"), "rb") as f:
            self.assertEqual(f.read(), b"real")
        self.assertFalse(os.path.islink(self.drive.path("OUT/SRC/INSIDE.TXT")))
        self.assertEqual(s.row(24).strip(),
                         "2 個複写, 2 個失敗: SRC\\OUTSIDE (ドライブの外を指すリンクです)")
        # A FIFO and a socket are never opened, and each fails with its reason.
        self.cursor_to("PIPES")
        s = self.copy_to("OUT")
        self.assertEqual(s.row(24).strip(),
                         "0 個複写, 2 個失敗: PIPES\\PIPE (通常のファイルではありません)")
        self.assertEqual(os.listdir(self.drive.path("OUT/PIPES")), [])

    def test_escape_stops_a_long_copy_between_two_files(self):
        for d in range(10):
            for f in range(200):
                self.drive.write("SRC/D%d/F%03d.TXT" % (d, f), "%d-%03d\n" % (d, f) * 200)
        self.start(binary=harness.jd_test_binary(), JD_TEST_SLOW_READS="2")
        self.cursor_to("SRC")
        progress = re.compile(r"複写中 [0-9,]+/2,000 個 [0-9.]+/2\.3 MiB$")
        self.copy_to("OUT", until=lambda s: progress.match(s.row(24).strip()))
        self.term.send_keys("Escape")
        s = self.term.wait_for(lambda s: "中止しました" in s.row(24), timeout=30)
        done = int(re.match(r"([0-9,]+) 個複写, 中止しました", s.row(24).strip()).group(1)
                   .replace(",", ""))
        copied = {k: v for k, v in tree_of(self.drive.path("OUT")).items() if v is not None}
        self.assertEqual(len(copied), done)
        self.assertTrue(0 < done < 2000, done)
        source = tree_of(self.drive.path("SRC"))
        for rel, data in copied.items():
            self.assertEqual(data, source[os.path.relpath(rel, "SRC")], rel)


class DeleteTrees(Trees):
    def test_the_question_names_what_goes_and_enter_keeps_it(self):
        self.make_source()
        self.start()
        self.cursor_to("SRC")
        self.term.send_keys("D")
        s = self.term.wait_for("を削除します")
        self.assertIn("[SRC          ]とその中の 7 個 (68.8 KiB)を削除します", s.row(10))
        self.assertTrue(s.row(12).strip().startswith("│よろしいですか?(Yes/No) n "), s.row(12))
        self.term.send_keys("Enter")
        self.term.wait_for(at_list)
        self.assertTrue(os.path.isdir(self.drive.path("SRC/DOC/DEEP")))
        self.term.send_keys("D")
        self.term.wait_for("を削除します")
        self.term.send_keys("Y")
        s = self.term.wait_for(at_list)
        self.assertFalse(os.path.exists(self.drive.path("SRC")))
        self.assertNotIn("SRC", harness.list_names(s))

    def test_a_marked_directory_is_asked_about_the_same_way(self):
        self.make_source()
        self.drive.write("OTHER/X.TXT", "x")
        os.mkdir(self.drive.path("BARE"))
        self.start()
        for name in ("BARE", "OTHER", "SRC"):
            self.cursor_to(name)
            self.term.send_keys("Space")
        self.term.wait_for(lambda s: "3Marks" in s.row(3))
        self.term.send_keys("D")
        s = self.term.wait_for("を削除します")
        self.assertIn("マークした 3 個とその中の 8 個 (68.8 KiB)を削除します", s.row(10))
        self.term.send_keys("Enter")
        self.term.wait_for(lambda s: at_list(s) and "3Marks" in s.row(3))
        self.assertTrue(os.path.exists(self.drive.path("OTHER/X.TXT")))
        self.term.send_keys("D")
        self.term.wait_for("を削除します")
        self.term.send_keys("y")
        self.term.wait_for(lambda s: at_list(s) and "0Marks" in s.row(3))
        for name in ("BARE", "OTHER", "SRC"):
            self.assertFalse(os.path.exists(self.drive.path(name)), name)


if __name__ == "__main__":
    unittest.main()
