#!/usr/bin/env python3
"""What the benchmarks that race jd against a peer share: programs started on a
pseudo-terminal of 80 x 25 and driven with keys, processes timed from spawn to exit, rounds
in an order that turns each round, and the ROW lines of bench/table.py.

A program on the terminal is timed by its busy segments only: from its spawn to the last
byte of its first screen, from each key to the last byte of its answer, from the quit key to
its end (the master reads end of file and the process is reaped). A screen counts as complete
when nothing more has come for QUIET seconds; that wait is not counted. Every program is
spawned the same way (posix_spawn, a session of its own with the terminal as its controlling
one, its size set before the start), so that no spawner's cost falls on one side only.

Not a benchmark itself: bench/startup.py, list_scan.py, viewer_measure.py and
copy_command.py import it."""
import fcntl
import os
import re
import select
import statistics
import struct
import subprocess
import termios
import time

QUIET = 0.25
ROWS, COLUMNS = 25, 80
# A program may set the terminal up (alternate screen, modes) before it reads a large
# directory: a pause before this many bytes is not the end of its first screen.
SCREEN_MIN_BYTES = 300
DOWN = b"\x1b[B"
DOWN_APPLICATION = b"\x1bOB"  # once the program has asked for application cursor keys
PAGE_DOWN = b"\x1b[6~"
# What a terminal answers to the queries some programs send: the cursor position and the
# primary device attributes (a VT220 with nothing more).
ANSWERS = ((b"\x1b[6n", b"\x1b[%d;%dR" % (ROWS, COLUMNS)), (b"\x1b[c", b"\x1b[?62c"))


def environment(home, **extra):
    """The same environment for every program: its own home, one terminal type and locale."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
           "TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
    env.update(extra)
    return env


class Session:
    """One program on a fresh pseudo-terminal, from its spawn to its end."""

    def __init__(self, argv, cwd, env):
        master, slave = os.openpty()
        fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        env = dict(env, PWD=cwd)
        if os.sep in argv[0]:
            argv = [os.path.abspath(argv[0])] + list(argv[1:])
        here = os.getcwd()
        actions = [(os.POSIX_SPAWN_OPEN, 0, os.ttyname(slave), os.O_RDWR, 0),
                   (os.POSIX_SPAWN_DUP2, 0, 1), (os.POSIX_SPAWN_DUP2, 0, 2)]
        os.chdir(cwd)
        try:
            self.started = time.monotonic()
            self.pid = os.posix_spawnp(argv[0], argv, env, file_actions=actions, setsid=True)
        finally:
            os.chdir(here)
        os.close(slave)
        self.fd = master
        self.busy = 0.0  # seconds of the busy segments so far
        self.segment = self.started
        self.ended = False
        self.text = b""  # everything written since the last key

    def _read(self, wait):
        if not select.select([self.fd], [], [], wait)[0]:
            return None
        try:
            chunk = os.read(self.fd, 65536)
        except OSError:
            return b""
        for query, answer in ANSWERS:
            if query in chunk:
                os.write(self.fd, answer)
        return chunk

    def answer(self, min_bytes=1, first_wait=60.0, quiet=QUIET, until=None):
        """Reads the answer to the last key (or the start): at least `min_bytes`, then until
        `quiet` seconds pass with nothing written and, when given, `until(text)` holds (asked
        only in a quiet spell, so that a test of the file system never competes with the
        program while it writes); `first_wait` seconds at most. Adds the segment, from the key
        to the last byte, to the busy time; returns the bytes."""
        data = b""
        last = self.segment
        deadline = time.monotonic() + first_wait
        while True:
            chunk = self._read(quiet)
            if chunk is None:
                if len(data) >= min_bytes and (until is None or until(data)):
                    break
                if time.monotonic() >= deadline:
                    break
                continue
            if not chunk:
                self.ended = True
                break
            data += chunk
            last = time.monotonic()
        self.busy += last - self.segment
        self.text = data
        return data

    def key(self, keys, **wait):
        """Sends `keys` and reads the answer (see answer); returns the bytes."""
        self.segment = time.monotonic()
        os.write(self.fd, keys)
        return self.answer(**wait)

    def quit(self, keys, timeout=120.0):
        """Sends the quit keys and waits for the end: the master's end of file, the process
        reaped. Adds the segment; returns the seconds of the quit alone."""
        self.segment = time.monotonic()
        if keys:
            os.write(self.fd, keys)
        deadline = self.segment + timeout
        while not self.ended:
            chunk = self._read(max(0.0, deadline - time.monotonic()))
            if chunk is None:
                os.kill(self.pid, 9)
                break
            if not chunk:
                break
        os.waitpid(self.pid, 0)
        end = time.monotonic()
        os.close(self.fd)
        self.busy += end - self.segment
        return end - self.segment

    def status(self, field):
        """A figure of /proc/PID/status in KiB (VmHWM, RssAnon, ...); 0 when it is gone."""
        try:
            with open("/proc/%d/status" % self.pid) as f:
                for line in f:
                    if line.startswith(field + ":"):
                        return int(line.split()[1])
        except OSError:
            pass
        return 0


CSI = re.compile(rb"\x1b(\[[0-?]*[ -/]*[@-~]|[()][0-9A-B]|[=>78])")
REPEAT = re.compile(rb"([ -~])\x1b\[(\d*)b")


def plain_text(data):
    """The characters a program wrote, escape sequences aside and repeats (REP) written out,
    for finding a text on its screen. Only ASCII characters are written out again; a repeat of
    another is left as one."""
    data = REPEAT.sub(lambda m: m.group(1) * (1 + int(m.group(2) or 1)), data)
    return CSI.sub(b"", data)


def shows(mark, times=1):
    """A test for answer(until=...): `mark` (text) written at least `times` times."""
    want = mark.encode() if isinstance(mark, str) else mark
    return lambda data: plain_text(data).count(want) >= times


def down_key(screen):
    """The Down key as the program asked for it (application cursor keys or not)."""
    return DOWN_APPLICATION if b"\x1b[?1h" in screen else DOWN


def spawned_seconds(argv, cwd=None, stdout=None):
    """The seconds from spawning `argv` (posix_spawn as for the programs on the terminal, no
    shell between) to its end; its output goes to `stdout` (a path, /dev/null by default),
    its errors to /dev/null. A failure stops the benchmark."""
    actions = [(os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, stdout or os.devnull,
                os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
               (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)]
    here = os.getcwd()
    if cwd:
        os.chdir(cwd)
    try:
        start = time.monotonic()
        pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
        _, status = os.waitpid(pid, 0)
        seconds = time.monotonic() - start
    finally:
        os.chdir(here)
    if status != 0:
        raise RuntimeError("failed (%d): %s" % (status, " ".join(argv)))
    return seconds


def race(ways, rounds, warm_up=True):
    """Runs every way `rounds` times, the order turning by one each round so that each way
    takes each place in turn, after one warm-up run each whose figures are dropped; `sync`
    before every run, so that no way pays for the writes of the one before. `ways` is a list
    of (name, run); run() returns the figures of one run. Returns {name: [figures, ...]}."""
    results = {name: [] for name, _ in ways}
    if warm_up:
        for _, run in ways:
            os.sync()
            run()
    for r in range(rounds):
        turn = r % len(ways)
        for name, run in ways[turn:] + ways[:turn]:
            os.sync()
            results[name].append(run())
    return results


def median(values):
    return statistics.median(values)


def spread(values, digits=1):
    """The lowest and the highest of the rounds, as "low-high"."""
    return "%.*f–%.*f" % (digits, min(values), digits, max(values))


def row(what, ours, peer, theirs, unit, digits=1):
    """The ROW line of bench/table.py for jd's figures `ours` against the peer's `theirs`
    (lists of the rounds' figures; `theirs` empty for a figure with no peer)."""
    fields = ["ROW", what, "%.*f" % (digits, median(ours)), peer,
              "%.*f" % (digits, median(theirs)) if theirs else "", unit,
              spread(ours, digits), spread(theirs, digits) if theirs else ""]
    print("|".join(fields), flush=True)


def make_dir(path, entries, subdirs=0):
    """`entries` files named F000000.DAT of 0-99 bytes (sizes without data blocks, so that a
    million of them take no room), and `subdirs` directories DIR00..."""
    os.makedirs(path)
    for i in range(entries):
        fd = os.open(os.path.join(path, "F%06d.DAT" % i), os.O_CREAT | os.O_WRONLY, 0o644)
        if i % 100:
            os.ftruncate(fd, i % 100)
        os.close(fd)
    for i in range(subdirs):
        os.mkdir(os.path.join(path, "DIR%02d" % i))


def warm(path):
    """Brings the entries of `path` and their inodes into the cache, for every program alike."""
    subprocess.run(["find", path, "-maxdepth", "1", "-printf", "%s"], stdout=subprocess.DEVNULL,
                   check=True)
