# Sourced by the benchmarks: the release build in $build (BUILD_DIR, default build-bench) of the
# targets named, quietly unless it fails. Sets `source` (the project) and `build`. The release build is
# the one the package ships: Debian's flags for it (debian/rules asks for hardening=+all), no build type
# of CMake's own on top.
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
source=$PWD
build=$(realpath -m "${BUILD_DIR:-build-bench}")

build_targets() {
  local log cxxflags ldflags
  log=$(mktemp)
  cxxflags="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS) $(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)"
  ldflags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)
  if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
           -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" -DUPDATER_SANITIZE=OFF -DUPDATER_TESTS=OFF &&
         cmake --build "$build" --target "$@" -j5; } >"$log" 2>&1; then
    cat "$log"; rm -f "$log"; exit 1
  fi
  rm -f "$log"
}
