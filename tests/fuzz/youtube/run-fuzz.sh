#!/usr/bin/env bash
# Builds the YouTube fuzzers with clang (in build-fuzz/, as ../run-fuzz.sh
# does) and runs each for a bounded time:
#   tests/fuzz/youtube/run-fuzz.sh [seconds per target] (default 30)
# yt-dlp's recorded output in ../shared/testdata seeds them, read in place.
set -euo pipefail
source "$(dirname "$0")/../fuzz_lib.sh"
fuzz_build fuzz_youtube_ytdlp_lines fuzz_youtube_json
for target in ytdlp_lines json; do
  fuzz_run "tests/fuzz/youtube/fuzz_youtube_$target" "youtube-$target" 65536 "$DATA/yt_dlp"
done
