#!/usr/bin/env bash
# Start-up benchmark: how long `updater` takes from its start to its first screen, and its peak
# memory, against the smallest Qt 6 dialog program (minimal_dialog), both on the offscreen platform.
# Not a test. Usage: tools/bench/startup.sh [RUNS]   (BUILD_DIR, default build-bench, release build)
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-20}
build=$(realpath -m "${BUILD_DIR:-build-bench}")

log=$(mktemp)
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DUPDATER_SANITIZE=OFF -DUPDATER_TESTS=OFF &&
       cmake --build "$build" --target updater minimal_dialog updater-image -j"$(nproc)"; } >"$log" 2>&1; then
  cat "$log"; rm -f "$log"; exit 1
fi
rm -f "$log"

updater=$build/app/updater
minimal=$build/tools/bench/minimal_dialog
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/updater-image/updater-image" make "$work/CDRFIRM.BIN" >/dev/null
mkdir -p "$work/runtime"
chmod 700 "$work/runtime"
cd "$work"

# Both end through their own event loop as soon as their first window has been painted.
export QT_QPA_PLATFORM=offscreen UPDATER_EXIT_ON_FIRST_SCREEN=1 XDG_RUNTIME_DIR=$work/runtime
export QT_LOGGING_RULES='*.warning=false'

# The measured run must really reach the terms screen, not end on a start-up message.
UPDATER_TRANSCRIPT=$work/check.jsonl "$updater" --emulate
if ! grep -q '"screen":"terms","action":"open"' "$work/check.jsonl"; then
  echo "updater did not reach its first screen:" >&2; cat "$work/check.jsonl" >&2; exit 1
fi

hyperfine --warmup 3 --runs "$runs" --export-json times.json \
  -n updater "$updater --emulate" -n minimal "$minimal"

# Peak resident memory in KiB, median of the runs.
peak() {
  for _ in $(seq "$runs"); do
    /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1
  done | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}
mem_updater=$(peak "$updater" --emulate)
mem_minimal=$(peak "$minimal")

python3 - "$mem_updater" "$mem_minimal" <<'PY'
import json, sys
t = {r["command"]: r for r in json.load(open("times.json"))["results"]}
u, m = t["updater"], t["minimal"]
mu, mm = int(sys.argv[1]), int(sys.argv[2])
print(f"start to first screen: updater {u['median']*1000:.1f} ms, minimal {m['median']*1000:.1f} ms "
      f"(median), ratio {u['median']/m['median']:.2f}")
print(f"peak memory:           updater {mu/1024:.1f} MiB, minimal {mm/1024:.1f} MiB (median), "
      f"ratio {mu/mm:.2f}")
PY
