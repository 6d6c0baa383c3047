#!/usr/bin/env bash
# Usage: build-kernel.sh OUTPUT
# Builds the smallest Linux that talks on the Malta board's serial port, as a raw kernel.
# An OUTPUT made from the same source, compiler, address and recipe is kept.
set -euo pipefail
output=$1
source "$(dirname "$0")/../../image/settings.sh"

archive=/usr/src/linux-source-6.1.tar.xz
options=(MIPS_MALTA CPU_BIG_ENDIAN CPU_MIPS32_R2 32BIT PRINTK TTY SERIAL_8250 SERIAL_8250_CONSOLE
    PCI EXPERT EMBEDDED)

inputs=$({
    cat "$archive" "$0"
    mips-linux-gnu-gcc --version
    echo "$KERNEL_LOAD_ADDRESS"
} | cksum)
if [[ -f $output && -f $output.inputs && $(<"$output.inputs") == "$inputs" ]]; then
    exit 0
fi

echo "Building Linux from $archive; this takes a few minutes, once."
# Not under build/: Linux refuses to build in a path with a blank in it.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tar -xf "$archive" -C "$work" --strip-components=1
printf 'CONFIG_%s=y\n' "${options[@]}" >"$work/wanted.config"

# Fixed stamps keep the builder's name and the date out of the kernel.
export KBUILD_BUILD_USER=test KBUILD_BUILD_HOST=veltrax KBUILD_BUILD_TIMESTAMP=1970-01-01
linux_make() {
    timeout --foreground 30m make -s -C "$work" -j"$(nproc)" \
        ARCH=mips CROSS_COMPILE=mips-linux-gnu- "$@"
}
linux_make KCONFIG_ALLCONFIG=wanted.config allnoconfig
linux_make load-y="$(printf '0xffffffff%08x' "$KERNEL_LOAD_ADDRESS")" vmlinux.bin

mkdir -p "$(dirname "$output")"
rm -f "$output.inputs"
cp "$work/arch/mips/boot/vmlinux.bin" "$output"
echo "$inputs" >"$output.inputs"
