#!/usr/bin/env python3
"""Start a full-screen program on an 80 x 25 pseudo-terminal in a directory and measure it:
the wall time from start to the first full screen plus the time from the quit key to its
exit, its peak resident memory, the bytes it writes for the first screen and for one cursor
move within a page.

A screen counts as complete when the program has written nothing more for QUIET seconds; the
quiet wait itself is not counted in the times.

usage: pty_measure.py DIR RUNS 'NAME|QUITKEYS|COMMAND...' ...
The programs take turns, run after run, so that a change in the machine's load falls on all
of them alike. Prints one line a program: NAME start_to_quit_ms first_screen_bytes
move_bytes peak_rss_kib (the medians of RUNS runs)."""
import fcntl
import os
import pty
import select
import statistics
import struct
import sys
import termios
import time

QUIET = 0.25
# A program may set the terminal up (alternate screen, modes) before it reads a large
# directory: a pause before this many bytes is not the end of its first screen.
SCREEN_MIN_BYTES = 300
DOWN = b"\x1b[B"
DOWN_APPLICATION = b"\x1bOB"  # once the program has asked for application cursor keys


def read_screen(fd, first_wait=10.0, min_bytes=SCREEN_MIN_BYTES, quiet=QUIET):
    """Bytes until `quiet` seconds pass with nothing written after at least `min_bytes`; the
    time of the last byte. A cursor-position query is answered as a terminal would, so that
    no program waits for it."""
    data = b""
    last = time.monotonic()
    deadline = last + first_wait
    while True:
        wait = quiet if len(data) >= min_bytes else max(0.0, deadline - time.monotonic())
        r, _, _ = select.select([fd], [], [], wait)
        if not r:
            return data, last
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            return data, last
        if not chunk:
            return data, last
        data += chunk
        last = time.monotonic()
        if b"\x1b[6n" in chunk:
            os.write(fd, b"\x1b[25;80R")


def peak_rss_kib(pid):
    """The program's peak resident memory so far (VmHWM, which starts afresh at exec, unlike
    the rusage figure, which would count the forked Python before the exec)."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def one_run(directory, quit_keys, command):
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(directory)
        os.environ["PWD"] = directory
        os.execvp(command[0], command)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    start = time.monotonic()
    screen, shown_at = read_screen(fd)
    os.write(fd, DOWN_APPLICATION if b"\x1b[?1h" in screen else DOWN)
    move, _ = read_screen(fd, 2.0, 1)
    peak = peak_rss_kib(pid)
    quit_at = time.monotonic()
    os.write(fd, quit_keys)
    # The master reads end of file once the program has exited and closed the terminal.
    while True:
        r, _, _ = select.select([fd], [], [], 10)
        if not r:
            os.kill(pid, 9)
            break
        try:
            if not os.read(fd, 65536):
                break
        except OSError:
            break
    os.waitpid(pid, 0)
    ended = time.monotonic()
    os.close(fd)
    elapsed = (shown_at - start) + (ended - quit_at)
    return elapsed * 1000, len(screen), len(move), peak


def main():
    directory, runs = sys.argv[1], int(sys.argv[2])
    programs = []
    for program in sys.argv[3:]:
        name, quit_keys, command = program.split("|", 2)
        keys = quit_keys.encode().decode("unicode_escape").encode("latin-1")
        programs.append((name, keys, command.split()))
    results = {name: [] for name, _, _ in programs}
    for _ in range(runs):
        for name, keys, command in programs:
            results[name].append(one_run(directory, keys, command))
    for name, _, _ in programs:
        med = [statistics.median(r[i] for r in results[name]) for i in range(4)]
        print(f"{name:6} {med[0]:8.1f} {int(med[1]):8d} {int(med[2]):6d} {int(med[3]):8d}")


if __name__ == "__main__":
    main()
