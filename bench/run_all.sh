#!/bin/sh
# Every benchmark of jd (make bench), in the release build, then one table of the figures:
# jd's, the peer's measured in the same run, and the ratio. Figures vary with the load of
# the machine: run on a quiet one. ROUNDS sets the rounds of every race (5 at least, the
# default); SIZES the directories of the start-up benchmark.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/.."
# What the build needs, and the peers (tools/packages.txt), installed where they can be; a
# missing peer is named with the command that adds it, and its rows are left out.
tools/setup.sh build
tools/setup.sh --optional bench
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build >/dev/null
cmake --build build --target jd jd_test bench_jd_driver bench_present bench_keys bench_dos_search \
    bench_copy_file bench_image_copy bench_archive bench_small_files bench_lzh_pack bench_lzh_write \
    bench_archive_add bench_container_copy >/dev/null
rounds=${ROUNDS:-5}

{
    echo "== start-up, memory and bytes sent (bench/startup.py)"
    RUNS=$rounds python3 "$here/startup.py" "$PWD/build/jd"
    echo
    echo "== idle and key latency (bench/keys_idle.sh)"
    "$here/keys_idle.sh" "$PWD/build/jd"
    echo
    echo "== scan of 20,000 and 100,000 entries, memory, 100 rescans (bench/list_scan.py)"
    RUNS=$rounds python3 "$here/list_scan.py" "$PWD/build/jd"
    echo
    echo "== directory search (bench/dos_search.sh)"
    "$here/dos_search.sh" $((rounds * 4))
    echo
    echo "== presenter (build/bench_present)"
    ./build/bench_present
    echo
    echo "== copy (bench/copy.sh)"
    "$here/copy.sh" "$rounds"
    echo
    echo "== text viewer (bench/viewer.sh)"
    RUNS=$rounds "$here/viewer.sh" "$PWD/build/jd"
    echo
    echo "== archives (bench/archive.sh)"
    "$here/archive.sh" "$rounds"
    echo
    echo "== LZH writer (bench/lzh_write.sh)"
    "$here/lzh_write.sh"
    echo
    echo "== 100 files added to an archive of 2,000 members (bench/archive_add.sh)"
    "$here/archive_add.sh"
    echo
    echo "== disk images (bench/image_copy.sh)"
    "$here/image_copy.sh" "$rounds"
    echo
    echo "== every floppy container against mtools on the raw form (bench/containers.py)"; python3 "$here/containers.py" "${COPY_ROUNDS:-5}"; echo
    echo "== many small files, the copy and delete commands (bench/small_files.sh)"
    "$here/small_files.sh" "$rounds"
    echo
    echo "== whole trees by the C command (bench/tree_copy.py)"
    python3 "$here/tree_copy.py" "$PWD/build/jd" "${COPY_ROUNDS:-5}"
    echo
    echo "== SIGTERM to exit, whatever jd waits on (bench/signal_exit.py)"
    python3 "$here/signal_exit.py" "$PWD/build/jd_test"
} 2>&1 | python3 "$here/table.py" --echo
