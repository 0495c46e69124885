#!/usr/bin/env bash
# Headless rehearsal benchmark: `updater-rehearse --version` (the process start: loading, set-up, the
# command line) and `updater-rehearse` playing the standard update (examples/), each against a C++
# program that does nothing (do_nothing, the floor of any process), in alternating pairs, timed
# from just before the program is executed to its exit, and peak memory; the difference and the ratio
# of each pair, median, min and max. Not a test.
# Usage: tools/bench/rehearse.sh [PAIRS]   (BUILD_DIR, default build-bench, release build)
set -euo pipefail
source "$(dirname "$0")/build.sh"
pairs=${1:-40}
build_targets updater-rehearse do_nothing timed_exec

rehearse=$build/tools/updater-rehearse/updater-rehearse
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$rehearse" --work-parent "$work" "$source/examples/standard-update.json" >"$work/check.jsonl"

python3 "$source/tools/bench/pairs.py" "$build/tools/bench/timed_exec" "$work/stamp" "$pairs" 3 start floor \
  -- "$rehearse" --version -- "$build/tools/bench/do_nothing"
python3 "$source/tools/bench/pairs.py" "$build/tools/bench/timed_exec" "$work/stamp" "$pairs" 3 rehearse floor \
  -- "$rehearse" --work-parent "$work" "$source/examples/standard-update.json" -- "$build/tools/bench/do_nothing"
