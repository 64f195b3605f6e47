#!/bin/sh
# Directory search benchmark (see bench/dos_search.cpp): find first / find next in a process of
# its own against ls -f and find -printf.
# usage: bench/dos_search.sh [rounds]   (default 20)
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_dos_search bench_jd_driver >/dev/null
exec ./build/bench_dos_search "$@"
