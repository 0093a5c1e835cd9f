#!/usr/bin/env bash
# The decoder's figures: decode_payload against liblzma on the host (time
# ratio, callgrind instructions). The target build's figures are boot.sh's.
#   bench/decoder.sh HOST_BUILD_DIR
# Input: the first 8,670,420 bytes of build/kernels/malta-vmlinux when it
# exists, else the system's MIPS libraries and /usr/bin; compressed with
# lc 1, lp 2, pb 2 and a 2 MiB dictionary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: decoder.sh HOST_BUILD_DIR}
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

