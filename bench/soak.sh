#!/bin/sh
# The long soak: the terminal test tests/term/test_soak.py with a larger budget, on the
# sanitizer build of make test. Random keys into jd on a sandbox drive, checked for crashes,
# sanitizer reports, hangs, a sentinel tree beside the drive left unchanged, and no partial or
# temporary file left in the sandbox. Prints the keys sent and what the commands made.
# usage: bench/soak.sh [keys] [seconds] [seed]     (defaults: 200000, 1800, 17)
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DJD_SANITIZE=ON -DJD_TESTS=ON \
    -DJD_WERROR=ON >/dev/null
cmake --build build-test --target jd >/dev/null
JD_SOAK_KEYS=${1:-200000} JD_SOAK_SECONDS=${2:-1800} JD_SOAK_SEED=${3:-17} \
    JD_BIN="$PWD/build-test/jd" JD_PROBES="$PWD/build-test/probes" \
    JD_TEST_DATA="$PWD/tests/data" ASAN_OPTIONS=detect_leaks=0 \
    python3 tests/term/test_soak.py
