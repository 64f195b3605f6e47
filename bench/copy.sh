#!/bin/sh
# Copy benchmark: copy_one against cat and cp on a 1 GiB file (see bench/copy_file.cpp).
# Usage: bench/copy.sh [megabytes] [rounds] [directory]
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_copy_file >/dev/null
exec ./build/bench_copy_file "$@"
