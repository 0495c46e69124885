#!/usr/bin/env bash
# The fresh-machine check of the Debian package. Makes a bare Debian 12 root with debootstrap and
# builds the package inside a copy of it from the source tree with tools/setup.sh and
# tools/package.sh alone, unless a package is named; checks it with lintian; then, in the bare root,
# installs the package with apt, which must pull in everything it needs, and runs what a user would:
# the programs' versions, updater-image on a sample, updater-rehearse on an example, a screenshot run
# at scale 1 and 2, the launcher's command line on an image, and the desktop entry and AppStream
# validators. Needs root (debootstrap, chroot) and Debian's package registry. Run as root in a user's
# clone, what it leaves in scratch/ is handed back to the clone's owner.
#
#   bash tools/package-check.sh                  # build in a fresh root, then check
#   bash tools/package-check.sh path/to.deb      # check this package
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=$root/scratch/package-check
roots=$work/roots
target=$roots/bare
builder=$roots/build
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
security=${DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security}
app_id=io.github.cdrfirm.Updater
started=$SECONDS

say() { printf 'package-check: [%3ds] %s\n' $((SECONDS - started)) "$*"; }
fail() { printf 'package-check: FAILED: %s\n' "$*" >&2; exit 1; }

if [ "$(id -u)" -ne 0 ]; then
  fail "needs root (debootstrap and chroot)"
fi

deb=${1:-}
if [ -n "$deb" ]; then
  deb=$(realpath "$deb")
  [ -f "$deb" ] || fail "no package at $deb"
fi

bash tools/setup.sh --for package-check

# Nothing of a root may stay mounted: an unmounted root is removed, a mounted one never.
unmount() {
  local r
  for r in "$target" "$builder"; do
    if mountpoint -q "$r/proc" 2>/dev/null; then umount "$r/proc" || umount -l "$r/proc"; fi
  done
}
remove_root() {
  unmount
  if mountpoint -q "$1/proc" 2>/dev/null; then
    echo "package-check: $1/proc is still mounted; leaving $1" >&2
    return
  fi
  rm -rf "$1"
}
# The clone's owner gets back what this run leaves in scratch/ (the roots stay root's: they hold a
# system's own files, and are removed at the next run).
owner=$(stat -c %u:%g "$root")
hand_back() {
  [ "$owner" != "0:0" ] || return 0
  chown "$owner" "$root/scratch" "$work" 2>/dev/null || true
  find "$work" -mindepth 1 -path "$roots" -prune -o -exec chown -h "$owner" {} + 2>/dev/null || true
}
finish() { unmount; hand_back; }
trap finish EXIT

mkdir -p "$work"
say "a bare Debian 12 root (debootstrap, minbase) in $target"
remove_root "$target"
remove_root "$builder"
mkdir -p "$target"
debootstrap --variant=minbase --cache-dir=/var/cache/apt/archives bookworm "$target" "$mirror" \
  >"$work/debootstrap.log" 2>&1 || { tail -n 30 "$work/debootstrap.log" >&2; fail "debootstrap"; }
cat >"$target/etc/apt/sources.list" <<SOURCES
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
SOURCES
inside() {
  local r=$1
  shift
  chroot "$r" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive ${JOBS:+JOBS=$JOBS} "$@"
}

if [ -z "$deb" ]; then
  # A copy of the bare root builds it, so that the bare one still checks the package's dependencies.
  say "a copy of it builds the package: the source tree in /src, then tools/setup.sh && tools/package.sh"
  cp -a "$target" "$builder"
  bash tools/copy-source.sh "$builder/src/updater"
  mount -t proc proc "$builder/proc"
  inside "$builder" bash -c 'cd /src/updater && bash tools/setup.sh && bash tools/package.sh' \
    >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log" >&2; fail "building the package in the root (log: $work/build.log)"; }
  grep '^setup:\|^package:' "$work/build.log" | sed 's/^/  /' || true
  rm -f "$work"/updater_*.deb
  cp "$builder"/src/updater/scratch/package/updater_*.deb "$work/"
  deb=$(ls "$work"/updater_*.deb)
  remove_root "$builder"
  say "built $(basename "$deb")"
fi

say "lintian on $(basename "$deb")"
lintian_out=$work/lintian.txt
lintian --fail-on error --display-info --tag-display-limit 0 "$deb" >"$lintian_out" 2>&1 || {
  cat "$lintian_out" >&2
  fail "lintian found errors"
}
# Every tag lintian reports (warnings and notes are listed, not fatal); its note on root is not one.
grep -v 'running with root privileges' "$lintian_out" >"$lintian_out.tags" || true
if [ -s "$lintian_out.tags" ]; then sed 's/^/  /' "$lintian_out.tags"; else echo "  (no tags)"; fi

say "man pages: man --warnings"
pages=$work/pages
rm -rf "$pages"
dpkg-deb -x "$deb" "$pages"
for page in "$pages"/usr/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done
rm -rf "$pages"

mount -t proc proc "$target/proc"
cp "$deb" "$target/tmp/"
cp "$root/tools/package-check-inside.sh" "$target/tmp/"

say "inside the root: apt install ./$(basename "$deb") and the user's checks"
inside "$target" bash /tmp/package-check-inside.sh "/tmp/$(basename "$deb")" "$app_id" \
  || fail "the checks inside the root"

say "the screenshots: every screen at scale 1 and 2, the bar at each of its steps"
python3 - "$target/tmp/shots-1" "$target/tmp/shots-2" <<'PY' || fail "the screenshots"
import pathlib, struct, sys

def size(p):
    with open(p, 'rb') as f:
        head = f.read(24)
    assert head[:8] == b'\x89PNG\r\n\x1a\n', p
    return struct.unpack('>II', head[16:24])

runs = [pathlib.Path(a) for a in sys.argv[1:]]
opened = []
for run in runs:
    shots = {p.name[5:]: p for p in run.glob('*.png')}
    screens = {n[:-9] for n in shots if n.endswith('-open.png')}
    want = {'terms', 'notice', 'main', 'version', 'transfer', 'result'}
    assert screens == want, f'{run}: screens {sorted(screens)}'
    steps = sorted(int(n[-7:-4]) for n in shots if '-progress-' in n)
    assert set(range(1, 160)) <= set(steps), f'{run}: bar steps missing: {sorted(set(range(1, 160)) - set(steps))}'
    opened.append({s: size(shots[s + '-open.png']) for s in want})
for screen, (w, h) in opened[0].items():
    assert opened[1][screen] == (2 * w, 2 * h), f'{screen}: {opened[1][screen]} at scale 2, {(w, h)} at 1'
print('  six screens at scale 1 and 2 (twice the pixels), the bar pictured at each of 159 steps')
PY
rm -rf "$work/shots-1" "$work/shots-2"
cp -r "$target/tmp/shots-1" "$target/tmp/shots-2" "$work/"
say "the screenshots are kept in $work/shots-1 and $work/shots-2"

remove_root "$target"
say "passed"
