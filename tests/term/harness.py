"""Terminal test harness: runs a program in a real terminal (tmux) and reads the screen back.

Every terminal test drives the real jd binary (or a probe program) the way a user sees it:

    import harness

    with harness.TempDrive() as drive, \
            harness.Terminal([harness.jd_binary()], env=harness.test_env(drive)) as term:
        term.wait_for("[JD version")                 # text anywhere on the screen
        assert term.text_at(24, 0, 5) == "[JD v"      # x, y, n display columns
        term.send_keys("Down", "Enter")               # tmux key names
        term.send_text("NEWDIR")                      # literal text
        term.wait_for(lambda s: "NEWDIR" in s.row(6)) # or any predicate over a Screen
        cell = term.screen().cell(24, 0)              # one cell with its attributes
        assert cell.reverse and cell.fg == harness.CYAN
        term.send_keys("q")
        assert term.wait_exit() == 0                  # the program's exit status

Terminal(argv, env=None, width=80, height=25, cwd=None)
    Starts argv in a tmux pane of width x height, on a tmux server of its own (tmux -L with
    a unique name, so parallel ctest runs never meet), without status line, with
    remain-on-exit so that the final screen can still be read; a small shell between tmux
    and the program records the program's exit status. The
    environment is exactly `env` (default test_env()) plus TERM=tmux-256color: nothing of
    the caller's environment leaks in. The program starts in `cwd`, by default the
    JD_DRIVE_A directory of `env` when it has one, else the system's temporary directory.
    Use it as a context manager, or call close(); close() kills only this server.
    Processes that tmux leaves behind become children of the test process (a child
    subreaper), which reaps them, so no zombie outlives a test even where PID 1 never
    reaps.

Reading the screen
    screen() -> Screen          a capture of the pane now (capture-pane -p -e -N)
    row(y) -> str               row y, one character per display column (see Screen)
    text_at(x, y, n) -> str     n display columns of row y from column x
    wait_for(what, timeout=10)  waits until `what` (a str found anywhere on the screen, or a
                                predicate taking a Screen) holds; returns that Screen. On
                                timeout it fails with the last screen in the message. No
                                test ever sleeps a fixed time.
    pane(fmt) -> str            a tmux format of the pane, e.g. "#{alternate_on}"

Screen (what one capture holds)
    rows                        list of `height` lists of Cell, indexed by display column
    cell(x, y) -> Cell          the cell at column x of row y
    row(y) -> str               the row as text. A double-width character stands at its
                                first column and its second column reads as "" (so that
                                len(row) may be less than the width but every index of
                                cells is a display column): use text_at for column-exact
                                slices. text() is all rows joined by newlines.
    text_at(x, y, n) -> str     the characters of columns x .. x+n-1
    "text" in screen            True when some row holds the text
    Cell: ch, fg, bg (None for default, 0-7 ANSI colors, 8-15 bright, 16-255 palette,
          or an (r, g, b) tuple), bold, reverse, underline, blink, wide (first column of a
          double-width character), covered (its second column).

Input
    send_keys(*keys)            tmux key names: "Enter", "Escape", "Up", "C-c", "F1", "a"
    send_text(text)             literal text, sent as typed (send-keys -l)
    paste(text, bracketed=False) text as a terminal pastes it: all at once (paste-buffer);
                                bracketed: between the bracketed-paste marks, as a terminal
                                sends it to a program that asked for them
    resize(width, height)       resizes the window (the program gets SIGWINCH)
    pipe_output(path)           appends every byte the program writes from now on to the
                                file `path` (pipe-pane); pipe_output(None) stops

The program's end
    wait_exit(timeout=10) -> int   waits for the program to end; its exit status (128 + n
                                   when a signal n ended it)
    pid() -> int                   the pid of the program (to send it signals)
    child_pids() -> list           the pids of the program's children (a program run by a
                                   shell wrapper, for instance)
    When the program has ended, tmux scrolls the screen up one row to print "Pane is dead"
    on the last one, and reports the cursor hidden: read what must be checked after the
    end through a wrapper that stays alive (see test_screen.py, run_and_report).

jd's main screen
    list_names(screen)          every name shown in the two list columns, top to bottom
    back_at_the_list(screen)    True once a command is over and the list is redrawn

Environment helpers
    jd_binary(), probe(name), test_data(): JD_BIN, JD_PROBES/probe_<name>, JD_TEST_DATA
    jd_test_binary(): JD_TEST_BIN, the tests' build of jd, which alone reads the test
        switches (JD_ALLOC_FAIL_AFTER, JD_NAMED_TEMPORARIES, JD_TEST_BLOCKING_READS,
        JD_TEST_LIBRARY_DIR, JD_TEST_SLOW_READS; see tests/program/jd_test.cpp)
    project_version(): the program's version, from the project line of CMakeLists.txt
    TempDrive(): a temporary directory (removed on exit) for drive A:, with HOME inside it
    test_env(drive=None, **extra): LANG=C.UTF-8, PATH, HOME and JD_DRIVE_A pointing into the
        temporary drive, ASAN_OPTIONS and TSAN_OPTIONS passed on, plus `extra`. Tests never
        see the real file system or home directory.
"""

import ctypes
import os
import re
import shlex
import signal
import shutil
import subprocess
import tempfile
import time
import unicodedata
import uuid

BLACK, RED, GREEN, YELLOW, BLUE, MAGENTA, CYAN, WHITE = range(8)

TMUX = shutil.which("tmux") or "/usr/bin/tmux"
PANE_TERM = "tmux-256color"
POLL_SECONDS = 0.03
PR_SET_CHILD_SUBREAPER = 36


def _become_subreaper():
    """Orphans of this process (the tmux servers, which detach, and the programs they ran)
    become its children instead of PID 1's, so that _reap() can collect them."""
    try:
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    except (OSError, AttributeError):
        pass


def _reap():
    """Collects every child that has ended. Called only between tmux commands, when no
    child of subprocess is running, so no status that subprocess waits for is taken."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def _running(pid):
    """True while `pid` exists and is not a zombie of this process (those _reap collects)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return False
    return not (fields[0] == "Z" and int(fields[1]) == os.getpid())


def _await_end(pids, timeout=5):
    """Waits until every process of `pids` has ended and is reaped; one that outlives
    `timeout` is killed."""
    deadline = time.monotonic() + timeout
    while True:
        _reap()
        pids = [p for p in pids if _running(p)]
        if not pids:
            return
        if time.monotonic() > deadline:
            for p in pids:
                try:
                    os.kill(p, signal.SIGKILL)
                except OSError:
                    pass
            deadline = time.monotonic() + timeout
        time.sleep(0.005)


_become_subreaper()


def jd_binary():
    return os.environ["JD_BIN"]


def jd_test_binary():
    return os.environ["JD_TEST_BIN"]


def probe(name):
    return os.path.join(os.environ["JD_PROBES"], "probe_" + name)


def test_data(*parts):
    return os.path.join(os.environ["JD_TEST_DATA"], *parts)


def project_version():
    """The program's version as the build states it (the project line of CMakeLists.txt), so
    that what shows it is checked against it and a new version fails no test."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CMakeLists.txt")
    with open(path, encoding="utf-8") as f:
        return re.search(r"^project\(jd VERSION ([0-9.]+)", f.read(), re.M).group(1)


class TempDrive:
    """A temporary directory standing for drive A:; `root` is its host path."""

    def __init__(self):
        self._dir = tempfile.TemporaryDirectory(prefix="jd-drive-")
        self.root = self._dir.name
        self.home = os.path.join(self.root, ".home")
        os.mkdir(self.home)

    def path(self, rel):
        return os.path.join(self.root, rel)

    def write(self, rel, data):
        full = self.path(rel)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())

    def cleanup(self):
        self._dir.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.cleanup()


def test_env(drive=None, **extra):
    """The whole environment of a program under test (nothing else is passed)."""
    env = {"LANG": "C.UTF-8", "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
    if drive is not None:
        env["HOME"] = drive.home
        env["JD_DRIVE_A"] = drive.root
    else:
        env["HOME"] = tempfile.gettempdir()
    for sanitizer in ("ASAN_OPTIONS", "TSAN_OPTIONS"):
        if sanitizer in os.environ:
            env[sanitizer] = os.environ[sanitizer]
    env.update({k: str(v) for k, v in extra.items()})
    return env



def list_names(screen):
    """Every name shown in the two list columns of jd's main screen, top to bottom."""
    names = []
    for y in range(6, 23):
        for x in (2, 42):
            text = screen.text_at(x, y, 12).rstrip()
            if text:
                names.append(text)
    return names


def back_at_the_list(screen, marks=0):
    """A command is over: the loop redrew the list without a window, with `marks` marks left
    (a command that changed something rescans, which keeps only the marks of the entries it
    failed on; one that changed nothing keeps them all)."""
    return ("%4dMarks" % marks) in screen.row(3) and not any(
        "╭" in screen.row(y) for y in range(6, 23))


class Cell:
    __slots__ = ("ch", "fg", "bg", "bold", "reverse", "underline", "blink", "wide", "covered")

    def __init__(self, ch=" ", style=None, wide=False, covered=False):
        style = style or {}
        self.ch = ch
        self.fg = style.get("fg")
        self.bg = style.get("bg")
        self.bold = style.get("bold", False)
        self.reverse = style.get("reverse", False)
        self.underline = style.get("underline", False)
        self.blink = style.get("blink", False)
        self.wide = wide
        self.covered = covered

    def __repr__(self):
        flags = [n for n in ("bold", "reverse", "underline", "blink") if getattr(self, n)]
        return "Cell(%r fg=%s bg=%s %s)" % (self.ch, self.fg, self.bg, " ".join(flags))


def char_width(ch):
    """Display columns of one character as tmux counts them."""
    if unicodedata.combining(ch) or unicodedata.category(ch) in ("Mn", "Me", "Cf"):
        return 0
    return 2 if unicodedata.east_asian_width(ch) in ("W", "F") else 1


# SGR codes that switch one flag of the style on or off.
_SGR_FLAGS = {
    1: ("bold", True), 4: ("underline", True), 5: ("blink", True), 7: ("reverse", True),
    22: ("bold", False), 24: ("underline", False), 25: ("blink", False), 27: ("reverse", False),
}


def _apply_sgr(params, style):
    codes = [int(p) if p.isdigit() else 0 for p in params.split(";")] if params else [0]
    i = 0
    while i < len(codes):
        c = codes[i]
        if c == 0:
            style.clear()
        elif c in _SGR_FLAGS:
            flag, on = _SGR_FLAGS[c]
            style[flag] = on
        elif 30 <= c <= 37:
            style["fg"] = c - 30
        elif 40 <= c <= 47:
            style["bg"] = c - 40
        elif 90 <= c <= 97:
            style["fg"] = c - 90 + 8
        elif 100 <= c <= 107:
            style["bg"] = c - 100 + 8
        elif c == 39:
            style.pop("fg", None)
        elif c == 49:
            style.pop("bg", None)
        elif c in (38, 48) and i + 1 < len(codes):
            key = "fg" if c == 38 else "bg"
            if codes[i + 1] == 5 and i + 2 < len(codes):
                style[key] = codes[i + 2]
                i += 2
            elif codes[i + 1] == 2 and i + 4 < len(codes):
                style[key] = tuple(codes[i + 2 : i + 5])
                i += 4
        i += 1


def parse_line(line, width, style):
    """One line of capture-pane -e output as `width` Cells indexed by display column.
    `style` is the SGR state, which capture-pane carries from one line to the next."""
    cells = []
    i = 0
    while i < len(line):
        ch = line[i]
        if ch == "\x1b":
            end = i + 1
            if end < len(line) and line[end] == "[":
                end += 1
                while end < len(line) and not ("@" <= line[end] <= "~"):
                    end += 1
                if end < len(line) and line[end] == "m":
                    _apply_sgr(line[i + 2 : end], style)
                i = end + 1
            else:
                i = end + 1
            continue
        w = char_width(ch)
        if w == 0 and cells:
            cells[-1].ch += ch
        elif w == 2:
            cells.append(Cell(ch, dict(style), wide=True))
            cells.append(Cell("", dict(style), covered=True))
        elif w == 1:
            cells.append(Cell(ch, dict(style)))
        i += 1
    while len(cells) < width:
        cells.append(Cell())
    return cells[:width]


class Screen:
    def __init__(self, raw, width, height):
        lines = raw.split("\n")
        lines = (lines + [""] * height)[:height]
        self.width = width
        self.height = height
        style = {}
        self.rows = [parse_line(line, width, style) for line in lines]

    def cell(self, x, y):
        return self.rows[y][x]

    def text_at(self, x, y, n):
        return "".join(c.ch for c in self.rows[y][x : x + n])

    def row(self, y):
        return self.text_at(0, y, self.width)

    def text(self):
        return "\n".join(self.row(y) for y in range(self.height))

    def __contains__(self, text):
        return any(text in self.row(y) for y in range(self.height))

    def __str__(self):
        return self.text()


class Terminal:
    def __init__(self, argv, env=None, width=80, height=25, cwd=None):
        self.width = width
        self.height = height
        self.socket = "jdtest-%d-%s" % (os.getpid(), uuid.uuid4().hex[:8])
        self._config = tempfile.NamedTemporaryFile("w", prefix="jd-tmux-", suffix=".conf", delete=False)
        self._config.write(
            "set -g remain-on-exit on\n"
            "set -g status off\n"
            "set -g default-terminal %s\n"
            "set -g escape-time 0\n"
            "set -g history-limit 0\n" % PANE_TERM
        )
        self._config.close()
        env = dict(env if env is not None else test_env())
        env["TERM"] = PANE_TERM
        # A small shell stands between tmux and the program: it reaps the program and
        # writes its exit status to a file (tmux 3.3a sometimes never reaps a pane's
        # process that ends quickly, and then has no status to report).
        self._status = self._config.name + ".status"
        # The status is written under another name and renamed, so it is read whole or not at all.
        wrapper = 'f=$1; shift; "$@"; echo $? > "$f.new"; mv "$f.new" "$f"'
        command = "exec env -i %s /bin/sh -c %s sh %s %s" % (
            " ".join(shlex.quote("%s=%s" % kv) for kv in sorted(env.items())),
            shlex.quote(wrapper),
            shlex.quote(self._status),
            " ".join(shlex.quote(a) for a in argv),
        )
        self._tmux(
            "-f", self._config.name, "new-session", "-d", "-x", str(width), "-y", str(height),
            "-s", "main", "-c", cwd or env.get("JD_DRIVE_A") or tempfile.gettempdir(), command,
        )
        self._closed = False

    # tmux plumbing

    def _tmux(self, *args, check=True):
        result = subprocess.run(
            [TMUX, "-L", self.socket, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            text=True, errors="replace", env={"PATH": os.environ.get("PATH", ""), "TMUX": ""},
        )
        if check and result.returncode != 0:
            raise RuntimeError("tmux %s failed: %s" % (" ".join(args), result.stderr.strip()))
        return result.stdout

    def pane(self, fmt):
        return self._tmux("display-message", "-p", "-t", "main", fmt).rstrip("\n")

    def _processes(self):
        """The pids of the tmux server, the pane's process and that process's children."""
        try:
            pids = self._tmux("display-message", "-p", "-t", "main", "#{pid} #{pane_pid}")
            server, pane = (int(p) for p in pids.split())
        except (RuntimeError, ValueError):
            return []
        return [server, pane, *self._children(pane)]

    def close(self):
        if not self._closed:
            self._closed = True
            processes = self._processes()
            self._tmux("kill-server", check=False)
            _await_end(processes)
            for path in (self._config.name, self._status, self._status + ".new"):
                if os.path.exists(path):
                    os.unlink(path)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # the screen

    def screen(self):
        raw = self._tmux("capture-pane", "-p", "-e", "-N", "-t", "main")
        if raw.endswith("\n"):
            raw = raw[:-1]
        return Screen(raw, self.width, self.height)

    def row(self, y):
        return self.screen().row(y)

    def text_at(self, x, y, n):
        return self.screen().text_at(x, y, n)

    def wait_for(self, what, timeout=10):
        test = (lambda s: what in s) if isinstance(what, str) else what
        deadline = time.monotonic() + timeout
        while True:
            s = self.screen()
            if test(s):
                return s
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %r; the screen:\n%s" % (what, s))
            time.sleep(POLL_SECONDS)

    # input

    def send_keys(self, *keys):
        self._tmux("send-keys", "-t", "main", *keys)

    def send_text(self, text):
        self._tmux("send-keys", "-t", "main", "-l", text)

    def paste(self, text, bracketed=False):
        self._tmux("set-buffer", "-b", "harness-paste", text)
        marks = ["-p"] if bracketed else []
        self._tmux("paste-buffer", "-d", *marks, "-b", "harness-paste", "-t", "main")

    def resize(self, width, height):
        self.width = width
        self.height = height
        self._tmux("resize-window", "-t", "main", "-x", str(width), "-y", str(height))

    def pipe_output(self, path):
        if path is None:
            self._tmux("pipe-pane", "-t", "main")
        else:
            self._tmux("pipe-pane", "-t", "main", "-o", "cat >> " + shlex.quote(path))

    # the program's end

    def _children(self, pid):
        try:
            with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
                return [int(p) for p in f.read().split()]
        except OSError:
            return []

    def pid(self, timeout=10):
        deadline = time.monotonic() + timeout
        while True:
            children = self._children(int(self.pane("#{pane_pid}")))
            if children:
                return children[0]
            if time.monotonic() > deadline:
                raise AssertionError("the program is not running")
            time.sleep(POLL_SECONDS)

    def child_pids(self):
        return self._children(self.pid())

    def dead(self):
        return self.pane("#{pane_dead}") == "1"

    def wait_exit(self, timeout=10):
        deadline = time.monotonic() + timeout
        while True:
            try:
                with open(self._status) as f:
                    status = f.read().strip()
                if status:
                    return int(status)
            except OSError:
                pass
            if time.monotonic() > deadline:
                raise AssertionError("the program did not end; the screen:\n%s" % self.screen())
            time.sleep(POLL_SECONDS)
