// The loader's view of the LZMA SDK.
#pragma once

#include <stdint.h>

struct DecoderState {
    uint32_t lc;              // literal context bits, 0 to 8
    uint32_t lp;              // literal position bits, 0 to 4
    uint32_t pb;              // position bits, 0 to 4
    uint32_t* probabilities;  // 1846 + (768 << (lc + lp)) cells, whose contents do not matter
};

// The properties byte, then the dictionary size.
using PropertiesBlock = uint8_t[5];

// Sets lc, lp and pb. For a properties byte of 225 or more it returns false and sets nothing.
[[nodiscard]] bool lzma_split_properties(const PropertiesBlock& block, DecoderState& state);

// Decodes until the output is full or an end marker comes; input left over is ignored.
//
// Returns false on a data error: the input runs out, or a match or repeat reaches back before the
// first output byte. The output then holds what was decoded so far. Whatever the input holds,
// nothing is touched outside the two buffers and the probability cells.
[[nodiscard]] bool lzma_decode(const DecoderState& state, const uint8_t* input, uint32_t input_size,
                               uint8_t* output, uint32_t output_size);
