#!/usr/bin/env bash
# The demo: builds a release of the updater, writes a sample CDRFIRM.BIN into scratch/demo/ and runs
# the updater against an emulated drive. With a display it opens the real window (`updater
# --emulate`); without one it plays examples/standard-update.json through the real windows under a
# virtual X server and saves a screenshot of every screen (QT_SCALE_FACTOR=2: at twice the size).
#
#   bash tools/demo.sh              # build in build/, demo in scratch/demo/
#   BUILD_DIR=build-x bash tools/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build}
demo=$root/scratch/demo

echo "demo: building a release in $build/"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DUPDATER_SANITIZE=OFF -DUPDATER_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target updater updater-image updater-rehearse
updater=$root/$build/app/updater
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
if [ $status -ne 0 ]; then
  echo "demo: the rehearsal ended with status $status" >&2
fi
exit $status
