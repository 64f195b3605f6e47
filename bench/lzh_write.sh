#!/bin/sh
# LZH writer benchmark: a new archive of 10 MB of Japanese texts by the writer, against
# jlha a and zip -6, each timed from spawn to exit (see bench/lzh_write.cpp).
# Usage: bench/lzh_write.sh [rounds] [directory]
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_lzh_pack bench_lzh_write >/dev/null
exec ./build/bench_lzh_write "$@"
