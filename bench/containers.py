#!/usr/bin/env python3
"""Every floppy container jd writes, against mtools on the raw form: a blank 2HD floppy of
each (raw .hdm, FDI, D88, NFD, FDD) made by `jd --make-image FILE 2HD`, then

  100 files of 10 KB copied into its empty root    against mcopy -i disk.hdm FILES ::
  its root of those 100 files listed               against mdir -i disk.hdm ::

jd's side is build/bench_container_copy (bench/container_copy.cpp): one process that starts
the drives and copies by copy_one, as the C command does, or lists by find first and find
next. Both sides are spawned from here and timed from spawn to exit, with their output to
/dev/null, the image put back before every run, the same warm cache (one run of each before
the rounds), and the order of the two alternating round by round. jd's copy syncs the image
at every step (fdatasync of data, FAT, entry and time); mcopy syncs nothing, so the copy
figures include that cost on jd's side only. Prints the medians of ROUNDS rounds with their
spread (lowest to highest) and ROW lines for bench/table.py.

usage: containers.py [ROUNDS] [DIRECTORY]     (defaults: 5, the temporary directory)"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, "..", "build")
JD = os.path.join(BUILD, "jd")
DRIVER = os.path.join(BUILD, "bench_container_copy")
CONTAINERS = [("raw", "hdm"), ("FDI", "fdi"), ("D88", "d88"), ("NFD", "nfd"), ("FDD", "fdd")]
FILES, BYTES = 100, 10 * 1024
ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")


# The directory every process runs in: the work directory, so that what jd does to start its
# drives on the working directory is the same small cost in every run.
CWD = None


def run(argv):
    subprocess.run(argv, check=True, env=ENV, cwd=CWD, stdout=subprocess.DEVNULL)


def timed(argv, before):
    """Seconds from spawn to exit of `argv`, after `before()` (not timed)."""
    before()
    start = time.perf_counter()
    subprocess.run(argv, check=True, env=ENV, cwd=CWD, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def race(jd, peer, rounds):
    """jd's and the peer's times over `rounds` rounds, each a (argv, before) pair; a run of each
    first warms the cache and is not counted."""
    for argv, before in (jd, peer):
        timed(argv, before)
    a, b = [], []
    for r in range(rounds):
        if r % 2 == 0:
            a.append(timed(*jd))
            b.append(timed(*peer))
        else:
            b.append(timed(*peer))
            a.append(timed(*jd))
    return a, b


def figure(times):
    ms = [t * 1000 for t in times]
    return statistics.median(ms), min(ms), max(ms)


def report(name, what, peer, jd_times, peer_times):
    a, a_lo, a_hi = figure(jd_times)
    b, b_lo, b_hi = figure(peer_times)
    print(f"{name:4} {what:41} jd {a:8.2f} ms ({a_lo:.2f}-{a_hi:.2f})   "
          f"{peer} {b:8.2f} ms ({b_lo:.2f}-{b_hi:.2f})   {a / b:.2f}x")
    print(f"ROW|2HD {name}: {what} (jd {a_lo:.1f}-{a_hi:.1f}, {peer} {b_lo:.1f}-{b_hi:.1f})"
          f"|{a:.2f}|{peer}|{b:.2f}|ms", flush=True)


def listing(argv):
    return subprocess.run(argv, check=True, env=ENV, cwd=CWD, capture_output=True,
                          text=True).stdout


def main():
    rounds = max(1, int(sys.argv[1])) if len(sys.argv) > 1 else 5
    base = sys.argv[2] if len(sys.argv) > 2 else None
    for tool in ("mcopy", "mdir"):
        if not shutil.which(tool):
            print(f"{tool} missing (apt-get install mtools): no rows")
            return 0
    global CWD
    if not (os.access(JD, os.X_OK) and os.access(DRIVER, os.X_OK)):
        sys.exit("build/jd and build/bench_container_copy first: cmake -S . -B build -G Ninja "
                 "-DCMAKE_BUILD_TYPE=Release && cmake --build build")
    work = CWD = tempfile.mkdtemp(prefix="jdcontainers.", dir=base)
    try:
        source = os.path.join(work, "src")
        os.mkdir(source)
        names = []
        for i in range(FILES):
            names.append(os.path.join(source, f"F{i:04d}.DAT"))
            with open(names[-1], "wb") as f:
                f.write(os.urandom(BYTES))
        image = os.path.join(work, "disk")
        blank, filled, raw = {}, {}, os.path.join(work, "raw.hdm")
        for name, ext in CONTAINERS:
            blank[name] = os.path.join(work, f"blank.{ext}")
            run([JD, "--make-image", blank[name], "2HD"])
            # The listed state: the 100 files copied in by jd.
            filled[name] = os.path.join(work, f"filled.{ext}")
            shutil.copyfile(blank[name], filled[name])
            run([DRIVER, "copy", filled[name], source])
            shown = listing([DRIVER, "list", filled[name]])
            if f"{FILES} files" not in shown:
                sys.exit(f"{name}: the filled image lists\n{shown}")
        # mtools reads jd's raw image whole: the 100 files that jd wrote come back as written.
        check = os.path.join(work, "check")
        os.mkdir(check)
        run(["mcopy", "-n", "-i", filled["raw"], "::*", check + "/"])
        for path in names:
            with open(path, "rb") as f:
                mine = f.read()
            with open(os.path.join(check, os.path.basename(path)), "rb") as f:
                if f.read() != mine:
                    sys.exit(f"{path}: mtools reads other bytes from jd's raw image")
        # A host directory changed less than two seconds ago is listed afresh at every search;
        # wait, so that the source is found as in daily use.
        time.sleep(3)

        def put(src, dst):
            return lambda: shutil.copyfile(src, dst)

        print(f"2HD floppy, {FILES} files of {BYTES // 1024} KB, medians of {rounds} rounds "
              "(lowest-highest), spawn to exit; jd's copy syncs each step, mcopy's none")
        for name, ext in CONTAINERS:
            target = f"{image}.{ext}"
            a, b = race(([DRIVER, "copy", target, source], put(blank[name], target)),
                        (["mcopy", "-i", raw, *names, "::"], put(blank["raw"], raw)), rounds)
            report(name, f"{FILES} x 10 KB in, jd synced, mcopy not", "mcopy", a, b)
            a, b = race(([DRIVER, "list", target], put(filled[name], target)),
                        (["mdir", "-i", raw, "::"], put(filled["raw"], raw)), rounds)
            report(name, f"{FILES} files listed", "mdir", a, b)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
