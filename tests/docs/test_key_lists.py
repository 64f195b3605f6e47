#!/usr/bin/env python3
"""The keys that `jd --help`, the manual page and the README name for the list, the viewer
and the dialogs: each part names the same keys in all three, so that none of them tells of a
key that another leaves out. Each document keeps its keys in one plain form, which is what
is read here:
  --help   the left column of the rows under "Keys in the list:" (and the viewer, the
           dialogs), up to the blank line: a row starts with two spaces, the keys end at the
           next two spaces;
  jd.1     the .B tag line of each .TP under the .SS parts of .SH KEYS;
  README   the first column of the tables under "### The list" (and the viewer, the
           dialogs) of "## Keys".
Keys are separated by ", "."""
import os
import re
import subprocess
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
JD = os.environ.get("JD_BIN", os.path.join(ROOT, "build-test", "jd"))
PARTS = ("list", "viewer", "dialogs")

# The parts of the manual page's KEYS section; a part named None holds no key list.
MAN_PARTS = {
    "The list": "list",
    "The viewer": "viewer",
    "A line being edited": "dialogs",
    "The delete question": "dialogs",
    "The overwrite question": "dialogs",
    "Keys of the terminal": None,
}

# What a key is called: a named key, Ctrl with a letter, or one printable character.
KEY_NAME = re.compile(r"(Up|Down|Left|Right|Page Up|Page Down|Home|End|Tab|Space|Enter|Esc|"
                      r"Backspace|Delete|Ctrl-[A-Z]|[!-~])\Z")


def split_keys(column):
    return [k.strip() for k in column.split(", ") if k.strip()]


def help_keys(text):
    keys = {part: set() for part in PARTS}
    part = None
    for line in text.splitlines():
        m = re.match(r"Keys in the (\w+):$", line)
        if m:
            part = m.group(1)
        elif not line.strip():
            part = None
        elif part and re.match(r"  \S", line):
            keys[part].update(split_keys(re.split(r"\s{2,}", line.strip(), maxsplit=1)[0]))
    return keys


def man_keys(text):
    keys = {part: set() for part in PARTS}
    section = part = None
    lines = text.splitlines()
    for i, line in enumerate(lines):
        if line.startswith(".SH "):
            section, part = line[4:].strip('"'), None
        elif line.startswith(".SS ") and section == "KEYS":
            name = line[4:].strip('"')
            if name not in MAN_PARTS:
                raise ValueError(f"jd.1: KEYS part {name!r} is neither the list, the viewer "
                                 "nor a dialog")
            part = MAN_PARTS[name]
        elif part and re.match(r"\.TP\b", line):
            tag = lines[i + 1]
            if not tag.startswith(".B "):
                raise ValueError(f"jd.1: the tag after line {i + 1} is not a .B line: {tag}")
            tag = tag[3:].strip('"').replace(r"\e", "\\").replace(r"\-", "-")
            keys[part].update(split_keys(tag))
    return keys


def readme_keys(text):
    keys = {part: set() for part in PARTS}
    in_keys = False
    part = None
    for line in text.splitlines():
        if line.startswith("## "):
            in_keys, part = line == "## Keys", None
        elif in_keys and line.startswith("### The "):
            part = line[len("### The "):]
        elif part in keys and line.startswith("| ") and not line.startswith("| key |"):
            keys[part].update(split_keys(line.split(" | ")[0][2:].replace("`", "")))
    return keys


class KeyLists(unittest.TestCase):
    def setUp(self):
        out = subprocess.run([JD, "--help"], capture_output=True, text=True, timeout=30,
                             check=True).stdout
        with open(os.path.join(ROOT, "doc", "jd.1")) as f:
            man = f.read()
        with open(os.path.join(ROOT, "README.md")) as f:
            readme = f.read()
        self.docs = {"--help": help_keys(out), "jd.1": man_keys(man),
                     "README.md": readme_keys(readme)}

    def test_every_key_is_named_as_keys_are(self):
        for doc, keys in self.docs.items():
            for part in PARTS:
                with self.subTest(doc=doc, part=part):
                    self.assertTrue(keys[part], "no keys found")
                    self.assertEqual([k for k in sorted(keys[part]) if not KEY_NAME.match(k)],
                                     [])

    def test_each_part_names_the_same_keys_in_every_document(self):
        for part in PARTS:
            named = set().union(*(keys[part] for keys in self.docs.values()))
            for doc, keys in self.docs.items():
                with self.subTest(doc=doc, part=part):
                    missing = {
                        k: [d for d, other in self.docs.items() if k in other[part]]
                        for k in sorted(named - keys[part])
                    }
                    self.assertEqual(missing, {}, "keys that other documents name")


if __name__ == "__main__":
    unittest.main()
