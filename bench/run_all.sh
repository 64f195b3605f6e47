#!/bin/sh
# Every benchmark of jd (make bench), in the release build. Figures vary with the load of
# the machine: run on a quiet one. COPY_MB sets the size of the copy benchmark's file.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target jd bench_present >/dev/null

echo "== start-up, memory and bytes sent (bench/startup.sh)"
"$here/startup.sh" "$PWD/build/jd"
echo
echo "== idle and key latency (bench/keys_idle.sh)"
"$here/keys_idle.sh" "$PWD/build/jd"
echo
echo "== directory search (bench/dos_search.sh)"
"$here/dos_search.sh"
echo
echo "== presenter (build/bench_present)"
./build/bench_present
echo
echo "== copy (bench/copy.sh)"
"$here/copy.sh" "${COPY_MB:-1024}"
echo
echo "== archives (bench/archive.sh)"
"$here/archive.sh"
