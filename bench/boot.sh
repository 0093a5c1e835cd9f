#!/usr/bin/env bash
# The loader's own figures, from the real image build and the emulated board:
# the image build's time and peak memory, the code and texts' size (whole
# and by routine), the emulated MIPS instructions per output byte of a whole
# boot, and where the decoder's instructions go by kind of decision.
#   bench/boot.sh HOST_BUILD_DIR
# Kernels: build/kernels/malta-vmlinux (a real kernel; fetched if missing),
# its first 8,670,420 bytes (the target kernel's size) and its first MiB.
# Default flags (-O2) unless marked; -Os for the slice as a comparison.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: boot.sh HOST_BUILD_DIR}
work=$build/bench-boot
mkdir -p "$work"

kernel=$("$root/scripts/fetch-malta-kernel.sh")
head -c 8670420 "$kernel" > "$work/kernel.bin"
head -c 1048576 "$kernel" > "$work/first-mib.bin"

# image OUT KERNEL OPT: an image build, timed.
image() {
  rm -rf "$1"
  /usr/bin/time -f "%e %M" -o "$1.time" \
    make --no-print-directory -s -f "$root/image/image.mk" image BOARD=mt7621 O="$1" OPT="$3" \
      KERNEL="$2" HOST_TOOLS="$build/image" > "$1.log"
}

# boot OUT SIZE LABEL: the whole boot on the emulated board, per output byte.
boot() {
  "$build/sim/mipsim" --no-guards "$1/loader.elf" > "$1.boot" || {
    echo "$3: the emulated boot did not start the kernel"; tail -n 20 "$1.boot"; exit 1; }
  awk -v l="$3" -v n="$2" '$1 == "instructions:" { i = $2 } $1 == "elapsed:" { e = $2 }
    END { printf "%s: boot %d emulated instructions, %.1f per output byte (%.1f s on the emulator)\n", l, i, i / n, e }' "$1.boot"
}

code_and_texts() {
  local start
  start=$(awk '$3 == "payload_start" { print $1 }' "$1/loader.sym")
  echo $(( 0x${start: -8} - 0x82000000 ))
}

echo "== boot: image build and emulated boot, default flags (-O2)"
for k in "slice:$work/kernel.bin" "whole kernel:$kernel" "first MiB:$work/first-mib.bin"; do
  label=${k%%:*}
  file=${k#*:}
  size=$(stat -c %s "$file")
  out=$work/image-${label// /-}
  image "$out" "$file" -O2
  read -r seconds peak_kib < "$out.time"
  echo "-- $label, $size bytes: payload $(stat -c %s "$out/payload.lzma") bytes," \
       "image build $seconds s, peak $(( peak_kib / 1024 )) MiB"
  boot "$out" "$size" "$label"
  # The same code with line tables, for charging instructions to their kind.
  image "$out-g" "$file" "-O2 -g"
  "$root/bench/profile.sh" "$build/bench/target_profile" "$out-g"
done

slice=$work/image-slice
echo "-- code and texts: $(code_and_texts "$slice") bytes; by routine:"
mipsel-linux-gnu-nm -S --size-sort "$slice/loader.out" |
  while read -r _ bytes type name; do
    [[ $type == [Tt] ]] && printf "  %-40s %5d\n" "$name" $(( 16#$bytes ))
  done | sort -k2 -nr

echo "== boot: -Os, slice"
image "$work/image-Os" "$work/kernel.bin" -Os
echo "-Os: code and texts $(code_and_texts "$work/image-Os") bytes"
boot "$work/image-Os" "$(stat -c %s "$work/kernel.bin")" "-Os slice"
