#!/bin/bash
# Bad inputs to the image build, through image/image.mk as `make image` runs
# it (the top-level Makefile includes it):
#   make -f image/image.mk image KERNEL=<file> | PAYLOAD=<file> O=<folder> ...
# Each must exit non-zero with one line on the terminal (no make notice after
# it) that names the input, the value and the limit it breaks, and leave no
# file behind: nothing in a fresh output folder, and none of the previous
# build's loader, loader.elf and payload.lzma in a used one, so nobody
# flashes a file that the failed build did not make. The good inputs beside
# them must still build (and the largest kernel boot).
#
#   image_bad_inputs.sh SOURCE_DIR HOST_TOOLS OBJ_DIR WORK_DIR [MIPSIM]
set -u

src=$1 host_tools=$2 obj=$3 work=$4 mipsim=${5:-}
rm -rf "$work"
mkdir -p "$work/in" "$work/logs"
in=$work/in
failures=0
board=mt7621

# The value of an expression over a board's board.h and the layout and
# payload headers, through the preprocessor as the image build reads them.
constant() {  # board, expression
  printf '%s\n' "$2" | ${CC:-cc} -E -P -undef -x c -I"$src/boot" -I"$src/boards/$1" -include board.h \
    -include layout.h - | tail -n 1 | { read -r e && echo $((e)); }
}
# The room below the link address, and where this code's payload starts
# (from the code linked without one).
room_of() { constant "$1" LAYOUT_KERNEL_ROOM; }
obj_of() { [ "$1" = malta ] && echo "$work/obj-malta" || echo "$obj"; }
gap=$(constant mt7621 LAYOUT_GAP_SIZE) link=$(constant mt7621 BOARD_LINK_ADDRESS)
hs=$(constant mt7621 PAYLOAD_HEADER_SIZE) props_limit=$(constant mt7621 LZMA_PROPERTIES_LIMIT)
# The properties byte of the build's defaults, and its dictionary size.
props=$(constant mt7621 'LZMA_PROPERTIES_BYTE(LZMA_DEFAULT_LC, LZMA_DEFAULT_LP, LZMA_DEFAULT_PB)')
dict=$(constant mt7621 LZMA_DEFAULT_DICT)
room=$(room_of mt7621)
load=$(printf '0x%08x' "$(constant mt7621 BOARD_KERNEL_ADDRESS)")

image() {
  env -u KERNEL -u PAYLOAD -u TEST_PAYLOAD -u BOARD -u O make -s --no-print-directory -f "$src/image/image.mk" image \
    BOARD=$board OBJ="$(obj_of $board)" HOST_TOOLS="$host_tools" "$@"
}

# Little-endian bytes of a number, for hand-made headers.
le() {  # value, bytes
  local v=$1 i
  for ((i = 0; i < $2; i++)); do printf "\\$(printf %03o $(((v >> (8 * i)) & 255)))"; done
}
header() { printf "\\$(printf %03o "$1")"; le "$dict" 4; le "$2" 4; le "${3:-0}" 4; }  # properties, size, high half

fail() { echo "FAIL $name: $*"; failures=$((failures + 1)); }

good() {  # name, folder, arguments: a build that must succeed
  name=$1 dir=$2
  shift 2
  echo "good $name"
  if ! image O="$dir" "$@" > "$work/logs/good-${dir##*/}" 2>&1; then
    fail "refused:"; cat "$work/logs/good-${dir##*/}"; return 1
  fi
  [ -s "$dir/loader.elf" ] || fail "no loader.elf"
  [ -z "$(find "$dir" -maxdepth 1 -name '*.tmp*' -o -maxdepth 1 -name '.image-error')" ] || fail "left temporary files"
}

# Good builds: the one whose outputs a failed build in the same folder must
# remove, and the malta board's, which compiles its objects.
head -c 6000 /dev/zero | tr '\0' 'k' > "$in/kernel.bin"
good "kernel" "$work/good" KERNEL="$in/kernel.bin" || exit 1
board=malta good "malta kernel" "$work/good-malta" KERNEL="$in/kernel.bin" || exit 1
payload=$work/good/payload.lzma
data_size=$(($(stat -c %s "$payload") - hs))
payload_start() { awk '$3 == "payload_start" { print "0x" substr($1, length($1) - 7) }' "$(obj_of "$1")/code.sym"; }

# The inputs.
: > "$in/empty.bin"
mkdir "$in/folder"
truncate -s $((room + 1)) "$in/oversized.bin"  # one byte over the room; sparse
cp "$in/kernel.bin" "$in/unreadable.bin" && chmod 000 "$in/unreadable.bin"
: > "$in/a-file"
head -c $((hs - 1)) "$payload" > "$in/p12.lzma"
head -c "$hs" "$payload" > "$in/p13.lzma"
with_header() {  # file, properties, size, high half: the good payload's data behind another header
  { header "$2" "$3" "${4:-0}"; tail -c +$((hs + 1)) "$payload"; } > "$1"
}
with_header "$in/props225.lzma" "$props_limit" 6000
with_header "$in/high1.lzma" "$props" 6000 1
with_header "$in/unknown.lzma" "$props" $((0xFFFFFFFF)) $((0xFFFFFFFF))
for b in mt7621 malta; do
  with_header "$in/size0-$b.lzma" "$props" 0
  with_header "$in/over-$b.lzma" "$props" $(($(room_of $b) + 1))
  # A valid header before a stream as long as the room: its image cannot copy itself.
  truncate -s "$(room_of $b)" "$in/long-$b.lzma"
  header "$props" 6000 | dd of="$in/long-$b.lzma" conv=notrunc status=none
done
head -c $((hs + data_size / 2)) "$payload" > "$in/cut.lzma"
# liblzma's LZMA-alone encoder, as xz writes it: undeclared length, end marker.
xz --format=lzma -c "$in/kernel.bin" > "$in/xz.lzma"
{ head -c 5 "$in/xz.lzma"; le 6100 8; tail -c +$((hs + 1)) "$in/xz.lzma"; } > "$in/xz-longer.lzma"
head -c "$room" /dev/urandom > "$in/random.bin"  # does not compress

# The one message line, checked for its key words.
check_run() {  # status, log stem, key words separated by ';'
  local status=$1 log=$2 message word list
  [ "$status" -ne 0 ] || fail "exit status 0"
  message=$(cat "$log.err")
  [ "$(grep -c '' "$log.err")" -eq 1 ] || fail "not one line on the terminal: $message"
  IFS=';' read -ra list <<< "$3"
  for word in "${list[@]}"; do
    printf '%s\n' "$message" | grep -qF -- "$word" || fail "message lacks '$word': $message"
  done
  [ ! -s "$log.out" ] || fail "printed more than its refusal: $(cat "$log.out")"
  echo "     $message"
}

# kind: "build" runs the image build in a fresh folder and again over the
# good build's outputs; "once" only in a fresh folder (a slow input);
# "early" stops before the output folder is touched, so only the fresh
# folder is checked; "tool" runs the command as given,
# with {case} standing for a fresh folder of its own. Settings given in a
# row come after BOARD and O, so they override them.
n=0
row() {  # name, kind, key words, arguments
  name="$1 ($board)" kind=$2 words=$3
  shift 3
  n=$((n + 1))
  local dir=$work/case$n log=$work/logs/case$n status args=() a
  for a in "$@"; do args+=("${a//\{case\}/$dir}"); done
  echo "case $name"
  if [ "$kind" = tool ]; then
    "${args[@]}" > "$log.out" 2> "$log.err"
  else
    image O="$dir/out" "${args[@]}" > "$log.out" 2> "$log.err"
  fi
  status=$?
  check_run "$status" "$log" "${words//\{case\}/$dir}"
  [ -z "$(find "$work/case$n" -type f 2>/dev/null)" ] || fail "left files: $(find "$dir" -type f)"

  if [ "$kind" = build ]; then
    cp -r "$work/good" "$dir/used"
    image O="$dir/used" "${args[@]}" > "$log.used.out" 2> "$log.used.err"
    [ $? -ne 0 ] || fail "exit status 0 over a previous build"
    local f
    for f in loader loader.elf payload.lzma; do
      [ ! -e "$dir/used/$f" ] || fail "the previous build's $f is still there"
    done
    [ -z "$(find "$dir/used" -name '*.tmp*' -o -name .image-error)" ] ||
      fail "left temporary files: $(find "$dir/used" -name '*.tmp*' -o -name .image-error)"
  fi
}

limit="1 to $room bytes"
row "missing kernel" build "$in/missing.bin;cannot open;No such file;$limit" KERNEL="$in/missing.bin"
row "empty kernel" build "$in/empty.bin;empty;$limit" KERNEL="$in/empty.bin"
row "folder as kernel" build "$in/folder;not a regular file;$limit" KERNEL="$in/folder"
row "oversized kernel" build "$in/oversized.bin;$((room + 1)) bytes;limit of $room" KERNEL="$in/oversized.bin"
if [ "$(id -u)" -ne 0 ]; then
  row "unreadable kernel" build "$in/unreadable.bin;Permission denied;$limit" KERNEL="$in/unreadable.bin"
else
  echo "skip unreadable kernel: running as root, which reads any file"
fi
row "incompressible kernel of the largest size" once \
  "kernel '$in/random.bin';bytes too large;globals_start;$room bytes below the link address" KERNEL="$in/random.bin"
row "LZMA_LC=9" build "--lc 9;out of range;0 to 8" KERNEL="$in/kernel.bin" LZMA_LC=9
row "LZMA_LP=5" build "--lp 5;out of range;0 to 4" KERNEL="$in/kernel.bin" LZMA_LP=5
row "LZMA_PB=5" build "--pb 5;out of range;0 to 4" KERNEL="$in/kernel.bin" LZMA_PB=5
row "LZMA_LC=3 LZMA_LP=2" build "lc 3, lp 2;lc + lp <= 4" KERNEL="$in/kernel.bin" LZMA_LC=3 LZMA_LP=2
row "LZMA_DICT=100" build "dict 100;at least 4096" KERNEL="$in/kernel.bin" LZMA_DICT=100
row "LZMA_DICT=2M" build "--dict 2M;not a number" KERNEL="$in/kernel.bin" LZMA_DICT=2M
row "KERNEL unset" build "KERNEL=<file>"
row "KERNEL empty" build "KERNEL=<file>" KERNEL=
row "KERNEL and PAYLOAD" build "one of KERNEL=<file> and PAYLOAD=<file>" KERNEL="$in/kernel.bin" PAYLOAD="$payload"
row "BOARD=nosuch" early "BOARD=nosuch;mt7621" KERNEL="$in/kernel.bin" BOARD=nosuch
row "output folder under a file" early "$in/a-file;Not a directory" KERNEL="$in/kernel.bin" O="$in/a-file/out"
row "output folder with a space" early "O='{case}/a b';may hold only" KERNEL="$in/kernel.bin" O="{case}/a b"
row "output folder with a quote" early "{case}/it's;may hold only" KERNEL="$in/kernel.bin" O="{case}/it's"
row "output folder named like an option" early "O='-x';may not start with -" KERNEL="$in/kernel.bin" O="-x"
row "mkpayload output in a missing folder" tool "output '{case}/missing/payload.lzma';No such file" \
  "$host_tools/mkpayload" "$in/kernel.bin" "{case}/missing/payload.lzma"
row "mkelf output in a missing folder" tool "{case}/missing/loader.elf;No such file" \
  "$host_tools/mkelf" --load-address "$load" "$work/good/loader" "{case}/missing/loader.elf"

# Ready payloads: the header as the loader reads it, the room, a trial decode.
p() { echo "payload '$in/$1'"; }
row "missing payload" build "$in/missing.lzma;No such file" PAYLOAD="$in/missing.lzma"
row "empty payload" build "$(p empty.bin): 0 bytes;$hs-byte" PAYLOAD="$in/empty.bin"
row "12-byte payload" build "$(p p12.lzma): $((hs - 1)) bytes;$hs-byte" PAYLOAD="$in/p12.lzma"
row "header only" build "$(p p13.lzma);$hs-byte header with no data" PAYLOAD="$in/p13.lzma"
row "properties 225" build "$(p props225.lzma);properties byte $props_limit;below $props_limit" PAYLOAD="$in/props225.lzma"
row "high half of the size 1" build "$(p high1.lzma);high half;0x00000001;must be 0" PAYLOAD="$in/high1.lzma"
row "size all ones" build "$(p unknown.lzma);0xffffffffffffffff;undeclared length" PAYLOAD="$in/unknown.lzma"
row "xz --format=lzma stream" build "$(p xz.lzma);0xffffffffffffffff;undeclared length" PAYLOAD="$in/xz.lzma"
row "truncated stream" build "$(p cut.lzma);data error at output byte;of its declared 6000" PAYLOAD="$in/cut.lzma"
row "end marker before the size" build "$(p xz-longer.lzma);end marker comes at output byte 6000;declared size of 6100" \
  PAYLOAD="$in/xz-longer.lzma"
for board in mt7621 malta; do
  room=$(room_of $board)
  row "declared size 0" build "$(p size0-$board.lzma);declared size 0;1 to $room bytes" PAYLOAD="$in/size0-$board.lzma"
  row "declared size room + 1" build "$(p over-$board.lzma);declared size $((room + 1)) bytes;room of $room bytes" \
    PAYLOAD="$in/over-$board.lzma"
  largest=$((((link + room - gap) & ~31) - $(payload_start $board)))
  row "image longer than the room" build \
    "$(p long-$board.lzma);a payload of $room bytes is $((room - largest)) bytes too large;room for $largest bytes" \
    PAYLOAD="$in/long-$board.lzma"
  row "test payload longer than the room" build "longer than the room below the link address" \
    TEST_PAYLOAD="$in/long-$board.lzma"
done
board=mt7621

# Good inputs at the edges.
# make would run the $(shell ...), in this folder, if it expanded the name anywhere.
named="my kernel's \$1 \$(shell touch image-name-expanded).bin"
cp "$in/kernel.bin" "$in/$named"
rm -f image-name-expanded
good "kernel name with a space, a quote and a dollar" "$work/named" KERNEL="$in/$named"
[ ! -e image-name-expanded ] || { rm -f image-name-expanded; fail "the kernel's name was expanded by make"; }
boots() {  # folder: its loader.elf must start the kernel on the emulated board
  [ -x "$mipsim" ] || return 0
  "$mipsim" --no-count "$1/loader.elf" > "$1.boot" 2>&1
  grep -q "^outcome: kernel started at $load" "$1.boot" || fail "did not boot: $(grep outcome "$1.boot")"
  grep -q "^writes outside the loader's memory map: 0$" "$1.boot" || fail "wrote outside its memory map"
}
good "ready payload with its size" "$work/ready" PAYLOAD="$payload" && boots "$work/ready"
head -c "$room" /dev/zero > "$in/largest.bin"
# The build's own limit and the link map's agree to the byte.
largest=$((((link + $(room_of mt7621) - gap) & ~31) - $(payload_start mt7621)))
truncate -s $largest "$in/fits.bin"
truncate -s $((largest + 1)) "$in/fits-not.bin"
header "$props" 6000 | dd of="$in/fits.bin" conv=notrunc status=none
header "$props" 6000 | dd of="$in/fits-not.bin" conv=notrunc status=none
row "payload one byte longer than fits" build "$in/fits-not.bin;is 1 bytes too large;room for $largest bytes" \
  PAYLOAD="$in/fits-not.bin"
row "test payload one byte longer than fits" build "longer than the room below the link address" \
  TEST_PAYLOAD="$in/fits-not.bin"
good "test payload that just fits" "$work/fits" TEST_PAYLOAD="$in/fits.bin"
good "largest kernel that compresses" "$work/largest" KERNEL="$in/largest.bin" && boots "$work/largest"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "every bad input refused"
