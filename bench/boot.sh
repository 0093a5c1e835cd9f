#!/usr/bin/env bash
# The loader's own figures, from the real image build and the emulated board:
# the image build's time and peak memory, the code and texts' size, and the
# emulated MIPS instructions per output byte of a whole boot, at -O2 and -Os.
#   bench/boot.sh HOST_BUILD_DIR
# Input: the first 8,670,420 bytes of build/kernels/malta-vmlinux (a real
# kernel; fetched if missing), the target kernel's size.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: boot.sh HOST_BUILD_DIR}
work=$build/bench-boot
mkdir -p "$work"

kernel=$("$root/scripts/fetch-malta-kernel.sh")
slice=$work/kernel.bin
head -c 8670420 "$kernel" > "$slice"
size=$(stat -c %s "$slice")

echo "== boot: image build and emulated boot of an $size-byte kernel"
for opt in -O2 -Os; do
  out=$work/image$opt
  rm -rf "$out"
  /usr/bin/time -f "%e %M" -o "$work/time$opt" \
    make --no-print-directory -s -f "$root/image/image.mk" image BOARD=mt7621 O="$out" OPT="$opt" \
      KERNEL="$slice" HOST_TOOLS="$build/image" > "$work/build$opt.log"
  read -r seconds peak_kib < "$work/time$opt"
  code=$(awk '$3 == "payload_start" { print $1 }' "$out/loader.sym")
  code_and_texts=$(( 0x${code: -8} - 0x82000000 ))
  payload=$(stat -c %s "$out/payload.lzma")
  "$build/sim/mipsim" --no-guards "$out/loader.elf" > "$work/boot$opt.log" || {
    echo "$opt: the emulated boot did not start the kernel"; tail -n 20 "$work/boot$opt.log"; exit 1; }
  instructions=$(awk '$1 == "instructions:" { print $2 }' "$work/boot$opt.log")
  emulated_seconds=$(awk '$1 == "elapsed:" { print $2 }' "$work/boot$opt.log")
  awk -v o="$opt" -v s="$seconds" -v m="$peak_kib" -v c="$code_and_texts" -v p="$payload" \
      -v i="$instructions" -v n="$size" -v e="$emulated_seconds" 'BEGIN {
    printf "%s: image build %.1f s, peak %.0f MiB; code and texts %d bytes, payload %d bytes\n", o, s, m / 1024, c, p
    printf "%s: boot %d emulated instructions, %.1f per output byte (%.1f s on the emulator)\n", o, i, i / n, e
  }'
done
