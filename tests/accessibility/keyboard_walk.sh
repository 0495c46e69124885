#!/usr/bin/env bash
# Runs keyboard_walk.py against the real windows of `updater --emulate` on the accessibility bus, under a
# virtual X server with a window manager: keyboard_walk.sh UPDATER IMAGE_TOOL WALK.py LANGUAGE
# (en or ja). Exit status 77 (skipped) when a piece of the rig is not installed.
set -euo pipefail
updater=$1 image_tool=$2 walk=$3 language=$4
python=/usr/bin/python3
for tool in xvfb-run dbus-run-session openbox xdotool; do
  command -v "$tool" >/dev/null || { echo "keyboard walk: $tool is not installed" >&2; exit 77; }
done
"$python" -c 'import pyatspi' 2>/dev/null || { echo "keyboard walk: python3-pyatspi is not installed" >&2; exit 77; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/runtime" "$scratch/work"
"$image_tool" make "$scratch/work/CDRFIRM.BIN" --force >/dev/null
if [ "$language" = ja ]; then
  # Three drives: the first held by another program, for a message box with a detail area; the third
  # holds a disc, for the removal request closed by the window manager.
  echo '{"drives": [{"target": 2, "held_elsewhere": true}, {"target": 3}, {"target": 4, "medium": true}]}' \
    > "$scratch/drives.json"
else
  echo '{"drives": [{"target": 2}]}' > "$scratch/drives.json"
fi

export UPDATER="$updater" WALK_SCRATCH="$scratch" WALK_LANGUAGE="$language" WALK_PYTHON="$python" WALK="$walk"
xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- bash -c '
  set -euo pipefail
  openbox --startup "touch $WALK_SCRATCH/wm-ready" >"$WALK_SCRATCH/openbox.log" 2>&1 &
  for _ in $(seq 300); do [ -e "$WALK_SCRATCH/wm-ready" ] && break; sleep 0.1; done
  [ -e "$WALK_SCRATCH/wm-ready" ] || { echo "keyboard walk: the window manager did not start" >&2; exit 1; }
  exec "$WALK_PYTHON" "$WALK"
' 2> >(grep -v -e "^dbus-daemon" -e "SpiRegistry daemon" >&2)
