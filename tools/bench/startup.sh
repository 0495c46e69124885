#!/usr/bin/env bash
# Start-up benchmark: `updater --emulate` against the smallest Qt 6 dialog program (minimal_dialog),
# both on the offscreen platform, in alternating pairs. Timed from just before the program is executed
# to its first paint (the moment each writes when UPDATER_FIRST_SCREEN_STAMP names a file), and peak
# memory; both as the ratio of each pair, median, min and max. Not a test.
# Usage: tools/bench/startup.sh [PAIRS]   (BUILD_DIR, default build-bench, release build)
set -euo pipefail
cd "$(dirname "$0")/../.."
source=$PWD
pairs=${1:-40}
build=$(realpath -m "${BUILD_DIR:-build-bench}")

log=$(mktemp)
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DUPDATER_SANITIZE=OFF -DUPDATER_TESTS=OFF &&
       cmake --build "$build" --target updater minimal_dialog updater-image timed_exec -j8; } >"$log" 2>&1; then
  cat "$log"; rm -f "$log"; exit 1
fi
rm -f "$log"

updater=$build/updater/updater
minimal=$build/tools/bench/minimal_dialog
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/updater-image/updater-image" make "$work/CDRFIRM.BIN" >/dev/null
mkdir -p "$work/runtime"
chmod 700 "$work/runtime"
cd "$work"

# Both end through their own event loop as soon as their first window has been painted.
export QT_QPA_PLATFORM=offscreen UPDATER_EXIT_ON_FIRST_SCREEN=1 XDG_RUNTIME_DIR=$work/runtime
export QT_LOGGING_RULES='*.warning=false'

# The measured run must really reach the terms screen, not end on a start-up message.
UPDATER_TRANSCRIPT=$work/check.jsonl "$updater" --emulate 2>/dev/null
if ! grep -q '"screen":"terms","action":"open"' "$work/check.jsonl"; then
  echo "updater did not reach its first screen:" >&2; cat "$work/check.jsonl" >&2; exit 1
fi

python3 "$source/tools/bench/pairs.py" "$build/tools/bench/timed_exec" "$work/stamp" "$pairs" 3 updater minimal \
  -- "$updater" --emulate -- "$minimal"
