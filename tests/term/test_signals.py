"""SIGTERM, SIGHUP and SIGINT end jd promptly whatever it waits on: a file read that blocks
(as on a stalled or hard network mount, through the test switch JD_TEST_BLOCKING_READS of the
tests' build of jd that makes reads of "*.BLK" files block), or a terminal whose reader has stalled. The terminal is
given back and no temporary file of a copy stays behind. A read that makes no progress gives
up after the stall window. The guards below only keep a broken build from hanging the suite;
the time from signal to exit is a figure of the benchmarks."""

import fcntl
import os
import pty
import select
import signal
import struct
import sys
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

REPORT = '"$@"; s=$?; printf "\\nstatus=%d\\n" "$s"; stty -a; sleep 60'
DEST_PROMPT = "複写先ドライブ・パス名を入力して下さい"
CANNOT_VIEW = "表示できません: SLOW.BLK (準備ができていません)"
NOT_READY = "複写できません: SLOW.BLK (準備ができていません)"


def in_list(screen):
    return "Files" in screen.row(4)


class BlockingReads(unittest.TestCase):
    def start(self, mode, **extra):
        self.drive = harness.TempDrive()
        self.addCleanup(self.drive.cleanup)
        self.drive.write("SLOW.BLK", "never read")
        os.mkdir(self.drive.path("OUT"))
        env = harness.test_env(self.drive, JD_TEST_BLOCKING_READS=mode, **extra)
        self.term = harness.Terminal(["sh", "-c", REPORT, "sh", harness.jd_test_binary()],
                                     env=env, cwd=self.drive.root)
        self.addCleanup(self.term.close)
        self.term.wait_for(lambda s: in_list(s) and "SLOW" in s.text())
        # Directories list first: the cursor goes down to the file.
        for _ in range(5):
            s = self.term.screen()
            if s.text_at(2, 4, 4) == "SLOW":
                return
            self.term.send_keys("Down")
            self.term.wait_for(lambda now: now.row(4) != s.row(4))
        self.fail("SLOW.BLK is not on the page")

    def jd_pid(self):
        (pid,) = self.term.child_pids()
        return pid

    def assert_ended_and_given_back(self, status):
        s = self.term.wait_for(lambda s: "status=" in s and "echoke" in s, timeout=20)
        self.assertIn("status=%d" % status, s)
        for mode in ("icanon", "echo", "isig"):
            self.assertIn(mode, s.text().split())
        self.assertEqual(self.term.pane("#{alternate_on}"), "0")
        self.assertEqual(self.term.pane("#{cursor_flag}"), "1")

    def assert_no_temporary_file(self):
        self.assertEqual(os.listdir(self.drive.path("OUT")), [])

    def copy_to_out(self):
        self.term.send_keys("c")
        self.term.wait_for(DEST_PROMPT)
        self.term.send_text("OUT")
        self.term.send_keys("Enter")

    def test_the_viewer_gives_up_on_a_read_that_makes_no_progress(self):
        # The first read, for the encoding, stalls: the file is not shown, and row 24 says why.
        self.start("soft")
        self.term.send_keys("Enter")
        self.term.wait_for(lambda s: in_list(s) and CANNOT_VIEW in s.row(24), timeout=20)
        self.term.send_keys("q")
        self.assert_ended_and_given_back(0)

    def test_the_copy_gives_up_on_a_read_that_makes_no_progress(self):
        self.start("soft")
        self.copy_to_out()
        self.term.wait_for(lambda s: in_list(s) and NOT_READY in s.row(24), timeout=20)
        self.assert_no_temporary_file()
        self.term.send_keys("q")
        self.assert_ended_and_given_back(0)

    def test_ending_signals_end_a_read_that_blocks(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            for mode in ("soft", "hard"):
                with self.subTest(sig=sig, mode=mode):
                    # Temporary files with a name, as on file systems without unnamed ones:
                    # the ones an end must not leave behind.
                    self.start(mode, JD_NAMED_TEMPORARIES=1)
                    self.copy_to_out()
                    # The temporary file is made before the first block is read.
                    deadline = time.monotonic() + 20
                    while not os.listdir(self.drive.path("OUT")):
                        self.assertLess(time.monotonic(), deadline, "the copy never began")
                        time.sleep(0.01)
                    os.kill(self.jd_pid(), sig)
                    self.assert_ended_and_given_back(128 + sig)
                    self.assert_no_temporary_file()
                    self.term.close()


class SignalsByThread(unittest.TestCase):
    """The watchman reads the ending signals and takes no other: every other signal goes to
    the main flow, whose handlers expect to run there (a directory's change notice among
    them), but those of a fault, which go to the thread that made it and must reach the crash
    handler that gives the terminal back. The main flow blocks only the ending signals."""

    FAULTS = {signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE, signal.SIGILL, signal.SIGTRAP,
              signal.SIGSYS}
    ENDING = {signal.SIGTERM, signal.SIGHUP, signal.SIGINT}

    def test_only_the_ending_signals_go_to_the_watchman(self):
        drive = harness.TempDrive()
        self.addCleanup(drive.cleanup)
        term = harness.Terminal([harness.jd_binary()], env=harness.test_env(drive))
        self.addCleanup(term.close)
        term.wait_for(in_list)
        pid = term.pid()
        deadline = time.monotonic() + 10
        while True:
            threads = thread_names(pid)
            if "watchman" in threads.values():
                break
            self.assertLess(time.monotonic(), deadline, "no watchman thread: %r" % threads)
            time.sleep(0.01)
        main = blocked_signals(pid, pid)
        (watchman,) = [blocked_signals(pid, tid) for tid, name in threads.items()
                       if name == "watchman"]
        self.assertEqual(main, self.ENDING)
        every = set(range(1, signal.SIGSYS + 1)) | set(range(signal.SIGRTMIN, signal.SIGRTMAX + 1))
        # SIGKILL and SIGSTOP cannot be blocked.
        self.assertEqual(every - watchman, self.FAULTS | {signal.SIGKILL, signal.SIGSTOP})
        term.send_keys("q")
        self.assertEqual(term.wait_exit(), 0)


class StalledTerminal(unittest.TestCase):
    """The terminal's reader stops reading: jd's writes block once the terminal's buffer is
    full. SIGTERM still ends it at once, and the last bytes it wrote give the screen back."""

    def test_sigterm_ends_jd_while_its_output_is_blocked(self):
        drive = harness.TempDrive()
        self.addCleanup(drive.cleanup)
        for i in range(30):
            drive.write("FILE%02d.TXT" % i, "x")
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(drive.root)
            os.execve(harness.jd_binary(), [harness.jd_binary()],
                      harness.test_env(drive, TERM="xterm-256color"))
        self.addCleanup(os.close, fd)
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        # Repaints that nobody reads, until writing blocks: each resize paints every cell.
        deadline = time.monotonic() + 20
        size = 0
        while time.monotonic() < deadline:
            size += 1
            fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25 + size % 2, 80, 0, 0))
            time.sleep(0.005)
            if blocked_in_write(pid):
                break
        self.assertTrue(blocked_in_write(pid), "jd never filled the terminal")
        os.kill(pid, signal.SIGTERM)
        status = wait_for_end(pid, 20)
        self.assertIsNotNone(status, "jd did not end")
        self.assertTrue(os.WIFEXITED(status))
        self.assertEqual(os.WEXITSTATUS(status), 128 + signal.SIGTERM)
        tail = read_all(fd)[-64:]
        self.assertIn(b"\x1b[?1049l", tail)
        self.assertIn(b"\x1b[?25h", tail)


def thread_names(pid):
    """The threads of `pid`: their names by thread id."""
    names = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                names[int(tid)] = f.read().strip()
        except OSError:
            pass
    return names


def blocked_signals(pid, tid):
    """The signals the thread `tid` of `pid` blocks."""
    with open("/proc/%d/task/%d/status" % (pid, tid)) as f:
        for line in f:
            if line.startswith("SigBlk:"):
                mask = int(line.split()[1], 16)
                return {n for n in range(1, 65) if mask & (1 << (n - 1))}
    return set()


def blocked_in_write(pid):
    """True while the process sleeps in a write to its terminal."""
    try:
        with open("/proc/%d/wchan" % pid) as f:
            wchan = f.read()
        with open("/proc/%d/syscall" % pid) as f:
            call = f.read().split()
    except OSError:
        return False
    return call[:1] == ["1"] and wchan not in ("", "0")


def wait_for_end(pid, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return status
        time.sleep(0.01)
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    return None


def read_all(fd):
    data = b""
    while select.select([fd], [], [], 0.2)[0]:
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        data += chunk
    return data


if __name__ == "__main__":
    unittest.main()
