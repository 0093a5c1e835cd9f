#!/usr/bin/env bash
# Builds the decoder's libFuzzer target with clang (AddressSanitizer and
# UBSan), writes the seed corpus, and fuzzes for a bounded time.
#   fuzz/run-fuzz.sh [SECONDS [WORK_DIR]]     default 30 s in build/fuzz
# A crash leaves its input in WORK_DIR/artifacts and fails the run. The
# corpus in WORK_DIR/corpus grows from run to run: `fuzz/run-fuzz.sh 600`
# is the long run.
set -euo pipefail
seconds=${1:-30}
root=$(cd "$(dirname "$0")/.." && pwd)
work=${2:-$root/build/fuzz}
cxx=${FUZZ_CXX:-clang++}
command -v "$cxx" >/dev/null || { echo "run-fuzz.sh: $cxx not found (install clang)" >&2; exit 1; }

mkdir -p "$work/corpus" "$work/seeds" "$work/artifacts"
includes=(-I "$root/boot" -I "$root/boards/mt7621" -I "$root/tests/support")
support=("$root/tests/support/host_layout.cpp")

# The fuzzer: the decoder's own source under the sanitizers and libFuzzer.
"$cxx" -std=c++20 -O1 -g -Wall -Wextra -Werror -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  "${includes[@]}" "$root/fuzz/decode_fuzzer.cpp" "$root/boot/decode_payload.cpp" "${support[@]}" \
  -llzma -o "$work/decode_fuzzer"

# The seed corpus, from the test layer's encoders.
"$cxx" -std=c++20 -O2 -Wall -Wextra "${includes[@]}" -DLOADER_SOURCE_DIR="\"$root\"" \
  "$root/fuzz/make_seed_corpus.cpp" "$root/boot/decode_payload.cpp" "${support[@]}" \
  "$root/tests/support/lzma_test_encoder.cpp" "$root/tests/support/liblzma_codec.cpp" \
  "$root/tests/support/sample_data.cpp" -llzma -o "$work/make_seed_corpus"
"$work/make_seed_corpus" "$work/seeds"

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
"$work/decode_fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=4096 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" "$work/seeds"
