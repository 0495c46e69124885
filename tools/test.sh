#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UBSan and runs every test, after installing what the
# tests need besides the demo's packages (tools/setup.sh --for test). JOBS=N: N build and test jobs
# (the number of cores by default).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh --for test
build=${BUILD_DIR:-build-test}
jobs=${JOBS:-$(nproc)}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DUPDATER_SANITIZE=ON >/dev/null
cmake --build "$build" -j"$jobs"
export QT_QPA_PLATFORM=offscreen
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
ctest --test-dir "$build" --output-on-failure -j"$jobs"
