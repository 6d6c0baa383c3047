// An emulated board: a 24Kc CPU, RAM, the UART, and the boot loader's last act.
//
// It is stricter than the real one. RAM and registers start dirty, the UART is busy at first and
// after every byte, and the run ends on an access outside RAM and the UART's two registers, on a
// byte sent to a busy UART, or on fetching code that was written but not flushed from the caches.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "emulator/built_files.h"

constexpr char dirty_byte = '\xa5';

struct Boot {
    PlacedImage image;
    Symbols symbols;  // The image's layout, which also says where this board has its UART.
    std::array<uint32_t, 4> arguments = {0x00000002, 0x80001000, 0x80002000, 0x04000000};
    uint32_t status = 0x00400004;  // BEV and ERL, as after a reset
    uint32_t config_k0 = 2;        // KSEG0 uncached
    bool enter_kernel = false;     // Go on after the hand-off, until the kernel stops.
    std::optional<uint32_t> breakpoint{};
    uint64_t instruction_limit = 1'000'000'000;
    std::ostream* terminal = nullptr;  // Gets the serial text as it comes.
};

// An instruction whose effect the CPU emulator does not show.
struct Operation {
    enum class Kind { mtc0, ehb, cache, sync };
    Kind kind;
    uint32_t which = 0;      // the coprocessor register (plus 32 times its select), or the cache op
    uint32_t value = 0;      // the word written, or the address
    size_t serial_size = 0;  // how many bytes the UART had sent by then
    bool operator==(const Operation&) const = default;
};

struct Range {
    uint32_t from, to;  // `to` is one past the end
    bool operator==(const Range&) const = default;
};

struct Outcome {
    enum class Ending { hand_off, endless_loop, breakpoint, fault };
    Ending ending = Ending::fault;
    std::string reason;  // The ending in words, with its address.

    std::string serial;
    std::vector<Operation> operations;
    std::vector<Range> written;  // All RAM that the CPU stored to, in address order.
    uint32_t config_at_entry = 0;

    // From the image's first instruction up to the hand-off, if there was one.
    bool handed_off = false;
    uint64_t instructions = 0;
    uint32_t deepest_stack = 0;

    // As the run ended.
    std::array<uint32_t, 4> arguments{};
    uint32_t sp = 0;
    bool uart_busy = false;
    Bytes ram;
    [[nodiscard]] Bytes memory(uint32_t address, size_t size) const;
    [[nodiscard]] uint32_t word(uint32_t address) const;
};

// Places the image, jumps to it, and always comes back. Throws only if the board cannot be set up.
[[nodiscard]] Outcome run_board(const Boot& boot);
