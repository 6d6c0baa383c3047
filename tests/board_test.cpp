// The other tests lean on the emulated board's strictness, so here it is shown to be strict.

#include <gtest/gtest.h>

#include "tests/support.h"

// Gives the emulated board tiny hand-assembled programs and a loader with an unusable payload, and
// checks how the runs end. Each program sits at the link address behind a two-instruction
// prologue, and has to end in a fault whose reason names the rule or the address. The second test
// checks that the command-line runner reports a halt as a failure.
TEST(Board, EndsTheRunOnAFaultAndSaysWhere) {
    // Each program finds t0 pointing at the UART, and t1 at the kernel's address.
    const Bytes prologue = big_endian({0x3c08b802, 0x3c098006});
    // One case runs cache operation 0x10 before 0x15, so the instruction cache is invalidated
    // while the stored word may still be only in the data cache. In the last case the branch
    // offset of -2, counted from the delay slot, leads back to the nop before the branch.
    const struct {
        const char* program;
        Bytes code;
        const char* reason;
    } cases[] = {
        {"sw zero, 0(t0)", big_endian({0xad000000}), "busy UART at 0xb8020000"},
        {"sb zero, 0(t0)", big_endian({0xa1000000}), "stray store to 0xb8020000"},
        {"sw zero, 12(t0)", big_endian({0xad00000c}), "stray store to 0xb802000c"},
        {"lw t2, 0(t0)", big_endian({0x8d0a0000}), "stray load from 0xb8020000"},
        {"lw t2, -4(t0)", big_endian({0x8d0afffc}), "stray access to 0xb801fffc"},
        {"lui t0, 0x9802; lw t2, 20(t0)", big_endian({0x3c089802, 0x8d0a0014}),
         "stray load from 0x98020014"},
        {"jr t0", big_endian({0x01000008, 0}), "0xb8020000"},
        {"sw zero, 0(t1); jr t1", big_endian({0xad200000, 0x01200008, 0}), "not flushed"},
        {"the same, with the cache operations in the wrong order",
         big_endian({0xad200000, 0xbd300000, 0xbd350000, 0x01200008, 0}), "not flushed"},
        {"a loop of two instructions", big_endian({0, 0x1000fffe, 0}), "instruction limit"},
    };
    Boot boot = boot_of_kernel("k");
    boot.instruction_limit = 1000;
    for (const auto& c : cases) {
        boot.image = {prologue + c.code, link_address};
        const Outcome outcome = run_board(boot);
        EXPECT_EQ(outcome.ending, Outcome::Ending::fault) << c.program;
        EXPECT_FALSE(outcome.handed_off) << c.program;
        EXPECT_NE(outcome.reason.find(c.reason), std::string::npos) << outcome.reason;
    }
}

// Nine bytes of payload are fewer than the 13 of a header, so the loader refuses them and halts.
TEST(Board, CommandFailsWithoutAHandOff) {
    const Scratch scratch;
    scratch.write("payload.lzma", "too short");
    const CommandResult result = scratch.run(R"(
        "$source/image/link-image.sh" "$build/mips/libfirmware.a" .
        "$build/host/wrap-elf" loader.bin 0x80060000 loader.elf
        "$build/host/run-board" .)");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.mentions("System halted!") && result.mentions("no hand-off"))
        << result.output;
}
