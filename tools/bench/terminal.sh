#!/usr/bin/env bash
# Terminal start-up benchmark: `updater --text --emulate` (which links no Qt) against the smallest Qt
# Core program that shows a prompt (bare_prompt), in alternating pairs on pseudo-terminals: time from just before the
# program is started to its first prompt, and peak memory, as the ratio of each pair (median, min,
# max). Also what the updater links. Not a test.
# Usage: tools/bench/terminal.sh [PAIRS]   (BUILD_DIR, default build-bench, release build)
set -euo pipefail
source "$(dirname "$0")/build.sh"
pairs=${1:-40}
build_targets updater bare_prompt updater-image

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/updater-image/updater-image" make "$work/CDRFIRM.BIN" >/dev/null
mkdir -p "$work/runtime"
chmod 700 "$work/runtime"
cd "$work"
export XDG_RUNTIME_DIR=$work/runtime XDG_STATE_HOME=$work/state  # the user's update record untouched
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

for program in updater updater-text; do
  qt=$(ldd "$build/updater/$program" | awk '/libQt/ {print $1}' | tr '\n' ' ')
  echo "$program's Qt libraries: ${qt:-none}"
done
python3 "$source/tools/bench/prompt_pairs.py" "$pairs" 3 updater bare \
  -- "$build/updater/updater" --text --emulate -- "$build/tools/bench/bare_prompt"
