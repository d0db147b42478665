#!/usr/bin/env bash
# Builds the settings file fuzzer with clang (in build-fuzz/, as ../run-fuzz.sh
# does) and runs it for a bounded time:
#   tests/fuzz/settings/run-fuzz.sh [seconds] (default 30)
# The INI files of ../shared/testdata seed it, read in place; new inputs go
# to the build folder's corpus.
set -euo pipefail
source "$(dirname "$0")/../fuzz_lib.sh"
fuzz_build fuzz_settings_file
seeds=()
if [ -d "$DATA/ini" ]; then mapfile -t seeds < <(find "$DATA/ini" -type d); fi
fuzz_run tests/fuzz/settings/fuzz_settings_file settings-file 4096 "${seeds[@]}"
