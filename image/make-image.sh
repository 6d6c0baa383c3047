#!/usr/bin/env bash
# Usage: make-image.sh BUILD_FOLDER OUTPUT_FOLDER [KERNEL]
# Makes loader.bin and loader.elf from a raw kernel, or else from the sample kernel.
# Every step runs every time, so no file's date can leave an old kernel in the image. The work is
# done aside, and the output folder's files are replaced only when all of it has succeeded.
source "$(dirname "$0")/shared.sh"
build=$1
output=$2
firmware=$build/mips/libfirmware.a

mkdir -p "$output"
work=$(mktemp -d "$output/unfinished.XXXXXX")
trap 'rm -rf "$work"' EXIT

symbol() {
    mips-linux-gnu-nm "$work/loader-symbols.elf" |
        awk -v name="$1" '$3 == name { print "0x" substr($1, length($1) - 7) }'
}

# The kernel.
if (($# > 2)); then
    kernel=$3
    name="kernel '$kernel'"
else
    kernel=$work/sample.bin
    name="the sample kernel"
    link -T "$root/sample/kernel.ld" -o "$work/sample.elf" \
        --undefined=sample_main "$build/mips/libsample.a" "$firmware"
    mips-linux-gnu-objcopy -O binary "$work/sample.elf" "$kernel"
fi
room=$((LINK_ADDRESS - KERNEL_LOAD_ADDRESS))
limit="a kernel must be a file of 1 to $room bytes"
[[ -f $kernel && -r $kernel ]] || fail "$name is missing or cannot be read; $limit"
size=$(wc -c <"$kernel")
((size >= 1 && size <= room)) || fail "$name is $size bytes; $limit"

# The payload. The encoder must be given a file: from a pipe it cannot know the size, and writes
# an end marker instead. The copy spares it names that look like its own switches.
cat <"$kernel" >"$work/kernel"
log=$(cd "$work" && lzma_alone e kernel payload.lzma -lc1 -lp2 -pb2 -d23 2>&1) ||
    fail "lzma_alone could not compress $name: $log"

# The raw image. Unless it is loaded in place, the entry stub copies it upward word by word while
# running from it, so the two stretches must not overlap.
"$root/image/link-image.sh" "$firmware" "$work"
span=$(($(symbol bss_start) - LINK_ADDRESS))
distance=$((LINK_ADDRESS - WRAPPER_LOAD_ADDRESS))
distance=${distance#-}
((distance == 0 || span <= distance)) ||
    fail "$name ($size bytes) makes an image that takes $span bytes; the limit is $distance," \
        "the distance between the load address $WRAPPER_LOAD_ADDRESS and the link address" \
        "$LINK_ADDRESS. Use a smaller kernel, or move the two addresses apart."

# The ELF wrapper.
"$build/host/wrap-elf" "$work/loader.bin" "$WRAPPER_LOAD_ADDRESS" "$work/loader.elf"

code_size=$(($(symbol payload_start) - LINK_ADDRESS))
chmod a-x "$work/loader.bin"
mv "$work"/{loader.bin,loader.elf,loader-symbols.elf,loader.map} "$output"
echo "Packed $name: $size bytes, to run at $KERNEL_LOAD_ADDRESS"
echo "The loader runs at $LINK_ADDRESS and prints to the UART at $UART_BASE"
echo "$output/loader.bin: $(wc -c <"$output/loader.bin") bytes ($code_size of code and strings)"
echo "$output/loader.elf: $(wc -c <"$output/loader.elf") bytes, loads at $WRAPPER_LOAD_ADDRESS"
(($# > 2)) || echo "Do not flash these: they hold no Linux. Name yours with KERNEL=file."
