#!/bin/sh
# Archive changes benchmark: 100 files added to an LZH and a ZIP of 2,000 members by jd,
# against jlha a and zip adding them, each timed from spawn to exit (see bench/archive_add.cpp).
# Usage: bench/archive_add.sh [rounds] [directory]
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_lzh_pack bench_archive_add >/dev/null
exec ./build/bench_archive_add "$@"
