#!/usr/bin/env bash
# Builds the release feed fuzzer with clang and runs it for a bounded time:
#   tests/fuzz/update/run-fuzz.sh [seconds] (default 30)
set -euo pipefail
source "$(dirname "$0")/../fuzz_lib.sh"
fuzz_build fuzz_update_release
fuzz_run tests/fuzz/update/fuzz_update_release update-release 65536
