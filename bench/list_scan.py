#!/usr/bin/env python3
"""The scan of a large directory and the memory it takes: jd beside `ls -lU` and nnn.

For directories of 20,000 and 100,000 files (made once in a temporary directory):
  - scan + first screen: from the start of the program on an 80 x 25 pseudo-terminal to the
    last byte of its first complete screen (the screen counts as complete once nothing more
    has come for QUIET seconds; the wait itself is not counted), and `ls -lU DIR >/dev/null`,
    which reads every entry's size and time as the scan does;
  - peak RSS (VmHWM) once the first screen is up;
  - jd's resident memory after one and after 100 rescans (Up onto ".", Enter: the directory
    is read again each time), which must stay flat.
The programs take turns run after run; each figure is the median of RUNS runs. The figures
are printed again as ROW lines for the table of make bench (bench/table.py).

usage: bench/list_scan.py [path of jd]    (RUNS=5, SIZES=20000,100000 by default)
"""
import os
import pty
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pty_measure  # noqa: E402
import fcntl
import termios

QUIET = 0.3
RESCAN_QUIET = 0.05  # the bar's move is one write
MIN_SCREEN_BYTES = 400  # what a program writes before its first screen is less than this
UP, ENTER = b"\x1b[A", b"\r"


def make_dir(path, n):
    os.makedirs(path)
    for i in range(n):
        with open(os.path.join(path, "F%06d.DAT" % i), "wb") as f:
            f.write(b"x" * (i % 100))


def vm(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def read_screen(fd, first_wait=60.0, min_bytes=MIN_SCREEN_BYTES, quiet=QUIET):
    return pty_measure.read_screen(fd, first_wait, min_bytes, quiet)


def spawn(command, directory, env):
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(directory)
        os.environ.clear()
        os.environ.update(env)
        os.environ["PWD"] = directory
        os.execvp(command[0], command)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    return pid, fd


def finish(pid, fd, quit_keys):
    os.write(fd, quit_keys)
    end = time.monotonic() + 10
    while time.monotonic() < end:
        r, _, _ = select.select([fd], [], [], 1)
        try:
            if r and not os.read(fd, 65536):
                break
        except OSError:
            break
    else:
        os.kill(pid, 9)
    os.waitpid(pid, 0)
    os.close(fd)


def first_screen(command, quit_keys, directory, env):
    start = time.monotonic()
    pid, fd = spawn(command, directory, env)
    _, shown = read_screen(fd)
    peak = vm(pid, "VmHWM")
    finish(pid, fd, quit_keys)
    return (shown - start) * 1000, peak


def ls_time(directory):
    start = time.monotonic()
    subprocess.run(["ls", "-lU", directory], stdout=subprocess.DEVNULL, check=True)
    return (time.monotonic() - start) * 1000


def rescans(jd, directory, env, count):
    """jd's resident memory (KiB) after the first screen, one rescan and `count` rescans."""
    pid, fd = spawn([jd], directory, env)
    read_screen(fd)
    after = {0: vm(pid, "VmRSS")}
    for i in range(1, count + 1):
        # The bar goes up onto "." and, after the rescan, back onto "..": a few bytes each.
        os.write(fd, UP)
        read_screen(fd, 10.0, 1, RESCAN_QUIET)
        os.write(fd, ENTER)
        read_screen(fd, 60.0, 1, RESCAN_QUIET)
        if i in (1, count):
            after[i] = vm(pid, "VmRSS")
    after["peak"] = vm(pid, "VmHWM")
    finish(pid, fd, b"q")
    return after


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    jd = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "../build/jd"))
    runs = int(os.environ.get("RUNS", "5"))
    sizes = [int(n) for n in os.environ.get("SIZES", "20000,100000").split(",")]
    nnn = shutil.which("nnn")
    work = tempfile.mkdtemp(prefix="jdbench-scan.")
    home = os.path.join(work, "home")
    os.makedirs(home)
    env = {"HOME": home, "TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8",
           "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
    rows = []
    try:
        print("%-8s %-8s %12s %12s %10s" % ("entries", "program", "first_ms", "peak_KiB", "ratio"))
        for n in sizes:
            d = os.path.join(work, "d%d" % n, "DIR")
            make_dir(d, n)
            ls_time(d)  # the first reading brings the inodes into the cache for everyone
            results = {"jd": [], "nnn": [], "ls -lU": []}
            for _ in range(runs):
                results["jd"].append(first_screen([jd], b"q", d, env))
                if nnn:
                    results["nnn"].append(first_screen([nnn], b"q", d, env))
                results["ls -lU"].append((ls_time(d), 0))
            med = {k: (statistics.median(r[0] for r in v), statistics.median(r[1] for r in v))
                   for k, v in results.items() if v}
            for name, (ms, peak) in med.items():
                ratio = "" if name == "jd" else "%.2fx" % (med["jd"][0] / ms)
                print("%-8d %-8s %12.1f %12s %10s" % (n, name, ms, peak or "-", ratio))
            if nnn:
                print("%-8d %-8s %12s %12s %9.2fx" % (n, "RSS", "", "jd/nnn",
                                                     med["jd"][1] / med["nnn"][1]))
            for peer in ("ls -lU", "nnn"):
                if peer in med:
                    rows.append("ROW|scan and first screen, %d entries|%.1f|%s|%.1f|ms"
                                % (n, med["jd"][0], peer, med[peer][0]))
            rows.append("ROW|peak RSS after the scan, %d entries|%d|%s|%s|KiB"
                        % (n, med["jd"][1], "nnn" if nnn else "",
                           med["nnn"][1] if nnn else ""))
        if not nnn:
            print("(nnn is not installed: apt-get install nnn to measure it beside jd)")
        d = os.path.join(work, "d%d" % sizes[-1], "DIR")
        r = rescans(jd, d, env, 100)
        print("jd in %d entries: RSS %d KiB after the first screen, %d after 1 rescan, %d after "
              "100 rescans (peak %d)" % (sizes[-1], r[0], r[1], r[100], r["peak"]))
        rows.append("ROW|RSS after 100 rescans of %d entries|%d|after 1 rescan|%d|KiB"
                    % (sizes[-1], r[100], r[1]))
        for row in rows:
            print(row)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
