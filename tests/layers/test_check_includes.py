#!/usr/bin/env python3
"""The layer check finds wrong-way, inside-header and relative includes in a small tree of
its own, with a table of layers of its own, and takes the header of a table of screen texts
for a header below src/."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
import check_includes  # noqa: E402

FILES = {
    "layers.txt": (
        "# name folder builds-on public\n"
        "host platform - *\n"
        "term platform/term host *\n"
        "dos platform/dos host dos.h\n"
        "dos_image platform/dos/image dos+ image_kind.h\n"
        "dos_archive platform/dos/archive dos+ archive_kind.h\n"
        "console console host *\n"
        "fileops fileops console,dos *\n"
        "viewer viewer console *\n"
        "main main.cpp fileops,term,dos_image,dos_archive -\n"
    ),
    "platform/dos/dos.h": "",
    "platform/dos/drive_kind.h": "",
    "platform/dos/image/image_kind.h": '#include "platform/dos/drive_kind.h"\n',
    "platform/dos/image/fat.h": "",
    "platform/dos/archive/archive_kind.h": '#include "platform/dos/image/fat.h"\n',
    "fileops/move.cpp": '#include "platform/dos/dos.h"\n#include "platform/dos/drive_kind.h"\n',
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
    assert sorted(faults) == sorted([
        "fileops/copy.cpp:2: platform/term/term.h: fileops may not include term",
        "fileops/move.cpp:2: platform/dos/drive_kind.h: an inside header of dos",
        "platform/dos/archive/archive_kind.h:1: platform/dos/image/fat.h: "
        "dos_archive may not include dos_image",
        "viewer/view.cpp:1: ../platform/term/term.h: not a path below src/",
        "viewer/view.cpp:3: viewer/words.h: not a path below src/",
    ]), faults
print("ok")
