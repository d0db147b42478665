#!/usr/bin/env bash
# Builds the tag fuzzers with clang (in build-fuzz/, as ../run-fuzz.sh does)
# and runs each for a bounded time:
#   tests/fuzz/player/run-fuzz.sh [seconds per target] (default 30)
# The tag files of ../shared/testdata seed them, read in place; new inputs go
# to the build folder's corpus. An input that ever crashed belongs in
# tests/fuzz/player/crashes/, which the unit tests replay.
set -euo pipefail
cd "$(dirname "$0")/../../.."
SECONDS_TO_RUN="${1:-30}"
BUILD="${FUZZ_BUILD:-build-fuzz}"
SEEDS="$(pwd)/../shared/testdata/tags"
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTB_FUZZ=ON -DTB_WITH_UI=OFF >/dev/null
cmake --build "$BUILD" --target fuzz_id3v2 fuzz_id3v1 fuzz_vorbis_chapters fuzz_icy_meta -j "${JOBS:-2}"
for target in id3v2 id3v1 vorbis_chapters icy_meta; do
  CORPUS="$BUILD/corpus/player-$target"
  mkdir -p "$CORPUS"
  extra=()
  for dir in "$SEEDS"/*/ tests/fuzz/player/crashes/; do
    [ -d "$dir" ] && extra+=("$dir")
  done
  "$BUILD/tests/fuzz/player/fuzz_$target" -max_total_time="$SECONDS_TO_RUN" -max_len=262144 \
    -print_final_stats=1 "$CORPUS" "${extra[@]}"
done
