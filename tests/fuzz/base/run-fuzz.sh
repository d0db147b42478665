#!/usr/bin/env bash
# Builds the JSON and XML readers' fuzzers with clang (in build-fuzz/, as
# ../run-fuzz.sh does) and runs each for a bounded time:
#   tests/fuzz/base/run-fuzz.sh [seconds per target] (default 30)
# Seeds from ../shared/testdata, read in place: the recorded directory
# answers, chapters files and yt-dlp output for JSON; the feeds and OPML
# files for XML (its first input byte picks the mode and the depth kept, so a
# seed reads from its second byte).
set -euo pipefail
source "$(dirname "$0")/../fuzz_lib.sh"
fuzz_build fuzz_base_json fuzz_base_xml
fuzz_run tests/fuzz/base/fuzz_base_json base-json 65536 \
  "$DATA/station_apis/radiobrowser/recorded" "$DATA/station_apis/tunein" "$DATA/chapters_json/podcast-namespace" \
  "$DATA/yt_dlp"
fuzz_run tests/fuzz/base/fuzz_base_xml base-xml 65536 "$DATA/podcast_rss/podcastparser/tests/data" \
  "$DATA/podcast_rss/feedparser/tests/illformed" "$DATA/playlists/opml/listparser-tests/malformed"
