#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs the ICY
# de-interleaver fuzzer for a bounded time: run-fuzz.sh [seconds] (default 30).
# CI: tests/fuzz/run-fuzz.sh 30
set -euo pipefail
cd "$(dirname "$0")/../.."
SECONDS_TO_RUN="${1:-30}"
BUILD="${FUZZ_BUILD:-build-fuzz}"
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTB_FUZZ=ON -DTB_WITH_UI=OFF >/dev/null
cmake --build "$BUILD" --target fuzz_icy -j "${JOBS:-2}"
CORPUS="$BUILD/corpus/icy"
mkdir -p "$CORPUS"
"$BUILD/tests/fuzz/fuzz_icy" -max_total_time="$SECONDS_TO_RUN" -max_len=16384 -print_final_stats=1 "$CORPUS"
