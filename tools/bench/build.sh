# Sourced by the benchmarks: the release build in $build (BUILD_DIR, default build-bench) of the
# targets named, quietly unless it fails. Sets `source` (the project) and `build`.
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
source=$PWD
build=$(realpath -m "${BUILD_DIR:-build-bench}")

build_targets() {
  local log
  log=$(mktemp)
  if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DUPDATER_SANITIZE=OFF -DUPDATER_TESTS=OFF &&
         cmake --build "$build" --target "$@" -j5; } >"$log" 2>&1; then
    cat "$log"; rm -f "$log"; exit 1
  fi
  rm -f "$log"
}
