#include "loader/lzma_decoder.h"

#include <LzmaDec.h>

static_assert(sizeof(CLzmaProb) == sizeof(uint32_t), "build with _LZMA_PROB32");
static_assert(sizeof(PropertiesBlock) == LZMA_PROPS_SIZE);

namespace {

// What the SDK leaves in `remainLen` after an end marker: one more than the longest match.
// It keeps this constant to itself, as kMatchSpecLenStart.
constexpr unsigned end_marker_seen = 274;

// The SDK's result is dropped: it calls running out of input a success, and an end marker a
// failure unless the range coder ends on zero. lzma_decode looks at the decoder instead.
void feed(CLzmaDec& decoder, const uint8_t* input, SizeT size) {
    ELzmaStatus status;
    LzmaDec_DecodeToDic(&decoder, decoder.dicBufSize, input, &size, LZMA_FINISH_ANY, &status);
}

}  // namespace

bool lzma_split_properties(const PropertiesBlock& block, DecoderState& state) {
    CLzmaProps properties;
    if (LzmaProps_Decode(&properties, block, sizeof block) != SZ_OK) {
        return false;
    }
    state.lc = properties.lc;
    state.lp = properties.lp;
    state.pb = properties.pb;
    return true;
}

bool lzma_decode(const DecoderState& state, const uint8_t* input, uint32_t input_size,
                 uint8_t* output, uint32_t output_size) {
    if (input_size == 0) {
        return false;
    }

    CLzmaDec decoder;
    // The whole output is the dictionary, so only the bytes produced so far limit a distance.
    decoder.prop = {.lc = state.lc, .lp = state.lp, .pb = state.pb, .dicSize = UINT32_MAX};
    decoder.probs = state.probabilities;
    decoder.dic = output;
    decoder.dicBufSize = output_size;
    LzmaDec_Init(&decoder);

    // The first coded byte carries no information, yet the SDK insists that it is zero.
    const uint8_t first_byte = 0;
    feed(decoder, &first_byte, 1);
    feed(decoder, input + 1, input_size - 1);

    // `dicPos` counts only what was decoded without error.
    return decoder.dicPos == output_size || decoder.remainLen == end_marker_seen;
}
