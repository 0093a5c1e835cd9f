#!/usr/bin/env bash
# Checks the loader's objects as the image build compiled them for the board:
# the console's objects hold no writable data, no library calls and no tables
# (the only constants are lp_Print's two texts), and the deepest call chain
# from boot_main takes less than 1 KiB of the 8 KiB stack, so the stack keeps
# its room whatever path a boot takes.
#
# usage: check_target_objects.sh <object folder>    (the image build's OBJ)
set -euo pipefail

obj=${1:?usage: check_target_objects.sh <object folder>}
cross=${CROSS_COMPILE:-mipsel-linux-gnu-}
# Bytes of stack the deepest chain of frames may take.
stack_limit=1024

failed=0
fail() { echo "FAIL: $*"; failed=1; }

objects=("$obj"/console/*.cpp.o)
[ -e "${objects[0]}" ] || { echo "FAIL: no console objects in $obj"; exit 1; }

# Calls may only go to the console's own routines.
allowed_undefined=" uart_putc console_write format_number console_halt "

for object in "${objects[@]}"; do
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
texts=$("${cross}objcopy" -O binary -j .rodata "$obj/console/lp_print.cpp.o" /dev/stdout | tr -s '\0' '\n' | sed '/^$/d')
if [ "$texts" != "fatal error in lp_Print!" ]; then
  fail "lp_print.o constants: $texts"
fi

# Stack: each routine's frame (its one sp decrement) and the calls it makes
# (jal, the callee named by the relocation, or by the target for a call
# within the object). startup sets the stack pointer rather than taking a
# frame, and is not in the chain.
chains=$("${cross}objdump" -dr "$obj"/console/*.cpp.o "$obj"/boot/*.cpp.o "$obj"/boot/boot_main.S.o | awk -v limit="$stack_limit" '
  function strip(s) { gsub(/[<>:]/, "", s); sub(/\+0x[0-9a-f]+$/, "", s); return s }
  /^[0-9a-f]+ <.*>:$/ { fn = strip($2); frame[fn] = 0; fns[++n] = fn; pending = 0; next }
  /\taddiu\tsp,sp,-[0-9]+$/ {
    split($NF, parts, "-")
    if (frame[fn] != 0) { print "FAIL: " fn " lowers sp twice: frame unknown"; bad = 1 }
    frame[fn] = parts[2]
  }
  /\tjalr\t/ { print "FAIL: " fn " calls through a register: its chain is unknown"; bad = 1 }
  /\tjal\t/ { calls[fn, ++ncalls[fn]] = strip($NF); pending = 1; next }
  /R_MIPS_26/ && pending { if ($NF !~ /^\./) calls[fn, ncalls[fn]] = $NF }
  { pending = 0 }
  function depth(f,    i, d, best, c) {
    if (f in done) return done[f]
    if (visiting[f]) { print "FAIL: " f " is called recursively"; bad = 1; return 0 }
    visiting[f] = 1
    best = 0; via[f] = ""
    for (i = 1; i <= ncalls[f]; i++) {
      c = calls[f, i]
      d = depth(c)
      if (d > best) { best = d; via[f] = c }
    }
    visiting[f] = 0
    done[f] = frame[f] + best
    return done[f]
  }
  END {
    printf "stack frames, and the deepest chain from each (bytes):\n"
    for (i = 1; i <= n; i++) printf "  %-40s %5d %6d\n", fns[i], frame[fns[i]], depth(fns[i])
    chain = "boot_main"
    for (f = "boot_main"; via[f] != ""; f = via[f]) chain = chain " -> " via[f]
    printf "deepest chain: %s, %d bytes (limit %d)\n", chain, depth("boot_main"), limit
    if (!("boot_main" in frame)) { print "FAIL: no boot_main among the objects"; bad = 1 }
    else if (depth("boot_main") >= limit) { print "FAIL: the deepest chain takes " depth("boot_main") " bytes, limit " limit; bad = 1 }
    exit bad
  }') || failed=1
echo "$chains"

exit $failed
