#!/usr/bin/env bash
# Instructions (Ir) that decode_payload and liblzma's LZMA-alone decoder take
# for one payload, counted by callgrind over the decode call alone.
#   bench/callgrind.sh DECODER_BENCH PAYLOAD
set -euo pipefail
bench=${1:?usage: callgrind.sh DECODER_BENCH PAYLOAD}
payload=${2:?usage: callgrind.sh DECODER_BENCH PAYLOAD}
command -v valgrind >/dev/null || { echo "callgrind.sh: valgrind is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

count() {  # mode function -> Ir of the function and its callees
  valgrind --tool=callgrind --callgrind-out-file="$work/$1.out" --toggle-collect="$2" \
    "$bench" "$1" "$payload" >/dev/null 2>"$work/$1.log" ||
    { cat "$work/$1.log" >&2; exit 1; }
  awk '/^(summary|totals):/ { print $2; exit }' "$work/$1.out"
}

size=$(od -An -tu4 -j5 -N4 "$payload" | tr -d ' ')
ours=$(count ours '*run_ours*')
theirs=$(count liblzma '*run_liblzma*')
awk -v o="$ours" -v t="$theirs" -v n="$size" 'BEGIN {
  printf "callgrind Ir, decode_payload: %d (%.1f per output byte)\n", o, o / n
  printf "callgrind Ir, liblzma:        %d (%.1f per output byte)\n", t, t / n
  printf "instruction ratio (liblzma / decode_payload): %.3f\n", t / o
}'
