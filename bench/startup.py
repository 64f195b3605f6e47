#!/usr/bin/env python3
"""Start-up: jd beside nnn, mc and vifm on an 80 x 25 pseudo-terminal, in directories of 20,
2,048 (with 16 subdirectories), 20,000, 100,000 and 1,000,000 files. Each program, in each
directory: start to its first full screen plus quit key to its end (the busy segments of
bench/pty_measure.py), the quit alone, the bytes of the first screen, of one cursor move
(Down) and of one page (PgDn), and the peak resident memory (VmHWM). Each program runs in a
home of its own, a warm-up run first; the rounds turn the order; medians of RUNS rounds with
the lowest and highest. A missing peer is left out, with the command that adds it.

usage: bench/startup.py [path of jd]   (RUNS=5, SIZES=20,2048,20000,100000,1000000)"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pty_measure as pm  # noqa: E402

# name, command, quit keys, how many panes list the directory (each shows the first file)
PROGRAMS = [
    ("jd", None, b"q", 1),
    ("nnn", ["nnn"], b"q", 1),
    ("mc", ["mc", "-u"], b"\x1b[21~", 2),
    ("vifm", ["vifm", ".", "."], b":q\r", 2),
]
# What every program's first screen shows of the directory: its first subdirectory, or with
# none its first file.
FIRST_DIR, FIRST_FILE = b"DIR00", b"F000000"
BYTES_AT = (20, 2048)  # the directories whose screens' bytes are compared
BYTES_PEERS = ("nnn", "mc")


def one_run(command, quit_keys, panes, directory, home, first):
    s = pm.Session(command, directory, pm.environment(home))
    screen = s.answer(pm.SCREEN_MIN_BYTES, until=pm.shows(first, panes))
    if not pm.shows(first, panes)(screen):
        raise RuntimeError("%s never showed %s" % (command[0], first.decode()))
    shown = s.busy
    # A key that changes nothing writes nothing: its answer is waited for 1 s at most.
    move = s.key(pm.down_key(screen), first_wait=1.0)
    page = s.key(pm.PAGE_DOWN, first_wait=1.0)
    peak = s.status("VmHWM")
    quit_s = s.quit(quit_keys)
    return {"ms": (shown + quit_s) * 1000, "quit_ms": quit_s * 1000, "screen_B": len(screen),
            "move_B": len(move), "page_B": len(page), "rss_KiB": peak}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    jd = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "../build/jd"))
    runs = max(5, int(os.environ.get("RUNS", "5")))
    sizes = [int(n) for n in os.environ.get("SIZES", "20,2048,20000,100000,1000000").split(",")]
    programs = []
    for name, command, quit_keys, panes in PROGRAMS:
        if command is None:
            command = [jd]
        elif not shutil.which(command[0]):
            print("%s is not installed (`sudo apt-get install %s` adds it): its rows are left out"
                  % (name, name))
            continue
        programs.append((name, command, quit_keys, panes))
    work = tempfile.mkdtemp(prefix="jdbench-start.")
    rows = []
    try:
        homes = {}
        for name, *_ in programs:
            homes[name] = os.path.join(work, "home-" + name)
            os.makedirs(homes[name])
        print("%-8s %-6s %9s %15s %8s %8s %7s %7s %8s" % (
            "entries", "program", "ms", "(low-high)", "quit_ms", "screen_B", "move_B", "page_B",
            "rss_KiB"), flush=True)
        for q, n in enumerate(sizes):
            d = os.path.join(work, "d%d" % n)
            subdirs = 16 if n == 2048 else 0
            pm.make_dir(d, n, subdirs)
            pm.warm(d)
            first = FIRST_DIR if subdirs else FIRST_FILE
            ways = [(name, lambda c=command, k=quit_keys, p=panes, h=homes[name]:
                     one_run(c, k, p, d, h, first)) for name, command, quit_keys, panes in programs]
            # The first directory warms every program up (its files, its configuration);
            # the larger ones need it no more, and a warm-up there would cost minutes.
            results = pm.race(ways, runs, warm_up=q == 0)
            for name, figures in results.items():
                ms = [f["ms"] for f in figures]
                med = {k: pm.median([f[k] for f in figures]) for k in figures[0]}
                print("%-8d %-6s %9.1f %15s %8.1f %8d %7d %7d %8d" % (
                    n, name, med["ms"], "(%s)" % pm.spread(ms), med["quit_ms"], med["screen_B"],
                    med["move_B"], med["page_B"], med["rss_KiB"]), flush=True)
            jd_f = results["jd"]
            for peer, figures in results.items():
                if peer == "jd":
                    continue

                def figure(k, runs_of):
                    return [f[k] for f in runs_of]
                rows.append(("start, first screen, quit, %d entries" % n, figure("ms", jd_f),
                             peer, figure("ms", figures), "ms", 1))
                if peer == "nnn":
                    rows.append(("quit key to exit, %d entries" % n, figure("quit_ms", jd_f),
                                 peer, figure("quit_ms", figures), "ms", 1))
                    rows.append(("peak RSS, %d entries" % n, figure("rss_KiB", jd_f), peer,
                                 figure("rss_KiB", figures), "KiB", 0))
                if n in BYTES_AT and peer in BYTES_PEERS:
                    # In 20 entries every program shows them all: a page down is no page there.
                    keys = [("screen_B", "first screen"), ("move_B", "one cursor move")]
                    if n > 20:
                        keys.append(("page_B", "one page down"))
                    for k, what in keys:
                        rows.append(("%s (bytes), %d entries" % (what, n), figure(k, jd_f),
                                     peer, figure(k, figures), "B", 0))
            shutil.rmtree(d)
        order = ["start", "quit", "first", "one cursor", "one page", "peak"]
        for r in sorted(rows, key=lambda r: [r[0].startswith(o) for o in order].index(True)):
            pm.row(*r)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
