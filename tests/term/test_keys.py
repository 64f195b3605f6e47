"""Keys sent through tmux reach the program as the codes of the key table.

The probe key_echo shows every code it reads; this test sends host keys, one at a time
and as a paste, and compares the codes on the screen with the table below.
"""
import os
import subprocess
import sys
import tempfile
import time

PROBE = os.path.join(os.environ.get("JD_PROBES", "build-test/probes"), "probe_key_echo")

# host key (tmux key name) -> codes the probe must show. Keys that have no code of the
# system are sent with an "x" behind them: only the "x" may arrive.
KEYS = [
    (["Up"], [0xE048]), (["Down"], [0xE050]), (["Left"], [0xE04B]), (["Right"], [0xE04D]),
    (["Home"], [0xE047]), (["PPage"], [0x1B7B]), (["NPage"], [0x1B7D]), (["DC"], [0x1B44]),
    (["BSpace"], [0x0008]), (["C-h"], [0x0008]), (["Enter"], [0x000D]), (["C-j"], [0x000D]),
    (["Tab"], [0x0009]), (["Escape"], [0x001B]), (["C-z"], [0x001A]), (["C-c"], [0x0003]),
    (["Space"], [0x0020]), (["a"], [0x0061]), (["\\"], [0x005C]),
    (["M-a"], [0x1B61]), (["M-<"], [0x1B3C]), (["M-D"], [0x1B44]),
    (["C-Up"], [0xE048]), (["S-Left"], [0xE04B]), (["M-Enter"], [0x000D]),
    (["End", "x"], [0x0078]), (["F1", "x"], [0x0078]), (["F5", "x"], [0x0078]),
    (["F12", "x"], [0x0078]), (["IC", "x"], [0x0078]), (["BTab", "x"], [0x0078]),
    (["-l", "あ"], [0x82A0]), (["-l", "漢"], [0x8ABF]), (["-l", "ｱ"], [0x00B1]),
    (["-l", "¥"], [0x005C]), (["-l", "😀x"], [0x0078]), (["-l", "éx"], [0x0078]),
]

# 40 characters pasted at once: 40 codes, in order.
PASTE = "cd /home/ユーザ/文書/ｶﾅ-2024_v1_final.txt?abc"
PASTE_CODES = ([ord(c) for c in "cd /home/"] + [0x8386, 0x815B, 0x8355, 0x2F, 0x95B6, 0x8F91,
               0x2F, 0xB6, 0xC5] + [ord(c) for c in "-2024_v1_final.txt?abc"])


class Tmux:
    def __init__(self, command):
        self.socket = "jd_keys_%d" % os.getpid()
        self.run("new-session", "-d", "-x", "80", "-y", "25", "-s", "t", command)

    def run(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null"] + list(args),
                              check=True, capture_output=True, text=True).stdout

    def screen(self):
        return self.run("capture-pane", "-p", "-t", "t").split("\n")

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)


def wait_for(what, check, timeout=10.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        got = check()
        if got:
            return got
        time.sleep(0.02)
    raise AssertionError("timed out waiting for " + what)


def shown(tmux):
    """The key count of row 0 and the codes of rows 1-24, or None before the probe draws."""
    rows = tmux.screen()
    if not rows or not rows[0].startswith("keys "):
        return None
    codes = [int(word, 16) for row in rows[1:25] for word in row.split()]
    return int(rows[0].split()[1]), codes


def wait_count(tmux, what, n):
    """Waits until the probe has read n keys; returns the codes it shows."""
    def enough():
        s = shown(tmux)
        return s if s and s[0] >= n else None
    return wait_for(what, enough)


def main():
    status_dir = tempfile.mkdtemp(prefix="jd_keys_")
    status = os.path.join(status_dir, "status")
    tmux = Tmux("sh -c '\"$0\"; echo $? > \"$1\"; sleep 60' '%s' '%s'" % (PROBE, status))
    try:
        def started():
            if os.path.exists(status):
                return "exited"
            return shown(tmux) and "drawn"
        if wait_for("the probe to start", started) == "exited":
            code = open(status).read().strip()
            if code == "3":
                print("SKIPPED: key_echo found no terminal owner to present the screen")
                return 0
            raise AssertionError("probe exited with status " + code)

        expected = []
        failures = []
        for keys, codes in KEYS:
            before = len(expected)
            expected += codes
            tmux.run("send-keys", "-t", "t", *keys)
            count, got = wait_count(tmux, " ".join(keys), len(expected))
            if got[before:] != codes or count != len(expected):
                failures.append("%s gave %s, want %s" % (
                    " ".join(keys), ["%04X" % c for c in got[before:]], ["%04X" % c for c in codes]))
                expected = got[:count]

        tmux.run("set-buffer", "-b", "paste", PASTE)
        assert len(PASTE) == 40 and len(PASTE_CODES) == 40
        before = len(expected)
        expected += PASTE_CODES
        tmux.run("paste-buffer", "-b", "paste", "-t", "t")
        count, got = wait_count(tmux, "the paste", len(expected))
        if got[before:] != PASTE_CODES or count != len(expected):
            failures.append("paste gave %s" % ["%04X" % c for c in got[before:]])

        tmux.run("send-keys", "-t", "t", "q", "q")
        wait_for("the probe to end", lambda: os.path.exists(status) and open(status).read().strip())
        if open(status).read().strip() != "0":
            failures.append("probe ended with status " + open(status).read().strip())
        for f in failures:
            print("FAIL:", f)
        return 1 if failures else 0
    finally:
        tmux.close()


if __name__ == "__main__":
    sys.exit(main())
