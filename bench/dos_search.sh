#!/bin/sh
# Builds the release benchmark of the directory search and prints its figures.
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_dos_search
./build/bench_dos_search
