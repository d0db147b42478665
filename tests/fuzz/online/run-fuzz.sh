#!/usr/bin/env bash
# Builds the online fuzzers with clang (in build-fuzz/, as ../run-fuzz.sh
# does) and runs each for a bounded time:
#   tests/fuzz/online/run-fuzz.sh [seconds per target] (default 30)
# The feeds, OPML files, recorded directory answers, chapters files and
# playlists of ../shared/testdata seed them, read in place; new inputs go to
# the build folder's corpus.
set -euo pipefail
source "$(dirname "$0")/../fuzz_lib.sh"
fuzz_build fuzz_online_feed fuzz_online_opml fuzz_online_json fuzz_online_playlist
seeds_for() {
  case "$1" in
    feed) echo "$DATA/podcast_rss/podcastparser/tests/data $DATA/podcast_rss/podcast-namespace" ;;
    opml) echo "$DATA/playlists/opml" ;;
    json) echo "$DATA/station_apis/radiobrowser/recorded $DATA/chapters_json/podcast-namespace $DATA/station_apis/tunein" ;;
    playlist) echo "$DATA/playlists/totem-pl-parser $DATA/playlists/m3u8-python $DATA/playlists/mopidy" ;;
  esac
}
for target in feed opml json playlist; do
  # shellcheck disable=SC2046  # one folder a word
  fuzz_run "tests/fuzz/online/fuzz_online_$target" "online-$target" 65536 $(seeds_for "$target")
done
