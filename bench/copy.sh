#!/bin/sh
# Copy benchmark (see bench/copy_file.cpp): jd's copy against cat and cp --reflink=never on
# 1 GiB and 512 MiB, against cp on a sparse 5 GiB file, and copy_marked against cp -r on
# 2,000 files of 4 KiB, all in one run with the ways interleaved.
# Usage: bench/copy.sh [rounds] [directory]    (defaults: 5, /tmp; needs about 4 GiB free)
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_copy_file >/dev/null
exec ./build/bench_copy_file "$@"
