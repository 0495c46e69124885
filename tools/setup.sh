#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need, from a bare Debian 12 up.
# Idempotent: installs only what is missing. Works as root, and through sudo as a user.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake make pkg-config git ca-certificates
  # libraries
  qt6-base-dev libgl-dev nlohmann-json3-dev libcli11-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev hyperfine time
  # a message bus daemon and mock desktop services for the inhibitor's tests
  dbus python3 python3-dbusmock
  # fonts standing in for the layouts' faces, and a virtual X server for the demo and screenshots
  fonts-ipafont-gothic fonts-liberation2 xvfb xauth
  # Qt's own strings in the program's language
  qt6-translations-l10n
  # the accessibility test: the accessibility bus, its Python client and a window manager under Xvfb
  at-spi2-core python3-pyatspi openbox xdotool
  # the icon renders and the man pages
  librsvg2-bin scdoc
  # the Debian package and its check on a fresh Debian root
  debhelper dpkg-dev lintian debootstrap desktop-file-utils appstream man-db
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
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

echo "setup: installing ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
