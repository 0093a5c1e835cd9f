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

flags=(-std=c++20 -march=mips32r2 -EL -mno-abicalls -fno-pic -G0 -ffreestanding
       -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-jump-tables
       -fno-tree-loop-distribute-patterns -fno-merge-constants -fno-threadsafe-statics
       -nostdlib -O2 -Wall -Wextra -Werror
       -I "$src/boards/$board" -I "$src/boot" -I "$src/console")

# Calls may only go to the console's own routines.
allowed_undefined=" uart_putc console_write format_number console_halt "

mkdir -p "$work"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

for source in "$src"/console/*.cpp; do
  name=$(basename "$source" .cpp)
  object="$work/$name.o"
  "${cross}g++" "${flags[@]}" -c "$source" -o "$object"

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
texts=$("${cross}objcopy" -O binary -j .rodata "$work/lp_print.o" /dev/stdout | tr -s '\0' '\n' | sed '/^$/d')
if [ "$texts" != "fatal error in lp_Print!" ]; then
  fail "lp_print.o constants: $texts"
fi

echo "stack frames (bytes):"
"${cross}objdump" -d "$work"/*.o | awk '
  /^[0-9a-f]+ <.*>:$/ { name = $2; gsub(/[<>:]/, "", name); frames[name] = 0; order[++n] = name }
  /addiu\tsp,sp,-/ { split($NF, parts, "-"); if (frames[name] == 0) frames[name] = parts[2] }
  END { for (i = 1; i <= n; i++) printf "  %-45s %s\n", order[i], frames[order[i]] }'

exit $failed
