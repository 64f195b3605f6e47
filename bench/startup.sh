#!/bin/sh
# Start-up benchmark: jd beside nnn and mc on an 80 x 25 pseudo-terminal, in directories of
# 20, 2,048 (with 16 subdirectories), 20,000 and 100,000 files. Prints, per program and
# directory, the median of RUNS runs: start to first full screen plus quit to exit (ms),
# bytes of the first screen, bytes of one cursor move within the page, peak RSS (KiB); then
# the same figures as ROW lines for bench/table.py. SIZES="20 2048" limits the directories.
# usage: bench/startup.sh [path of jd]   (RUNS=11 by default; INSTALL=0 skips apt-get)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
jd=${1:-$here/../build/jd}
runs=${RUNS:-11}

missing=0
command -v nnn >/dev/null 2>&1 || missing=1
command -v mc >/dev/null 2>&1 || missing=1
if [ "$missing" = 1 ] && [ "${INSTALL:-1}" = 1 ] && [ "$(id -u)" = 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq nnn mc >/dev/null 2>&1 || true
fi

work=$(mktemp -d /tmp/jdbench.XXXXXX)
trap 'rm -rf "$work"' EXIT
sizes=${SIZES:-20 2048 20000 100000}
mkdir -p "$work/home"
python3 - "$work" $sizes <<'PY'
import os, sys
w = sys.argv[1]
for n in map(int, sys.argv[2:]):
    d = f"{w}/d{n}"
    os.mkdir(d)
    for i in range(n):
        with open(f"{d}/F{i:06d}.DAT", "w") as f:
            f.write("x" * (i % 100))
    if n == 2048:
        for i in range(16):
            os.mkdir(f"{d}/DIR{i:02d}")
PY

# Each program with its own configuration in a temporary home, and the same terminal type.
export HOME="$work/home" TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8

printf '%-7s %-6s %8s %8s %6s %8s\n' entries program ms screen_B move_B rss_KiB
for n in $sizes; do
    dir=d$n
    set -- "jd|q|$jd"
    command -v nnn >/dev/null 2>&1 && set -- "$@" "nnn|q|nnn"
    command -v mc >/dev/null 2>&1 && set -- "$@" 'mc|\x1b[21~|mc -u'
    python3 "$here/pty_measure.py" "$work/$dir" "$runs" "$@" | sed "s/^/$(printf "%-7s " "$n")/"
done | tee "$work/figures"
# The figures as rows: jd against each peer measured in the same runs.
awk -v sizes="$sizes" '
    $2 == "jd" { jd[$1] = $0; next }
    { peer[$1] = peer[$1] " " $2; line[$1, $2] = $0 }
    END {
        split("start to quit (ms)|first screen (bytes)|one cursor move (bytes)|peak RSS (KiB)", what, "|")
        split("ms|B|B|KiB", unit, "|")
        ns = split(sizes, order, " ")
        for (k = 1; k <= 4; k++) for (q = 1; q <= ns; q++) {
            n = order[q]
            if (!(n in jd)) continue
            split(jd[n], j, " ")
            np = split(peer[n], ps, " ")
            {
                if (np == 0) printf "ROW|%s, %s entries|%s|||%s\n", what[k], n, j[k + 2], unit[k]
                for (p = 1; p <= np; p++) {
                    split(line[n, ps[p]], o, " ")
                    printf "ROW|%s, %s entries|%s|%s|%s|%s\n", what[k], n, j[k + 2], ps[p], o[k + 2], unit[k]
                }
            }
        }
    }' "$work/figures"
