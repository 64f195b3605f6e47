"""The soak: random keys from the whole key table and the dialogs' keys, typed into the real
binary (the sanitizer build of make test) on a sandbox drive, until a key count or a time
budget runs out. Beside the drive lies a sentinel tree that the drive reaches only through
links. Checked: jd never crashes or trips a sanitizer, never hangs (after every batch of keys
it is back waiting for the next key within a generous guard), the sentinel tree is unchanged
byte for byte, and every file left in the sandbox is one that was there, or a whole copy of
one made by a command: no partial file, no temporary file.

JD_SOAK_KEYS (default 20,000) and JD_SOAK_SECONDS (default 60) bound a run; JD_SOAK_SEED
chooses the keys. The long form is bench/soak.sh."""

import hashlib
import os
import random
import shlex
import stat
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

KEYS = int(os.environ.get("JD_SOAK_KEYS", "20000"))
SECONDS = float(os.environ.get("JD_SOAK_SECONDS", "60"))
SEED = int(os.environ.get("JD_SOAK_SEED", "17"))
BATCH = 12
IDLE_GUARD = 60  # seconds jd may take to be back at its key wait after a batch

# The list's keys, the dialogs' keys and the text a field may get, with weights. Escape is
# sent alone (it waits for what may follow it), often enough that dialogs close.
LIST_KEYS = [("Up", 6), ("Down", 8), ("Left", 3), ("Right", 3), ("PageUp", 2), ("PageDown", 2),
             ("Home", 2), ("Tab", 4), ("Space", 4), ("Enter", 6), ("\\", 1), ("C-z", 1),
             ("c", 2), ("d", 2), ("h", 1), ("k", 1), ("l", 1), ("r", 1), ("/", 1)]
DIALOG_KEYS = [("y", 3), ("n", 2), ("o", 2), ("u", 2), ("BSpace", 2), ("DC", 1), ("End", 1)]
TEXTS = ["OUT", "SUB", "ABS", "DEEP", "..", "\\", "A:\\", "A:\\SUB\\", "NEW", "X.TXT", "*.*",
         "日本", "COPY", "SUB\\DEEP", "..\\..", "ＡＢ", "a"]


def digest_tree(root):
    """Every entry below `root` (links not followed): its kind, mode and content or target."""
    tree = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            st = os.lstat(path)
            if stat.S_ISLNK(st.st_mode):
                tree[rel] = ("link", os.readlink(path))
            elif stat.S_ISREG(st.st_mode):
                with open(path, "rb") as f:
                    tree[rel] = ("file", stat.S_IMODE(st.st_mode),
                                 hashlib.sha256(f.read()).hexdigest())
            else:
                tree[rel] = ("other", stat.S_IFMT(st.st_mode), stat.S_IMODE(st.st_mode))
    return tree


def file_contents(root):
    """The digest of every regular file below `root`, by relative path."""
    return {rel: entry[2] for rel, entry in digest_tree(root).items() if entry[0] == "file"}


def weighted(rng, table):
    keys, weights = zip(*table)
    return rng.choices(keys, weights=weights)[0]


def in_key_wait(pid):
    """True while jd sleeps in poll() waiting for a key (or a signal)."""
    try:
        with open("/proc/%d/syscall" % pid) as f:
            call = f.read().split()
        with open("/proc/%d/stat" % pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return False
    return state == "S" and call[:1] in (["7"], ["271"])


class Soak(unittest.TestCase):
    def setUp(self):
        self.base = tempfile.TemporaryDirectory(prefix="jd-soak-")
        self.addCleanup(self.base.cleanup)
        base = self.base.name
        self.drive = os.path.join(base, "drive")
        self.sentinel = os.path.join(base, "sentinel")
        self.logs = os.path.join(base, "logs")
        for d in (self.drive, self.sentinel, self.logs, os.path.join(self.drive, ".home")):
            os.makedirs(d)
        self.make_fixture()
        self.sentinel_before = digest_tree(self.sentinel)
        self.contents_before = set(file_contents(self.drive).values())
        self.drive_before = digest_tree(self.drive)
        self.sent = 0
        self.last = []

    def write(self, root, rel, data, mode=0o644):
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, mode)

    def make_fixture(self):
        d, s = self.drive, self.sentinel
        self.write(s, "KEEP.TXT", b"sentinel\n" * 100)
        self.write(s, "inner/DATA.BIN", bytes(range(256)) * 40)
        self.write(s, "READONLY.TXT", b"ro\n", 0o444)
        self.write(d, "README.TXT", "テキスト\r\n".encode("cp932") * 50)
        self.write(d, "EMPTY.DAT", b"")
        self.write(d, "BIG.DAT", os.urandom(300_000))
        self.write(d, "RO.TXT", b"read only\n", 0o444)
        self.write(d, "SUB/A.TXT", b"a\n" * 10)
        self.write(d, "SUB/DEEP/B.TXT", b"b\n" * 1000)
        self.write(d, "SUB/DEEP/C.TXT", b"c" * 70_000)
        for i in range(40):
            self.write(d, "MANY/F%03d.DAT" % i, b"%d\n" % i * (i + 1))
        self.write(d, "日本語のファイル.txt", "日本語\n".encode())
        self.write(d, "a long name.text", b"long\n")
        for twin in ("CASE", "case", "Case"):
            self.write(d, twin, twin.encode())
        os.mkfifo(os.path.join(d, "PIPE"))
        # The only ways to the sentinel: links, relative and absolute, to it and into it.
        os.symlink("../sentinel", os.path.join(d, "OUT"))
        os.symlink(s, os.path.join(d, "ABS"))
        os.symlink("../../sentinel/KEEP.TXT", os.path.join(d, "SUB", "UP.TXT"))
        os.symlink("SUB/DEEP", os.path.join(d, "INLINK"))
        os.symlink("MISSING", os.path.join(d, "DANGLING"))

    def start(self):
        status = os.path.join(self.logs, "statuses")
        # A quit (Esc or Q in the list) starts jd again; any other end stops the loop.
        loop = ('while :; do "$@"; s=$?; echo "$s" >> %s; [ "$s" -eq 0 ] || break; done; '
                "sleep 3600" % shlex.quote(status))
        asan = os.environ.get("ASAN_OPTIONS", "detect_leaks=0")
        env = harness.test_env(
            None, HOME=os.path.join(self.drive, ".home"), JD_DRIVE_A=self.drive,
            SHELL="/bin/true", COMSPEC="/bin/true", TZ="UTC",
            ASAN_OPTIONS=asan + ":log_path=" + os.path.join(self.logs, "asan"),
            UBSAN_OPTIONS="print_stacktrace=1:log_path=" + os.path.join(self.logs, "ubsan"))
        self.term = harness.Terminal(["sh", "-c", loop, "sh", harness.jd_binary()], env=env,
                                     cwd=self.drive)
        self.addCleanup(self.term.close)
        self.status_file = status

    def statuses(self):
        try:
            with open(self.status_file) as f:
                return [int(line) for line in f.read().split()]
        except OSError:
            return []

    def jd_pid(self):
        """The running jd, waiting for it to be started again after a quit."""
        deadline = time.monotonic() + IDLE_GUARD
        while time.monotonic() < deadline:
            children = self.term._children(self.term.pid())
            if children:
                return children[0]
            self.assertTrue(all(s == 0 for s in self.statuses()), self.report())
            time.sleep(0.02)
        self.fail("jd did not start again\n" + self.report())

    def wait_idle(self):
        deadline = time.monotonic() + IDLE_GUARD
        while time.monotonic() < deadline:
            if any(s != 0 for s in self.statuses()):
                self.fail("jd ended with status %s\n%s" % (self.statuses(), self.report()))
            try:
                pid = self.jd_pid()
            except AssertionError:
                raise
            if in_key_wait(pid):
                return
            time.sleep(0.01)
        self.fail("jd did not come back to its key wait\n" + self.report())

    def report(self):
        logs = []
        for name in sorted(os.listdir(self.logs)):
            if name.startswith(("asan", "ubsan")):
                with open(os.path.join(self.logs, name), errors="replace") as f:
                    logs.append(f.read()[:4000])
        try:
            screen = str(self.term.screen())
        except RuntimeError:
            screen = "(the terminal is closed)"
        return "seed %d, keys sent %d, last keys %r\nstatuses %s\n%s\nscreen:\n%s" % (
            SEED, self.sent, self.last[-40:], self.statuses(), "\n".join(logs), screen)

    def test_random_keys_lose_nothing_and_reach_nothing_outside(self):
        rng = random.Random(SEED)
        self.start()
        self.term.wait_for(lambda s: "Files" in s.row(4), timeout=IDLE_GUARD)
        deadline = time.monotonic() + SECONDS
        while self.sent < KEYS and time.monotonic() < deadline:
            roll = rng.random()
            if roll < 0.12:
                batch = ["Escape"]
            elif roll < 0.22:
                text = rng.choice(TEXTS)
                self.term.send_text(text)
                self.last.append(text)
                self.sent += 1
                self.wait_idle()
                continue
            else:
                table = LIST_KEYS + DIALOG_KEYS
                batch = [weighted(rng, table) for _ in range(rng.randint(1, BATCH))]
            self.term.send_keys(*batch)
            self.last.extend(batch)
            self.sent += len(batch)
            self.wait_idle()
        # Out of every dialog and the list: the loop then starts jd again, which is left alone.
        for _ in range(6):
            self.term.send_keys("Escape")
            self.wait_idle()
        self.term.close()
        self.check_results()

    def check_results(self):
        report = self.report()
        self.assertTrue(all(s == 0 for s in self.statuses()), report)
        sanitizer_logs = [n for n in os.listdir(self.logs) if n.startswith(("asan", "ubsan"))]
        self.assertEqual(sanitizer_logs, [], report)
        self.assertEqual(digest_tree(self.sentinel), self.sentinel_before,
                         "the sentinel tree changed\n" + report)
        for rel, digest in file_contents(self.drive).items():
            name = os.path.basename(rel)
            self.assertFalse(name.startswith(".jd") and name.endswith(".tmp"),
                             "temporary file left: %s\n%s" % (rel, report))
            if rel.startswith(".home"):
                continue
            self.assertIn(digest, self.contents_before,
                          "a file that is neither there before nor a whole copy: %s\n%s"
                          % (rel, report))
        after = digest_tree(self.drive)
        made = len(set(after) - set(self.drive_before))
        gone = len(set(self.drive_before) - set(after))
        print("soak: %d keys, seed %d, %d starts of jd, %d entries made, %d gone"
              % (self.sent, SEED, len(self.statuses()) + 1, made, gone))


if __name__ == "__main__":
    unittest.main()
