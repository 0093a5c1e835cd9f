#!/usr/bin/env bash
# Builds what the benchmarks need and prints every figure.
#   bench/run.sh [HOST_BUILD_DIR]      default build/host
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/host}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target decoder_bench target_decoder_bench >/dev/null

"$root/bench/decoder.sh" "$build"
