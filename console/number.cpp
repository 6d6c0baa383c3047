#include "console/console.h"

namespace {

char digit_character(uint32_t digit, uint32_t upper_case) {
    if (digit < 10) {
        return static_cast<char>('0' + digit);
    }
    return static_cast<char>((upper_case ? 'A' : 'a') + digit - 10);
}

void reverse(char* bytes, int32_t count) {
    for (int32_t low = 0, high = count - 1; low < high; ++low, --high) {
        const char kept = bytes[low];
        bytes[low] = bytes[high];
        bytes[high] = kept;
    }
}

}  // namespace

// Division yields the last digit first, so the field is built backwards and then turned round.
int32_t format_number(char* buffer, uint32_t value, uint32_t base, uint32_t negative, int32_t width,
                      uint32_t left_adjust, char pad, uint32_t upper_case) {
    int32_t used = 0;
    do {
        buffer[used++] = digit_character(value % base, upper_case);
        value /= base;
    } while (value != 0);
    if (negative) {
        buffer[used++] = '-';
    }

    const int32_t count = used < width ? width : used;
    for (int32_t i = used; i < count; ++i) {
        buffer[i] = left_adjust ? ' ' : pad;
    }
    if (negative && !left_adjust && pad == '0') {
        // Zeros belong between the sign and the digits, so the sign moves to the far end.
        buffer[used - 1] = '0';
        buffer[count - 1] = '-';
    }

    reverse(buffer, left_adjust ? used : count);
    return count;
}
