#!/usr/bin/env python3
"""The time from SIGTERM to the end of jd, whatever it waits on: the key wait, a file read
that blocks as on a stalled file system ("soft"), one that no signal interrupts as on a hard
network mount ("hard", ended by the watchman after its grace), and a write to a terminal
whose reader has stalled. jd runs on an 80 x 25 pseudo-terminal; reads of *.BLK block by the
test switch JD_TEST_BLOCKING_READS, which only the tests' build of jd reads (build/jd_test:
the same program behind the switches of tests/program). Prints the median of RUNS runs of
each in milliseconds, and ROW lines for bench/table.py.

usage: signal_exit.py JD_TEST [RUNS]"""
import fcntl
import os
import pty
import select
import shutil
import signal
import statistics
import struct
import sys
import tempfile
import termios
import time


def drain(fd, seconds):
    while select.select([fd], [], [], seconds)[0]:
        try:
            if not os.read(fd, 65536):
                return
        except OSError:
            return


def syscall_of(pid):
    try:
        with open("/proc/%d/syscall" % pid) as f:
            return f.read().split()[0]
    except (OSError, IndexError):
        return ""


def one_run(jd, case):
    work = tempfile.mkdtemp(prefix="jdbench.")
    with open(os.path.join(work, "SLOW.BLK"), "w") as f:
        f.write("never read")
    for i in range(30 if case == "stalled terminal" else 0):
        with open(os.path.join(work, "F%02d.TXT" % i), "w") as f:
            f.write("x")
    env = {"PATH": "/usr/bin:/bin", "HOME": work, "LANG": "C.UTF-8", "TERM": "xterm-256color",
           "JD_DRIVE_A": work}
    if case in ("soft", "hard"):
        env["JD_TEST_BLOCKING_READS"] = case
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(work)
        os.execve(jd, [jd], env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    drain(fd, 0.3)
    if case in ("soft", "hard"):
        os.write(fd, b"\r")  # Enter on the only entry, SLOW.BLK: its read blocks
        deadline = time.monotonic() + 5
        while syscall_of(pid) != "0" and time.monotonic() < deadline:
            drain(fd, 0.01)
    elif case == "stalled terminal":
        size = 0
        deadline = time.monotonic() + 10
        while syscall_of(pid) != "1" and time.monotonic() < deadline:
            size += 1
            fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25 + size % 2, 80, 0, 0))
            time.sleep(0.002)
    start = time.monotonic()
    os.kill(pid, signal.SIGTERM)
    while True:
        done, _ = os.waitpid(pid, os.WNOHANG)
        if done:
            break
        if case != "stalled terminal":
            drain(fd, 0)
        time.sleep(0.0005)
    elapsed = (time.monotonic() - start) * 1000
    os.close(fd)
    shutil.rmtree(work)
    return elapsed


def main():
    jd = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    for case in ("key wait", "soft", "hard", "stalled terminal"):
        ms = statistics.median(one_run(jd, case) for _ in range(runs))
        what = {"soft": "a read that blocks", "hard": "a read no signal interrupts"}.get(case, case)
        print("SIGTERM to exit, %s: %.1f ms (median of %d)" % (what, ms, runs))
        print("ROW|SIGTERM to exit, %s|%.1f|||ms" % (what, ms))


if __name__ == "__main__":
    main()
