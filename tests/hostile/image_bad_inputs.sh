#!/bin/bash
# Bad inputs to the image build, through the command users run:
#   make -f image/image.mk image KERNEL=<file> O=<folder> ...
# Each must exit non-zero with one line that names the input and the limit
# it breaks, and leave no file behind: nothing in a fresh output folder, and
# none of the previous build's loader, loader.elf and payload.lzma in a used
# one, so nobody flashes a file that the failed build did not make.
#
#   image_bad_inputs.sh SOURCE_DIR HOST_TOOLS OBJ_DIR WORK_DIR
set -u

src=$1 host_tools=$2 obj=$3 work=$4
rm -rf "$work"
mkdir -p "$work/in" "$work/logs"
in=$work/in
failures=0

image() {
  env -u KERNEL -u PAYLOAD -u BOARD -u O make -s --no-print-directory -f "$src/image/image.mk" image \
    OBJ="$obj" HOST_TOOLS="$host_tools" "$@"
}

# The inputs.
head -c 6000 /dev/zero | tr '\0' 'k' > "$in/kernel.bin"
: > "$in/empty.bin"
mkdir "$in/folder"
truncate -s 33550337 "$in/oversized.bin"  # one byte over 0x82000000 - 0x80001000; sparse
cp "$in/kernel.bin" "$in/unreadable.bin" && chmod 000 "$in/unreadable.bin"
: > "$in/a-file"

# A good build, whose outputs a failed build in the same folder must remove.
if ! image BOARD=mt7621 KERNEL="$in/kernel.bin" O="$work/good" > "$work/logs/good" 2>&1; then
  echo "FAIL the good build itself:"; cat "$work/logs/good"; exit 1
fi

fail() { echo "FAIL $name: $*"; failures=$((failures + 1)); }

# The one message line: what the tool or make printed, less make's own
# "make: *** [...] Error N" notice.
message_of() { grep -Ev '^make(\[[0-9]+\])?: \*\*\* \[' "$1"; }

check_run() {  # status, log stem, key words separated by ';'
  local status=$1 log=$2 message word list
  [ "$status" -ne 0 ] || fail "exit status 0"
  message=$(message_of "$log.err")
  [ "$(printf '%s\n' "$message" | grep -c .)" -eq 1 ] || fail "not one message line: $(cat "$log.err")"
  IFS=';' read -ra list <<< "$3"
  for word in "${list[@]}"; do
    printf '%s\n' "$message" | grep -qF -- "$word" || fail "message lacks '$word': $message"
  done
  if grep -qE 'LINK|WRAP' "$log.out"; then fail "announced an image: $(cat "$log.out")"; fi
  echo "     $message"
}

# kind: "build" runs the image build in a fresh folder and again over the
# good build's outputs; "early" stops before the output folder is touched,
# so only the fresh folder is checked; "tool" runs the command as given,
# with {case} standing for a fresh folder of its own. Settings given in a
# row come after BOARD and O, so they override them.
n=0
row() {  # name, kind, key words, arguments
  name=$1 kind=$2 words=$3
  shift 3
  n=$((n + 1))
  local dir=$work/case$n log=$work/logs/case$n status args=() a
  for a in "$@"; do args+=("${a//\{case\}/$dir}"); done
  echo "case $name"
  if [ "$kind" = tool ]; then
    "${args[@]}" > "$log.out" 2> "$log.err"
  else
    image BOARD=mt7621 O="$dir/out" "${args[@]}" > "$log.out" 2> "$log.err"
  fi
  status=$?
  check_run "$status" "$log" "${words//\{case\}/$dir}"
  [ -z "$(find "$work/case$n" -type f 2>/dev/null)" ] || fail "left files: $(find "$dir" -type f)"

  if [ "$kind" = build ]; then
    cp -r "$work/good" "$dir/used"
    image BOARD=mt7621 O="$dir/used" "${args[@]}" > "$log.used.out" 2> "$log.used.err"
    [ $? -ne 0 ] || fail "exit status 0 over a previous build"
    local f
    for f in loader loader.elf payload.lzma; do
      [ ! -e "$dir/used/$f" ] || fail "the previous build's $f is still there"
    done
    [ -z "$(find "$dir/used" -name '*.tmp')" ] || fail "left temporary files: $(find "$dir/used" -name '*.tmp')"
  fi
}

limit='1 to 33550336 bytes'
row "missing kernel" build "$in/missing.bin;cannot open;No such file;$limit" KERNEL="$in/missing.bin"
row "empty kernel" build "$in/empty.bin;empty;$limit" KERNEL="$in/empty.bin"
row "folder as kernel" build "$in/folder;not a regular file;$limit" KERNEL="$in/folder"
row "oversized kernel" build "$in/oversized.bin;33550337 bytes;limit of 33550336" KERNEL="$in/oversized.bin"
if [ "$(id -u)" -ne 0 ]; then
  row "unreadable kernel" build "$in/unreadable.bin;Permission denied;$limit" KERNEL="$in/unreadable.bin"
else
  echo "skip unreadable kernel: running as root, which reads any file"
fi
row "LZMA_LC=9" build "--lc 9;out of range;0 to 8" KERNEL="$in/kernel.bin" LZMA_LC=9
row "LZMA_LP=5" build "--lp 5;out of range;0 to 4" KERNEL="$in/kernel.bin" LZMA_LP=5
row "LZMA_PB=5" build "--pb 5;out of range;0 to 4" KERNEL="$in/kernel.bin" LZMA_PB=5
row "LZMA_LC=3 LZMA_LP=2" build "lc 3, lp 2;lc + lp <= 4" KERNEL="$in/kernel.bin" LZMA_LC=3 LZMA_LP=2
row "LZMA_DICT=100" build "dict 100;at least 4096" KERNEL="$in/kernel.bin" LZMA_DICT=100
row "LZMA_DICT=2M" build "--dict 2M;not a number" KERNEL="$in/kernel.bin" LZMA_DICT=2M
row "KERNEL unset" build "KERNEL=<file>"
row "KERNEL empty" build "KERNEL=<file>" KERNEL=
row "BOARD=nosuch" early "BOARD=nosuch;mt7621" KERNEL="$in/kernel.bin" BOARD=nosuch
row "output folder under a file" early "$in/a-file;Not a directory" KERNEL="$in/kernel.bin" O="$in/a-file/out"
row "mkpayload output in a missing folder" tool "output '{case}/missing/payload.lzma';No such file" \
  "$host_tools/mkpayload" "$in/kernel.bin" "{case}/missing/payload.lzma"
row "mkelf output in a missing folder" tool "{case}/missing/loader.elf;No such file" \
  "$host_tools/mkelf" --load-address 0x80001000 "$work/good/loader" "{case}/missing/loader.elf"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "every bad input refused"
