// The console's own sources on the host, with the byte output and the endless stop exchanged.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "platform/cpu.h"

using namespace std::string_literals;
using Calls = std::vector<std::string>;

namespace {

// Collects each byte that reaches serial_put_char, so it shows what went out after console_write
// had its say, while calls shows what console_write was given. print() clears both first; a test
// that calls real_write directly has to clear line itself.
std::string line;
Calls calls;
struct Stopped {};

// The s suffix matters: built from a plain "\0", the string would end at the NUL and be empty
// instead of one byte long.
const std::string marker = "\0"s;
const std::string fatal = "fatal error in lp_Print!";

// The calls of console_write that a print makes. A stop shows as a last entry "STOP".
template <typename... Arguments>
Calls print(const std::string& format, Arguments... arguments) {
    line.clear();
    calls.clear();
    try {
        console_printf(format.c_str(), arguments...);
    } catch (const Stopped&) {
        // stop_forever's exception unwinds through console_printf to here, so calls still holds
        // whatever was sent before the stop.
        calls.emplace_back("STOP");
    }
    return calls;
}

// What a format of one conversion gives: the field, between two empty literal runs.
Calls field(const std::string& text) {
    // For example, field("-1") gives {"", "-1", "", marker}: the run before the conversion, the
    // field, the run behind it and the closing marker.
    return {"", text, "", marker};
}

std::string spaces(size_t count) {
    return std::string().append(count, ' ');
}

}  // namespace

void serial_put_char(uint8_t byte) {
    line += static_cast<char>(byte);
}

void stop_forever() {
    throw Stopped{};
}

// The labels are the names that the linker's --wrap option gives to the mangled
// console_write(unsigned, const char*, int). Without them the compiler would mangle these two
// names as well and the linker could not pair them up.
void real_write(uint32_t, const char*, int32_t) asm("__real__Z13console_writejPKci");
void watched_write(uint32_t, const char*, int32_t) asm("__wrap__Z13console_writejPKci");

// Records the run by its length, so that NUL bytes are kept, then passes it on so that line fills
// as it would without the watcher.
void watched_write(uint32_t context, const char* run, int32_t length) {
    EXPECT_EQ(context, 0U);
    calls.emplace_back(run, length);
    real_write(context, run, length);
}

TEST(Write, AddsCarriageReturnsAndDropsOnlyTheMarker) {
    // A lone NUL is dropped, but two of them, or one inside a longer run, are sent. A carriage
    // return already in the run does not spare a newline its own: "\r\n\n" becomes "\r\n\r\n\r".
    const struct {
        std::string run;
        int32_t length;
        std::string sent;
    } cases[] = {
        {marker, 1, ""},
        {"\n", 1, "\n\r"},
        {"\x80", 1, "\x80"},
        {"a\nb\r\n\n", 6, "a\n\rb\r\n\r\n\r"},
        {"\0\0"s, 2, "\0\0"s},
        {"x\0y"s, 3, "x\0y"s},
        {"\x80\xff\x8a", 3, "\x80\xff\x8a"},
        {"abc", 2, "ab"},
    };
    for (const auto& c : cases) {
        line.clear();
        real_write(0xffffffff, c.run.data(), c.length);
        EXPECT_EQ(line, c.sent);
    }
}

TEST(Write, LeavesTheRunUnreadWithoutAPositiveLength) {
    line.clear();
    for (const int32_t length : {0, -1, INT32_MIN}) {
        // The null pointer makes any read crash, and INT32_MIN would catch a loop that merely
        // counts down to zero.
        real_write(0, nullptr, length);
    }
    EXPECT_EQ(line, "");
}

TEST(Number, WritesItsFieldAndNothingElse) {
    enum : uint32_t { minus = 0x100, left = 0x200, upper = 0x80000000 };
    // The width includes the sign: 123 with a minus and width 6 gives "-00123". The sign goes
    // before zeros but after any other padding, as in "**-42", and a left-aligned field is filled
    // with spaces even if the pad is '0'.
    const struct {
        uint32_t value, base;
        int32_t width;
        uint32_t flags;
        char pad;
        std::string field;
    } cases[] = {
        {0, 10, 0, 0, ' ', "0"},
        {0, 10, 0, minus, ' ', "-0"},
        {123, 10, 6, minus, '0', "-00123"},
        {123, 10, 5, minus, '0', "-0123"},
        {123, 10, 2, minus, '0', "-123"},
        {42, 10, 5, minus, '*', "**-42"},
        {123, 10, 6, minus | left, '0', "-123  "},
        {123, 10, 6, left, '0', "123   "},
        {123, 10, 6, 0, ' ', "   123"},
        {0xaf9, 16, 4, upper, '0', "0AF9"},
        {35, 36, 0, 0, ' ', "z"},
        {8, 8, 0, 0, ' ', "10"},
        {0xffffffff, 2, 0, minus, ' ', "-" + std::string(32, '1')},
        {5, 10, -3, 0, ' ', "5"},
        {7, 10, INT32_MIN, minus, '0', "-7"},
    };
    for (const auto& c : cases) {
        // The longest field here has 33 characters, so at least seven '#' remain. Comparing the
        // whole buffer exposes a terminator or any other byte written behind the field.
        std::string buffer(40, '#');
        const int32_t count = format_number(buffer.data(), c.value, c.base, c.flags & minus,
                                            c.width, c.flags & left, c.pad, c.flags & upper);
        EXPECT_EQ(count, std::ssize(c.field)) << c.field;
        EXPECT_EQ(buffer, c.field + std::string(40 - c.field.size(), '#'));
    }
}

TEST(Print, SendsEachRunAndFieldInOneCall) {
    // An unknown conversion prints its own character and takes no argument, so in "%999q%d" the 5
    // is still there for %d. The prefix has a fixed order: in "%0-5d" the '-' comes too late and
    // counts as the unknown conversion, which leaves "5d" as literal text.
    const struct {
        const char* format;
        Calls calls;
    } cases[] = {
        {"", {"", marker}},
        {"100%%", {"100", "%", "", marker}},
        {"%999q%d", {"", "q", "", "5", "", marker}},
        {"%B%C%S%\xe4%d", {"", "B", "", "C", "", "S", "", "\xe4", "", "5", "", marker}},
        {"%0-5d", {"", "-", "5d", marker}},
        {"%lld", {"", "l", "d", marker}},
        {"%-ld", {"", "l", "d", marker}},
        {"%1.2.3d", {"", ".", "3d", marker}},
        {"abc%", {"abc", "", marker}},
        {"abc%l-0999999999999.7", {"abc", "", marker}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(print(c.format, 5), c.calls) << c.format;
    }
}

TEST(Print, TakesItsArgumentsInOrder) {
    print("%c%s %d[%c]%08x\n", 'a', "bc", -4, 0, 0x80060000);
    // The %c of 0 is a field of one NUL, which console_write takes for the marker and drops; hence
    // the empty brackets.
    EXPECT_EQ(line, "abc -4[]80060000\n\r");
}

TEST(Print, ConvertsWords) {
    // Precision is read but has no effect, %c uses only the low byte of its word, and a zero flag
    // does not change the spaces around a character.
    const struct {
        const char* format;
        uint32_t word;
        std::string field;
    } cases[] = {
        {"%d", 0x7fffffff, "2147483647"},
        {"%d", 0x80000000, "-2147483648"},
        {"%D", 0xffffffff, "-1"},
        {"%5d", -42U, "  -42"},
        {"%05d", -42U, "-0042"},
        {"%l-05d", -42U, "-42  "},
        {"%0000000000005d", 5, "00005"},
        {"%3d", 12345, "12345"},
        {"%.3d", 7, "7"},
        {"%u", 0xffffffff, "4294967295"},
        {"%U", 0xffffffff, "4294967295"},
        {"%o", 0xffffffff, "37777777777"},
        {"%O", 8, "10"},
        {"%b", 0x80000000, "1" + std::string(31, '0')},
        {"%x", 0xdeadbeef, "deadbeef"},
        {"%9.X", 0xdeadbeef, " DEADBEEF"},
        {"%256d", 5, spaces(255) + "5"},
        {"%c", 0x123456e9, "\xe9"},
        {"%04c", 'A', "   A"},
        {"%2c", 0, " \0"s},
        {"%-256c", 'A', "A" + spaces(255)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(print(c.format, c.word), field(c.field)) << c.format;
    }
}

TEST(Print, PadsStringsWithSpacesAndNeverCutsThem) {
    const std::string longest(256, 'x');
    const struct {
        std::string format, text, field;
    } cases[] = {
        {"%s", "", ""},
        {"%3s", "", "   "},
        {"%06s", "a%c", "   a%c"},
        {"%-6s", "abc", "abc   "},
        {"%2.1s", "abcdef", "abcdef"},
        {"%s", longest, longest},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(print(c.format, c.text.c_str()), field(c.field)) << c.format;
    }
}

TEST(Print, LimitsEachLiteralRunTo256Bytes) {
    const std::string longest(256, 'x');
    // Both runs have exactly 256 bytes, so the count has to start afresh after a field.
    EXPECT_EQ(print(longest + "%d" + longest, 5), (Calls{longest, "5", longest, marker}));
    // The second run has 257 bytes. None of it is sent, but "ab" and the 5 were already out when
    // the limit was met.
    EXPECT_EQ(print("ab%d" + longest + "x", 5), (Calls{"ab", "5", fatal, "STOP"}));
    EXPECT_EQ(line, "ab5" + fatal);
}

// A field that was built before it was measured would also overrun its buffer, which the
// sanitizer reports.
TEST(Print, StopsOnAnOverlongField) {
    const Calls stop = {"", fatal, "STOP"};
    // The last two widths do not fit in 32 bits: 4294967297 would wrap to 1, and 999999999999 to a
    // negative number when signed. Either would slip past a check made only after all digits are
    // read.
    for (const std::string width : {"257", "-257", "2560", "4294967297", "999999999999"}) {
        EXPECT_EQ(print("%" + width + "d", 5), stop) << width;
        EXPECT_EQ(print("%" + width + "c", 'A'), stop) << width;
        EXPECT_EQ(print("%" + width + "s", "a"), stop) << width;
    }
    // Here the text alone is too long, with no width given.
    EXPECT_EQ(print("%s", spaces(257).c_str()), stop);
}
