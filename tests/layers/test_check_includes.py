#!/usr/bin/env python3
"""The layer check finds wrong-way and relative includes in a small tree of its own, and takes
the header of a table of screen texts for a header below src/."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
import check_includes  # noqa: E402

FILES = {
    "platform/sjis.h": "",
    "platform/term/term.h": '#include "platform/sjis.h"\n',
    "console/screen.h": '#include "platform/sjis.h"\n',
    "fileops/copy.cpp": '#include "console/screen.h"\n#include "platform/term/term.h"\n',
    "viewer/view.cpp": '#include "../platform/term/term.h"\n#include "viewer/texts.h"\n'
                       '#include "viewer/words.h"\n',
    "viewer/texts.def": "",
    "main.cpp": '#include "platform/term/term.h"\n#include "fileops/copy.cpp"\n',
}

with tempfile.TemporaryDirectory() as src:
    for rel, text in FILES.items():
        os.makedirs(os.path.dirname(os.path.join(src, rel)), exist_ok=True)
        with open(os.path.join(src, rel), "w") as f:
            f.write(text)
    faults = check_includes.check(src)
    assert faults == [
        "fileops/copy.cpp:2: platform/term/term.h: fileops may not include term",
        "viewer/view.cpp:1: ../platform/term/term.h: not a path below src/",
        "viewer/view.cpp:3: viewer/words.h: not a path below src/",
    ], faults
print("ok")
