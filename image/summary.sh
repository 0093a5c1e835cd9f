#!/bin/sh
# Prints where the loader's regions land, from the symbols of the last link.
#   summary.sh <folder> <kernel address> <link address>
set -eu
dir=$1 kernel=$2 link=$3
sym() { awk -v n="$1" '$3 == n { print "0x" substr($1, length($1) - 7) }' "$dir/loader.sym"; }
payload_start=$(sym payload_start)
payload_end=$(sym payload_end)
globals_start=$(sym globals_start)
stack_top=$(sym stack_top)
# lc and lp from the payload's properties byte fix the workspace size.
props=$(od -An -tu1 -N1 "$dir/payload.lzma" | tr -d ' ')
size=$(od -An -tu4 -j5 -N4 "$dir/payload.lzma" | tr -d ' ')
lc=$((props % 9)) lp=$((props % 45 / 9))
cells=$((1846 + (768 << (lc + lp))))
workspace_end=$((stack_top + 4 * cells))
printf '  MAP     kernel   0x%08x..0x%08x (%u bytes; %u bytes free below the link address)\n' \
  "$kernel" $((kernel + size)) "$size" $((link - kernel - size))
printf '          payload  0x%08x..0x%08x (%u bytes)\n' "$payload_start" "$payload_end" $((payload_end - payload_start))
printf '          globals  0x%08x, stack 0x%08x..0x%08x (sp 0x%08x)\n' "$globals_start" $((globals_start + 32)) "$stack_top" $((stack_top - 16))
printf '          workspace 0x%08x..0x%08x (%u cells, lc %u lp %u)\n' "$stack_top" "$workspace_end" "$cells" "$lc" "$lp"
