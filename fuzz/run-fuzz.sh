#!/usr/bin/env bash
# Builds the decoder's fuzzers with clang, writes the seed corpus, fuzzes
# each chosen variant for SECONDS on N workers and prints one summary line
# per variant.
#   fuzz/run-fuzz.sh [--asan|--msan|--target|--all] [-j N] [SECONDS [WORK_DIR]]
# Variants: asan (default; AddressSanitizer + UBSan), msan (MemorySanitizer
# + UBSan), target (the cross-compiled decoder on the emulated board; needs
# `make host` first, or FUZZ_HOST_BUILD naming the CMake build folder);
# --all runs each in turn. Default: 30 s, 1 worker, in build/fuzz
# (build/fuzz-<variant> for --msan or --target alone). Every variant in one WORK_DIR shares
# one corpus, which grows from run to run. A finding leaves its input in
# WORK_DIR/artifacts and fails the run. A campaign:
#   fuzz/run-fuzz.sh --all -j 8 1800 build/campaign
set -euo pipefail
# Read whole before it runs, so that editing this file during a campaign
# does not change the campaign.
{
usage() { echo "usage: fuzz/run-fuzz.sh [--asan|--msan|--target|--all] [-j N] [SECONDS [WORK_DIR]]" >&2; exit 2; }
variants=(asan)
workers=1
while [[ ${1:-} == -* ]]; do
  case $1 in
    --asan) variants=(asan) ;;
    --msan) variants=(msan) ;;
    --target) variants=(target) ;;
    --all) variants=(asan msan target) ;;
    -j) [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || usage; workers=$2; shift ;;
    *) usage ;;
  esac
  shift
done
seconds=${1:-30}
[[ $seconds =~ ^[1-9][0-9]*$ ]] || usage
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ ${variants[*]} == msan || ${variants[*]} == target ]]; then
  default_work=$root/build/fuzz-${variants[0]}
else
  default_work=$root/build/fuzz
fi
host_build=${FUZZ_HOST_BUILD:-$root/build/host}
work=${2:-$default_work}
cxx=${FUZZ_CXX:-clang++}
command -v "$cxx" >/dev/null || { echo "run-fuzz.sh: $cxx not found (install clang)" >&2; exit 1; }
mkdir -p "$work/corpus" "$work/seeds" "$work/artifacts"

includes=(-I "$root/boot" -I "$root/boards/mt7621" -I "$root/image" -I "$root/tests/support" -I "$root/fuzz")
common=(-std=c++20 -O2 -g -Wall -Wextra -Werror -fno-sanitize-recover=all "${includes[@]}")

# One fuzzer per variant. Only the decoder is compiled with coverage, so that
# libFuzzer's feedback is the decoder's edges and the checks cost nothing
# there. fuzz/decode_fuzzer.cpp says what each sanitizer switch trades.
build_fuzzer() {
  local variant=$1 out=$2 san
  [[ $variant == target ]] && { build_target_fuzzer "$out"; return; }
  case $variant in
    asan) san=address,undefined ;;
    msan) san=memory,undefined ;;
  esac
  local flags=(-fsanitize="$san")
  [[ $variant == msan ]] && flags+=(-fsanitize-memory-track-origins="${FUZZ_MSAN_ORIGINS:-0}" -fno-omit-frame-pointer)
  local objs=$out.objs
  mkdir -p "$objs"
  "$cxx" "${common[@]}" "${flags[@]}" -fsanitize=fuzzer-no-link -fno-sanitize=pointer-overflow \
    -c "$root/boot/decode_payload.cpp" -o "$objs/decode_payload.o"
  for src in fuzz/decode_fuzzer.cpp fuzz/liblzma_reference.cpp tests/support/host_layout.cpp image/decoder_globals.cpp; do
    "$cxx" "${common[@]}" "${flags[@]}" -c "$root/$src" -o "$objs/$(basename "$src" .cpp).o"
  done
  "$cxx" "${flags[@]}" -fsanitize=fuzzer "$objs"/*.o -llzma -o "$out"
}

# The emulated board's fuzzer: the host decoder with coverage for feedback,
# the harness, and the board and call support from the CMake build.
build_target_fuzzer() {
  local out=$1 objs=$1.objs lib
  for lib in tests/board/libtarget_decoder.a tests/board/libboard_test_support.a sim/libboard_sim.a; do
    [[ -f $host_build/$lib ]] || { echo "run-fuzz.sh: $host_build/$lib missing (make host first)" >&2; return 1; }
  done
  make --no-print-directory -s -f "$root/image/image.mk" objects probe BOARD=mt7621 \
    O="$host_build/target/mt7621" HOST_TOOLS="$host_build/image" >/dev/null
  mkdir -p "$objs"
  "$cxx" "${common[@]}" -fsanitize=fuzzer-no-link -c "$root/boot/decode_payload.cpp" -o "$objs/decode_payload.o"
  "$cxx" "${common[@]}" -I "$root" -I "$root/tests/board" -c "$root/fuzz/target_decode_fuzzer.cpp" \
    -o "$objs/target_decode_fuzzer.o"
  "$cxx" "${common[@]}" -c "$root/tests/support/host_layout.cpp" -o "$objs/host_layout.o"
  "$cxx" "${common[@]}" -c "$root/image/decoder_globals.cpp" -o "$objs/decoder_globals.o"
  "$cxx" -fsanitize=fuzzer "$objs"/*.o "$host_build/tests/board/libtarget_decoder.a" \
    "$host_build/tests/board/libboard_test_support.a" "$host_build/sim/libboard_sim.a" -lunicorn -lpthread -o "$out"
}

pids=()
for v in "${variants[@]}"; do
  build_fuzzer "$v" "$work/decode_fuzzer_$v" &
  pids+=($!)
done
# The seed corpus, from the test layer's encoders.
seed_tool=$work/make_seed_corpus
"$cxx" -std=c++20 -O2 -Wall -Wextra "${includes[@]}" -DLOADER_SOURCE_DIR="\"$root\"" \
  "$root/fuzz/make_seed_corpus.cpp" "$root/boot/decode_payload.cpp" "$root/tests/support/host_layout.cpp" \
  "$root/image/decoder_globals.cpp" "$root/tests/support/lzma_test_encoder.cpp" "$root/tests/support/liblzma_codec.cpp" \
  "$root/tests/support/sample_data.cpp" -llzma -o "$seed_tool.$$"
mv "$seed_tool.$$" "$seed_tool"
for p in "${pids[@]}"; do wait "$p"; done
"$seed_tool" "$work/seeds"

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export MSAN_OPTIONS=${MSAN_OPTIONS:-abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

# Runs one variant and prints its summary; fails on a finding.
run_variant() {
  local variant=$1 fuzzer=$work/decode_fuzzer_$1
  local log=$work/last-run-$variant.log started=$work/.started-$variant
  touch "$started"
  local options=(-max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=4096
    -print_final_stats=1 -artifact_prefix="$work/artifacts/$variant-")
  ((workers > 1)) && options+=(-fork="$workers")
  local status=0 began ended calls_file=$work/.calls-$variant
  rm -f "$calls_file"
  began=$(date +%s.%N)
  FUZZ_TARGET_CALLS=$calls_file "$fuzzer" "${options[@]}" "$work/corpus" "$work/seeds" >"$log" 2>&1 || status=$?
  ended=$(date +%s.%N)
  tail -n 40 "$log" | grep -v '^#' >&2 || true

  # Executions: libFuzzer's final figure (the fork parent's last status line
  # when forking). Coverage: one pass over the corpus as it now stands, so
  # that runs on any number of workers report the same measure.
  local executions
  if ((workers > 1)); then
    executions=$(grep -o '^#[0-9]*: cov' "$log" | tail -1 | tr -dc 0-9)
  else
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  fi
  local coverage
  coverage=$("$fuzzer" -runs=0 -max_len=65536 "$work/corpus" 2>&1 | grep -o 'cov: [0-9]* ft: [0-9]* corp: [^ ]*' | tail -1 || true)
  local emulated=
  if [[ $variant == target ]]; then
    emulated=$(awk -v a="$began" -v b="$ended" '{ n += $1 } END { printf " (%d on the emulated core, %d/s)", n, n / (b - a) }' \
      "$calls_file" 2>/dev/null || echo " (0 on the emulated core)")
  fi
  local findings
  mapfile -t findings < <(find "$work/artifacts" -type f -name "$variant-*" -newer "$started")
  local rate
  rate=$(awk -v n="${executions:-0}" -v a="$began" -v b="$ended" 'BEGIN { printf "%d", n / (b - a) }')
  local took
  took=$(awk -v a="$began" -v b="$ended" 'BEGIN { printf "%.1f", b - a }')
  echo "run-fuzz.sh ($variant, ${seconds} s, $workers workers, ran $took s): ${executions:-0} executions$emulated, $rate exec/s," \
    "${coverage:-no coverage line}, ${#findings[@]} findings"
  for f in "${findings[@]}"; do echo "  finding: $f"; done
  ((status == 0 && ${#findings[@]} == 0))
}

failed=0
for v in "${variants[@]}"; do run_variant "$v" || failed=1; done
exit "$failed"
}
