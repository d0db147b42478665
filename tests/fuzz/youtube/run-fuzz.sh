#!/usr/bin/env bash
# Builds the YouTube fuzzers with clang (in build-fuzz/, as ../run-fuzz.sh
# does) and runs each for a bounded time:
#   tests/fuzz/youtube/run-fuzz.sh [seconds per target] (default 30)
# yt-dlp's recorded output in ../shared/testdata seeds them, read in place.
set -euo pipefail
cd "$(dirname "$0")/../../.."
SECONDS_TO_RUN="${1:-30}"
BUILD="${FUZZ_BUILD:-build-fuzz}"
DATA="$(pwd)/../shared/testdata"
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTB_FUZZ=ON -DTB_WITH_UI=OFF >/dev/null
cmake --build "$BUILD" --target fuzz_youtube_ytdlp_lines fuzz_youtube_json -j "${JOBS:-2}"
for target in ytdlp_lines json; do
  CORPUS="$BUILD/corpus/youtube-$target"
  mkdir -p "$CORPUS"
  extra=()
  [ -d "$DATA/yt_dlp" ] && extra+=("$DATA/yt_dlp")
  "$BUILD/tests/fuzz/youtube/fuzz_youtube_$target" -max_total_time="$SECONDS_TO_RUN" -max_len=65536 \
    -print_final_stats=1 "$CORPUS" "${extra[@]}"
done
