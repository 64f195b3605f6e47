#!/usr/bin/env python3
"""The scan of a large directory and the memory it takes: jd beside nnn and `find -printf`.

For directories of 20,000 and 100,000 files (made once in a temporary directory, their
entries brought into the cache before the rounds):
  - scan: jd and nnn on an 80 x 25 pseudo-terminal from their spawn to their first complete
    screen plus the quit key to their end (the busy segments of bench/pty_measure.py), and
    `find DIR -maxdepth 1 -printf` of every entry's name, size and time (what the scan reads
    of each) from its spawn to its end;
  - peak RSS (VmHWM) once the first screen is up;
  - jd's resident memory after one and after 100 rescans (Up onto ".", Enter: the directory
    is read again each time), which must stay flat.
A warm-up run of each first, sync before every run, the order turning each round; medians of
RUNS rounds with the lowest and highest, printed again as ROW lines for bench/table.py.

usage: bench/list_scan.py [path of jd]    (RUNS=5, SIZES=20000,100000 by default)
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pty_measure as pm  # noqa: E402

RESCAN_QUIET = 0.05  # the bar's move is one write
UP, ENTER = b"\x1b[A", b"\r"
FIRST = b"F000000"


def on_terminal(command, directory, home):
    s = pm.Session(command, directory, pm.environment(home))
    s.answer(pm.SCREEN_MIN_BYTES, until=pm.shows(FIRST))
    peak = s.status("VmHWM")
    s.quit(b"q")
    return s.busy * 1000, peak


def find_printf(directory):
    argv = ["find", directory, "-maxdepth", "1", "-printf", "%f %s %T@\n"]
    return pm.spawned_seconds(argv) * 1000, 0


def rescans(jd, directory, home, count):
    """jd's resident memory (KiB) after the first screen, one rescan and `count` rescans."""
    s = pm.Session([jd], directory, pm.environment(home))
    s.answer(pm.SCREEN_MIN_BYTES, until=pm.shows(FIRST))
    after = {0: s.status("VmRSS")}
    for i in range(1, count + 1):
        # The bar goes up onto "." and, after the rescan, back onto "..": a few bytes each.
        s.key(UP, first_wait=10.0, quiet=RESCAN_QUIET)
        s.key(ENTER, first_wait=60.0, quiet=RESCAN_QUIET)
        if i in (1, count):
            after[i] = s.status("VmRSS")
    after["peak"] = s.status("VmHWM")
    s.quit(b"q")
    return after


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    jd = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "../build/jd"))
    runs = max(5, int(os.environ.get("RUNS", "5")))
    sizes = [int(n) for n in os.environ.get("SIZES", "20000,100000").split(",")]
    nnn = shutil.which("nnn")
    if not nnn:
        print("nnn is not installed (`sudo apt-get install nnn` adds it): its rows are left out")
    work = tempfile.mkdtemp(prefix="jdbench-scan.")
    homes = {name: os.path.join(work, "home-" + name) for name in ("jd", "nnn")}
    for home in homes.values():
        os.makedirs(home)
    rows = []
    try:
        print("%-8s %-14s %10s %15s %10s" % ("entries", "program", "ms", "(low-high)", "peak_KiB"))
        for n in sizes:
            d = os.path.join(work, "d%d" % n, "DIR")
            pm.make_dir(d, n)
            pm.warm(d)
            ways = [("jd", lambda: on_terminal([jd], d, homes["jd"]))]
            if nnn:
                ways.append(("nnn", lambda: on_terminal([nnn], d, homes["nnn"])))
            ways.append(("find -printf", lambda: find_printf(d)))
            results = pm.race(ways, runs)
            for name, r in results.items():
                ms = [x[0] for x in r]
                peak = pm.median([x[1] for x in r])
                print("%-8d %-14s %10.1f %15s %10s" % (n, name, pm.median(ms),
                                                       "(%s)" % pm.spread(ms), int(peak) or "-"))
            jd_ms = [x[0] for x in results["jd"]]
            for peer in ("find -printf", "nnn"):
                if peer in results:
                    rows.append(("scan: start, first screen, quit, %d entries" % n, jd_ms, peer,
                                 [x[0] for x in results[peer]], "ms", 1))
            if nnn:
                rows.append(("peak RSS after the scan, %d entries" % n,
                             [x[1] for x in results["jd"]], "nnn",
                             [x[1] for x in results["nnn"]], "KiB", 0))
        d = os.path.join(work, "d%d" % sizes[-1], "DIR")
        r = rescans(jd, d, homes["jd"], 100)
        print("jd in %d entries: RSS %d KiB after the first screen, %d after 1 rescan, %d after "
              "100 rescans (peak %d)" % (sizes[-1], r[0], r[1], r[100], r["peak"]))
        rows.append(("RSS after 100 rescans of %d entries" % sizes[-1], [r[100]],
                     "after 1 rescan", [r[1]], "KiB", 0))
        for row in rows:
            pm.row(*row)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
