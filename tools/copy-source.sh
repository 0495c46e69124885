#!/usr/bin/env bash
# Copies the source tree into DEST: the files git tracks or would track, without build folders; in a
# copy of the tree without git's folder, every file but the build and scratch folders. The work tree
# may belong to another user than the one copying (root in a user's clone): it is trusted here by name.
#
#   bash tools/copy-source.sh DEST
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dest=$1
mkdir -p "$dest"
if [ -e .git ]; then
  git -c safe.directory="$root" ls-files -z --cached --others --exclude-standard
else
  find . -mindepth 1 \( -path ./scratch -o -path './build*' \) -prune -o \( -type f -o -type l \) -printf '%P\0'
fi | while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar -c --null -T - -f - | tar -x -C "$dest" -f -
