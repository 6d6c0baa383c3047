#include "platform/cpu.h"

#include "platform/cache.h"

void flush_cache_line(uintptr_t address) {
    asm volatile(
        "cache %1, 0(%0)\n"
        "cache %2, 0(%0)"
        :
        : "r"(address), "i"(DCACHE_HIT_WRITEBACK_INVALIDATE), "i"(ICACHE_HIT_INVALIDATE)
        : "memory");
}

void jump_to_kernel(uintptr_t entry, const volatile BootArguments& arguments) {
    register uint32_t a0 asm("$4") = arguments.a0;
    register uint32_t a1 asm("$5") = arguments.a1;
    register uint32_t a2 asm("$6") = arguments.a2;
    register uint32_t a3 asm("$7") = arguments.a3;
    // The assembler fills the delay slot.
    asm volatile("jr %0" : : "r"(entry), "r"(a0), "r"(a1), "r"(a2), "r"(a3) : "memory");
    __builtin_unreachable();
}

void stop_forever() {
    for (;;) {
        // A loop without a side effect is undefined behaviour, and may be optimised away.
        asm volatile("");
    }
}
