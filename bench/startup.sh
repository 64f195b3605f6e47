#!/bin/sh
# Start-up benchmark: jd beside nnn and mc on an 80 x 25 pseudo-terminal, in a directory of
# 2,048 files and 16 subdirectories and in one of 20 files. Prints, per program and
# directory, the median of RUNS runs: start to first full screen plus quit to exit (ms),
# bytes of the first screen, bytes of one cursor move within the page, peak RSS (KiB).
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
mkdir -p "$work/big" "$work/small" "$work/home"
python3 - "$work" <<'PY'
import os, sys
w = sys.argv[1]
for i in range(2048):
    open(f"{w}/big/F{i:04d}.DAT", "w").write("x" * (i % 100))
for i in range(16):
    os.mkdir(f"{w}/big/DIR{i:02d}")
for i in range(20):
    open(f"{w}/small/FILE{i:02d}.TXT", "w").write("y" * i)
PY

# Each program with its own configuration in a temporary home, and the same terminal type.
export HOME="$work/home" TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8

printf '%-6s %-6s %8s %8s %6s %8s\n' dir program ms screen_B move_B rss_KiB
for dir in big small; do
    set -- "jd|q|$jd"
    command -v nnn >/dev/null 2>&1 && set -- "$@" "nnn|q|nnn"
    command -v mc >/dev/null 2>&1 && set -- "$@" 'mc|\x1b[21~|mc -u'
    python3 "$here/pty_measure.py" "$work/$dir" "$runs" "$@" | sed "s/^/$(printf "%-6s " "$dir")/"
done
