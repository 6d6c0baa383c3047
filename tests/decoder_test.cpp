// The adapter and the SDK behind it. Every buffer has its exact size, so the sanitizer reports
// any access beyond one.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "loader/lzma_decoder.h"
#include "tests/handmade_stream.h"
#include "tests/support.h"

namespace {

struct Decoded {
    bool success;
    Bytes output;  // Bytes that were not written are dots.
};

// The properties are split first because lc and lp decide how many probabilities the decoder
// needs: 1846 + 768 = 2614 for a byte of 0, and 1846 + 768 * 8 = 7990 for build_properties. The
// cells start with junk, so a decoder that relied on cleared memory would fail.
Decoded decode(const Bytes& coded, size_t size, uint8_t properties_byte) {
    DecoderState state{};
    EXPECT_TRUE(lzma_split_properties({properties_byte, 0, 0, 0, 0}, state));
    std::vector<uint32_t> cells(1846 + (768U << (state.lc + state.lp)), 0xa5a5a5a5);
    state.probabilities = cells.data();
    // A string keeps a terminator behind its last byte, where a read of one byte too many would go
    // unnoticed. The vector has none.
    const std::vector<uint8_t> input(coded.begin(), coded.end());
    std::vector<uint8_t> output(size, '.');
    const bool success = lzma_decode(state, input.data(), static_cast<uint32_t>(input.size()),
                                     output.data(), static_cast<uint32_t>(size));
    return {success, Bytes(output.begin(), output.end())};
}

// 0x6d is 109 = 2 * 45 + 2 * 9 + 1, so pb = 2, lp = 2 and lc = 1, the same as the default switches
// of compress().
constexpr uint8_t build_properties = 0x6d;

Bytes coded_data(const Bytes& data) {
    // decode() gets the properties and the size as arguments, so the header has to go.
    return compress(data).substr(header_size);
}

}  // namespace

TEST(Properties, AreSplitBelow225AndRefusedFromThere) {
    for (uint32_t byte = 0; byte < 256; ++byte) {
        DecoderState state{};
        const bool accepted = lzma_split_properties({static_cast<uint8_t>(byte)}, state);
        EXPECT_EQ(accepted, byte < 225) << byte;
        // Puts the byte together again: 224 is 8 + 9 * 4 + 45 * 4, the largest that is accepted. A
        // refused byte must leave the three fields at zero.
        EXPECT_EQ(state.lc + 9 * state.lp + 45 * state.pb, accepted ? byte : 0);
        EXPECT_TRUE(state.lc <= 8 && state.lp <= 4 && state.pb <= 4) << byte;
    }
}

TEST(Decoder, FailsOnTheThreeDataErrorsAndOnNothingElse) {
    using Stream = HandmadeStream;
    // Five bytes from distance 3 overlap their own source: "abc" is followed by "abcab", the last
    // two of which the match itself has just written.
    const Bytes match = Stream("abc").match(3, 5);
    const struct {
        const char* name;
        Bytes coded;
        bool success;
        Bytes output;
    } cases[] = {
        {"a match from the first byte", match, true, "abcabcab"},
        {"a match from before it", Stream("abc").match(4, 5), false, "abc....."},
        {"a match cut at the size", match, true, "abcab"},
        {"a match first", Stream("").match(1, 2), false, ".."},
        {"a short repeat", Stream("a").short_repeat(), true, "aa"},
        {"a short repeat first", Stream("").short_repeat(), false, "."},
        {"a repeated match", Stream("a").repeated_match(), true, "aaa"},
        {"a repeated match first", Stream("").repeated_match(), false, ".."},
        {"input that runs out", match.substr(0, match.size() - 1), false, "abc....."},
        {"input left over", match + Bytes(40, '\xff'), true, "abcabcab"},
        {"a first byte that is not zero", '\xff' + match.substr(1), true, "abcabcab"},
        {"an end marker first", Stream("").end_marker(), true, "..."},
        {"an early end marker", Stream("ab").end_marker(), true, "ab.."},
        {"an end marker with a surplus", Stream("ab").end_marker(1), true, "ab.."},
        {"an end marker after the last byte", Stream("ab").end_marker(), true, "ab"},
        {"a bad match after the last byte", Stream("ab").match(4, 2), true, "ab"},
    };
    for (const auto& c : cases) {
        // The expected output also sets the room, dots included: "abcab" stops the match after two
        // of its five bytes, and "ab" ends decoding before the item that follows can matter.
        const Decoded decoded = decode(c.coded, c.output.size(), 0);
        EXPECT_EQ(decoded.success, c.success) << c.name;
        EXPECT_EQ(decoded.output, c.output) << c.name;
    }
}

TEST(Decoder, ReachesFurtherBackThanAnyDictionarySizeSays) {
    // decode() declares a dictionary of 0 bytes, and this goes beyond the build's 8 MiB too.
    const Bytes twice = random_bytes(2000);
    // The second copy lies 2000 + 9 * 1048576 = 9439184 bytes behind the first, and 8 MiB are
    // 8388608. The switch -d24 gives the encoder a window of 16 MiB, enough to find it.
    const Bytes data = twice + Bytes(9 << 20, '\0') + twice;
    const Bytes coded = compress(data, "-lc1 -lp2 -pb2 -d24").substr(header_size);
    // Random bytes do not shrink, so two separate copies would need about 4000 bytes. A smaller
    // result proves that the second one was coded as a match.
    ASSERT_LT(coded.size(), 2 * twice.size()) << "the encoder did not use the far match";
    const Decoded decoded = decode(coded, data.size(), build_properties);
    EXPECT_TRUE(decoded.success);
    EXPECT_TRUE(decoded.output == data);
}

TEST(Decoder, FailsOnEveryTruncationAndKeepsWhatItDecoded) {
    const Bytes data = kernel_like(1500);
    const Bytes coded = coded_data(data);
    EXPECT_EQ(decode(coded, data.size(), build_properties).output, data);
    for (size_t length = 0; length < coded.size(); ++length) {
        const auto [success, output] =
            decode(coded.substr(0, length), data.size(), build_properties);
        // If nothing was written, npos + 1 wraps to 0. Data that itself ends in dots only shortens
        // the prefix that is compared.
        const size_t written = output.find_last_not_of('.') + 1;
        EXPECT_FALSE(success) << length;
        EXPECT_EQ(output.substr(0, written), data.substr(0, written)) << length;
    }
}

TEST(Decoder, StaysInBoundsOnDamagedStreams) {
    const Bytes data = kernel_like(600);
    const Bytes coded = coded_data(data);
    // The fixed seed repeats the same damage on every run, so a failing round can be found again.
    std::mt19937 random(3);
    int failures = 0;
    constexpr int rounds = 4000;
    for (uint32_t round = 0; round < rounds; ++round) {
        // Mostly a few wrong bytes; now and then noise, a cut, or the wrong properties as well.
        Bytes damaged = round % 8 == 0 ? random_bytes(64, round) : coded;
        for (auto count = 1 + random() % 3; count > 0; --count) {
            const size_t place = random() % damaged.size();
            damaged[place] = static_cast<char>(random());
        }
        if (round % 5 == 0) {
            damaged.resize(random() % damaged.size());
        }
        // Other properties stay below 225, since decode() expects them to be accepted and sizes
        // its table by them.
        const auto properties =
            static_cast<uint8_t>(round % 16 == 1 ? random() % 225 : build_properties);
        // The room runs from 1 to 1200 bytes for a stream that holds 600, so decoding ends early
        // in some rounds and wants more than there is in others.
        failures += decode(damaged, 1 + random() % (2 * data.size()), properties).success ? 0 : 1;
    }
    // The format has no checksum, so damage may pass as success. Of the 4000 rounds, more than 200
    // must fail and more than 200 succeed, which shows that both ways out were taken.
    EXPECT_GT(failures, rounds / 20) << "the damage should be noticed at times";
    EXPECT_LT(failures, rounds - rounds / 20) << "and go unnoticed at others";
}
