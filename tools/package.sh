#!/usr/bin/env bash
# Builds the Debian binary package from the work tree, as it stands, with Debian's own helpers
# (debian/): the project's CMake install rules fill it, its dependencies come from the binaries
# (dpkg-shlibdeps) and from debian/control, and nothing of the tests is built.
#
#   bash tools/package.sh               # writes scratch/package/updater_VERSION_ARCH.deb
#   PACKAGE_DIR=/some/dir bash tools/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh --for package
root=$PWD
out=${PACKAGE_DIR:-$root/scratch/package}
jobs=${JOBS:-$(nproc)}
[ "$jobs" -gt 8 ] && jobs=8

# One version everywhere: the project's and the package's.
project=$(sed -n 's/^project(updater VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
package=$(dpkg-parsechangelog -S Version)
if [ "$project" != "$package" ]; then
  echo "package: debian/changelog is at $package but the project at $project" >&2
  exit 1
fi

# dpkg-buildpackage writes next to the source folder, so the source is copied below the output
# folder: the files git tracks or would track, without build folders; in a copy of the tree without
# git's folder, every file but the build and scratch folders. The work tree may belong to another
# user than the one packaging (root in a user's clone): it is trusted here by name.
source_files() {
  if [ -e .git ]; then
    git -c safe.directory="$root" ls-files -z --cached --others --exclude-standard
  else
    find . -mindepth 1 \( -path ./scratch -o -path './build*' \) -prune -o \( -type f -o -type l \) -printf '%P\0'
  fi
}
rm -rf "$out"
mkdir -p "$out/src"
source_files |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar -c --null -T - -f - | tar -x -C "$out/src" -f -

echo "package: building updater $package in $out (log: $out/build.log)"
if ! (cd "$out/src" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -b -uc -us) >"$out/build.log" 2>&1; then
  tail -n 40 "$out/build.log" >&2
  echo "package: dpkg-buildpackage failed; the whole log is $out/build.log" >&2
  exit 1
fi
rm -rf "$out/src"
deb=$(ls "$out"/updater_"$package"_*.deb)
echo "package: $deb"
dpkg-deb --field "$deb" Depends
