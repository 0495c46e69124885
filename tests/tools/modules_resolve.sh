#!/bin/sh
# Every symbol a module of the program needs is exported by the program or by a library the two
# load: the modules are bound lazily, so a missing one would only show when it is first called.
# Usage: modules_resolve.sh PROGRAM MODULE...
export LC_ALL=C
program=$1
shift
exports() { nm -D --defined-only "$1" | awk '{sub(/@.*/, "", $3); print $3}'; }
have_file=$(mktemp)
trap 'rm -f "$have_file"' EXIT
status=0
for module in "$@"; do
  { exports "$program"
    ldd "$program" "$module" | awk '$2 == "=>" && $3 ~ /^\// {print $3}' | sort -u |
      while read -r library; do exports "$library"; done; } | sort -u >"$have_file"
  missing=$(nm -D --undefined-only "$module" | awk '$1 == "U" {sub(/@.*/, "", $2); print $2}' | sort -u |
            comm -23 - "$have_file")
  for symbol in $missing; do
    echo "$(basename "$module") needs $(echo "$symbol" | c++filt), which neither $(basename "$program") nor a library exports"
    status=1
  done
done
exit $status
