#!/usr/bin/env bash
# Builds the settings file fuzzer with clang (in build-fuzz/, as ../run-fuzz.sh
# does) and runs it for a bounded time:
#   tests/fuzz/settings/run-fuzz.sh [seconds] (default 30)
# The INI files of ../shared/testdata seed it, read in place; new inputs go
# to the build folder's corpus.
set -euo pipefail
cd "$(dirname "$0")/../../.."
SECONDS_TO_RUN="${1:-30}"
BUILD="${FUZZ_BUILD:-build-fuzz}"
SEEDS="$(pwd)/../shared/testdata/ini"
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTB_FUZZ=ON -DTB_WITH_UI=OFF >/dev/null
cmake --build "$BUILD" --target fuzz_settings_file -j "${JOBS:-2}"
CORPUS="$BUILD/corpus/settings-file"
mkdir -p "$CORPUS"
extra=()
[ -d "$SEEDS" ] && extra=($(find "$SEEDS" -type d))
"$BUILD/tests/fuzz/settings/fuzz_settings_file" -max_total_time="$SECONDS_TO_RUN" -max_len=16384 \
  -print_final_stats=1 "$CORPUS" "${extra[@]}"
