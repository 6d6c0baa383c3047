// The linked image on the emulated board.

#include <gtest/gtest.h>

#include "tests/support.h"

// Boots linked loader images on the emulated board and compares what a run leaves behind with what
// it should: serial text, memory, written ranges, cache and coprocessor operations. The tests
// build a Boot from a kernel or a raw payload, run it whole or, through run_startup, only up to
// the loader's main routine, and check the Outcome. An operation carries the number of serial
// bytes sent before it, which ties it to a stage of the boot.
void PrintTo(const Operation& op, std::ostream* out) {
    *out << std::array{"mtc0", "ehb", "cache", "sync"}.at(size_t(op.kind)) << ' ' << op.which
         << std::hex << " 0x" << op.value << std::dec << " after " << op.serial_size << " bytes";
}

// GoogleTest finds a PrintTo through the namespace of its argument, so these stand outside the
// unnamed one. `to` is the first address past the range.
void PrintTo(const Range& range, std::ostream* out) {
    *out << std::hex << range.from << '-' << range.to << std::dec;
}

namespace {

using Ending = Outcome::Ending;
using Kind = Operation::Kind;
using Operations = std::vector<Operation>;
using Ranges = std::vector<Range>;
using Words = std::vector<uint32_t>;

const std::string greeting =
    "\n\r\n\rVeltrax kernel loader for AR7XXX/AR9XXX\n\r"
    "Boot arguments are passed to the kernel unchanged.\n\r";
// Its length is also the stamp of the kernel's cache flush, which runs between "done!" and the
// "Starting kernel" line.
const std::string decoded = greeting + "Decompressing kernel... done!\n\r";
const std::string good_boot = decoded + "Starting kernel at 80060000...\n\r\n\r";

constexpr size_t dictionary_size_at = 1;
constexpr size_t size_at = 5;
constexpr size_t size_high_half_at = 9;

// `first_line` has to be aligned already. Two lines from 0x80060000 give four operations: 0x15 and
// 0x10 on 0x80060000, then both on 0x80060020. The data must reach RAM before the instruction
// cache may fetch it, so the order within a pair matters.
Operations cache_pass(uint32_t first_line, uint32_t lines, size_t serial_size) {
    Operations pass;
    for (uint32_t i = 0; i < lines; ++i) {
        pass.push_back({Kind::cache, 0x15, first_line + 32 * i, serial_size});
        pass.push_back({Kind::cache, 0x10, first_line + 32 * i, serial_size});
    }
    return pass;
}

// The entry stub prints nothing, so whatever follows the first byte of text is not its doing.
Operations after_startup(Operations operations) {
    std::erase_if(operations, [](const Operation& op) { return op.serial_size == 0; });
    return operations;
}

// The words come in the order in which loader.cpp declares its variables. Its decoder_state takes
// up four of the eight: lc, lp, pb and the workspace address.
Words data_words(const Boot& boot, const Outcome& outcome) {
    Words words;
    for (uint32_t i = 0; i < 8; ++i) {
        words.push_back(outcome.word(boot.symbols.at("bss_start") + 4 * i));
    }
    return words;
}

// What was written, but for the 1 KiB below the first stack pointer.
Ranges written_besides_stack(const Boot& boot, const Outcome& outcome) {
    const uint32_t top = boot.symbols.at("stack_top");
    Ranges ranges = outcome.written;
    // The first stack pointer is stack_top - 16. A range that reaches into those top 16 bytes, or
    // starts 1 KiB or more below stack_top, is kept and so shows up in the caller's comparison.
    std::erase_if(ranges, [&](Range r) { return r.from > top - 1024 && r.to <= top - 16; });
    return ranges;
}

// Stops where the entry stub hands over to C++, so the outcome shows the stub's work alone. The
// breakpoint is set in a copy, and the caller can still run its own `boot` to the end.
Outcome run_startup(Boot boot) {
    boot.breakpoint = boot.symbols.at("load_and_start_kernel");
    Outcome outcome = run_board(boot);
    EXPECT_EQ(outcome.ending, Ending::breakpoint) << outcome.reason;
    return outcome;
}

void expect_boots(const Boot& boot, const Outcome& outcome, const Bytes& kernel) {
    EXPECT_EQ(outcome.ending, Ending::hand_off) << outcome.reason;
    EXPECT_EQ(outcome.arguments, boot.arguments);
    EXPECT_TRUE(outcome.memory(boot.symbols.at("kernel_room_start"), kernel.size()) == kernel);
}

}  // namespace

TEST(Boot, DecodesTheKernelAndHandsOver) {
    const Bytes kernel = kernel_like(0x1b2fe);
    Boot boot = boot_of_kernel(kernel);
    boot.arguments = {0xffffffff, 0, 0x80000000, 0x12345678};
    const Outcome outcome = run_board(boot);

    expect_boots(boot, outcome, kernel);
    EXPECT_EQ(outcome.serial, good_boot);
    EXPECT_FALSE(outcome.uart_busy) << "no wait after the last byte";

    const uint32_t coded_start = boot.symbols.at("payload_start") + header_size;
    const uint32_t coded_size = boot.symbols.at("payload_end") - coded_start;
    const uint32_t stack_top = boot.symbols.at("stack_top");
    EXPECT_EQ(data_words(boot, outcome),
              (Words{coded_size, coded_start, 1, 2, 2, stack_top, 0x1b2fe, kernel_address}));
    // The last range is the probabilities: with lc 1 and lp 2 they are 1846 + (768 << 3) = 7990
    // cells of four bytes, which makes 31,960.
    EXPECT_EQ(written_besides_stack(boot, outcome),
              (Ranges{{kernel_address, kernel_address + 0x1b2fe},
                      {link_address, boot.symbols.at("bss_end")},
                      {stack_top, stack_top + 31'960}}));
}

// A kernel exactly as large as the room is the largest that the header check lets through; its
// last cache line ends where the running loader begins.
TEST(Boot, FillsTheWholeKernelRoom) {
    const Bytes kernel = Bytes(kernel_room - 4, 'k') + "last";
    const Boot boot = boot_of_kernel(kernel);
    const Outcome outcome = run_board(boot);
    expect_boots(boot, outcome, kernel);
    EXPECT_TRUE(after_startup(outcome.operations) ==
                cache_pass(kernel_address, 774'144, decoded.size()));
}

// The link, kernel and UART addresses have low halves of 0x8000 or more. Where lui and addiu build
// such an address, the low half is sign-extended and the high half has to be one larger:
// 0x80a08020 is 0x80a10000 - 0x7fe0.
TEST(Boot, FollowsEveryBuildSetting) {
    const Bytes kernel = kernel_like(5000);
    const Boot boot = boot_of_kernel(kernel,
                                     "LINK_ADDRESS=0x80a08020 KERNEL_LOAD_ADDRESS=0x8000a000 "
                                     "WRAPPER_LOAD_ADDRESS=0x81000000 UART_BASE=0xb8008000 "
                                     "STACK_SIZE=1024");
    const Outcome outcome = run_board(boot);
    expect_boots(boot, outcome, kernel);
    EXPECT_EQ(outcome.serial, decoded + "Starting kernel at 8000a000...\n\r\n\r");
    EXPECT_EQ(boot.image.address, 0x81000000);
    EXPECT_EQ(boot.symbols.at("startup"), 0x80a08020);
    EXPECT_EQ(boot.symbols.at("uart_base"), 0xb8008000);
    EXPECT_EQ(boot.symbols.at("stack_top") - boot.symbols.at("bss_end"), 1024U);
}

// The flush rounds the addresses of the first and the last byte down to a line. 32 bytes from
// 0x80060010 end at 0x8006002f, so they touch two lines, 0x80060000 and 0x80060020.
TEST(Boot, FlushesExactlyTheKernelsLines) {
    const struct {
        uint32_t size, lines;
        const char* settings;
    } cases[] = {{1, 1, ""}, {32, 1, ""}, {33, 2, ""}, {32, 2, "KERNEL_LOAD_ADDRESS=0x80060010"}};
    for (const auto& c : cases) {
        const Outcome outcome = run_board(boot_of_kernel(kernel_like(c.size), c.settings));
        EXPECT_EQ(outcome.ending, Ending::hand_off) << outcome.reason;
        EXPECT_EQ(after_startup(outcome.operations),
                  cache_pass(kernel_address, c.lines, decoded.size()))
            << c.size << " bytes " << c.settings;
    }
}

TEST(Boot, AcceptsPayloadsThatTheBuildWouldNotWrite) {
    const Bytes kernel = kernel_like(20'000);
    const Bytes good = compress(kernel);
    // `lines` follows from the size field, as in 20,000 / 32 = 625, and `workspace` from lc + lp.
    // The properties byte is (pb * 5 + lp) * 9 + lc, so 4, 4 and 8 give 224, with 1846 + (768 <<
    // 12) cells of four bytes. The early end marker comes after 20,000 bytes although the header
    // says 32,000: the decoder accepts it, and the flush still covers the 1000 lines of the stated
    // size.
    const struct {
        const char* name;
        Bytes payload;
        uint32_t lines, workspace;
    } cases[] = {
        {"no dictionary", with_word(good, dictionary_size_at, 0), 625, 31'960},
        {"a high half", with_word(good, size_high_half_at, 0xffffffff), 625, 31'960},
        {"properties 0", compress(kernel, "-lc0 -lp0 -pb0"), 625, 10'456},
        {"properties 224", compress(kernel, "-lc8 -lp4 -pb4"), 625, 12'590'296},
        {"an early end marker", with_word(compress(kernel, "-lc1 -lp2 -eos"), size_at, 32'000),
         1000, 31'960},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Boot boot = boot_of_payload(c.payload);
        const Outcome outcome = run_board(boot);
        expect_boots(boot, outcome, kernel);
        EXPECT_EQ(outcome.serial, good_boot);
        EXPECT_TRUE(after_startup(outcome.operations) ==
                    cache_pass(kernel_address, c.lines, decoded.size()));
        const uint32_t stack_top = boot.symbols.at("stack_top");
        EXPECT_EQ(written_besides_stack(boot, outcome),
                  (Ranges{{kernel_address, kernel_address + 20'000},
                          {link_address, boot.symbols.at("bss_end")},
                          {stack_top, stack_top + c.workspace}}));
    }
}

TEST(Halt, OnABadHeaderBeforeAnythingIsDecoded) {
    const Bytes good = compress(kernel_like(100));
    // `bytes_taken` is how far the cursor got. Twelve bytes are refused by their count before one
    // is read, so the size stays 0. In the other cases the whole header is read, and the size is
    // stored before it is judged.
    const struct {
        const char* name;
        Bytes payload;
        uint32_t bytes_taken, size;
    } cases[] = {
        {"properties 225", '\xe1' + good.substr(1), 13, 100},
        {"properties 255", '\xff' + good.substr(1), 13, 100},
        {"12 bytes", good.substr(0, 12), 0, 0},
        {"size 0", with_word(good, size_at, 0), 13, 0},
        {"one byte too large", with_word(good, size_at, kernel_room + 1), 13, kernel_room + 1},
        {"unknown size", compress("kernel", "-eos"), 13, 0xffffffff},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Boot boot = boot_of_payload(c.payload);
        const Outcome outcome = run_board(boot);
        EXPECT_EQ(outcome.ending, Ending::endless_loop) << outcome.reason;
        EXPECT_EQ(outcome.serial,
                  greeting + "Incorrect LZMA stream properties!\n\r\n\rSystem halted!\n\r");
        EXPECT_EQ(after_startup(outcome.operations), Operations{});
        EXPECT_EQ(written_besides_stack(boot, outcome),
                  (Ranges{{link_address, boot.symbols.at("bss_end")}}));
        const uint32_t cursor = boot.symbols.at("payload_start") + c.bytes_taken;
        const uint32_t left = boot.symbols.at("payload_end") - cursor;
        // The four zeros are decoder_state: a refused header leaves lc, lp and pb unset, and
        // decode_kernel, which would set the workspace address, is not reached.
        EXPECT_EQ(data_words(boot, outcome),
                  (Words{left, cursor, 0, 0, 0, 0, c.size, kernel_address}));
    }
}

TEST(Halt, OnADataError) {
    const Bytes good = compress(kernel_like(1000));
    // Of a kernel so small that the items below would fill it, if they were accepted.
    const Bytes header = with_word(good.substr(0, header_size), size_at, 1);
    // The decoder skips the first coded byte. With the probabilities still at one half, 0xc0 then
    // reads as two one-bits followed by zeros, which is a repeat of the latest distance, one byte
    // long. 0x80 has only the first one-bit and makes a plain match. Either reaches back before
    // the first output byte.
    const struct {
        const char* name;
        Bytes payload;
        bool decodes_some = false;
    } cases[] = {
        {"a header only", header},
        {"the last byte missing", good.substr(0, good.size() - 1), true},
        {"a short repeat first", header + big_endian({0x00c00000, 0, 0})},
        {"a match first", header + big_endian({0x00800000, 0, 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Boot boot = boot_of_payload(c.payload);
        const Outcome outcome = run_board(boot);
        EXPECT_EQ(outcome.ending, Ending::endless_loop) << outcome.reason;
        EXPECT_EQ(outcome.serial, greeting +
                                      "Decompressing kernel... failed, data error!\n\r"
                                      "\n\rSystem halted!\n\r");
        EXPECT_EQ(after_startup(outcome.operations), Operations{});
        EXPECT_FALSE(outcome.handed_off);
        // The kernel room lies below the loader, and the ranges start with the lowest address. So
        // the first range begins at the kernel's address if anything was decoded, and otherwise at
        // the loader's own copy.
        const Range first = outcome.written.at(0);
        EXPECT_EQ(first.from, c.decodes_some ? kernel_address : link_address);
        EXPECT_LE(first.to, c.decodes_some ? kernel_address + 1000 : boot.symbols.at("bss_end"));
    }
}

TEST(Startup, SetsUpCoprocessor0) {
    Boot boot = boot_of_kernel("k");
    boot.image.address = link_address;  // With no copy, no other operation may appear.
    // The stub clears the low five bits of Status, sets bit 28 and keeps the rest, so 0x0200a51f
    // becomes 0x1200a500. Of Config only the low three bits change, to 3.
    const struct {
        uint32_t status, k0, new_status;
    } cases[] = {
        {0x00400004, 2, 0x10400000}, {0x0200a51f, 7, 0x1200a500}, {0x10000000, 0, 0x10000000}};
    for (const auto& c : cases) {
        boot.status = c.status;
        boot.config_k0 = c.k0;
        const Outcome outcome = run_startup(boot);
        // The expected Config is found by subtracting c.k0, which is right only if the board
        // really started with that value.
        ASSERT_EQ(outcome.config_at_entry & 7, c.k0);
        EXPECT_EQ(outcome.operations, (Operations{
                                          {Kind::mtc0, 18, 0},
                                          {Kind::mtc0, 19, 0},
                                          {Kind::mtc0, 13, 0},
                                          {Kind::mtc0, 12, c.new_status},
                                          {Kind::ehb},
                                          {Kind::mtc0, 16, outcome.config_at_entry - c.k0 + 3},
                                          {Kind::mtc0, 9, 0},
                                          {Kind::mtc0, 11, 0},
                                          {Kind::ehb},
                                      }));
    }
}

TEST(Startup, CopiesAndFlushesUnlessItIsInPlace) {
    const Bytes payload = compress("kernel");
    const auto length = static_cast<uint32_t>(boot_of_payload(payload).image.bytes.size());
    // The stub copies whole 32-byte lines, so up to 31 bytes behind the image come along. Gaps of
    // 0 and 31 are the two extremes, 0x82000004 is a source above the target that starts inside a
    // line, and the last image already lies where it was linked.
    const struct {
        uint32_t address, gap;
    } cases[] = {{kernel_address, 0}, {kernel_address, 31}, {0x82000004, 5}, {link_address, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "gap " << c.gap << " at " << std::hex << c.address);
        // Lengthens the payload until exactly `gap` bytes are missing to a full line. Unsigned
        // wrap-around gives the right remainder: a length of 100 and a gap of 5 make 23, and a
        // span of 128. The decoder ignores the filler, because its output is full by then.
        const uint32_t filler = (0 - length - c.gap) % 32;
        const uint32_t span = length + filler + c.gap;
        Boot boot = boot_of_payload(payload + Bytes(filler, 'f'));
        boot.image.bytes += Bytes(c.gap, 'g');  // what happens to lie after the image
        boot.image.address = c.address;
        const Outcome outcome = run_startup(boot);

        const bool copies = c.address != link_address;
        const uint32_t bss_start = link_address + span;
        EXPECT_EQ(outcome.written, (Ranges{{copies ? link_address : bss_start, bss_start + 32}}));
        EXPECT_TRUE(outcome.memory(link_address, span + 32) == boot.image.bytes + Bytes(32, '\0'));
        // 8192 is the default stack size. The 16 bytes are the space that the o32 calling
        // convention makes a caller reserve for a0-a3.
        EXPECT_EQ(outcome.sp, bss_start + 32 + 8192 - 16);
        EXPECT_EQ(outcome.arguments, boot.arguments);

        Operations expected;
        if (copies) {
            expected = cache_pass(link_address, span / 32, 0);
            expected.push_back({Kind::sync});
        }
        // As many as SetsUpCoprocessor0 lists. The assertion ends the test before `begin() +
        // cpu_set_up` could pass the end of a shorter list.
        constexpr int cpu_set_up = 9;
        ASSERT_GE(std::ssize(outcome.operations), cpu_set_up);
        EXPECT_EQ(Operations(outcome.operations.begin() + cpu_set_up, outcome.operations.end()),
                  expected);

        const Outcome whole_boot = run_board(boot);
        expect_boots(boot, whole_boot, "kernel");
    }
}
