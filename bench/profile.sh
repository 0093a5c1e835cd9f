#!/usr/bin/env bash
# Where the target decoder's instructions go, by kind of decision: runs
# decode_payload of a loader linked with line tables (-g; the code is the
# same) under target_profile, and charges each instruction to the source
# line it comes from in boot/decode_payload.cpp. A line that expands one
# of the bit primitives is that kind's; the copy is the lines from "The
# copy" to the end test; the rest (set-up, fill, symbol choice, state) is
# "other". Decisions are counted by their one multiplication (direct bits
# by their one shift of range by 1).
#   bench/profile.sh TARGET_PROFILE LOADER_DIR [DECODER_SOURCE]
# DECODER_SOURCE (default boot/decode_payload.cpp) is the source the image
# was built from, for measuring an earlier version of the decoder.
set -euo pipefail
usage="usage: profile.sh TARGET_PROFILE LOADER_DIR [DECODER_SOURCE]"
profile=${1:?$usage}
dir=${2:?$usage}
root=$(cd "$(dirname "$0")/.." && pwd)
source=${3:-$root/boot/decode_payload.cpp}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$profile" "$dir" > "$work/counts"
# address, source line, mnemonic and operands of every instruction.
mipsel-linux-gnu-objdump -dl "$dir/loader.out" |
  awk -v src="decode_payload.cpp:" '
    index($0, src) { split($0, a, ":"); sub(/ .*/, "", a[2]); line = a[2]; next }
    /^[0-9a-f]+ <decode_payload>:/ { inside = 1; next }
    /^[0-9a-f]+ <.*>:/ { inside = 0 }
    inside && /^[0-9a-f]+:\t/ { split($0, f, "\t"); sub(":", "", f[1]); print f[1], line + 0, f[3], f[4] }' \
  > "$work/lines"

awk -v source="$source" '
  BEGIN {
    while ((getline text < source) > 0) {
      n++
      if (text ~ /The copy\./) copying = 1
      if (text ~ /The end test/) copying = 0
      kind[n] = "other"
      if (copying) kind[n] = "copy"
      else if (text ~ /DECODE_TREE_WALK(_PAIRS)?\(literal|DECODE_TREE_BIT\(literal \+ node/) kind[n] = "literal bit"
      else if (text ~ /DECODE_BIT_THEN\(match_cells|DECODE_TREE_BIT\(literal \+ 0x100/) kind[n] = "matched-literal bit"
      else if (text ~ /DECODE_REVERSE_BIT_TREE\(/) kind[n] = "reverse-tree bit"
      else if (text ~ /DECODE_BIT_TREE\(/) kind[n] = "tree bit"
      else if (text ~ /DECODE_DIRECT_BITS\(/) kind[n] = "direct bit"
      else if (text ~ /DECODE_BIT\(/) kind[n] = "single bit"
    }
  }
  FILENAME == ARGV[1] { k = kind[$2]; if (k == "") k = "other"; of[$1] = k; op[$1] = $3; arg[$1] = $4; next }
  /^# declared/ { bytes = $3; next }
  {
    k = of[$1]; if (k == "") k = "other"
    ins[k] += $2; total += $2; branches += $2 * $3
    if (op[$1] == "mul" || (k == "direct bit" && op[$1] == "srl" && arg[$1] ~ /,0x1$/)) decisions[k] += $2
  }
  END {
    printf "  decode_payload: %.1f instructions per output byte, %.1f conditional branches per byte\n", total / bytes, branches / bytes
    split("literal bit,matched-literal bit,tree bit,reverse-tree bit,direct bit,single bit", order, ",")
    for (i = 1; i <= 6; i++) {
      k = order[i]
      printf "  %-20s %6.2f per byte, %5.1f instructions each, %4.1f%% of all\n", k ":", decisions[k] / bytes,
             decisions[k] ? ins[k] / decisions[k] : 0, 100 * ins[k] / total
    }
    printf "  %-20s %4.1f%% of all (%.2f instructions per byte)\n", "copy:", 100 * ins["copy"] / total, ins["copy"] / bytes
    printf "  %-20s %4.1f%% of all (%.2f instructions per byte)\n", "other:", 100 * ins["other"] / total, ins["other"] / bytes
  }' "$work/lines" "$work/counts"
