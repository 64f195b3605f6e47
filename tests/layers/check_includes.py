#!/usr/bin/env python3
"""Checks every #include "..." of src/ against the table of layers, src/layers.txt.

The build already fails when a layer includes a header of a layer it does not link, or an
inside header of one it is not a part of; this check also catches what the compiler's search
of the including file's own folder would let through (a relative path such as
"../term/term.h"), from the same table that the build reads. Exit status 0 when every include
goes downward.
"""
import os
import re
import sys

def read_layers(src):
    """The table of src/layers.txt: name -> (folder, [(layer, sees inside)], public or None)."""
    layers = {}
    with open(os.path.join(src, "layers.txt"), encoding="utf-8") as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            name, folder, below, *public = line.split()
            links = [] if below == "-" else [(b.rstrip("+"), b.endswith("+")) for b in below.split(",")]
            layers[name] = (folder, links, None if public == ["*"] else set(public))
    return layers


def layer_of(layers, rel):
    """The layer of a path below src/, or None for a path outside every layer."""
    folder = os.path.dirname(rel)
    for name, (where, _, _) in layers.items():
        if where == rel or where == folder:
            return name
    return None


def is_below(src, target):
    """Whether the header is a file below src/, or the header the build writes of a table of
    screen texts there (name.def for name.h)."""
    path = os.path.join(src, target)
    return os.path.isfile(path) or (path.endswith(".h") and os.path.isfile(path[:-2] + ".def"))


def reachable(layers, layer):
    seen, todo = {layer}, [layer]
    while todo:
        for below, _ in layers[todo.pop()][1]:
            if below not in seen:
                seen.add(below)
                todo.append(below)
    return seen


def may_see_inside(layers, own, theirs):
    """A layer sees its own inside headers and those of the layers it names with "+"."""
    return own == theirs or (theirs, True) in layers[own][1]


def check(src):
    layers = read_layers(src)
    faults = []
    include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
    for folder, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, src)
            own = layer_of(layers, rel)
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
                    theirs = layer_of(layers, target)
                    public = theirs and layers[theirs][2]
                    if own is None or theirs is None:
                        faults.append(f"{where}: outside every layer")
                    elif theirs not in reachable(layers, own):
                        faults.append(f"{where}: {own} may not include {theirs}")
                    elif public is not None and os.path.basename(target) not in public and \
                            not may_see_inside(layers, own, theirs):
                        faults.append(f"{where}: an inside header of {theirs}")
    return faults


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "src")
    faults = check(os.path.normpath(src))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
