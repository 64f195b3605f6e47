#!/bin/sh
# Copy benchmark (see bench/copy_file.cpp): jd's copy of one file against cat and
# cp --reflink=never on 1 GiB and 512 MiB, and against cp on a sparse 5 GiB file, each way a
# process of its own, the rounds raced as bench/timing.h says.
# Usage: bench/copy.sh [rounds] [directory]    (defaults: 5, /tmp; needs about 4 GiB free)
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_copy_file bench_jd_driver >/dev/null
exec ./build/bench_copy_file "$@"
