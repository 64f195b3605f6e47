"""Keys sent through tmux reach the program as the codes of the key table.

The probe key_echo shows every code it reads (row 0 the count, rows 1-24 the codes in hex,
16 a row); this test sends host keys one at a time and as a paste and compares.
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

# tmux key names -> the codes the probe must show. Keys that have no code of the system
# are sent with an "x" behind them: only the "x" may arrive, no stray byte of theirs.
KEYS = [
    (["Up"], [0xE048]), (["Down"], [0xE050]), (["Left"], [0xE04B]), (["Right"], [0xE04D]),
    (["Home"], [0xE047]), (["End"], [0xE04F]), (["PPage"], [0x1B7B]), (["NPage"], [0x1B7D]),
    (["DC"], [0x1B44]), (["BSpace"], [0x0008]), (["C-h"], [0x0008]), (["Enter"], [0x000D]),
    (["C-j"], [0x000D]),
    (["Tab"], [0x0009]), (["Escape"], [0x001B]), (["C-z"], [0x001A]), (["C-c"], [0x0003]),
    (["Space"], [0x0020]), (["a"], [0x0061]), (["\\"], [0x005C]),
    (["M-a"], [0x1B61]), (["M-<"], [0x1B3C]), (["M-D"], [0x1B44]),
    (["C-Up"], [0xE048]), (["S-Left"], [0xE04B]), (["M-Enter"], [0x000D]),
    (["F1", "x"], [0x0078]), (["F5", "x"], [0x0078]),
    (["F12", "x"], [0x0078]), (["IC", "x"], [0x0078]), (["BTab", "x"], [0x0078]),
]

# Literal text typed through the terminal's UTF-8.
TEXT = [("あ", [0x82A0]), ("漢", [0x8ABF]), ("ｱ", [0x00B1]), ("¥", [0x005C]),
        ("😀x", [0x0078]), ("éx", [0x0078])]

# 40 characters pasted at once: 40 codes, in order.
PASTE = "cd /home/ユーザ/文書/ｶﾅ-2024_v1_final.txt?abc"
PASTE_CODES = ([ord(c) for c in "cd /home/"]
               + [0x8386, 0x815B, 0x8355, 0x2F, 0x95B6, 0x8F91, 0x2F, 0xB6, 0xC5]
               + [ord(c) for c in "-2024_v1_final.txt?abc"])


def shown(screen):
    """The key count of row 0 and the codes of rows 1-24."""
    count = int(screen.row(0).split()[1])
    codes = [int(word, 16) for y in range(1, 25) for word in screen.row(y).split()]
    return count, codes


class KeyCodes(unittest.TestCase):
    def setUp(self):
        self.term = harness.Terminal([harness.probe("key_echo")])
        self.addCleanup(self.term.close)
        self.term.wait_for("keys 0")
        self.expected = []

    def expect(self, send, codes, what):
        """Sends, waits until the probe has read as many keys as expected, compares."""
        before = len(self.expected)
        self.expected += codes
        send()
        n = len(self.expected)
        screen = self.term.wait_for(lambda s: s.row(0).startswith("keys ") and shown(s)[0] >= n)
        count, got = shown(screen)
        self.assertEqual(["%04X" % c for c in got[before:]], ["%04X" % c for c in codes], what)
        self.assertEqual(count, n, what)

    def test_host_keys(self):
        for keys, codes in KEYS:
            self.expect(lambda: self.term.send_keys(*keys), codes, " ".join(keys))

    def test_typed_text(self):
        for text, codes in TEXT:
            self.expect(lambda: self.term.send_text(text), codes, text)

    def test_paste_of_forty_characters(self):
        """A terminal without bracketed paste: a burst of keys, one code a character."""
        self.assertEqual((len(PASTE), len(PASTE_CODES)), (40, 40))
        self.expect(lambda: self.term.paste(PASTE), PASTE_CODES, "paste")

    def test_bracketed_paste_is_one_code(self):
        self.expect(lambda: self.term.paste(PASTE, bracketed=True), [0xE0FF], "bracketed paste")

    def test_q_q_ends_the_probe(self):
        self.term.send_keys("q", "q")
        self.assertEqual(self.term.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
