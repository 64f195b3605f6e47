#!/usr/bin/env python3
"""The copy and the delete commands as a user drives them, against the commands that do the
same work, in a directory of N files of 4 KiB:

  - copy: jd on an 80 x 25 pseudo-terminal started in the directory, Home (every file
    marked), C, the destination, Enter, until every copy is there and the list is drawn
    again, then Q; mc likewise (*, F5, Enter, F10) with the destination in its other panel;
    against `cp -r` and `rsync -a` of the directory;
  - delete: jd's Home, D, Y until the directory is empty, then Q; against `rm -rf` of it.

A program on the terminal is timed by its busy segments, from its spawn to its end (see
bench/pty_measure.py); a command from its spawn to its end. Each way runs on the same fixture
(what the run before made is removed, the directory to delete made again), a warm-up run of
each first, sync before every run, the order turning each round; medians of RUNS rounds with
the lowest and highest, and ROW lines for bench/table.py.

usage: copy_command.py JD FILES [RUNS] [DIRECTORY] [copy|delete]"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pty_measure as pm  # noqa: E402

HOME_KEY = b"\x1b[H"
F5, F10 = b"\x1b[15~", b"\x1b[21~"


def count(path):
    try:
        return len(os.listdir(path))
    except OSError:
        return -1


def jd_copy(jd, work, files):
    dst = os.path.join(work, "DST")
    s = pm.Session([jd], os.path.join(work, "SRC"), pm.environment(os.path.join(work, "home-jd"),
                                                                   JD_DRIVE_A=work))
    s.answer(pm.SCREEN_MIN_BYTES)
    s.key(HOME_KEY)
    s.key(b"c")
    s.key(b"A:\\DST")
    s.key(b"\r", first_wait=600, until=lambda _: count(dst) == files)
    s.quit(b"q")
    return s.busy


def mc_copy(work, files):
    dst = os.path.join(work, "MC")
    os.mkdir(dst)
    s = pm.Session(["mc", "-u", os.path.join(work, "SRC"), dst], os.path.join(work, "SRC"),
                   pm.environment(os.path.join(work, "home-mc")))
    s.answer(pm.SCREEN_MIN_BYTES)
    s.key(b"*")
    s.key(F5)
    s.key(b"\r", first_wait=600, until=lambda _: count(dst) == files)
    s.quit(F10)
    return s.busy


def jd_delete(jd, work, files):
    victim = os.path.join(work, "DEL")
    s = pm.Session([jd], victim, pm.environment(os.path.join(work, "home-jd"), JD_DRIVE_A=work))
    s.answer(pm.SCREEN_MIN_BYTES)
    s.key(HOME_KEY)
    s.key(b"d")
    s.key(b"y", first_wait=600, until=lambda _: count(victim) == 0)
    s.quit(b"q")
    return s.busy


def removed(path):
    shutil.rmtree(path, ignore_errors=True)


def fresh_run(output, run):
    """A way whose run writes `output`: removed first (untimed), then run()'s seconds."""
    def way():
        removed(output)
        return run()
    return way


def copy_race(jd, files, runs, work):
    src = os.path.join(work, "SRC")
    out = {name: os.path.join(work, d) for name, d in
           (("jd", "DST"), ("cp -r", "CP"), ("rsync -a", "RS"), ("mc", "MC"))}
    ways = [("jd", fresh_run(out["jd"], lambda: jd_copy(jd, work, files))),
            ("cp -r", fresh_run(out["cp -r"],
                                lambda: pm.spawned_seconds(["cp", "-r", src, out["cp -r"]]))),
            ("rsync -a", fresh_run(out["rsync -a"],
                                   lambda: pm.spawned_seconds(["rsync", "-a", src + "/",
                                                               out["rsync -a"]])))]
    if shutil.which("mc"):
        ways.append(("mc", fresh_run(out["mc"], lambda: mc_copy(work, files))))
    else:
        print("mc is not installed (`sudo apt-get install mc` adds it): its row is left out")
    results = pm.race(ways, runs)
    for name, _ in ways:
        if count(out[name]) != files:
            raise RuntimeError("%s copied %d files of %d" % (name, count(out[name]), files))
    report("copy command, %d files of 4 KiB (Home C Enter)" % files, results)


def delete_race(jd, files, runs, work):
    victim = os.path.join(work, "DEL")

    def fresh(run):
        def way():
            removed(victim)
            subprocess.run(["cp", "-r", os.path.join(work, "SRC"), victim], check=True)
            os.sync()
            return run()
        return way

    ways = [("jd", fresh(lambda: jd_delete(jd, work, files))),
            ("rm -rf", fresh(lambda: pm.spawned_seconds(["rm", "-rf", victim])))]
    results = pm.race(ways, runs)
    if count(victim) > 0:
        raise RuntimeError("jd left %d files" % count(victim))
    report("delete command, %d files of 4 KiB (Home D Y)" % files, results)


def report(what, results):
    for name, seconds in results.items():
        print("%-40s %-9s %8.3f s (%s)" % (what, name, pm.median(seconds),
                                          pm.spread(seconds, 3)))
    for name, seconds in results.items():
        if name != "jd":
            pm.row(what, results["jd"], name, seconds, "s", 3)


def main():
    jd, files = os.path.abspath(sys.argv[1]), int(sys.argv[2])
    runs = max(5, int(sys.argv[3])) if len(sys.argv) > 3 else 5
    base = sys.argv[4] if len(sys.argv) > 4 else tempfile.gettempdir()
    what = sys.argv[5:] or ["copy", "delete"]
    work = tempfile.mkdtemp(prefix="jdbench.", dir=base)
    try:
        for home in ("home-jd", "home-mc"):
            os.mkdir(os.path.join(work, home))
        src = os.path.join(work, "SRC")
        os.mkdir(src)
        block = b"x" * 4096
        for i in range(files):
            with open(os.path.join(src, "F%05d.DAT" % i), "wb") as f:
                f.write(block)
        if "copy" in what:
            copy_race(jd, files, runs, work)
        if "delete" in what:
            delete_race(jd, files, runs, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
