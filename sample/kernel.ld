/* The sample kernel: entry point first, then a stack in the RAM that follows the file. */
SECTIONS
{
    .text kernel_room_start : { KEEP(*(.entry)) *(.text .text.* .rodata .rodata.*) }

    /* 1 KiB is enough for the console. Above it lie the 16 bytes that a caller must leave free. */
    sample_stack_pointer = ALIGN(8) + 1K;

    /DISCARD/ : { *(*) }
}
