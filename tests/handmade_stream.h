// Coded data that no encoder would write: some literals, then one chosen item.
// It is meant for lc = lp = pb = 0.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class HandmadeStream {
public:
    explicit HandmadeStream(const std::string& literals) {
        for (const char literal : literals) {
            adaptive_bit(is_match, 0);
            for (unsigned shift = 8, node = 1; shift-- > 0;) {
                const unsigned bit = static_cast<uint8_t>(literal) >> shift & 1;
                adaptive_bit(literal_tree.at(node), bit);
                node = node * 2 + bit;
            }
        }
        adaptive_bit(is_match, 1);
    }

    // Distance 1 (the last byte) to 4, length 2 to 9.
    std::string match(unsigned distance, unsigned length) {
        fresh_bits(0b00, 2);  // a new distance, a short length
        fresh_bits(length - 2, 3);
        fresh_bits(distance - 1, 6);
        return bytes;
    }

    std::string short_repeat() {
        fresh_bits(0b100, 3);
        return bytes;
    }

    // Two bytes from the most recent distance.
    std::string repeated_match() {
        fresh_bits(0b1010000, 7);
        return bytes;
    }

    // `surplus` is what the decoder's range coder is left with.
    std::string end_marker(uint32_t surplus = 0) {
        match(64, 2);  // the last distance slot, then 26 direct and 4 coded bits, all ones
        for (int i = 0; i < 26; ++i) {
            range /= 2;
            add(range);
            normalise();
        }
        fresh_bits(0b1111, 4);
        add(surplus);
        return bytes;
    }

private:
    struct Probability {
        uint32_t of_zero = 1024;  // in 2048ths
    };

    void adaptive_bit(Probability& p, unsigned bit) {
        const uint32_t bound = (range >> 11) * p.of_zero;
        if (bit == 0) {
            range = bound;
            p.of_zero += (2048 - p.of_zero) >> 5;
        } else {
            add(bound);
            range -= bound;
            p.of_zero -= p.of_zero >> 5;
        }
        normalise();
    }

    // The item is the first of its kind, so each of its bits meets an unused probability.
    void fresh_bits(unsigned bits, unsigned count) {
        while (count-- > 0) {
            Probability unused;
            adaptive_bit(unused, bits >> count & 1);
        }
    }

    // `bytes` is the interval's lower end, as one long big-endian number.
    void add(uint64_t amount) {
        for (size_t i = bytes.size(); amount != 0; amount >>= 8) {
            amount += static_cast<uint8_t>(bytes.at(--i));
            bytes[i] = static_cast<char>(amount);
        }
    }

    void normalise() {
        if (range < 1U << 24) {
            range <<= 8;
            bytes += '\0';
        }
    }

    std::string bytes = std::string(5, '\0');
    uint32_t range = 0xffffffff;
    Probability is_match;
    std::array<Probability, 256> literal_tree;
};
