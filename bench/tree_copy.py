#!/usr/bin/env python3
"""Whole trees copied by the C command as a user drives it, on an 80 x 25 pseudo-terminal (the
cursor on the tree's directory, C, the destination, Enter), against the tool that does the
same work, both spawned from here, on the same tree in the same cache state, the order of the
two alternating round by round:

  20,000 files of 4 KiB in 1,000 directories, host to host     against cp -r
  200 MB in 50 files, host to host                             against cp -r
  a tree of 2,000 members (stored) out of an LZH archive       against lha x
  200 files of 4 KiB in 10 directories onto an empty 2HD image against mcopy -s, and against
      mcopy -s with the image flushed after it (jd's command ends with its writes on the disk)

jd's time runs from Enter until it waits for the next key with every file of the copy in
place. Prints the medians of ROUNDS rounds and ROW lines for
bench/table.py.

usage: tree_copy.py JD [ROUNDS] [DIRECTORY]     (defaults: 5, the temporary directory)"""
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



def drain(fd, seconds):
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


def waiting_for_a_key(pid):
    """True while jd sleeps in its key wait (the poll of the terminal with no time-out)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        with open("/proc/%d/wchan" % pid) as f:
            wchan = f.read()
    except OSError:
        return False
    return state == "S" and "poll" in wchan


def jd_copy(jd, work, keys_before, dest, args=(), done=lambda: True):
    """Starts jd in `work`, types `keys_before` (to reach the tree), then C, `dest`, Enter;
    the seconds from Enter until jd waits for a key again with the copy whole (`done`). The
    list drawn again after a copy need not differ from the one before (a copy onto another
    drive), so the end is told by jd's own state, looked at every 0.1 ms (a coarser look
    would add its whole period to the end of a copy of a few milliseconds)."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": work, "LANG": "C.UTF-8",
           "TERM": "xterm-256color", "JD_DRIVE_A": work}
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(work)
        os.execve(jd, [jd, *args], env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    drain(fd, 0.3)
    for keys in keys_before:
        os.write(fd, keys)
        drain(fd, 0.3)
    os.write(fd, b"c")
    drain(fd, 0.3)
    os.write(fd, dest.encode())
    drain(fd, 0.3)
    start = time.monotonic()
    os.write(fd, b"\r")
    idle_since = None
    screen = b""
    while True:
        if select.select([fd], [], [], 0.0001)[0]:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            screen = (screen + chunk)[-4096:]
            continue
        now = time.monotonic()
        if not waiting_for_a_key(pid):
            idle_since = None
            continue
        if done():
            break
        idle_since = idle_since or now
        if now - idle_since > 2:
            os.kill(pid, 15)
            sys.exit("jd waits for a key with the copy not whole; its last output: %r" % screen)
    os.write(fd, b"q")
    drain(fd, 0.3)
    os.waitpid(pid, 0)
    os.close(fd)
    return now - start


def timed(argv, cwd=None):
    start = time.monotonic()
    subprocess.run(argv, check=True, cwd=cwd, stdout=subprocess.DEVNULL,
                   env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
    return time.monotonic() - start


def count_files(root):
    return sum(len(files) for _, _, files in os.walk(root))


def make_tree(root, dirs, files_per_dir, size):
    block = os.urandom(size)
    for d in range(dirs):
        sub = os.path.join(root, "D%04d" % d)
        os.makedirs(sub)
        for f in range(files_per_dir):
            with open(os.path.join(sub, "F%04d.DAT" % f), "wb") as fh:
                fh.write(block)


def rounds_of(rounds, jd_round, peer_round, check):
    """The medians of jd's and the peer's seconds; `check` is called after every run with what
    the run returned besides its time, makes sure the copy is whole and clears it away."""
    jd_s, peer_s = [], []
    for r in range(rounds):
        order = (jd_round, peer_round) if r % 2 == 0 else (peer_round, jd_round)
        for run in order:
            seconds, out = run()
            check(out)
            (jd_s if run is jd_round else peer_s).append(seconds)
    return statistics.median(jd_s), statistics.median(peer_s)


def tree_checked(expected):
    def check(out):
        got = count_files(out) if os.path.isdir(out) else -1
        if got != expected:
            sys.exit("incomplete copy in %s: %d of %d files" % (out, got, expected))
        shutil.rmtree(out)
    return check


def host_rows(jd, base, rounds, dirs, per_dir, size, what):
    work = tempfile.mkdtemp(prefix="jdbench.", dir=base)
    peer = tempfile.mkdtemp(prefix="jdbench-cp.", dir=base)
    make_tree(os.path.join(work, "TREE"), dirs, per_dir, size)
    expected = dirs * per_dir

    def jd_round():
        dst = os.path.join(work, "DST")
        return jd_copy(jd, work, [], "A:\\DST", done=lambda: count_files(dst) == expected), dst

    def cp_round():
        return timed(["cp", "-r", os.path.join(work, "TREE"), os.path.join(peer, "TREE")]), \
            os.path.join(peer, "TREE")

    j, p = rounds_of(rounds, jd_round, cp_round, tree_checked(expected))
    shutil.rmtree(work)
    shutil.rmtree(peer)
    print("tree copy, %s: jd %.3f s, cp -r %.3f s, ratio %.2f" % (what, j, p, j / p))
    print("ROW|tree copy (C on the tree), %s|%.3f|cp -r|%.3f|s" % (what, j, p))


def crc16(data):
    """The CRC-16 of LZH members: reflected polynomial 0xA001, from 0."""
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def lzh_member(path, data, crc, directory=False):
    """One stored (-lh0-) member with a level 2 header, as the format describes it: the base
    header, then the extended headers (common, file name, directory name)."""
    def ext(kind, body):
        return bytearray([kind]) + body + b"\0\0"
    folder, _, name = path.rpartition("/")
    if directory:
        folder, name = path, ""
    exts = [ext(0x00, b"\0\0")]
    if name:
        exts.append(ext(0x01, name.encode()))
    if folder:
        exts.append(ext(0x02, folder.encode().replace(b"/", b"\xff") + b"\xff"))
    body = b"" if directory else data
    h = bytearray(26)
    h[2:7] = b"-lhd-" if directory else b"-lh0-"
    h[7:11] = struct.pack("<I", len(body))
    h[11:15] = struct.pack("<I", len(body))
    h[15:19] = struct.pack("<I", 1262347200)
    h[19], h[20] = 0x20, 2
    h[21:23] = struct.pack("<H", 0 if directory else crc)
    h[23] = ord("U")
    h[24:26] = struct.pack("<H", len(exts[0]))
    for i, e in enumerate(exts):
        e[-2:] = struct.pack("<H", len(exts[i + 1]) if i + 1 < len(exts) else 0)
        h += e
    if len(h) & 0xFF == 0:
        h += b"\0"
    h[0:2] = struct.pack("<H", len(h))
    h[27:29] = struct.pack("<H", crc16(h))
    return bytes(h) + body


def make_lzh(path, dirs, files_per_dir, size):
    """An LZH of `dirs` directories of `files_per_dir` stored members each (all the same data,
    so that its CRC is computed once)."""
    data = os.urandom(size)
    crc = crc16(data)
    with open(path, "wb") as out:
        out.write(lzh_member("TREE", b"", 0, directory=True))
        for d in range(dirs):
            out.write(lzh_member("TREE/D%04d" % d, b"", 0, directory=True))
            for f in range(files_per_dir):
                out.write(lzh_member("TREE/D%04d/F%04d.DAT" % (d, f), data, crc))
        out.write(b"\0")


def archive_row(jd, base, rounds):
    if not shutil.which("lha"):
        print("(not installed: lha; sudo apt-get install lhasa to measure it)")
        return
    work = tempfile.mkdtemp(prefix="jdbench.", dir=base)
    archive = os.path.join(base, os.path.basename(work) + ".lzh")
    make_lzh(archive, 20, 100, 4096)
    peer = tempfile.mkdtemp(prefix="jdbench-lha.", dir=base)

    def jd_round():
        dst = os.path.join(work, "DST")
        seconds = jd_copy(jd, work, [b"l", b"B:\\\r"], "A:\\DST", ["--drive", "B=" + archive],
                          done=lambda: count_files(dst) == 2000)
        return seconds, dst

    def lha_round():
        os.makedirs(os.path.join(peer, "OUT"))
        return timed(["lha", "xq", archive], cwd=os.path.join(peer, "OUT")), \
            os.path.join(peer, "OUT")

    j, p = rounds_of(rounds, jd_round, lha_round, tree_checked(2000))
    shutil.rmtree(work)
    shutil.rmtree(peer)
    os.remove(archive)
    print("tree out of an LZH of 2,000 members: jd %.3f s, lha x %.3f s, ratio %.2f"
          % (j, p, j / p))
    print("ROW|tree copy out of an LZH of 2,000 members|%.3f|lha x|%.3f|s" % (j, p))


def image_row(jd, base, rounds):
    if not shutil.which("mcopy") or not shutil.which("mkfs.fat"):
        print("(not installed: mtools, dosfstools; sudo apt-get install mtools dosfstools)")
        return
    work = tempfile.mkdtemp(prefix="jdbench.", dir=base)
    make_tree(os.path.join(work, "TREE"), 10, 20, 4096)
    empty = os.path.join(base, os.path.basename(work) + "-empty.hdm")
    subprocess.run(["mkfs.fat", "-S", "1024", "-s", "1", "-f", "2", "-r", "192", "-M", "0xFE",
                    "-F", "12", "-g", "2/8", "-C", empty, "1232"], check=True,
                   stdout=subprocess.DEVNULL)
    image = os.path.join(work, "DISK.HDM")

    def fresh():
        shutil.copyfile(empty, image)

    def jd_round():
        fresh()
        return jd_copy(jd, work, [], "B:\\", ["--drive", "B=" + image]), image

    def mcopy_round():
        fresh()
        return timed(["mcopy", "-s", "-i", image, os.path.join(work, "TREE"), "::"]), image

    # mcopy leaves its writes to the kernel; jd's command ends with them on the disk, in
    # three ordered flushes (data, FAT, directory). The same copy made durable: mcopy, then
    # one flush of the image.
    def mcopy_synced_round():
        fresh()
        start = time.monotonic()
        subprocess.run(["mcopy", "-s", "-i", image, os.path.join(work, "TREE"), "::"], check=True,
                       stdout=subprocess.DEVNULL, env=dict(os.environ, MTOOLS_SKIP_CHECK="1"))
        fd = os.open(image, os.O_RDONLY)
        os.fdatasync(fd)
        os.close(fd)
        return time.monotonic() - start, image

    def check(out):
        listing = subprocess.run(["mdir", "-s", "-b", "-i", out, "::TREE"], capture_output=True,
                                 env=dict(os.environ, MTOOLS_SKIP_CHECK="1"), text=True).stdout
        got = sum(1 for line in listing.splitlines() if line.upper().endswith(".DAT"))
        if got != 200:
            sys.exit("incomplete copy onto the image: %d of 200 files" % got)

    j, p = rounds_of(rounds, jd_round, mcopy_round, check)
    js, ps = rounds_of(rounds, jd_round, mcopy_synced_round, check)
    shutil.rmtree(work)
    os.remove(empty)
    print("200 files of 4 KiB in 10 directories onto a 2HD image: jd %.4f s, mcopy -s %.4f s, "
          "ratio %.2f; against mcopy -s and a flush of the image: jd %.4f s, %.4f s, ratio %.2f"
          % (j, p, j / p, js, ps, js / ps))
    print("ROW|tree copy onto an empty 2HD image, 200 files of 4 KiB in 10 directories|%.4f|"
          "mcopy -s|%.4f|s" % (j, p))
    print("ROW|tree copy onto an empty 2HD image, 200 files of 4 KiB in 10 directories|%.4f|"
          "mcopy -s, then the image flushed|%.4f|s" % (js, ps))


def main():
    jd = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    base = sys.argv[3] if len(sys.argv) > 3 else tempfile.gettempdir()
    host_rows(jd, base, rounds, 1000, 20, 4096, "20,000 files of 4 KiB in 1,000 directories")
    host_rows(jd, base, rounds, 1, 50, 4_000_000, "200 MB in 50 files")
    archive_row(jd, base, rounds)
    image_row(jd, base, rounds)


if __name__ == "__main__":
    main()
