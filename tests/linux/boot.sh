#!/usr/bin/env bash
# Usage: boot.sh BUILD_FOLDER KERNEL
# Boots Linux through loader.elf on QEMU's Malta board. The image goes to BUILD_FOLDER/linux.
set -euo pipefail
folder=$1/linux
log=$folder/serial.log
seconds=120

# Malta has no UART where the SoC has one, and the loader would wait there for ever. This unused
# I/O window reads as ready, and drops the loader's text.
UART_BASE=0xb8008000 "$(dirname "$0")/../../image/make-image.sh" "$1" "$folder" "$2"

# The command line reaches the kernel only through the boot arguments.
marker=veltrax_marker=$RANDOM$RANDOM
: >"$log"
timeout --foreground "$seconds" qemu-system-mips -M malta -cpu 24Kc -m 128 -display none \
    -monitor none -nic none -vga none -serial stdio -kernel "$folder/loader.elf" \
    -append "console=ttyS0 $marker" </dev/null >>"$log" 2>"$folder/qemu.log" &
qemu=$!
trap 'kill "$qemu" 2>/dev/null || true; wait' EXIT

# With no root file system, the search for init is as far as this kernel can get.
last_words='No working init found'
while kill -0 "$qemu" 2>/dev/null && ! grep -q "$last_words" "$log"; do
    sleep 0.2
done

for wanted in "Kernel command line: .*$marker" "$last_words"; do
    if ! grep -a -m1 "$wanted" "$log"; then
        tail -n 20 "$log" "$folder/qemu.log" >&2
        echo "error: Linux did not print '$wanted' within $seconds seconds" >&2
        exit 1
    fi
done
echo "Passed: Linux booted, and with no root file system that panic is expected. See $log"
