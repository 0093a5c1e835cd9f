#!/usr/bin/env bash
# Boots Debian's mipsel Malta kernel through the loader's ELF file under
# QEMU's Malta machine.
#   malta-boot.sh --live                 watch the boot on this terminal (Ctrl-A X quits)
#   malta-boot.sh --check [--timeout S]  boot with a marker on the command line and check
#                                        the loader's and Linux's console output
# Serial ports: the first is Linux's ttyS0, the third the FPGA UART the loader
# prints on.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:---check}
timeout=${TIMEOUT:-180}
if [ "${2:-}" = "--timeout" ]; then timeout=$3; fi
out=build/malta
host_tools=${HOST_TOOLS:-$PWD/build/host/image}

kernel=$(scripts/fetch-malta-kernel.sh)
make --no-print-directory -f image/image.mk image BOARD=malta O="$out" KERNEL="$kernel" \
  HOST_TOOLS="$host_tools"

if [ "$mode" = "--live" ]; then
  exec qemu-system-mipsel -M malta -m 256 -nic none -vga none -kernel "$out/loader.elf" -display none \
    -append "console=ttyS0" \
    -chardev stdio,id=console,mux=on,signal=off \
    -serial chardev:console -serial null -serial chardev:console -mon chardev=console
fi

marker="kelvane-marker-$$-$RANDOM"
rm -f "$out"/serial0.log "$out"/serial1.log "$out"/serial2.log
qemu-system-mipsel -M malta -m 256 -nic none -vga none -kernel "$out/loader.elf" -display none -monitor none \
  -append "console=ttyS0 $marker" \
  -serial file:"$out/serial0.log" -serial file:"$out/serial1.log" -serial file:"$out/serial2.log" &
qemu=$!
trap 'kill "$qemu" 2>/dev/null || true' EXIT

ok=0
for _ in $(seq 1 $((timeout * 2))); do
  if grep -q "Kernel command line:.*$marker" "$out/serial0.log" 2>/dev/null; then ok=1; break; fi
  kill -0 "$qemu" 2>/dev/null || break
  sleep 0.5
done
kill "$qemu" 2>/dev/null || true
wait "$qemu" 2>/dev/null || true
trap - EXIT

echo "--- loader (third serial port) ---"
cat -v "$out/serial2.log" || true
echo "--- Linux (first serial port, first lines) ---"
head -n 12 "$out/serial0.log" | cat -v || true

check() {
  if grep -qa -- "$2" "$1"; then echo "ok: $3"; else echo "FAILED: $3" >&2; ok=0; fi
}
check "$out/serial2.log" "Kelvane kernel loader for MIPS based SoC" "loader banner"
check "$out/serial2.log" "Decompressing kernel... done!" "kernel decompressed"
check "$out/serial2.log" "Starting kernel at 80100000..." "kernel started"
check "$out/serial0.log" "Linux version" "Linux prints its version"
check "$out/serial0.log" "Kernel command line:.*$marker" "the command line (a0..a3) reached Linux"
[ "$ok" = 1 ] || { echo "malta boot: FAILED (timeout ${timeout}s)" >&2; exit 1; }
echo "malta boot: passed"
