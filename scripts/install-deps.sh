#!/usr/bin/env bash
# Installs what the build, the emulated board and the tests need, from Debian's
# packages only, and only what is missing. Safe to run again.
set -euo pipefail

packages=(
  make cmake g++ pkg-config
  gcc-mipsel-linux-gnu g++-mipsel-linux-gnu binutils-mipsel-linux-gnu
  libunicorn-dev liblzma-dev xz-utils
  libgtest-dev googletest
  qemu-system-mips
  clang clang-format libclang-rt-14-dev
  elfutils libelf-dev
  valgrind
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
