#!/usr/bin/env bash
# Whether two builds draw the same windows: every example scenario played through the real windows
# (offscreen) by each build's updater-rehearse, a PNG of every screen saved, and the pictures and
# transcripts compared byte for byte. For start-up work that must not change the look. Not a test.
# Usage: tools/bench/same_pixels.sh BUILD_A BUILD_B   (build folders with updater-rehearse built)
set -euo pipefail
cd "$(dirname "$0")/../.."
source=$PWD
if [ $# -ne 2 ]; then echo "usage: $0 BUILD_A BUILD_B" >&2; exit 2; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for side in a b; do
  build=$([ $side = a ] && echo "$1" || echo "$2")
  mkdir -p "$work/$side"
  for scenario in "$source"/examples/*.json; do
    name=$(basename "$scenario" .json)
    QT_QPA_PLATFORM=offscreen "$build/tools/updater-rehearse/updater-rehearse" --qt \
      --screenshots "$work/$side/$name" "$scenario" >"$work/$side/$name.jsonl" 2>/dev/null
  done
done

pictures=$(find "$work/a" -name '*.png' | wc -l)
if diff -r -q "$work/a" "$work/b"; then
  echo "same: $pictures screenshots and $(ls "$source"/examples/*.json | wc -l) transcripts"
else
  exit 1
fi
