// Everything between the entry stub and the kernel. The main routine is at the end.

#include <stdint.h>

#include "console/console.h"
#include "loader/lzma_decoder.h"
#include "platform/cache.h"
#include "platform/cpu.h"

// Addresses from the linker; image/loader.ld has the map.
extern uint8_t kernel_room_start[];
extern const uint8_t image_start[];
extern const uint8_t payload_start[];
extern const uint8_t payload_end[];
extern uint32_t decoder_workspace[];

// The eight data words, which the entry stub has cleared. The linker accepts no other variable.
uint32_t payload_bytes_left;
const uint8_t* payload_cursor;
DecoderState decoder_state;
uint32_t kernel_image_size;
uint8_t* kernel_load_address;

namespace {

// The properties block, then the kernel's size in 64 bits.
constexpr uint32_t payload_header_size = sizeof(PropertiesBlock) + 8;

uintptr_t address_of(const uint8_t* byte) {
    return reinterpret_cast<uintptr_t>(byte);
}

[[noreturn]] void halt_system() {
    console_printf("\nSystem halted!\n");
    stop_forever();
}

[[noreturn]] void refuse_header() {
    console_printf("Incorrect LZMA stream properties!\n");
    halt_system();
}

// The caller makes sure that a byte is left.
uint32_t payload_read_byte() {
    --payload_bytes_left;
    return *payload_cursor++;
}

// The size field is little-endian and starts at an odd offset, so it is built bytewise.
uint32_t payload_read_word() {
    uint32_t word = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        word |= payload_read_byte() << shift;
    }
    return word;
}

void read_payload_header() {
    payload_cursor = payload_start;
    payload_bytes_left = address_of(payload_end) - address_of(payload_start);
    if (payload_bytes_left < payload_header_size) {
        refuse_header();
    }

    PropertiesBlock properties;
    for (uint8_t& byte : properties) {
        byte = static_cast<uint8_t>(payload_read_byte());
    }
    kernel_image_size = payload_read_word();
    payload_read_word();  // The size's high half is ignored.

    // A larger kernel would overwrite the running loader, and an empty one has no entry point.
    const uint32_t kernel_room = address_of(image_start) - address_of(kernel_load_address);
    const bool size_fits = kernel_image_size != 0 && kernel_image_size <= kernel_room;
    if (!size_fits || !lzma_split_properties(properties, decoder_state)) {
        refuse_header();
    }
}

void decode_kernel() {
    console_printf("Decompressing kernel... ");
    decoder_state.probabilities = decoder_workspace;
    if (!lzma_decode(decoder_state, payload_cursor, payload_bytes_left, kernel_load_address,
                     kernel_image_size)) {
        console_printf("failed, ");
        console_printf("data error!\n");
        halt_system();
    }
    console_printf("done!\n");
}

// The kernel was written as data. Before it can run it has to reach RAM, and the instruction
// cache has to forget what lay there before, which is usually the entry stub.
void flush_kernel(uintptr_t start, uint32_t size) {
    constexpr uintptr_t line_mask = ~uintptr_t{CACHE_LINE_SIZE - 1};
    const uintptr_t last_line = (start + size - 1) & line_mask;
    for (uintptr_t line = start & line_mask;; line += CACHE_LINE_SIZE) {
        flush_cache_line(line);
        if (line == last_line) {
            break;
        }
    }
}

}  // namespace

extern "C" [[noreturn]] void load_and_start_kernel(uint32_t a0, uint32_t a1, uint32_t a2,
                                                   uint32_t a3) {
    // Volatile, so that they are stored in this frame before anything else happens.
    const volatile BootArguments boot_arguments{a0, a1, a2, a3};

    console_printf("\n\nVeltrax kernel loader for AR7XXX/AR9XXX\n");
    console_printf("Boot arguments are passed to the kernel unchanged.\n");
    kernel_load_address = kernel_room_start;
    read_payload_header();
    decode_kernel();
    const uintptr_t entry = address_of(kernel_load_address);
    flush_kernel(entry, kernel_image_size);
    console_printf("Starting kernel at %08x...\n\n", entry);
    jump_to_kernel(entry, boot_arguments);
}
