#!/usr/bin/env bash
# Writes updater/startup_order.txt: the functions of updater-windows that run from its start to its first
# screen (the terms screen, offscreen, on the emulated drive), which the linker lays out together so that
# a start touches a few pages of the program's code instead of most of them. Run it after changing what
# the start does, then rebuild; it reports the pages touched before and after. Not a test.
# Usage: tools/bench/startup_order.sh   (BUILD_DIR, default build-bench, release build)
set -euo pipefail
source "$(dirname "$0")/build.sh"
build_targets updater updater-image
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/updater-image/updater-image" make "$work/CDRFIRM.BIN" >/dev/null
mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
profile() {
  (cd "$work" && QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/runtime XDG_STATE_HOME=$work/state \
    UPDATER_EXIT_ON_FIRST_SCREEN=1 QT_LOGGING_RULES='*.warning=false' \
    valgrind --tool=callgrind --dump-instr=yes --callgrind-out-file="$work/callgrind.out" \
      "$build/updater/updater-windows" --emulate >/dev/null 2>&1)
}
profile
echo -n "before: "
python3 "$source/tools/bench/startup_order.py" "$work/callgrind.out" "$build/updater/updater-windows" \
  >"$source/updater/startup_order.txt"
build_targets updater-windows
profile
echo -n "after:  "
python3 "$source/tools/bench/startup_order.py" "$work/callgrind.out" "$build/updater/updater-windows" >/dev/null
