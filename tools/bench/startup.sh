#!/usr/bin/env bash
# Start-up benchmark: `updater --emulate` against two yardsticks, each in alternating pairs: the copy
# of its first screen (first_screen_copy: the terms screen from the program's own layout table, texts
# and fonts, in a bare Qt program) and the smallest Qt 6 dialog program (minimal_dialog); offscreen,
# then on an X server (Xvfb). Timed from just before the program is executed to its first paint (the
# moment each writes when UPDATER_FIRST_SCREEN_STAMP names a file), and peak memory; both as the ratio
# of each pair, median, min and max. Before timing, the copy's pixels are checked against the
# program's own first screen (its rehearsal screenshot). Not a test.
# Usage: tools/bench/startup.sh [PAIRS]   (BUILD_DIR, default build-bench, release build;
#        DISPLAYS, default "offscreen xvfb")
set -euo pipefail
source "$(dirname "$0")/build.sh"
pairs=${1:-40}
build_targets updater updater-rehearse updater-rehearse-qt minimal_dialog first_screen_copy updater-image timed_exec

updater=$build/updater/updater
minimal=$build/tools/bench/minimal_dialog
copy=$build/tools/bench/first_screen_copy
work=$(mktemp -d)
# The session's runtime folder in memory, as a desktop session has it (/run/user/UID): where the lock
# and the single-instance socket live, whose every file operation would otherwise wait on the disk's
# journal behind whatever else the machine writes.
if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ]; then runtime=$(mktemp -d -p /dev/shm); else runtime=$work/runtime; fi
xvfb=
trap '[ -z "$xvfb" ] || kill "$xvfb"; rm -rf "$work" "$runtime"' EXIT
"$build/tools/updater-image/updater-image" make "$work/CDRFIRM.BIN" >/dev/null
mkdir -p "$runtime" "$work/state"
chmod 700 "$runtime"

# The copy must show the program's first screen pixel for pixel, or it measures something else.
QT_QPA_PLATFORM=offscreen "$build/tools/updater-rehearse/updater-rehearse" --qt --screenshots "$work/shots" \
  --work-parent "$work" "$source/examples/standard-update.json" >/dev/null 2>&1
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$runtime "$copy" --screenshot "$work/copy.png" 2>/dev/null
if ! cmp -s "$work/shots/0001-terms-open.png" "$work/copy.png"; then
  echo "first_screen_copy no longer shows the program's first screen (compare $work/copy.png)" >&2; exit 1
fi
echo "first_screen_copy: the same pixels as the program's first screen"
cd "$work"

# All end through their own event loop as soon as their first window has been painted.
# A state folder of its own: the user's update record is neither read nor written.
export UPDATER_EXIT_ON_FIRST_SCREEN=1 XDG_RUNTIME_DIR=$runtime XDG_STATE_HOME=$work/state
export QT_LOGGING_RULES='*.warning=false'

for display in ${DISPLAYS:-offscreen xvfb}; do
  if [ "$display" = xvfb ]; then
    Xvfb :97 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 50); do [ -e /tmp/.X11-unix/X97 ] && break; sleep 0.1; done
    export QT_QPA_PLATFORM=xcb DISPLAY=:97
  else
    export QT_QPA_PLATFORM=offscreen
  fi
  echo "== $display"
  # The measured run must really reach the terms screen, not end on a start-up message.
  UPDATER_TRANSCRIPT=$work/check.jsonl "$updater" --emulate 2>/dev/null
  if ! grep -q '"screen":"terms","action":"open"' "$work/check.jsonl"; then
    echo "updater did not reach its first screen:" >&2; cat "$work/check.jsonl" >&2; exit 1
  fi
  python3 "$source/tools/bench/pairs.py" "$build/tools/bench/timed_exec" "$work/stamp" "$pairs" 3 updater copy \
    -- "$updater" --emulate -- "$copy"
  python3 "$source/tools/bench/pairs.py" "$build/tools/bench/timed_exec" "$work/stamp" "$pairs" 3 updater minimal \
    -- "$updater" --emulate -- "$minimal"
done
