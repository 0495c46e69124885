#!/usr/bin/env bash
# Installs the Debian packages the project needs, from a bare Debian 12 up, in sets: the demo set
# (build the programs and run the demo) always, and the extras a command asks for:
#
#   bash tools/setup.sh                    # the demo set
#   bash tools/setup.sh --for test         # and what the tests need (tools/test.sh asks for it)
#   bash tools/setup.sh --for package      # and what the Debian package needs (tools/package.sh)
#   bash tools/setup.sh --for package-check  # and what tools/package-check.sh needs
#   bash tools/setup.sh --for bench        # and what the benchmarks need (tools/bench/)
#   bash tools/setup.sh --list [--for ...] # the packages of those sets, one a line; installs nothing
#
# Idempotent: installs only what is missing. Works as root, and through sudo as a user. One line per
# step; apt's own output goes to a log file, named when a step fails.
set -euo pipefail

# One package (or a group that goes together) per line, with what it is for.
demo_set=(
  g++                        # the compiler
  cmake                      # the build
  make                       # the build
  lld                        # the build: lays the windows' start-up code out together
  pkg-config                 # the build: finds the libraries
  qt6-base-dev               # the windows (Qt 6 Widgets), the session's D-Bus
  libgl-dev                  # Qt's OpenGL headers, which Qt 6 Gui's CMake files ask for
  nlohmann-json3-dev         # the transcripts and scenarios
  libcli11-dev               # the command lines
  nettle-dev                 # the update record's SHA-256 of the image
  librsvg2-bin               # the icon renders
  scdoc                      # the man pages
  man-db                     # man, to read them
  fonts-ipafont-gothic       # the Japanese layouts' face
  fonts-liberation2          # the English layouts' face
  xvfb xauth                 # the virtual X server the demo plays in without a display
  qt6-translations-l10n      # Qt's own strings (a message box's buttons) in the program's language
)
test_set=(
  libgtest-dev libgmock-dev  # the tests
  dbus                       # a message bus daemon for the session inhibitor's tests
  python3 python3-dbusmock   # mock desktop services on it
  desktop-file-utils         # the desktop entry's validator
  appstream                  # the AppStream metadata's validator
  libbenchmark-dev           # the scan's micro-benchmark, built with the tests
  stress-ng                  # a full-CPU load to run the tests under
  at-spi2-core python3-pyatspi openbox xdotool  # the keyboard walk on the accessibility bus, under a window manager
)
package_set=(
  build-essential            # dpkg-buildpackage's build dependency check asks for it
  dpkg-dev                   # dpkg-buildpackage
  debhelper                  # debian/rules
  git                        # the files to package: those git tracks
)
package_check_set=(
  lintian                    # the package's check
  debootstrap                # a bare Debian 12 root for the package's fresh-machine check
  python3                    # the check of its screenshots
)
bench_set=(
  python3                    # tools/bench/pairs.py
  dpkg-dev                   # dpkg-buildflags: the benchmarks build with the package's flags
  valgrind                   # instruction counts, and the start-up order (tools/bench/startup_order.sh)
)

usage() { echo "usage: setup.sh [--list] [--for test|package|package-check|bench]..." >&2; exit 2; }

wanted=("${demo_set[@]}")
sets=demo
list=false
while [ $# -gt 0 ]; do
  case $1 in
    --list) list=true; shift ;;
    --for)
      [ $# -ge 2 ] || usage
      case $2 in
        test) wanted+=("${test_set[@]}") ;;
        package) wanted+=("${package_set[@]}") ;;
        package-check) wanted+=("${package_check_set[@]}") ;;
        bench) wanted+=("${bench_set[@]}") ;;
        *) usage ;;
      esac
      sets+=" $2"
      shift 2
      ;;
    *) usage ;;
  esac
done

if $list; then
  printf '%s\n' "${wanted[@]}" | sort -u
  exit 0
fi

missing=()
for p in $(printf '%s\n' "${wanted[@]}" | sort -u); do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present ($sets)"
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "setup: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
  exit 1
fi

log=$(mktemp "${TMPDIR:-/tmp}/updater-setup.XXXXXX.log")
apt() {
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@" >>"$log" 2>&1 || {
    tail -n 20 "$log" >&2
    echo "setup: apt-get $1 failed; the whole log is $log" >&2
    exit 1
  }
}
echo "setup: updating the package lists"
apt update
echo "setup: installing ${#missing[@]} packages ($sets) and what they need: ${missing[*]}"
apt install -y --no-install-recommends "${missing[@]}"
rm -f "$log"
echo "setup: done"
