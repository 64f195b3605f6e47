#!/bin/sh
# Viewer benchmark: jd's text viewer beside less on large Shift-JIS files (the Aozora text of
# tests/data repeated, with a marker line and an end line on the last page): the first page,
# the last page and a search from the top that hits on the last page, and the anonymous
# memory, for a file of 1 MB and one of 100 MB, so that memory that grew with the file would
# show. less reads the same text converted to UTF-8 by iconv, with LESSCHARSET=utf-8.
# usage: bench/viewer.sh [path of jd] [megabytes]   (RUNS=5 by default)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
jd=${1:-$here/../build/jd}
big=${2:-100}
runs=${RUNS:-5}
source_text=$here/../tests/data/sjis/aozora_1684_kakinotane.txt

work=$(mktemp -d /tmp/jdbench.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
export HOME="$work/home"

for mb in 1 "$big"; do
    mkdir -p "$work/$mb"
    python3 - "$source_text" "$work/$mb/BIG.TXT" "$mb" <<'PY'
import sys
text = open(sys.argv[1], "rb").read()
size = int(sys.argv[3]) * 1000 * 1000
tail = ("\r\n最後の頁の目印はここ\r\n" + "\r\n".join("終わりの行 %d" % i for i in range(5))
        + "\r\nEND-OF-BENCH-FILE\r\n").encode("cp932")
with open(sys.argv[2], "wb") as f:
    written = 0
    while written + len(text) + len(tail) <= size:
        f.write(text)
        written += len(text)
    f.write(text[:size - written - len(tail)].rsplit(b"\r\n", 1)[0])
    f.write(tail)
PY
    # jd's directory holds the Shift-JIS file alone, so that it is the entry after "..".
    mkdir -p "$work/$mb.utf8"
    iconv -f CP932 -t UTF-8 "$work/$mb/BIG.TXT" > "$work/$mb.utf8/BIG.TXT"
    cat "$work/$mb/BIG.TXT" "$work/$mb.utf8/BIG.TXT" > /dev/null
    printf '%s MB Shift-JIS (%s bytes)\n' "$mb" "$(wc -c < "$work/$mb/BIG.TXT")"
    python3 "$here/viewer_measure.py" "$runs" "$jd" "$work/$mb/BIG.TXT" "$work/$mb.utf8/BIG.TXT"
    rm -r "$work/$mb" "$work/$mb.utf8"
done
