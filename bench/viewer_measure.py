#!/usr/bin/env python3
"""The text viewer against less on one large file, each on an 80 x 25 pseudo-terminal:
showing the first page, the last page (End in jd, G in less) and a search from the top that
hits on the last page, and the program's anonymous memory (RssAnon: pages of files the
program maps or reads through the page cache do not count).

A step counts as shown when its marker text has been written and then nothing more for
QUIET seconds; its time runs from the key (for less's first page, from the start of the
program) to the last byte before that pause.

usage: viewer_measure.py RUNS JD SJIS_FILE UTF8_FILE
jd views SJIS_FILE (opened with Enter in its list, from the directory that holds it); less
views UTF8_FILE, the same text converted by iconv, with LESSCHARSET=utf-8. Prints the
medians of RUNS runs in ms and the largest RssAnon seen in KiB."""
import fcntl
import os
import pty
import re
import select
import statistics
import struct
import sys
import termios
import time

QUIET = 0.25
FIRST_MARK = "柿の種"
END_MARK = "END-OF-BENCH-FILE"
NEEDLE = "最後の頁の目印"
HIT_MARK = "はここ"  # on the row of the hit, after the needle
CSI = re.compile(rb"\x1b(\[[0-?]*[ -/]*[@-~]|[()][0-9A-B]|[=>78])")
DOWN, ENTER, HOME, END = b"\x1b[B", b"\r", b"\x1b[H", b"\x1b[F"


class Pty:
    def __init__(self, argv, cwd, env):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.execvpe(argv[0], argv, env)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.started = time.monotonic()
        self.peak_anon = 0

    def shown(self, mark, timeout=60.0):
        """Reads until `mark` has been written and QUIET seconds passed without output;
        answers cursor-position queries. Returns the time of the last byte."""
        text, last = b"", time.monotonic()
        deadline = last + timeout
        want = mark.encode()
        seen = False
        while True:
            wait = QUIET if seen else max(0.0, deadline - time.monotonic())
            r, _, _ = select.select([self.fd], [], [], wait)
            if not r:
                if seen or time.monotonic() > deadline:
                    break
                continue
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            if b"\x1b[6n" in chunk:
                os.write(self.fd, b"\x1b[25;80R")
            text += chunk
            last = time.monotonic()
            seen = seen or want in CSI.sub(b"", text)
        self.sample()
        if not seen:
            raise RuntimeError("never shown: %s" % mark)
        return last

    def quiet(self):
        self.shown("")

    def key(self, data):
        t = time.monotonic()
        os.write(self.fd, data)
        return t

    def timed(self, data, mark):
        """Sends `data` and waits for `mark`: the seconds until it was shown."""
        t = self.key(data)
        return self.shown(mark) - t

    def sample(self):
        with open("/proc/%d/status" % self.pid) as f:
            for line in f:
                if line.startswith("RssAnon:"):
                    self.peak_anon = max(self.peak_anon, int(line.split()[1]))

    def close(self, quit_keys):
        os.write(self.fd, quit_keys)
        while True:
            r, _, _ = select.select([self.fd], [], [], 10)
            if not r:
                os.kill(self.pid, 9)
                break
            try:
                if not os.read(self.fd, 65536):
                    break
            except OSError:
                break
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def environment(**extra):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": os.environ["HOME"],
           "TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
    env.update(extra)
    return env


def run_jd(jd, sjis_file):
    p = Pty([jd], os.path.dirname(sjis_file), environment())
    p.shown("JD version")
    p.key(DOWN)
    p.quiet()
    first = p.timed(ENTER, FIRST_MARK)
    end = p.timed(END, END_MARK)
    p.key(HOME)
    p.shown(FIRST_MARK)
    p.key(b"/")
    p.quiet()
    p.key(NEEDLE.encode())
    p.quiet()
    search = p.timed(ENTER, HIT_MARK)
    p.close(b"qq")
    return first * 1000, end * 1000, search * 1000, p.peak_anon


def run_less(utf8_file, options):
    env = environment(LESSCHARSET="utf-8", LESSHISTFILE="-", LESS="")
    p = Pty(["less"] + options + [utf8_file], os.path.dirname(utf8_file), env)
    first = p.shown(FIRST_MARK) - p.started
    end = p.timed(b"G", END_MARK)
    p.key(b"g")
    p.shown(FIRST_MARK)
    p.key(b"/" + NEEDLE.encode())
    p.quiet()
    search = p.timed(ENTER, HIT_MARK)
    p.close(b"q")
    return first * 1000, end * 1000, search * 1000, p.peak_anon


def main():
    runs, jd, sjis_file, utf8_file = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    programs = [("jd", lambda: run_jd(jd, sjis_file)),
                ("less", lambda: run_less(utf8_file, [])),
                ("less -n", lambda: run_less(utf8_file, ["-n"]))]
    results = {name: [] for name, _ in programs}
    for _ in range(runs):
        for name, run in programs:
            results[name].append(run())
    print("%-8s %10s %10s %10s %12s" % ("program", "first_ms", "end_ms", "search_ms",
                                        "rss_anon_KiB"))
    figures = {}
    for name, _ in programs:
        r = results[name]
        figures[name] = [statistics.median(x[i] for x in r) for i in range(3)]
        figures[name].append(max(x[3] for x in r))
        print("%-8s %10.1f %10.1f %10.1f %12d" % (name, *figures[name]))
    # The figures as rows for bench/table.py: jd against less.
    megabytes = os.path.getsize(sjis_file) / 1e6
    steps = [("first page", "ms"), ("End", "ms"), ("search hit on the last page", "ms"),
             ("RssAnon", "KiB")]
    for i, (what, unit) in enumerate(steps):
        print("ROW|viewer, %.0f MB file: %s|%.1f|less|%.1f|%s"
              % (megabytes, what, figures["jd"][i], figures["less"][i], unit))


if __name__ == "__main__":
    main()
