#!/usr/bin/env bash
# Builds the online fuzzers with clang (in build-fuzz/, as ../run-fuzz.sh
# does) and runs each for a bounded time:
#   tests/fuzz/online/run-fuzz.sh [seconds per target] (default 30)
# The feeds, OPML files, recorded directory answers, chapters files and
# playlists of ../shared/testdata seed them, read in place; new inputs go to
# the build folder's corpus.
set -euo pipefail
cd "$(dirname "$0")/../../.."
SECONDS_TO_RUN="${1:-30}"
BUILD="${FUZZ_BUILD:-build-fuzz}"
DATA="$(pwd)/../shared/testdata"
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTB_FUZZ=ON -DTB_WITH_UI=OFF >/dev/null
cmake --build "$BUILD" --target fuzz_online_feed fuzz_online_opml fuzz_online_json fuzz_online_playlist -j "${JOBS:-2}"
seeds_for() {
  case "$1" in
    feed) echo "$DATA/podcast_rss/podcastparser/tests/data $DATA/podcast_rss/podcast-namespace" ;;
    opml) echo "$DATA/playlists/opml" ;;
    json) echo "$DATA/station_apis/radiobrowser/recorded $DATA/chapters_json/podcast-namespace $DATA/station_apis/tunein" ;;
    playlist) echo "$DATA/playlists/totem-pl-parser $DATA/playlists/m3u8-python $DATA/playlists/mopidy" ;;
  esac
}
for target in feed opml json playlist; do
  CORPUS="$BUILD/corpus/online-$target"
  mkdir -p "$CORPUS"
  extra=()
  for dir in $(seeds_for "$target"); do
    [ -d "$dir" ] && extra+=("$dir")
  done
  "$BUILD/tests/fuzz/online/fuzz_online_$target" -max_total_time="$SECONDS_TO_RUN" -max_len=65536 \
    -print_final_stats=1 "$CORPUS" "${extra[@]}"
done
