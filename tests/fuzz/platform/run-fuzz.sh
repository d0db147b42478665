#!/usr/bin/env bash
# Builds the platform fuzzers with clang (in build-fuzz/, as ../run-fuzz.sh
# does) and runs each for a bounded time:
#   tests/fuzz/platform/run-fuzz.sh [seconds per target] (default 30)
# No seeds of ../shared/testdata fit these formats; the fuzzers start from
# nothing and keep what they find in the build folder's corpus.
set -euo pipefail
source "$(dirname "$0")/../fuzz_lib.sh"
fuzz_build fuzz_http_head fuzz_midi_timing fuzz_handoff_record
fuzz_run tests/fuzz/platform/fuzz_http_head http-head 16384
fuzz_run tests/fuzz/platform/fuzz_midi_timing midi-timing 65536
fuzz_run tests/fuzz/platform/fuzz_handoff_record handoff-record 100000
