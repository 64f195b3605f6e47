#!/usr/bin/env python3
"""The copy command as a user drives it, on an 80 x 25 pseudo-terminal: Home (mark every
file), C, the destination, Enter, in a directory of N files of 4 KiB; the time from Enter
until every copy is in the destination and the list is drawn again, against `cp -r` of the
same directory. Prints the medians of RUNS runs and a ROW line for bench/table.py.

usage: copy_command.py JD FILES RUNS [DIRECTORY]"""
import fcntl
import os
import pty
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

HOME = b"\x1b[H"
QUIET = 0.3


def drain(fd, seconds):
    """Everything written within `seconds` of quiet."""
    data = b""
    while select.select([fd], [], [], seconds)[0]:
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        data += chunk
    return data


def one_run(jd, files, base):
    work = tempfile.mkdtemp(prefix="jdbench.", dir=base)
    src = os.path.join(work, "SRC")
    os.mkdir(src)
    block = b"x" * 4096
    for i in range(files):
        with open(os.path.join(src, "F%05d.DAT" % i), "wb") as f:
            f.write(block)
    start = time.monotonic()
    subprocess.run(["cp", "-r", src, os.path.join(work, "CP")], check=True)
    cp_seconds = time.monotonic() - start
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": work, "LANG": "C.UTF-8",
           "TERM": "xterm-256color", "JD_DRIVE_A": work}
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(src)
        os.execve(jd, [jd], env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    drain(fd, QUIET)
    os.write(fd, HOME)
    drain(fd, QUIET)
    os.write(fd, b"c")
    drain(fd, QUIET)
    os.write(fd, b"A:\\DST")
    drain(fd, QUIET)
    dst = os.path.join(work, "DST")
    start = time.monotonic()
    os.write(fd, b"\r")
    last = start
    while True:
        if select.select([fd], [], [], QUIET)[0]:
            if not os.read(fd, 65536):
                break
            last = time.monotonic()
        elif os.path.isdir(dst) and len(os.listdir(dst)) == files:
            break
    jd_seconds = last - start
    os.write(fd, b"q")
    drain(fd, QUIET)
    os.waitpid(pid, 0)
    os.close(fd)
    shutil.rmtree(work)
    return jd_seconds, cp_seconds


def main():
    jd, files, runs = os.path.abspath(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    base = sys.argv[4] if len(sys.argv) > 4 else tempfile.gettempdir()
    results = [one_run(jd, files, base) for _ in range(runs)]
    jd_s = statistics.median(r[0] for r in results)
    cp_s = statistics.median(r[1] for r in results)
    print("copy command, %d files of 4 KiB: jd %.3f s, cp -r %.3f s, ratio %.2f (medians of %d)"
          % (files, jd_s, cp_s, jd_s / cp_s, runs))
    print("ROW|copy command, %d files of 4 KiB (Home C Enter)|%.3f|cp -r|%.3f|s"
          % (files, jd_s, cp_s))


if __name__ == "__main__":
    main()
