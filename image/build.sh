#!/bin/sh
# The image build's steps, run by image.mk with its settings in the
# environment: make the payload (or take a ready one), check it, link the
# raw image around it, wrap it into the ELF file, print the map.
#
# Every step writes under a temporary name and renames when it is complete.
# A failing step ends the build through fail(): this build's files are
# removed, and the step's message, on one line, goes to $IMAGE_ERROR for
# make to report as the build's only line. So the payload's steps keep
# their lines in $notes until the link has taken the payload.
set -u
out=$IMAGE_OUT
errors=$out/step-errors.tmp
notes=$out/step-notes.tmp

remove_outputs() {
  (cd "$out" && for f in $IMAGE_OUTPUTS; do rm -f -- "$f" "$f.tmp"; done; rm -f step-errors.tmp step-notes.tmp)
}

fail() {
  remove_outputs
  if ! printf '%s\n' "$1" | tr '\n' ' ' | sed 's/ *$//' > "$IMAGE_ERROR"; then
    # Nowhere to leave the message: fail the plain way.
    printf '%s\n' "$1" >&2
    exit 1
  fi
  exit 0
}

# Runs a command; its error output becomes the build's message if it fails,
# and is shown as it is (warnings) if it succeeds.
step() {
  if "$@" 2> "$errors"; then
    cat "$errors" >&2
  else
    rc=$?
    msg=$(cat "$errors")
    # A step that fails without a word still fails the build.
    fail "${msg:-image: $(basename -- "$1") failed with exit status $rc}"
  fi
}

# Renames each temporary file into place.
publish() {
  for f in "$@"; do mv -f -- "$out/$f.tmp" "$out/$f" || fail "image: cannot rename $out/$f.tmp"; done
}

payload_start=$(awk '$3 == "payload_start" { print "0x" substr($1, length($1) - 7) }' "$OBJ/code.sym")
[ -n "$payload_start" ] || fail "image: no payload_start in $OBJ/code.sym"
check() {
  step "$HOST_TOOLS/checkpayload" --kernel-address "$IMAGE_KERNEL_ADDRESS" --link-address "$IMAGE_LINK_ADDRESS" \
    --payload-start "$payload_start" "$@"
}

case $IMAGE_KIND in
  kernel)
    step "$HOST_TOOLS/mkpayload" --lc "$IMAGE_LZMA_LC" --lp "$IMAGE_LZMA_LP" --pb "$IMAGE_LZMA_PB" --dict "$IMAGE_LZMA_DICT" \
      --max-size "$IMAGE_MAX_KERNEL_SIZE" "$IMAGE_INPUT" "$out/payload.lzma" > "$notes"
    check --role kernel --name "$IMAGE_INPUT" "$out/payload.lzma" >> "$notes"
    ;;
  payload)
    step cp -- "$IMAGE_INPUT" "$out/payload.lzma.tmp"
    check --decode yes --name "$IMAGE_INPUT" "$out/payload.lzma.tmp" > "$notes"
    publish payload.lzma
    ;;
  test)
    step cp -- "$IMAGE_INPUT" "$out/payload.lzma.tmp"
    publish payload.lzma
    echo "  PAYLOAD $IMAGE_INPUT: $(stat -c %s "$out/payload.lzma") bytes, linked unchecked (tests only)" > "$notes"
    ;;
esac

# The payload's path reaches the assembler as a string: image.mk takes only
# plain folder names.
step $CC $ASFLAGS -DPAYLOAD_FILE="\"$out/payload.lzma\"" -c "$SRC/boot/payload.S" -o "$out/payload.o.tmp"
publish payload.o
step $LD -EL -nostdlib -T "$OBJ/loader.ld" -Map="$out/loader.map.tmp" -o "$out/loader.out.tmp" \
  $CODE_OBJECTS "$out/payload.o"
publish loader.out
cat "$notes"
step $OBJCOPY -O binary -j .text -j .rodata -j .payload "$out/loader.out" "$out/loader.tmp"
$OBJDUMP -d "$out/loader.out" > "$out/loader.dis.tmp" 2> "$errors" || fail "$(cat "$errors")"
$NM -n "$out/loader.out" > "$out/loader.sym.tmp" 2> "$errors" || fail "$(cat "$errors")"
publish loader.map loader.dis loader.sym loader
echo "  LINK    loader: $(stat -c %s "$out/loader") bytes at $IMAGE_LINK_ADDRESS (map, disassembly, symbols beside it)"
step "$HOST_TOOLS/mkelf" --load-address "$IMAGE_KERNEL_ADDRESS" "$out/loader" "$out/loader.elf"
step sh "$SRC/image/summary.sh" "$out" "$IMAGE_KERNEL_ADDRESS" "$IMAGE_LINK_ADDRESS"
rm -f -- "$errors" "$notes"
