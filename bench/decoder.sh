#!/usr/bin/env bash
# The decoder's figures: decode_payload against liblzma on the host (time
# ratio, callgrind instructions), and the cross-compiled decode_payload at
# -O2 and -Os (code size, emulated instructions per output byte).
#   bench/decoder.sh HOST_BUILD_DIR
# Input: the first 8,670,420 bytes of build/kernels/malta-vmlinux when it
# exists, else the system's MIPS libraries and /usr/bin; compressed with
# lc 1, lp 2, pb 2 and a 2 MiB dictionary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: decoder.sh HOST_BUILD_DIR}
cross=${CROSS_COMPILE:-mipsel-linux-gnu-}
work=$build/bench-decoder
mkdir -p "$work"

echo "== decoder: host, decode_payload against liblzma"
"$build/bench/decoder_bench" prepare "$work/kernel.lzma"
"$build/bench/decoder_bench" time "$work/kernel.lzma"
if command -v valgrind >/dev/null; then
  "$root/bench/callgrind.sh" "$build/bench/decoder_bench" "$work/kernel.lzma"
else
  echo "callgrind: valgrind not installed, skipped"
fi

echo "== decoder: target build, -O2 against -Os"
if ! command -v "${cross}g++" >/dev/null; then
  echo "${cross}g++ not found, skipped"
  exit 0
fi
# The target's flags; the bench's memory map matches target_decoder_bench.cpp.
flags=(-std=c++20 -march=mips32r2 -EL -mno-abicalls -fno-pic -G0 -ffreestanding -fno-exceptions -fno-rtti
  -fno-asynchronous-unwind-tables -fno-jump-tables -fno-tree-loop-distribute-patterns -fno-merge-constants
  -fno-threadsafe-statics -nostdlib -Wall -Wextra -Werror
  -I "$root/boards/mt7621" -I "$root/boot" -I "$root/console")
map=(--defsym payload_remaining=0x80020000 --defsym payload_cursor=0x80020004 --defsym lzma_lc=0x80020008
  --defsym lzma_lp=0x8002000C --defsym lzma_pb=0x80020010 --defsym lzma_probs=0x80020014
  --defsym stack_top=0x80040000)
slice=$work/slice.lzma
have_emulator=0
if [ -x "$build/bench/target_decoder_bench" ]; then
  have_emulator=1
  "$build/bench/decoder_bench" prepare "$slice" 1048576 | sed 's/^/slice /'
fi
for opt in O2 Os; do
  obj=$work/decode_payload-$opt.o
  "${cross}g++" "${flags[@]}" "-$opt" -c "$root/boot/decode_payload.cpp" -o "$obj"
  size=$(( 0x$("${cross}nm" -S "$obj" | awk '$4 == "decode_payload" { print $2 }') ))
  calls=$("${cross}objdump" -dr "$obj" | grep -cE '\<(jal|jalr|bal)\>|R_MIPS_26' || true)
  line="-$opt: decode_payload $size bytes of code, $calls calls"
  if [ "$have_emulator" = 1 ]; then
    "${cross}ld" -EL -e decode_payload -Ttext=0x80010000 "${map[@]}" "$obj" -o "$work/decode_payload-$opt.elf"
    "${cross}objcopy" -O binary -j .text "$work/decode_payload-$opt.elf" "$work/decode_payload-$opt.bin"
    line+=", emulated: $("$build/bench/target_decoder_bench" "$work/decode_payload-$opt.bin" "$slice")"
  fi
  echo "$line"
done
