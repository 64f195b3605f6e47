#!/usr/bin/env python3
"""The text viewer against less -n on one large file, each started on an 80 x 25
pseudo-terminal: the first page, the last page (End in jd, G in less) and a search from the
top that hits on the last page, and the program's anonymous memory (RssAnon: pages of files the
program maps or reads through the page cache do not count).

Both are timed from their spawn: jd's first page is the start in the file's directory, its
list, Down onto the file and Enter, less's its start with the file; each later step from its
key. A step's time runs to the last byte of its answer once its marker text has been written
(the busy segments of bench/pty_measure.py). less runs with -n, so that it counts no line
numbers, which jd's viewer does not either.

usage: viewer_measure.py RUNS JD SJIS_FILE UTF8_FILE
jd views SJIS_FILE, the only entry of its directory; less views UTF8_FILE, the same text
converted by iconv, with LESSCHARSET=utf-8. Prints the medians of RUNS runs in ms with the
lowest and highest, the largest RssAnon seen in KiB, and ROW lines for bench/table.py."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pty_measure as pm  # noqa: E402

FIRST_MARK = "柿の種"
END_MARK = "END-OF-BENCH-FILE"
NEEDLE = "最後の頁の目印"
HIT_MARK = "はここ"  # on the row of the hit, after the needle
ENTER, HOME, END = b"\r", b"\x1b[H", b"\x1b[F"


class Viewer:
    """A program on the terminal, its RssAnon sampled after every step."""

    def __init__(self, argv, cwd, env):
        self.s = pm.Session(argv, cwd, env)
        self.peak_anon = 0

    def step(self, keys, mark, min_bytes=1):
        """Sends `keys` (none for the start) and waits for `mark`: the seconds of the step."""
        before = self.s.busy
        if keys:
            self.s.segment = pm.time.monotonic()
            os.write(self.s.fd, keys)
        text = self.s.answer(min_bytes, until=pm.shows(mark) if mark else None)
        if mark and not pm.shows(mark)(text):
            raise RuntimeError("never shown: %s" % mark)
        self.peak_anon = max(self.peak_anon, self.s.status("RssAnon"))
        return self.s.busy - before


def run_jd(jd, sjis_file):
    v = Viewer([jd], os.path.dirname(sjis_file), pm.environment(os.environ["HOME"]))
    first = v.step(None, "JD version", pm.SCREEN_MIN_BYTES)
    first += v.step(pm.DOWN, "")
    first += v.step(ENTER, FIRST_MARK)
    end = v.step(END, END_MARK)
    # Back at the top only what differs from the last page is sent: no marker to wait for.
    v.step(HOME, "")
    v.step(b"/", "")
    v.step(NEEDLE.encode(), "")
    search = v.step(ENTER, HIT_MARK)
    v.s.quit(b"qq")
    return first * 1000, end * 1000, search * 1000, v.peak_anon


def run_less(utf8_file):
    env = pm.environment(os.environ["HOME"], LESSCHARSET="utf-8", LESSHISTFILE="-", LESS="")
    v = Viewer(["less", "-n", utf8_file], os.path.dirname(utf8_file), env)
    first = v.step(None, FIRST_MARK)
    end = v.step(b"G", END_MARK)
    v.step(b"g", "")
    v.step(b"/" + NEEDLE.encode(), "")
    search = v.step(ENTER, HIT_MARK)
    v.s.quit(b"q")
    return first * 1000, end * 1000, search * 1000, v.peak_anon


def main():
    runs, jd, sjis_file, utf8_file = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    results = pm.race([("jd", lambda: run_jd(jd, sjis_file)),
                       ("less -n", lambda: run_less(utf8_file))], max(5, runs))
    print("%-8s %20s %20s %24s %12s" % ("program", "first_ms", "end_ms", "search_ms",
                                        "rss_anon_KiB"))
    for name, r in results.items():
        cells = ["%7.1f (%s)" % (pm.median([x[i] for x in r]), pm.spread([x[i] for x in r]))
                 for i in range(3)]
        print("%-8s %20s %20s %24s %12d" % (name, *cells, max(x[3] for x in r)))
    megabytes = os.path.getsize(sjis_file) / 1e6
    steps = [("first page, from the start", "ms"), ("End", "ms"),
             ("search hit on the last page", "ms"), ("RssAnon", "KiB")]
    for i, (what, unit) in enumerate(steps):
        pm.row("viewer, %.0f MB file: %s" % (megabytes, what), [x[i] for x in results["jd"]],
               "less -n", [x[i] for x in results["less -n"]], unit, 1 if unit == "ms" else 0)


if __name__ == "__main__":
    main()
