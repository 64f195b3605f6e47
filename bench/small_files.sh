#!/bin/sh
# Many small entries: the copy of 2,000 and 20,000 files of 4 KiB by copy_one against cp -r,
# 1,000 deletes in a directory of 100,000 entries against rm (see bench/small_files.cpp), and
# the copy command of 2,000 files driven through the real program (bench/copy_command.py).
# usage: bench/small_files.sh [rounds] [directory]     (defaults: 3, /tmp)
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_small_files jd >/dev/null
rounds=${1:-3}
dir=${2:-/tmp}
./build/bench_small_files copy 2000 "$rounds" "$dir"
./build/bench_small_files copy 20000 "$rounds" "$dir"
./build/bench_small_files delete 100000 1000 "$rounds" "$dir"
python3 bench/copy_command.py build/jd 2000 "$rounds" "$dir"
