"""Archives written through the real binary: an LZH and a ZIP made by A from a marked set with a
subdirectory, a file added to each by C, a member deleted by D and one renamed by R, each
result listed and extracted by the real tools (lhasa's `lha t` and `lha x`, `unzip -l`,
bsdtar); and a kill at each point of a rewrite, which leaves the old archive as it was or the
new one whole, never a broken one."""

import itertools
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

ARCHIVE_PROMPT = "作成する書庫名"
LEVEL_PROMPT = "ヘッダレベル"
DEST_PROMPT = "複写先ドライブ・パス名を入力して下さい"
DRIVE_PROMPT = "変更するドライブ・パス名を入力して下さい"
RENAME_PROMPT = "新しいファイル名を入力して下さい"
DELETE_QUESTION = "よろしいですか"

FILES = {  # host path below the drive: data
    "A.TXT": b"alpha\r\n",
    "表示.TXT": "表示のテキスト\r\n".encode("cp932"),
    "SUB/C.TXT": b"see" * 5000,
    "SUB/DEEP/D.TXT": b"deep\r\n",
    "B.DOC": b"bee document\r\n",
    "OTHER.TXT": b"not stored",
}
MARKED = ["SUB ", "A       .TXT", "表示    .TXT"]  # as the entry line shows them, in list order


def run(command, cwd):
    return subprocess.run(command, cwd=cwd, env=dict(os.environ, LANG="C.UTF-8"),
                          capture_output=True)


def extracted(command, archive):
    """Every file a tool extracts from `archive`: {relative path: data}."""
    with tempfile.TemporaryDirectory() as out:
        done = run(command + [archive], out)
        assert done.returncode == 0, done.stderr
        files = {}
        for root, _, names in os.walk(out):
            for name in names:
                path = os.path.join(root, name)
                with open(path, "rb") as f:
                    files[os.path.relpath(path, out)] = f.read()
        return files


def folded(files):
    """The same, names in upper case (lhasa lower-cases the DOS names it extracts)."""
    return {name.upper(): data for name, data in files.items()}


class Session:
    """jd in a terminal, on the drive of the test, with the helpers to drive its list."""

    def __init__(self, case, binary=None, **extra):
        self.case = case
        env = harness.test_env(case.drive, TZ="UTC", **extra)
        self.term = harness.Terminal([binary or harness.jd_binary()], env=env,
                                     cwd=case.drive.root)
        case.addCleanup(self.term.close)
        self.term.wait_for(lambda s: "Files" in s.row(4) and harness.list_names(s))

    def cursor_to(self, shown):
        """Moves the cursor down until the entry line begins with `shown`; past the last
        entry (an empty entry line), up instead."""
        key = "Down"
        for _ in range(40):
            s = self.term.screen()
            if s.text_at(2, 4, len(shown) * 2).startswith(shown):
                return s
            if not s.text_at(2, 4, 12).strip():
                key = "Up"
            before = s.row(4)
            self.term.send_keys(key)
            self.term.wait_for(lambda s: s.row(4) != before)
        self.case.fail("no entry %r on the page" % shown)

    def answer(self, prompt, text, clear=0):
        self.term.wait_for(lambda s: prompt in s.text())
        if clear:
            self.term.send_keys(*["BSpace"] * clear)
        if text:
            self.term.send_text(text)
        self.term.send_keys("Enter")

    def back(self):
        return self.term.wait_for(harness.back_at_the_list)


class ArchiveWrite(unittest.TestCase):
    def setUp(self):
        self.drive = harness.TempDrive()
        self.addCleanup(self.drive.cleanup)
        for rel, data in FILES.items():
            os.makedirs(os.path.dirname(self.drive.path(rel)) or self.drive.root, exist_ok=True)
            with open(self.drive.path(rel), "wb") as f:
                f.write(data)

    def stored(self, *names):
        return {name: FILES[name] for name in names}

    def make_from_marked_set(self, name, level=None):
        jd = Session(self)
        for shown in MARKED:
            jd.cursor_to(shown)
            jd.term.send_keys("Space")
        jd.term.wait_for(lambda s: "   3Marks" in s.row(3))
        jd.term.send_keys("a")
        jd.answer(ARCHIVE_PROMPT, name)
        if level is not None:
            jd.answer(LEVEL_PROMPT, "", clear=0)
        s = jd.back()
        stem, ext = name.split(".")
        self.assertEqual(s.text_at(2, 4, 12), "%-8s.%s" % (stem, ext), "the cursor on it")
        jd.term.send_keys("q")
        jd.term.wait_exit()

    def change_on_the_drive(self):
        """C of B.DOC into drive L:, then on L: D of A.TXT and R of B.DOC to RENAMED.DOC."""
        jd = Session(self, JD_DRIVE_L=self.archive)
        jd.cursor_to("B       .DOC")
        jd.term.send_keys("c")
        jd.answer(DEST_PROMPT, "L:\\")
        jd.back()
        yield "added"
        jd.term.send_keys("l")
        jd.answer(DRIVE_PROMPT, "L:")
        jd.term.wait_for(lambda s: "PATH = L:\\" in s.row(3))
        jd.cursor_to("A       .TXT")
        jd.term.send_keys("d")
        jd.term.wait_for(DELETE_QUESTION)
        jd.term.send_keys("Enter")
        jd.back()
        yield "deleted"
        jd.cursor_to("B       .DOC")
        jd.term.send_keys("r")
        jd.answer(RENAME_PROMPT, "RENAMED.DOC", clear=len("B.DOC"))
        s = jd.back()
        self.assertIn("RENAMED .DOC", harness.list_names(s))
        yield "renamed"
        jd.term.send_keys("q")
        jd.term.wait_exit()

    def expected(self, step):
        want = self.stored("A.TXT", "表示.TXT", "SUB/C.TXT", "SUB/DEEP/D.TXT")
        if step in ("added", "deleted", "renamed"):
            want["B.DOC"] = FILES["B.DOC"]
        if step in ("deleted", "renamed"):
            del want["A.TXT"]
        if step == "renamed":
            want["RENAMED.DOC"] = want.pop("B.DOC")
        return want

    def test_an_lzh_made_added_to_deleted_from_and_renamed_in(self):
        self.archive = self.drive.path("NEW.LZH")
        self.make_from_marked_set("NEW.LZH", level=2)
        for step in itertools.chain(["made"], self.change_on_the_drive()):
            want = self.expected(step)
            listed = run(["lha", "t", self.archive], self.drive.root)
            self.assertEqual(listed.returncode, 0, (step, listed.stdout, listed.stderr))
            # lhasa extracts the DOS names: the Shift-JIS one as its bytes, the others as they
            # are (in lower case).
            by_lha = extracted(["lha", "xq"], self.archive)
            self.assertEqual(sorted(by_lha.values()), sorted(want.values()), step)
            for name, data in want.items():
                if name.isascii():
                    self.assertEqual(folded(by_lha).get(name), data, (step, name))
            by_bsdtar = extracted(["bsdtar", "-xf"], self.archive)
            self.assertEqual(by_bsdtar, want, step)

    def test_a_zip_made_added_to_deleted_from_and_renamed_in(self):
        self.archive = self.drive.path("NEW.ZIP")
        self.make_from_marked_set("NEW.ZIP")
        for step in itertools.chain(["made"], self.change_on_the_drive()):
            want = self.expected(step)
            listed = run(["unzip", "-l", self.archive], self.drive.root)
            self.assertEqual(listed.returncode, 0, (step, listed.stdout, listed.stderr))
            for name in want:
                if name.isascii():
                    self.assertIn(name.encode(), listed.stdout, step)
            # The 8.3 names are in code page 932 without the UTF-8 flag, as MS-DOS tools
            # read them: bsdtar reads them right when told so.
            by_bsdtar = extracted(["bsdtar", "--options", "hdrcharset=CP932", "-xf"],
                                  self.archive)
            self.assertEqual(by_bsdtar, want, step)


class KilledDuringARewrite(unittest.TestCase):
    """D of a member in an archive on drive L:, with jd killed at a point of the rewrite."""

    def setUp(self):
        self.drive = harness.TempDrive()
        self.addCleanup(self.drive.cleanup)
        self.dir = os.path.join(self.drive.root, "ARC")
        os.mkdir(self.dir)
        self.archive = os.path.join(self.dir, "KEEP.LZH")
        args = [harness.probe("make_lzh"), self.archive, "2"]
        for i, (name, data) in enumerate([("ONE.TXT", b"one" * 1000), ("TWO.TXT", b"two")]):
            path = os.path.join(self.drive.root, "m%d" % i)
            with open(path, "wb") as f:
                f.write(data)
            args += [name.encode().hex(), path]
        subprocess.run(args, check=True)
        with open(self.archive, "rb") as f:
            self.before = f.read()

    def delete_with_a_kill_at(self, point):
        jd = Session(self, harness.jd_test_binary(), JD_DRIVE_L=self.archive,
                     JD_TEST_KILL_REWRITE=point)
        jd.term.send_keys("l")
        jd.answer(DRIVE_PROMPT, "L:")
        jd.term.wait_for(lambda s: "PATH = L:\\" in s.row(3))
        jd.cursor_to("ONE     .TXT")
        jd.term.send_keys("d")
        jd.term.wait_for(DELETE_QUESTION)
        jd.term.send_keys("Enter")
        self.assertEqual(jd.term.wait_exit(), 128 + 9, "killed at %s" % point)

    def test_a_kill_before_the_rename_leaves_the_old_archive(self):
        for point in ("members", "synced"):
            self.delete_with_a_kill_at(point)
            with open(self.archive, "rb") as f:
                self.assertEqual(f.read(), self.before, point)
            self.assertEqual(os.listdir(self.dir), ["KEEP.LZH"], "nothing left behind")

    def test_a_kill_after_the_rename_leaves_the_new_archive(self):
        self.delete_with_a_kill_at("placed")
        self.assertEqual(os.listdir(self.dir), ["KEEP.LZH"])
        self.assertEqual(run(["lha", "t", self.archive], self.dir).returncode, 0)
        self.assertEqual(extracted(["bsdtar", "-xf"], self.archive), {"TWO.TXT": b"two"})


if __name__ == "__main__":
    unittest.main()
