#!/usr/bin/env bash
# Builds the release feed fuzzer with clang and runs it for a bounded time:
#   tests/fuzz/update/run-fuzz.sh [seconds] (default 30)
set -euo pipefail
cd "$(dirname "$0")/../../.."
SECONDS_TO_RUN="${1:-30}"
BUILD="${FUZZ_BUILD:-build-fuzz}"
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTB_FUZZ=ON -DTB_WITH_UI=OFF >/dev/null
cmake --build "$BUILD" --target fuzz_update_release -j "${JOBS:-2}"
CORPUS="$BUILD/corpus/update-release"
mkdir -p "$CORPUS"
"$BUILD/tests/fuzz/update/fuzz_update_release" -max_total_time="$SECONDS_TO_RUN" -max_len=65536 \
  -print_final_stats=1 "$CORPUS"
