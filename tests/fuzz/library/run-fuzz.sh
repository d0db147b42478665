#!/usr/bin/env bash
# Builds the playlist and clipboard fuzzers with clang (in build-fuzz/, as
# ../run-fuzz.sh does) and runs each for a bounded time:
#   tests/fuzz/library/run-fuzz.sh [seconds per target] (default 30)
# The playlist files of ../shared/testdata seed them, read in place; new
# inputs go to the build folder's corpus.
set -euo pipefail
source "$(dirname "$0")/../fuzz_lib.sh"
fuzz_build fuzz_m3u fuzz_pls fuzz_clipboard
for target in m3u pls clipboard; do
  fuzz_run "tests/fuzz/library/fuzz_$target" "library-$target" 16384 "$DATA/playlists"
done
