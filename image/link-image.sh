#!/usr/bin/env bash
# Usage: link-image.sh FIRMWARE_ARCHIVE FOLDER
# Links FOLDER/payload.lzma, whatever it holds, into loader.bin, loader-symbols.elf and loader.map.
source "$(dirname "$0")/shared.sh"
firmware=$(realpath "$1")
cd "$2"

link -T "$root/image/loader.ld" --orphan-handling=error -Map=loader.map -o loader-symbols.elf \
    --whole-archive "$firmware" --no-whole-archive --format=binary payload.lzma
mips-linux-gnu-objcopy -O binary loader-symbols.elf loader.bin
