/* The memory map, in address order. image_start, kernel_room_start, uart_base and
 * loader_stack_size are build settings, and come from settings.sh.
 *
 *   kernel_room_start   the kernel is decoded here, up to image_start at the most
 *   image_start         code, strings and payload: this stretch is loader.bin
 *   payload_end         a gap up to the next cache line
 *   bss_start           eight data words
 *   bss_end             loader_stack
 *   stack_top           decoder_workspace, as large as the payload's properties make it
 */
OUTPUT_FORMAT(elf32-tradbigmips)
ENTRY(startup)

SECTIONS
{
    .text image_start : { *(.text.startup_stub) *(.text .text.*) }

    .strings : {
        *(.rodata.*end_of_format_marker*)
        *(.rodata.str1.4 .rodata.*.str1.4)
        . = ALIGN(4);
    }

    .payload : {
        payload_start = .;
        KEEP(*payload.lzma(.data))
        payload_end = .;
    }

    .data_words ALIGN(cache_line_size) (NOLOAD) : {
        bss_start = .;
        *(.bss.payload_bytes_left)
        *(.bss.payload_cursor)
        *(.bss.decoder_state)
        *(.bss.kernel_image_size)
        *(.bss.kernel_load_address)
        bss_end = .;
    }

    loader_stack = bss_end;
    stack_top = loader_stack + loader_stack_size;
    decoder_workspace = stack_top;

    /* These must stay empty. A section that is named nowhere in this file fails the link too. */
    .data : { KEEP(*(.data .data.* .sdata .sdata.*)) }
    .bss : { KEEP(*(.bss .bss.* .sbss .sbss.* COMMON .scommon)) }
    .rodata : { *(.rodata .rodata.*) }
    .init_array : { KEEP(*(.init_array .init_array.* .ctors .ctors.*)) }
    .dynamic_linking : { *(.got .rel.dyn .MIPS.stubs) }

    /* For the symbol file only. */
    .debug_abbrev 0 : { *(.debug_abbrev) }
    .debug_aranges 0 : { *(.debug_aranges) }
    .debug_frame 0 : { *(.debug_frame) }
    .debug_info 0 : { *(.debug_info) }
    .debug_line 0 : { *(.debug_line) }
    .debug_line_str 0 : { *(.debug_line_str) }
    .debug_loclists 0 : { *(.debug_loclists) }
    .debug_rnglists 0 : { *(.debug_rnglists) }
    .debug_str 0 : { *(.debug_str) }

    /DISCARD/ : {
        *(.MIPS.abiflags .reginfo .pdr .mdebug.* .gnu.attributes .comment .note.GNU-stack)
    }
}

ASSERT(SIZEOF(.data) == 0, "initialised writable data: make it const, or a local")
ASSERT(SIZEOF(.bss) == 0, "zero-initialised data beyond the eight words: make it a local")
ASSERT(SIZEOF(.rodata) == 0, "a constant that is no string: compute it, the image holds no tables")
ASSERT(SIZEOF(.init_array) == 0, "a static constructor: nothing would run it, so use constexpr")
ASSERT(SIZEOF(.dynamic_linking) == 0, "position-independent code: build with toolchain.cmake")
ASSERT(bss_end - bss_start == 8 * 4, "the data words must be eight: check their names and types")
ASSERT(startup == image_start, "the entry stub must come first: keep it in .text.startup_stub")
