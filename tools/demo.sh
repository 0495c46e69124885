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
# Until every piece has landed, build what exists.
available=$(cmake --build "$build" --target help 2>/dev/null || true)
targets=()
for t in updater updater-image updater-rehearse; do
  if grep -qx "\.\.\. $t" <<<"$available"; then targets+=("$t"); fi
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "demo: none of updater, updater-image, updater-rehearse is part of this build yet" >&2
  exit 1
fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

find_tool() { find "$root/$build" -type f -name "$1" -perm -u+x 2>/dev/null | head -n 1; }
updater=$(find_tool updater)
image_tool=$(find_tool updater-image)
rehearse=$(find_tool updater-rehearse)

mkdir -p "$demo"
if [ -n "$image_tool" ]; then
  # A 256 KiB image of the supported family with version 2KQ9: newer than the emulated drive's 1000.
  "$image_tool" make "$demo/CDRFIRM.BIN" --force >/dev/null
  echo "demo: wrote $demo/CDRFIRM.BIN"
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  if [ -z "$updater" ]; then
    echo "demo: the updater program is not built yet" >&2
    exit 1
  fi
  echo "demo: starting the updater against an emulated drive (adapter 0, target 2)"
  cd "$demo"
  exec "$updater" --emulate
fi

if [ -z "$rehearse" ]; then
  echo "demo: no display, and updater-rehearse is not built yet" >&2
  exit 1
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
