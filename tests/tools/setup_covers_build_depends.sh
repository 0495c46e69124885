#!/bin/sh
# What `tools/setup.sh --for package` installs covers the Debian package's build dependencies, and
# build-essential, which dpkg-buildpackage asks of every package: a fresh machine builds the package
# from setup alone. debhelper-compat comes with debhelper.
set -eu
root=$1
have=$(bash "$root/tools/setup.sh" --list --for package)
need=$(awk '/^Build-Depends:/ { f = 1; sub(/^Build-Depends:/, "") } f && /^[A-Za-z-]+:/ && !/^Build-Depends:/ { f = 0 } f' \
  "$root/debian/control" | tr ',' '\n' | sed 's/([^)]*)//; s/\[[^]]*\]//; s/[[:space:]]//g; /^$/d; s/^debhelper-compat$/debhelper/')
[ -n "$need" ] || { echo "no Build-Depends read from debian/control"; exit 1; }
status=0
for p in $need build-essential; do
  printf '%s\n' "$have" | grep -qx "$p" || { echo "tools/setup.sh --for package does not install $p"; status=1; }
done
exit $status
