#!/usr/bin/env bash
# Cross-compiles every console source as the loader image does and checks
# what the objects may hold: no writable data, no library calls, no tables
# (the only constants are lp_Print's two texts). Prints each routine's stack
# frame, so the depth of the print chain stays known.
#
# usage: check_target_objects.sh <source tree> <work folder> [board]
set -euo pipefail

src=$1
work=$2
board=${3:-mt7621}
cross=${CROSS_COMPILE:-mipsel-linux-gnu-}

# The objects exactly as the image build compiles them.
make --no-print-directory -s -f "$src/image/image.mk" objects BOARD="$board" O="$work" CROSS_COMPILE="$cross"

# Calls may only go to the console's own routines.
allowed_undefined=" uart_putc console_write format_number console_halt "

mkdir -p "$work"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

for object in "$work"/obj/console/*.cpp.o; do
  name=$(basename "$object" .cpp.o)

  # Section name and size of every section.
  while read -r section size; do
    case $section in
      .data* | .bss* | .sdata* | .sbss* | .got* | .init_array* | .ctors* | .eh_frame* | .gcc_except_table*)
        if [ $((16#$size)) -ne 0 ]; then fail "$name.o: $section holds 0x$size bytes"; fi ;;
      .rodata*)
        if [ "$name" != lp_print ]; then fail "$name.o: constants in $section"; fi ;;
    esac
  done < <("${cross}objdump" -h "$object" | awk '$1 ~ /^[0-9]+$/ { print $2, $3 }')

  for symbol in $("${cross}nm" -u "$object" | awk '{ print $2 }'); do
    case $allowed_undefined in
      *" $symbol "*) ;;
      *) fail "$name.o calls $symbol" ;;
    esac
  done
done

# lp_Print's constants are exactly its end string and its fatal message.
texts=$("${cross}objcopy" -O binary -j .rodata "$work/obj/console/lp_print.cpp.o" /dev/stdout | tr -s '\0' '\n' | sed '/^$/d')
if [ "$texts" != "fatal error in lp_Print!" ]; then
  fail "lp_print.o constants: $texts"
fi

echo "stack frames (bytes):"
"${cross}objdump" -d "$work"/obj/console/*.cpp.o | awk '
  /^[0-9a-f]+ <.*>:$/ { name = $2; gsub(/[<>:]/, "", name); frames[name] = 0; order[++n] = name }
  /addiu\tsp,sp,-/ { split($NF, parts, "-"); if (frames[name] == 0) frames[name] = parts[2] }
  END { for (i = 1; i <= n; i++) printf "  %-45s %s\n", order[i], frames[order[i]] }'

exit $failed
