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
# folder.
rm -rf "$out"
bash tools/copy-source.sh "$out/src"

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
