#!/bin/sh
# Many small entries: the copy of 2,000 and 20,000 files of 4 KiB by bench_jd_driver against
# cp -r, 1,000 deletes in a directory of 100,000 entries against rm (see bench/small_files.cpp),
# then the copy command of 2,000 and 20,000 files and the delete command of 20,000 driven
# through the real program on a terminal against cp -r, rsync -a, mc and rm -rf
# (bench/copy_command.py).
# usage: bench/small_files.sh [rounds] [directory]     (defaults: 5, /tmp)
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_small_files bench_jd_driver jd >/dev/null
rounds=${1:-5}
dir=${2:-/tmp}
./build/bench_small_files copy 2000 "$rounds" "$dir"
./build/bench_small_files copy 20000 "$rounds" "$dir"
./build/bench_small_files delete 100000 1000 "$rounds" "$dir"
python3 bench/copy_command.py build/jd 2000 "$rounds" "$dir" copy
python3 bench/copy_command.py build/jd 20000 "$rounds" "$dir" copy delete
