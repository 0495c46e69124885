#!/bin/sh
# `updater` becomes updater-text or updater-windows, found beside it, with its command line as given;
# updater-text hands a run in windows to updater-windows before it changes anything. Stand-ins print
# which program ran, the folder it ran in and its arguments.
# Usage: launcher_routes.sh LAUNCHER UPDATER_TEXT
set -u
launcher=$1
text=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
status=0
cp "$launcher" "$dir/updater"
stand_in() {
  printf '#!/bin/sh\nprintf "%%s|%%s" "%s" "$(pwd)"; for a in "$@"; do printf "|%%s" "$a"; done; echo\n' "$1" >"$dir/$1"
  chmod +x "$dir/$1"
}
stand_in updater-text
stand_in updater-windows
mkdir "$dir/work"
cd "$dir/work"

# expect WHAT [VAR=VALUE...] PROGRAM ARGS...: runs PROGRAM with only the window-system variables given,
# and compares what the stand-in printed.
bare="env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM"
expect() {
  want=$1
  shift
  got=$($bare "$@" 2>&1)
  if [ "$got" != "$want" ]; then
    echo "updater $*: got '$got', wanted '$want'"
    status=1
  fi
}
here=$dir/work
expect "updater-windows|$here|--emulate" DISPLAY=:0 "$dir/updater" --emulate
expect "updater-windows|$here" WAYLAND_DISPLAY=wayland-0 "$dir/updater"
expect "updater-windows|$here|a b" QT_QPA_PLATFORM=offscreen "$dir/updater" "a b"
expect "updater-text|$here|--emulate|--text" DISPLAY=:0 "$dir/updater" --emulate --text
expect "updater-text|$here|--version" DISPLAY=:0 "$dir/updater" --version
expect "updater-text|$here|--history" DISPLAY=:0 "$dir/updater" --history
expect "updater-text|$here|-h" DISPLAY=:0 "$dir/updater" -h
expect "updater-text|$here|--emulate" DISPLAY= "$dir/updater" --emulate
expect "updater-windows|$here|--|--text" DISPLAY=:0 "$dir/updater" -- --text

# updater-text itself: a run in windows is handed over at once (still in the folder it was started
# in), a run on the terminal or a printing option is its own.
cp "$text" "$dir/updater-text"
expect "updater-windows|$here|--emulate|$dir" DISPLAY=:0 "$dir/updater-text" --emulate "$dir"
got=$($bare DISPLAY=:0 "$dir/updater" --version)
case "$got" in updater\ *) ;; *) echo "updater --version: got '$got'"; status=1 ;; esac

# Without the program it would become: one line that names it, status 1.
rm "$dir/updater-windows"
err=$($bare DISPLAY=:0 "$dir/updater" --emulate 2>&1 >/dev/null)
code=$?
want="updater: updater-windows cannot be started ($dir/../libexec/updater/updater-windows: No such file or directory); reinstall the updater, or use updater --text"
if [ "$code" -ne 1 ] || [ "$err" != "$want" ]; then
  echo "without updater-windows: status $code, '$err'"
  status=1
fi
exit $status
