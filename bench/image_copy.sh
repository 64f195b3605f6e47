#!/bin/sh
# Disk-image benchmark: jd's image drives against mtools (see bench/image_copy.cpp).
# Usage: bench/image_copy.sh [rounds]   (default 5)
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_image_copy bench_jd_driver >/dev/null
exec ./build/bench_image_copy "$@"
