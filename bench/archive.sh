#!/bin/sh
# Archive benchmark: the first screen of a 10,000-member ZIP against bsdtar -tf, and copying
# every member of an LZH out against lha x (see bench/archive.cpp).
# Usage: bench/archive.sh [rounds] [directory]
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_archive bench_jd_driver >/dev/null
exec ./build/bench_archive "$@"
