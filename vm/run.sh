#!/usr/bin/env bash
# The kernel rig: boots a small Linux guest under QEMU (software emulation) with the kernel's SCSI
# midlayer, SCSI generic driver and target stack, and runs the scenarios of vm/scenarios.list there:
# the real program's SCSI generic back end talks through /dev/sg*, the midlayer and the loopback
# target to vm-tcmu-handler, which serves the scenario's emulated drive from the target stack's
# userspace ring. Prints the guest's lines and ends with its "N passed, N failed".
#
# Installs what it needs (apt), fetches the distribution's cloud kernel package without installing
# it, builds the guest programs statically, packs an initramfs and boots it, all under build-vm/.
# Arguments: scenario names to run only those (default: all of the list).
# Environment: VM_BUILD (default build-vm), VM_JOBS (default: nproc), VM_TIMEOUT (seconds, 300),
# VM_UPDATER (the real updater to run in the guest; default: the demo's build/, or one built with
# Qt under build-vm/host).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=${VM_BUILD:-$root/build-vm}
jobs=${VM_JOBS:-$(nproc)}
limit=${VM_TIMEOUT:-300}
mkdir -p "$out"
started=$(date +%s)
step() { echo "vm: $* ($(( $(date +%s) - started )) s)"; }

# --- packages ---------------------------------------------------------------------------------
packages=(qemu-system-x86 busybox-static cpio g++ cmake make nlohmann-json3-dev libcli11-dev nettle-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  step "installing ${missing[*]}"
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" > /dev/null
fi

# --- kernel -----------------------------------------------------------------------------------
kdir=$out/kernel
if [ ! -f "$kdir/ready" ]; then
  step "fetching the kernel"
  rm -rf "$kdir" && mkdir -p "$kdir/deb"
  [ -n "$(apt-cache policy linux-image-cloud-amd64 | grep Candidate: | grep -v none)" ] || apt-get update -qq || true
  pkg=$(apt-cache depends linux-image-cloud-amd64 | awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
  [ -n "$pkg" ] || { echo "vm: cannot resolve linux-image-cloud-amd64" >&2; exit 1; }
  (cd "$kdir/deb" && apt-get download "$pkg" 2> >(grep -v 'unsandboxed' >&2))
  dpkg-deb -x "$kdir"/deb/*.deb "$kdir/root"
  touch "$kdir/ready"
fi
vmlinuz=$(ls "$kdir"/root/boot/vmlinuz-* | head -1)
moddir=$(ls -d "$kdir"/root/lib/modules/* | head -1)

# --- guest programs ---------------------------------------------------------------------------
step "building the guest programs"
gbuild=$out/guest
cmake -S "$root" -B "$gbuild" -DCMAKE_BUILD_TYPE=Release -DUPDATER_WITH_QT=OFF -DUPDATER_TESTS=OFF \
  -DUPDATER_SANITIZE=OFF -DCMAKE_EXE_LINKER_FLAGS=-static \
  -DCMAKE_PROJECT_updater_INCLUDE="$root/vm/guest.cmake" > "$out/guest-configure.log" 2>&1 ||
  { cat "$out/guest-configure.log"; exit 1; }
cmake --build "$gbuild" --target updater-rehearse vm-tcmu-handler vm-run-as vm-sg-probe vm-hold vm-pty-user -j"$jobs" > "$out/guest-build.log" 2>&1 ||
  { tail -40 "$out/guest-build.log"; exit 1; }
rehearse=$gbuild/tools/updater-rehearse/updater-rehearse

# The real program, as a desktop installs it (Qt, dynamically linked), for the scenarios it runs in.
# The demo's build (build/) serves when it is there, brought up to date; else one of the rig's own.
updater=${VM_UPDATER:-}
if [ -z "$updater" ]; then
  step "building the real updater"
  hbuild=$out/host
  if [ -f "$root/build/CMakeCache.txt" ]; then
    hbuild=$root/build
  else
    cmake -S "$root" -B "$hbuild" -DCMAKE_BUILD_TYPE=Release -DUPDATER_TESTS=OFF > "$out/host-configure.log" 2>&1 ||
      { cat "$out/host-configure.log"; exit 1; }
  fi
  cmake --build "$hbuild" --target updater -j"$jobs" > "$out/host-build.log" 2>&1 || { tail -40 "$out/host-build.log"; exit 1; }
  updater=$hbuild/updater/updater
fi

# --- initramfs --------------------------------------------------------------------------------
step "packing the initramfs"
stage=$out/initramfs
rm -rf "$stage"
mkdir -p "$stage"/{bin,proc,sys,dev,tmp,etc,rig/bin,rig/modules,rig/scenarios,rig/expected}
cp /bin/busybox "$stage/bin/busybox"
cp "$root/vm/guest/init" "$stage/init"
cp "$rehearse" "$gbuild/vm-tcmu-handler" "$gbuild/vm-run-as" "$gbuild/vm-sg-probe" "$gbuild/vm-hold" "$gbuild/vm-pty-user" "$stage/rig/bin/"
cp "$root/vm/guest/update.keys" "$stage/rig/"
cp "$root"/vm/scenarios/*.json "$stage/rig/scenarios/"
# blkid as a desktop runs it (the distribution's) and the real updater, with their libraries.
cp "$(command -v blkid || echo /sbin/blkid)" "$stage/rig/bin/blkid"
mkdir -p "$stage/rig/real"
cp "$updater" "$stage/rig/real/updater"
# The terminal's program it becomes and its session inhibitor beside it; the windows are not needed.
cp "$(dirname "$updater")/updater-text" "$stage/rig/real/"
[ ! -f "$(dirname "$updater")/updater-bus.so" ] || cp "$(dirname "$updater")/updater-bus.so" "$stage/rig/real/"
for lib in $( (ldd "$stage/rig/bin/blkid"; for f in "$stage"/rig/real/*; do ldd "$f"; done) |
              awk '/=>/ {print $3} /^[[:space:]]*\/lib/ {print $1}' | sort -u); do
  mkdir -p "$stage$(dirname "$lib")" && cp -L "$lib" "$stage$lib"
done
if [ $# -gt 0 ]; then
  pattern="^($(IFS='|'; echo "$*")) *\\|"
  grep -E "$pattern" "$root/vm/scenarios.list" > "$stage/rig/scenarios.list" || { echo "vm: no scenario $*" >&2; exit 1; }
else
  cp "$root/vm/scenarios.list" "$stage/rig/scenarios.list"
fi
printf 'root:x:0:0:root:/:/bin/sh\nuser:x:1000:1000:user:/tmp:/bin/sh\n' > "$stage/etc/passwd"

# Modules in load order, dependencies first, from the depends= line of each module's info.
declare -A modfile=() loaded=()
while IFS= read -r f; do
  n=$(basename "$f" .ko); modfile[${n//-/_}]=$f
done < <(find "$moddir" -name '*.ko')
order=()
add_module() {
  local n=${1//-/_} d
  [ -n "${loaded[$n]:-}" ] && return 0
  [ -n "${modfile[$n]:-}" ] || { echo "vm: no module $n in the kernel package" >&2; exit 1; }
  loaded[$n]=1
  for d in $(tr '\0' '\n' < "${modfile[$n]}" | sed -n 's/^depends=//p' | head -1 | tr ',' ' '); do add_module "$d"; done
  cp "${modfile[$n]}" "$stage/rig/modules/$n.ko"
  order+=("$n")
}
for m in sg configfs target_core_mod target_core_user tcm_loop; do add_module $m; done
printf '%s\n' "${order[@]}" > "$stage/rig/modules.scsi"
order=()
for m in virtio_pci virtio_scsi; do add_module $m; done
printf '%s\n' "${order[@]}" > "$stage/rig/modules.virtio"
order=()
add_module sr_mod
printf '%s\n' "${order[@]}" > "$stage/rig/modules.sr"

# What the program does against the in-process drives: the guest compares its own run with it. The
# real program's scenarios also take the image the run placed in its working folder.
while IFS='|' read -r name who _ file _; do
  name=$(echo $name); file=$(echo $file); who=$(echo $who)
  [ -z "$name" ] || [ "${name:0:1}" = "#" ] && continue
  rm -rf "$out/work" && mkdir -p "$out/work"
  "$rehearse" --work-parent "$out/work" --keep "$root/vm/scenarios/$file" > "$stage/rig/expected/$name.jsonl" 2> /dev/null || true
  if [ "${who%% *}" = real ] || [ "${who%% *}" = real-term ]; then
    mkdir -p "$stage/rig/work/$name" && cp "$out"/work/*/CDRFIRM.BIN "$stage/rig/work/$name/"
  fi
done < "$stage/rig/scenarios.list"
rm -rf "$out/work"

(cd "$stage" && find . | cpio -o -H newc --quiet | gzip -1) > "$out/initramfs.gz"

# --- boot -------------------------------------------------------------------------------------
step "booting the guest"
log=$out/serial.log
accel=tcg
timeout "$limit" qemu-system-x86_64 -accel $accel -m 1024 -smp 2 -nodefaults -display none -no-reboot \
  -serial stdio -kernel "$vmlinuz" -initrd "$out/initramfs.gz" \
  -append "console=ttyS0 panic=-1 loglevel=3 rdinit=/init ${VM_APPEND:-}" \
  -device virtio-scsi-pci,id=scsi0 \
  -drive if=none,id=cd0,media=cdrom \
  -device scsi-cd,bus=scsi0.0,drive=cd0,scsi-id=2,lun=0,vendor=KOLVAR,product=KV930 \
  < /dev/null | tee "$log" | grep --line-buffered -E '^(rig:|PASS|FAIL|[0-9]+ passed)|^[<>-]|^vm-tcmu' || true
step "the guest is off"

summary=$(grep -aE '^[0-9]+ passed, [0-9]+ failed' "$log" | tail -1 | tr -d '\r')
if [ -z "$summary" ]; then
  echo "vm: the guest gave no result (the last lines of $log follow)" >&2
  tail -20 "$log" >&2
  echo "0 passed, 1 failed"
  exit 1
fi
echo "$summary"
[[ "$summary" == *" 0 failed" ]]
