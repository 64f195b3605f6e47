#!/bin/sh
# Idle CPU, wake-ups and key-to-screen latency of the key path, in the release build.
# Usage: bench/keys_idle.sh [command...]   (default: the built-in key echo; e.g. build/jd)
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target bench_keys >/dev/null
exec build/bench_keys "$@"
