// What only the CPU itself can do.
#pragma once

#include <stdint.h>

// The four words that the boot loader leaves in a0-a3 for the kernel.
struct BootArguments {
    uint32_t a0, a1, a2, a3;
};

// Afterwards the line that holds `address` is in RAM, and in neither primary cache.
void flush_cache_line(uintptr_t address);

// Sets a0-a3 and jumps. No other register carries anything, and there is no way back.
[[noreturn]] void jump_to_kernel(uintptr_t entry, const volatile BootArguments& arguments);

// An endless loop that does nothing.
[[noreturn]] void stop_forever();
