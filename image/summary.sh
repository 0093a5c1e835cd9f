#!/bin/sh
# Prints where the loader's regions land, from the symbols of the last link
# and the payload's header:
#   summary.sh <folder> <kernel address> <link address>
# The workspace's size and the header's layout come from payload_format.h,
# through the image build's preprocessor: CC and INCLUDES in the environment.
set -eu
dir=$1 kernel=$2 link=$3
sym() { awk -v n="$1" '$3 == n { print "0x" substr($1, length($1) - 7) }' "$dir/loader.sym"; }
# The value of an expression over payload_format.h's macros.
formula() {
  e=$(printf '%s\n' "$1" | $CC -E -P -undef -x c $INCLUDES -include payload_format.h - | tail -n 1)
  echo $(($e))
}
payload_start=$(sym payload_start)
payload_end=$(sym payload_end)
globals_start=$(sym globals_start)
globals_end=$(sym globals_end)
stack_top=$(sym stack_top)
initial_sp=$(sym initial_sp)
# lc and lp from the payload's properties byte fix the workspace size.
props=$(od -An -tu1 -j "$(formula PAYLOAD_PROPERTIES_OFFSET)" -N1 "$dir/payload.lzma" | tr -d ' ')
size=$(od -An -tu4 -j "$(formula PAYLOAD_SIZE_OFFSET)" -N4 "$dir/payload.lzma" | tr -d ' ')
# A test's payload may be too short to hold them: count what is missing as 0.
props=${props:-0} size=${size:-0}
lc=$(formula "LZMA_PROPERTIES_LC($props)") lp=$(formula "LZMA_PROPERTIES_LP($props)")
cells=$(formula "LZMA_WORKSPACE_CELLS($lc, $lp)")
workspace_end=$((stack_top + 4 * cells))
printf '  MAP     kernel   0x%08x..0x%08x (%u bytes; %u bytes free below the link address)\n' \
  "$kernel" $((kernel + size)) "$size" $((link - kernel - size))
printf '          payload  0x%08x..0x%08x (%u bytes)\n' "$payload_start" "$payload_end" $((payload_end - payload_start))
printf '          globals  0x%08x, stack 0x%08x..0x%08x (sp 0x%08x)\n' "$globals_start" "$globals_end" "$stack_top" "$initial_sp"
printf '          workspace 0x%08x..0x%08x (%u cells, lc %u lp %u)\n' "$stack_top" "$workspace_end" "$cells" "$lc" "$lp"
