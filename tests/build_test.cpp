// What the image build writes, and what it refuses.

#include <gtest/gtest.h>

#include <set>

#include "tests/support.h"

using namespace std::string_literals;

namespace {

// A refusal is a non-zero status together with messages that name the cause. Each missing text is
// reported, not just the first.
void expect_refusal(const CommandResult& result, const std::vector<std::string>& mentions) {
    EXPECT_NE(result.status, 0) << result.output;
    for (const std::string& text : mentions) {
        EXPECT_TRUE(result.mentions(text)) << "no '" << text << "' in: " << result.output;
    }
}

}  // namespace

TEST(Image, IsCodeThenElevenStringsThenThePayload) {
    const Bytes kernel = kernel_like(0x1234);
    const Scratch scratch;
    scratch.write("kernel", kernel);
    ASSERT_EQ(scratch.make_image("kernel").status, 0);
    const Boot boot = scratch.built_image();
    const Bytes& image = boot.image.bytes;
    // Symbols hold link addresses, while `image` starts at index 0, so subtracting the link
    // address turns a symbol into an index. The address the image is loaded at plays no part in
    // this.
    const size_t payload_at = boot.symbols.at("payload_start") - link_address;
    EXPECT_EQ(boot.image.address, kernel_address);
    EXPECT_EQ(boot.symbols.at("uart_base"), 0xb8020000);

    // Lc 1, lp 2, pb 2, 8 MiB and the exact size; then the encoder's output, with nothing added.
    EXPECT_EQ(image.substr(payload_at, header_size), "\x6d\0\0\x80\0\x34\x12\0\0\0\0\0\0"s);
    EXPECT_TRUE(image.substr(payload_at) == compress(kernel));

    // The size of the code section alone tells where the strings begin.
    scratch.must_run("mips-linux-gnu-objcopy -O binary -j .text loader-symbols.elf code");
    std::multiset<Bytes> strings;
    for (size_t at = scratch.read("code").size(); at < payload_at;) {
        // Reads a C string from inside the image, up to its first zero byte.
        const Bytes text = &image.at(at);
        // Between one and four zeros, with the terminator among them. "done!\n" has 6 characters
        // and gets 2 zeros; "failed, " has 8 and gets 4; the empty string takes up a whole word.
        const size_t padding = 4 - text.size() % 4;
        EXPECT_EQ(at % 4, 0U) << text;
        EXPECT_EQ(image.substr(at + text.size(), padding), Bytes(padding, '\0')) << text;
        strings.insert(text);
        at += text.size() + padding;
    }
    EXPECT_EQ(payload_at % 4, 0U);
    EXPECT_EQ(strings, (std::multiset<Bytes>{
                           "",
                           "fatal error in lp_Print!",
                           "\n\nVeltrax kernel loader for AR7XXX/AR9XXX\n",
                           "Boot arguments are passed to the kernel unchanged.\n",
                           "Incorrect LZMA stream properties!\n",
                           "\nSystem halted!\n",
                           "Decompressing kernel... ",
                           "done!\n",
                           "failed, ",
                           "data error!\n",
                           "Starting kernel at %08x...\n\n",
                       }));
    EXPECT_TRUE(scratch.read("loader.bin") == image) << "the wrapper holds other bytes";
}

TEST(Wrapper, IsExactToTheByte) {
    // `symtab` is the file offset of the symbol table: 0x1000 plus the size, rounded up to a
    // multiple of four. 0x1005 becomes 0x1008, and 0x1008 stays. The large size ends at 0x59e389
    // and gives 0x59e38c, which is no multiple of eight, so it tells the two alignments apart.
    const struct {
        uint32_t size, symtab;
    } cases[] = {{5, 0x1008}, {8, 0x1008}, {5'886'857, 0x59e38c}};
    for (const auto [size, symtab] : cases) {
        const Scratch scratch;
        const Bytes image = random_bytes(size);
        scratch.write("raw", image);
        scratch.must_run(R"("$build/host/wrap-elf" raw 0x80060000 wrapped)");

        constexpr uint32_t at = 0x80060000;
        Bytes expected = big_endian({0x7f454c46, 0x01020100, 0, 0, 0x00020008, 1, at, 52,
                                     symtab + 212, 0, 0x00340020, 0x00010028, 0x00050004});
        expected += big_endian({1, 0x1000, at, at, size, size, 5, 0x1000});
        // The ELF header's 52 bytes and the program header's 32 make 84, so 4012 zeros bring the
        // image to offset 0x1000.
        expected += Bytes(4012, '\0') + image + Bytes(symtab - 0x1000 - size, '\0');
        expected += big_endian({0, 0, 0, 0});
        expected += big_endian({0, at, 0, 0x03000001});
        expected += big_endian({1, at, 0, 0x10000001});
        // An absolute symbol, whose value is the image's size and not an address. The first word
        // of a symbol is the offset of its name in the string table below: 1, 9, 33 and 58.
        expected += big_endian({9, size, 0, 0x1000fff1});
        expected += big_endian({33, at, 0, 0x10000001});
        expected += big_endian({58, at + size, 0, 0x10000001});
        expected += "\0startup\0_binary_loader_bin_size\0"s;
        expected += "_binary_loader_bin_start\0_binary_loader_bin_end\0"s;
        // Two zeros align the section headers: 96 + 81 + 33 + 2 = 212, the distance from `symtab`
        // that the ELF header gives. The other 40 are the empty section header that has to come
        // first.
        expected += "\0.symtab\0.strtab\0.shstrtab\0.text\0"s + Bytes(2 + 40, '\0');
        expected += big_endian({27, 1, 6, at, 0x1000, size, 0, 0, 1, 0});
        // The 3 is the index of the string table's section, and the 2 says that the first two
        // symbols are local. Both have to change if sections or local symbols are added.
        expected += big_endian({1, 2, 0, 0, symtab, 96, 3, 2, 4, 16});
        expected += big_endian({9, 3, 0, 0, symtab + 96, 81, 0, 0, 1, 0});
        expected += big_endian({17, 3, 0, 0, symtab + 177, 33, 0, 0, 1, 0});
        EXPECT_TRUE(scratch.read("wrapped") == expected) << size;
    }
}

TEST(Build, RefusesBadInputAndKeepsTheLastGoodFiles) {
    const Scratch scratch;
    scratch.write("good", "kernel");
    scratch.write("empty", "");
    // Zeros compress to very little, so only a check of the unpacked size can refuse this kernel.
    scratch.write("huge", Bytes(kernel_room + 1, '\0'));
    scratch.write("noise", random_bytes(0x10000));
    ASSERT_EQ(scratch.make_image("good").status, 0);
    const Bytes before = scratch.read("loader.bin") + scratch.read("loader.elf");

    // Two limits are at work. A kernel has to fit between its load address and the link address,
    // which the noise just does with 65,536 bytes; but noise does not compress, so the image that
    // carries it is too large for the same gap. With the wrapper loaded at 0x81801000, the image
    // may take only the 4096 bytes down to the link address.
    const struct {
        const char *kernel, *settings;
        std::vector<std::string> mentions;
    } cases[] = {
        {"absent", "", {"'absent'", "missing", "24772608"}},
        {"", "", {"''", "missing"}},
        {".", "", {"'.'", "must be a file"}},
        {"empty", "", {"'empty'", " 0 bytes", "24772608"}},
        {"huge", "", {"'huge'", "24772609 bytes", "24772608"}},
        {"noise", "LINK_ADDRESS=0x80070000", {"'noise'", "65536 bytes", "limit is 65536"}},
        {"good", "WRAPPER_LOAD_ADDRESS=0x81801000", {"'good'", "limit is 4096"}},
        {"good", "LINK_ADDRESS=0x81800010", {"LINK_ADDRESS", "multiple of 32"}},
        {"good", "LINK_ADDRESS=0x80060000", {"must lie above KERNEL_LOAD_ADDRESS"}},
        {"good", "UART_BASE=0x18020000", {"UART_BASE", "0xa0000000"}},
        {"good", "STACK_SIZE=8K", {"STACK_SIZE", "'8K'"}},
    };
    for (const auto& c : cases) {
        expect_refusal(scratch.make_image(c.kernel, c.settings), c.mentions);
        EXPECT_TRUE(scratch.read("loader.bin") + scratch.read("loader.elf") == before) << c.kernel;
    }
}

TEST(Build, LetsTheCopySpanEndExactlyAtTheLinkAddress) {
    const Bytes kernel = random_bytes(3000);
    // The span is the image rounded up to whole lines, and it is the same for any link address.
    const uint32_t span = boot_of_kernel(kernel).symbols.at("bss_start") - link_address;
    const auto link_at = [](uint32_t address) { return "LINK_ADDRESS=" + std::to_string(address); };
    // The image is loaded at the kernel's address, so here the copy begins exactly where its
    // source ends.
    const Outcome outcome = run_board(boot_of_kernel(kernel, link_at(kernel_address + span)));
    EXPECT_EQ(outcome.ending, Outcome::Ending::hand_off) << outcome.reason;

    const Scratch scratch;
    scratch.write("kernel", kernel);
    // The next lower address that is a multiple of 32. The copy would now overlap its source by
    // one line.
    expect_refusal(scratch.make_image("kernel", link_at(kernel_address + span - 32)),
                   {"takes " + std::to_string(span)});
}

TEST(Link, FailsOnWhatTheLayoutHasNoPlaceFor) {
    // The retain attribute keeps the linker from dropping a section that nothing refers to;
    // without it, the unused item might vanish before the layout could object.
    const struct {
        const char *source, *message;
    } cases[] = {
        {"int counter = 1;", "initialised writable data"},
        {"int counter;", "beyond the eight words"},
        {"[[gnu::retain]] extern const int table[] = {1, 2};", "no string"},
        {"[[gnu::constructor]] void early() {}", "static constructor"},
        {R"([[gnu::retain, gnu::section(".odd")]] void odd() {})", "orphan section `.odd'"},
    };
    for (const auto& c : cases) {
        const Scratch scratch;
        scratch.write("payload.lzma", "payload");
        scratch.write("extra.cpp", c.source);
        // The object is added to a copy of the library, so the one in the build folder stays as it
        // is for other tests.
        scratch.must_run(R"(
            mips-linux-gnu-g++ -c -msoft-float -fno-pic -mno-abicalls -fdata-sections extra.cpp
            cp "$build/mips/libfirmware.a" .
            mips-linux-gnu-ar r libfirmware.a extra.o)");
        expect_refusal(scratch.run(R"("$source/image/link-image.sh" libfirmware.a .)"),
                       {c.message});
    }
}

// In a copy of the project, which also shows that the folder has no bearing on the bytes.
TEST(Make, BuildsAndRunsTheKernelThatWasNamed) {
    const Scratch scratch;
    // Leaving out the build folder makes the first `make` start from nothing.
    scratch.must_run(R"(tar -cC "$source" --exclude=./build --exclude=./.git . | tar -x)");

    const CommandResult sample = scratch.run("make run");
    EXPECT_EQ(sample.status, 0) << sample.output;
    EXPECT_TRUE(sample.mentions("Sample kernel: a0=00000002 a1=80001000 a2=80002000 a3=04000000"))
        << sample.output;

    // Same name, same size, same old date; only the bytes differ.
    for (const Bytes& kernel : {random_bytes(500, 1), random_bytes(500, 2)}) {
        // The name holds a leading dash, spaces, a dollar sign and a quote, which a missing pair
        // of quotes in the Makefile or a script would trip over.
        scratch.write("-my $kernel's file", kernel);
        // The backslash keeps the shell from expanding $kernel, and "./" keeps touch from taking
        // the name for an option. The second kernel is older than the first image, so a build that
        // went by dates alone would leave that image in place.
        const CommandResult result = scratch.run(R"(
            name="-my \$kernel's file"
            touch -d 2001-01-01 "./$name"
            make run KERNEL="$name")");
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_TRUE(result.mentions("Hand-off after")) << result.output;
        EXPECT_TRUE(scratch.read("build/loader.bin") == boot_of_kernel(kernel).image.bytes);
    }

    expect_refusal(scratch.run("make image KERNEL="), {"missing"});
    expect_refusal(scratch.run("make image STACK_SIZE=7"), {"STACK_SIZE"});
}
