#!/usr/bin/env bash
# The demo: builds a release of the updater, writes a sample CDRFIRM.BIN into scratch/demo/ and runs
# the updater against an emulated drive. With a display it opens the real window (`updater
# --emulate`); without one it plays examples/standard-update.json through the real windows under a
# virtual X server and saves a screenshot of every screen (QT_SCALE_FACTOR=2: at twice the size).
#
#   bash tools/demo.sh              # build in build/, demo in scratch/demo/
#   BUILD_DIR=build-x bash tools/demo.sh
#   JOBS=4 bash tools/demo.sh       # 4 build jobs (the number of cores by default)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build}
demo=$root/scratch/demo

# The programs, and the man pages and icons (desktop_files) a build keeps in $build/desktop/.
mkdir -p "$build"
log=$root/$build/demo-build.log
echo "demo: building a release in $build/ (log: $log)"
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DUPDATER_SANITIZE=OFF -DUPDATER_TESTS=OFF &&
  cmake --build "$build" -j"${JOBS:-$(nproc)}" --target updater updater-image updater-rehearse desktop_files; } \
  >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "demo: the build failed; the whole log is $log" >&2
  exit 1
fi
updater=$root/$build/updater/updater
image_tool=$root/$build/tools/updater-image/updater-image
rehearse=$root/$build/tools/updater-rehearse/updater-rehearse

mkdir -p "$demo"
# A 256 KiB image of the supported family with version 2KQ9: newer than the emulated drive's 1000.
"$image_tool" make "$demo/CDRFIRM.BIN" --force >/dev/null
echo "demo: wrote $demo/CDRFIRM.BIN"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "demo: starting the updater against an emulated drive (adapter 0, target 2)"
  cd "$demo"
  exec "$updater" --emulate
fi

shots=$demo/screenshots
rm -rf "$shots"
echo "demo: no display; playing examples/standard-update.json through the real windows under Xvfb"
status=0
xvfb-run -a -s "-screen 0 1280x1024x24" \
  bash -c '"$1" --qt --display "$DISPLAY" --screenshots "$2" --work-parent "$3" "$4" > "$3/transcript.jsonl"' \
  demo "$rehearse" "$shots" "$demo" "$root/examples/standard-update.json" || status=$?
echo "demo: transcript in $demo/transcript.jsonl"
if compgen -G "$shots/*.png" >/dev/null; then
  echo "demo: $(ls "$shots" | wc -l) screenshots in $shots, among them:"
  ls "$shots" | grep -v -- '-progress-'
fi
# The outcome, as the result screen showed it (its version line, "Ver.1.00-->Ver.2.KQ").
outcome=$(grep -F '"screen":"result","action":"open"' "$demo/transcript.jsonl" | tail -n 1 |
  sed -n 's/.*"1006":"\([^"]*\)".*/\1/p' | sed 's/^ *//; s/ *$//') || true
if [ -n "$outcome" ]; then
  echo "demo: the result screen says: $outcome"
else
  echo "demo: the rehearsal reached no result screen" >&2
  [ $status -ne 0 ] || status=1
fi
if [ $status -ne 0 ]; then
  echo "demo: the rehearsal ended with status $status" >&2
fi
exit $status
