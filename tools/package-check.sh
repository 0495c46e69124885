#!/usr/bin/env bash
# The fresh-machine check of the Debian package. Builds it (tools/package.sh) unless one is named,
# checks it with lintian, then makes a bare Debian 12 root with debootstrap and, inside it, installs
# the package with apt, which must pull in everything it needs, and runs what a user would: the
# programs' versions, updater-image on a sample, updater-rehearse on an example, a screenshot run at
# scale 1 and 2, the launcher's command line on an image, and the desktop entry and AppStream
# validators. Needs root (debootstrap, chroot) and Debian's package registry.
#
#   bash tools/package-check.sh                  # build, then check
#   bash tools/package-check.sh path/to.deb      # check this package
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=$root/scratch/package-check
target=$work/root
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
if [ -z "$deb" ]; then
  bash tools/package.sh
  deb=$(ls "$root"/scratch/package/updater_*.deb)
fi
deb=$(realpath "$deb")
[ -f "$deb" ] || fail "no package at $deb"

# Nothing of the root may stay mounted: an unmounted root is removed, a mounted one never.
unmount() {
  if mountpoint -q "$target/proc" 2>/dev/null; then umount "$target/proc" || umount -l "$target/proc"; fi
}
remove_root() {
  unmount
  if mountpoint -q "$target/proc" 2>/dev/null; then
    echo "package-check: $target/proc is still mounted; leaving $target" >&2
    return
  fi
  rm -rf "$target"
}
trap unmount EXIT

say "lintian on $(basename "$deb")"
lintian_out=$work/lintian.txt
mkdir -p "$work"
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

say "a bare Debian 12 root (debootstrap, minbase) in $target"
remove_root
mkdir -p "$target"
debootstrap --variant=minbase --cache-dir=/var/cache/apt/archives bookworm "$target" "$mirror" \
  >"$work/debootstrap.log" 2>&1 || { tail -n 30 "$work/debootstrap.log" >&2; fail "debootstrap"; }
cat >"$target/etc/apt/sources.list" <<SOURCES
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
SOURCES
mount -t proc proc "$target/proc"
cp "$deb" "$target/tmp/"
cp "$root/tools/package-check-inside.sh" "$target/tmp/"

say "inside the root: apt install ./$(basename "$deb") and the user's checks"
chroot "$target" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive bash /tmp/package-check-inside.sh "/tmp/$(basename "$deb")" "$app_id" \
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

remove_root
trap - EXIT
say "passed"
