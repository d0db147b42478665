#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs the ICY
# de-interleaver fuzzer for a bounded time: run-fuzz.sh [seconds] (default 30).
# CI: tests/fuzz/run-fuzz.sh 30
set -euo pipefail
source "$(dirname "$0")/fuzz_lib.sh"
fuzz_build fuzz_icy
fuzz_run tests/fuzz/fuzz_icy icy 16384
