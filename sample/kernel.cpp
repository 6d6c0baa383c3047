// A stand-in for Linux: it shows the boot arguments that reached it, and stops.

#include "console/console.h"
#include "platform/cpu.h"

// A kernel gets nothing but a0-a3 from the loader, so it brings its own stack.
asm(R"(
        .pushsection .entry, "ax"
        la      $sp, sample_stack_pointer
        j       sample_main
        .popsection
)");

extern "C" [[noreturn]] void sample_main(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
    console_printf("Sample kernel: a0=%08x a1=%08x a2=%08x a3=%08x\n", a0, a1, a2, a3);
    stop_forever();
}
