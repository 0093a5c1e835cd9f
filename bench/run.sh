#!/usr/bin/env bash
# Builds what the benchmarks need and prints every figure.
#   bench/run.sh [HOST_BUILD_DIR]      default build/host
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/host}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
build_targets() {
  cmake --build "$build" -j"$(nproc)" --target "$@" >"$log" 2>&1 || { tail -n 40 "$log"; exit 1; }
}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$log" 2>&1 || { cat "$log"; exit 1; }
build_targets decoder_bench image_tools mipsim target_profile
# Both benchmarks measure the real kernel: fetch it before either runs.
"$root/scripts/fetch-malta-kernel.sh" >/dev/null

"$root/bench/decoder.sh" "$build"
"$root/bench/boot.sh" "$build"
