#!/usr/bin/env bash
# Builds the playlist and clipboard fuzzers with clang (in build-fuzz/, as
# ../run-fuzz.sh does) and runs each for a bounded time:
#   tests/fuzz/library/run-fuzz.sh [seconds per target] (default 30)
# The playlist files of ../shared/testdata seed them, read in place; new
# inputs go to the build folder's corpus.
set -euo pipefail
cd "$(dirname "$0")/../../.."
SECONDS_TO_RUN="${1:-30}"
BUILD="${FUZZ_BUILD:-build-fuzz}"
SEEDS="$(pwd)/../shared/testdata/playlists"
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTB_FUZZ=ON -DTB_WITH_UI=OFF >/dev/null
cmake --build "$BUILD" --target fuzz_m3u fuzz_pls fuzz_clipboard -j "${JOBS:-2}"
for target in m3u pls clipboard; do
  CORPUS="$BUILD/corpus/library-$target"
  mkdir -p "$CORPUS"
  extra=()
  [ -d "$SEEDS" ] && extra=("$SEEDS")
  "$BUILD/tests/fuzz/library/fuzz_$target" -max_total_time="$SECONDS_TO_RUN" -max_len=16384 \
    -print_final_stats=1 "$CORPUS" "${extra[@]}"
done
