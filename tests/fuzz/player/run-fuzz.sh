#!/usr/bin/env bash
# Builds the tag fuzzers with clang (in build-fuzz/, as ../run-fuzz.sh does)
# and runs each for a bounded time:
#   tests/fuzz/player/run-fuzz.sh [seconds per target] (default 30)
# The tag files of ../shared/testdata seed them, read in place; new inputs go
# to the build folder's corpus. An input that ever crashed belongs in
# tests/fuzz/player/crashes/, which the unit tests replay.
set -euo pipefail
source "$(dirname "$0")/../fuzz_lib.sh"
fuzz_build fuzz_id3v2 fuzz_id3v1 fuzz_vorbis_chapters fuzz_icy_meta
for target in id3v2 id3v1 vorbis_chapters icy_meta; do
  fuzz_run "tests/fuzz/player/fuzz_$target" "player-$target" 262144 "$DATA/tags"/*/ tests/fuzz/player/crashes/
done
