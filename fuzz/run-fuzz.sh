#!/usr/bin/env bash
# Builds the decoder's libFuzzer target with clang, writes the seed corpus,
# fuzzes for a bounded time and prints what the run did.
#   fuzz/run-fuzz.sh [--msan] [SECONDS [WORK_DIR]]
# Default: AddressSanitizer + UBSan, 30 s, in build/fuzz. --msan builds the
# MemorySanitizer + UBSan variant instead (default folder build/fuzz-msan);
# both can share one WORK_DIR, and so one corpus, when run one after the
# other. A finding leaves its input in WORK_DIR/artifacts and fails the run.
# The corpus in WORK_DIR/corpus grows from run to run; a long run is
# `fuzz/run-fuzz.sh 600` and `fuzz/run-fuzz.sh --msan 600`.
set -euo pipefail
sanitizer=asan
if [[ ${1:-} == --msan ]]; then
  sanitizer=msan
  shift
fi
if [[ ${1:-} == -* ]]; then
  echo "usage: fuzz/run-fuzz.sh [--msan] [SECONDS [WORK_DIR]]" >&2
  exit 2
fi
seconds=${1:-30}
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ $sanitizer == msan ]]; then default_work=$root/build/fuzz-msan; else default_work=$root/build/fuzz; fi
work=${2:-$default_work}
cxx=${FUZZ_CXX:-clang++}
command -v "$cxx" >/dev/null || { echo "run-fuzz.sh: $cxx not found (install clang)" >&2; exit 1; }

mkdir -p "$work/corpus" "$work/seeds" "$work/artifacts"
includes=(-I "$root/boot" -I "$root/boards/mt7621" -I "$root/tests/support")
support=("$root/tests/support/host_layout.cpp")

# The fuzzer: the decoder's own source under the sanitizers and libFuzzer.
# libFuzzer's runtime and liblzma are not built with MemorySanitizer; the
# target marks what liblzma hands back as written.
if [[ $sanitizer == msan ]]; then
  fuzzer=$work/decode_fuzzer_msan
  flags=(-fsanitize=fuzzer,memory,undefined -fsanitize-memory-track-origins=2 -fno-omit-frame-pointer)
else
  fuzzer=$work/decode_fuzzer
  flags=(-fsanitize=fuzzer,address,undefined)
fi
# The two builds run side by side.
"$cxx" -std=c++20 -O1 -g -Wall -Wextra -Werror "${flags[@]}" -fno-sanitize-recover=all \
  "${includes[@]}" "$root/fuzz/decode_fuzzer.cpp" "$root/boot/decode_payload.cpp" "${support[@]}" \
  -llzma -o "$fuzzer" &
fuzzer_build=$!

# The seed corpus, from the test layer's encoders.
"$cxx" -std=c++20 -O2 -Wall -Wextra "${includes[@]}" -DLOADER_SOURCE_DIR="\"$root\"" \
  "$root/fuzz/make_seed_corpus.cpp" "$root/boot/decode_payload.cpp" "${support[@]}" \
  "$root/tests/support/lzma_test_encoder.cpp" "$root/tests/support/liblzma_codec.cpp" \
  "$root/tests/support/sample_data.cpp" -llzma -o "$work/make_seed_corpus_$sanitizer"
wait "$fuzzer_build"
"$work/make_seed_corpus_$sanitizer" "$work/seeds"

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export MSAN_OPTIONS=${MSAN_OPTIONS:-abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
log=$work/last-run-$sanitizer.log
started=$work/.started-$sanitizer
touch "$started"
status=0
"$fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=4096 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/$sanitizer-" "$work/corpus" "$work/seeds" \
  2>&1 | tee "$log" || status=${PIPESTATUS[0]}

# What the run did, from libFuzzer's final figures.
stat() { sed -n "s/^stat::$1: *//p" "$log" | tail -1; }
coverage=$(grep -o 'cov: [0-9]* ft: [0-9]* corp: [^ ]*' "$log" | tail -1 || true)
mapfile -t findings < <(find "$work/artifacts" -type f -newer "$started")
echo "run-fuzz.sh ($sanitizer, ${seconds} s): $(stat number_of_executed_units) executions," \
  "$(stat average_exec_per_sec) exec/s, ${coverage:-no coverage line}, peak RSS $(stat peak_rss_mb) MB," \
  "${#findings[@]} findings"
for f in "${findings[@]}"; do echo "  finding: $f"; done
if ((status != 0)); then exit "$status"; fi
((${#findings[@]} == 0))
