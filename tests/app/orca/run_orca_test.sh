#!/usr/bin/env bash
# Runs scenario.sh under the Orca harness against the built program and checks
# the timeline. Usage: run_orca_test.sh PROGRAM HARNESS
set -u
here=$(cd "$(dirname "$0")" && pwd)
program=$1
harness=$2
if [ ! -f "$harness" ] || ! command -v orca >/dev/null || ! command -v openbox >/dev/null; then
  echo "the Orca harness, orca or openbox is missing: not run"
  exit 77
fi
out=$(mktemp -d "${TMPDIR:-/tmp}/tb-orca-XXXXXX")
# A display of its own, far from xvfb-run's, that nothing else holds.
display=170
while [ -e /tmp/.X11-unix/X$display ] || [ -e /tmp/.X$display-lock ]; do display=$((display + 1)); done
bash "$harness" -d $display -e "$program" -o "$out/run" "$here/scenario.sh" >"$out/harness.log" 2>&1
python3 "$here/check_timeline.py" "$out/run/timeline.txt"
rc=$?
if [ $rc -ne 0 ]; then
  grep -v "HARNESS    spd\|SPD<" "$out/run/timeline.txt" 2>/dev/null || cat "$out/harness.log"
else
  rm -rf "$out"
fi
exit $rc
