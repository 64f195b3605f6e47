#!/usr/bin/env python3
"""Checks every #include "..." of src/ against the direction of the layers.

The build already fails when a layer includes a header of a layer it does not link; this
check also catches what the compiler's search of the including file's own folder would let
through (a relative path such as "../term/term.h") and keeps the table of layers in one
place that a reader can see. Exit status 0 when every include goes downward.
"""
import os
import re
import sys

# Each layer and the layers it may include directly; what those include is allowed too.
LAYERS = {
    "host": [],
    "pc98": ["host"],
    "dos": ["host"],
    "term": ["pc98", "host"],
    "console": ["pc98", "host"],
    "core": ["console", "dos"],
    "dialogs": ["core"],
    "fileops": ["dialogs"],
    "viewer": ["dialogs"],
    "loop": ["fileops", "viewer"],
    "main": ["loop", "term"],
}


def layer_of(rel):
    """The layer of a path below src/, or None for a path outside every layer."""
    parts = rel.split("/")
    if rel == "main.cpp":
        return "main"
    if parts[0] == "platform":
        if len(parts) == 2:
            return "host"
        return parts[1] if parts[1] in ("pc98", "dos", "term") else None
    if parts[0] == "core":
        return "loop" if parts[-1].startswith("command_loop.") else "core"
    return parts[0] if parts[0] in LAYERS else None


def is_below(src, target):
    """Whether the header is a file below src/, or the header the build writes of a table of
    screen texts there (name.def for name.h)."""
    path = os.path.join(src, target)
    return os.path.isfile(path) or (path.endswith(".h") and os.path.isfile(path[:-2] + ".def"))


def reachable(layer):
    seen, todo = {layer}, [layer]
    while todo:
        for below in LAYERS[todo.pop()]:
            if below not in seen:
                seen.add(below)
                todo.append(below)
    return seen


def check(src):
    faults = []
    include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
    for folder, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, src)
            own = layer_of(rel)
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    m = include.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    where = f"{rel}:{number}: {target}"
                    if ".." in target.split("/") or not is_below(src, target):
                        faults.append(f"{where}: not a path below src/")
                        continue
                    theirs = layer_of(target)
                    if own is None or theirs is None:
                        faults.append(f"{where}: outside every layer")
                    elif theirs not in reachable(own):
                        faults.append(f"{where}: {own} may not include {theirs}")
    return faults


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "src")
    faults = check(os.path.normpath(src))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
