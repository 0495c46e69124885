#!/usr/bin/env bash
# Run by tools/package-check.sh inside the bare Debian root: installs the package the way a user
# would and checks what the user would run. Arguments: the package file and the desktop entry's id.
set -euo pipefail
deb=$1
app_id=$2
step() { printf '  - %s\n' "$*"; }
fail() { printf 'package-check (inside): FAILED: %s\n' "$*" >&2; exit 1; }

step "apt install ./$(basename "$deb")"
apt-get update -qq >/tmp/apt.log 2>&1 || { tail -n 20 /tmp/apt.log >&2; fail "apt-get update"; }
cd "$(dirname "$deb")"
apt-get install -y -qq --no-install-recommends "./$(basename "$deb")" >>/tmp/apt.log 2>&1 ||
  { tail -n 30 /tmp/apt.log >&2; fail "apt install"; }

version=$(dpkg-query -W -f='${Version}' updater)
for program in updater updater-image updater-rehearse; do
  step "$program --version"
  [ "$($program --version)" = "$program $version" ] || fail "$program --version says '$($program --version)'"
done

step "updater and updater-text link no Qt; updater-windows and the session inhibitor are in libexec"
for program in /usr/bin/updater /usr/libexec/updater/updater-text; do
  [ -x "$program" ] || fail "no $program"
  ! ldd "$program" | grep libQt6 || fail "$program links Qt"
done
[ -x /usr/libexec/updater/updater-windows ] || fail "no /usr/libexec/updater/updater-windows"
[ -f /usr/libexec/updater/updater-bus.so ] || fail "no /usr/libexec/updater/updater-bus.so"

step "updater without a graphical session: one line, exit status 1"
status=0
err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM updater 2>&1 >/dev/null) || status=$?
[ "$status" -eq 1 ] && [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || fail "status $status: $err"

step "updater-image make and info on a sample"
mkdir -p "/tmp/drive folder"
updater-image make "/tmp/drive folder/CDRFIRM.BIN" >/dev/null
updater-image info "/tmp/drive folder/CDRFIRM.BIN" | grep -q '^start-up: *accepted$' || fail "updater-image info"

examples=/usr/share/doc/updater/examples
step "updater-rehearse $examples/standard-update.json"
updater-rehearse "$examples/standard-update.json" >/tmp/rehearsal.jsonl || fail "updater-rehearse"
tail -n 1 /tmp/rehearsal.jsonl | grep -q '"ev":"exit"' || fail "the rehearsal did not run to its end"

for scale in 1 2; do
  step "a screenshot run at scale $scale"
  QT_SCALE_FACTOR=$scale updater-rehearse --qt --screenshots "/tmp/shots-$scale" \
    "$examples/standard-update.json" >"/tmp/shots-$scale.jsonl" 2>"/tmp/shots-$scale.err" ||
    { cat "/tmp/shots-$scale.err" >&2; fail "the screenshot run at scale $scale"; }
done

step "the launcher's command line on the image starts the program in the image's folder"
entry=/usr/share/applications/$app_id.desktop
exec_line=$(sed -n 's/^Exec=//p' "$entry")
read -r -a words <<<"$exec_line"
args=()
for w in "${words[@]:1}"; do
  if [ "$w" = "%f" ]; then args+=("/tmp/drive folder/CDRFIRM.BIN"); else args+=("$w"); fi
done
# The emulated drive stands in for the machine's; the folder is found from the argument alone.
(cd / && QT_QPA_PLATFORM=offscreen UPDATER_EXIT_ON_FIRST_SCREEN=1 UPDATER_TRANSCRIPT=/tmp/launch.jsonl \
  "${words[0]}" --emulate "${args[@]}" 2>/tmp/launch.err) ||
  { cat /tmp/launch.err >&2; fail "the launcher's command line: $exec_line"; }
grep -q '"screen":"terms","action":"open"' /tmp/launch.jsonl || fail "the image was not found from $exec_line"

step "desktop-file-validate and appstreamcli validate"
apt-get install -y -qq --no-install-recommends desktop-file-utils appstream >>/tmp/apt.log 2>&1 ||
  { tail -n 30 /tmp/apt.log >&2; fail "installing the validators"; }
desktop-file-validate "$entry" || fail "desktop-file-validate"
appstreamcli validate --no-net "/usr/share/metainfo/$app_id.metainfo.xml" || fail "appstreamcli validate"
