#!/usr/bin/env bash
# Fetches Debian's mipsel Malta kernel package and extracts the raw kernel
# (the XZ stream inside its self-decompressing vmlinuz) into the build folder.
#   fetch-malta-kernel.sh [<output file>]     default build/kernels/malta-vmlinux
# Prints the output path. Does nothing if the kernel is already there.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/kernels/malta-vmlinux}
if [ -s "$out" ]; then
  echo "$out"
  exit 0
fi
fail() { echo "fetch-malta-kernel: $*" >&2; exit 1; }

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx mipsel; then
  $sudo dpkg --add-architecture mipsel
  $sudo apt-get update -q >/dev/null || fail "apt-get update failed after adding the mipsel architecture"
fi
if ! apt-cache show linux-image-4kc-malta:mipsel >/dev/null 2>&1; then
  $sudo apt-get update -q >/dev/null || fail "apt-get update failed"
fi
# The metapackage names the current versioned kernel package.
pkg=$(apt-cache depends linux-image-4kc-malta:mipsel 2>/dev/null \
      | awk '/Depends: linux-image-[0-9]/ { sub(":mipsel", "", $2); print $2; exit }')
[ -n "$pkg" ] || fail "no linux-image-*-4kc-malta package for mipsel in the configured Debian archive"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download -q "$pkg:mipsel" >/dev/null 2>&1) \
  || fail "apt-get download $pkg:mipsel failed (is the Debian archive reachable?)"
dpkg-deb -x "$work"/*.deb "$work/root"
vmlinuz=$(ls "$work"/root/boot/vmlinuz-* 2>/dev/null | head -n 1)
[ -n "$vmlinuz" ] || fail "$pkg holds no /boot/vmlinuz-*"

# The first XZ magic may be a constant in the decompressor's code: take the
# first offset whose stream decodes.
mkdir -p "$(dirname "$out")"
for offset in $(LC_ALL=C grep -obaP '\xFD7zXZ\x00' "$vmlinuz" | cut -d: -f1); do
  if tail -c +$((offset + 1)) "$vmlinuz" | xz -dc --single-stream > "$work/vmlinux" 2>/dev/null \
     && [ -s "$work/vmlinux" ]; then
    mv "$work/vmlinux" "$out.tmp" && mv "$out.tmp" "$out"
    echo "$out"
    exit 0
  fi
done
fail "no XZ stream in $vmlinuz decodes"
