#include "console/console.h"
#include "platform/cpu.h"

namespace {

// The longest literal run, and the longest field.
constexpr int32_t length_limit = 256;

// Named, because the linker would fold a literal "" into the end of another string.
alignas(4) constexpr char end_of_format_marker[] = "";

// What stands between a "%" and its conversion character.
struct FieldStyle {
    bool left_adjust;
    char pad;
    int32_t width;
};

void send(const char* run, int32_t length) {
    console_write(0, run, length);
}

void stop_if_overlong(int32_t length) {
    if (length > length_limit) {
        const auto& message = "fatal error in lp_Print!";
        send(message, sizeof message - 1);
        stop_forever();
    }
}

// The number of bytes before `delimiter` or the NUL, whichever comes first.
int32_t length_before(const char* text, char delimiter) {
    int32_t length = 0;
    while (text[length] != delimiter && text[length] != '\0') {
        ++length;
    }
    return length;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool skip(const char*& format, char wanted) {
    if (*format != wanted) {
        return false;
    }
    ++format;
    return true;
}

// Starts just after the "%", and leaves `format` at the conversion character.
FieldStyle read_style(const char*& format) {
    skip(format, 'l');
    const bool left_adjust = skip(format, '-');
    const char pad = skip(format, '0') ? '0' : ' ';
    int32_t width = 0;
    for (; is_digit(*format); ++format) {
        // An overlong width stops growing, so that no number of digits can wrap it round.
        if (width <= length_limit) {
            width = width * 10 + (*format - '0');
        }
    }
    if (skip(format, '.')) {
        while (is_digit(*format)) {
            ++format;
        }
    }
    return {left_adjust, pad, width};
}

bool in_either_case(char c, char lower_case_letter) {
    return (c | ('a' - 'A')) == lower_case_letter;
}

// Zero for a character that is no number conversion.
uint32_t number_base(char conversion) {
    if (conversion == 'b') {
        return 2;
    }
    if (in_either_case(conversion, 'o')) {
        return 8;
    }
    if (in_either_case(conversion, 'd') || in_either_case(conversion, 'u')) {
        return 10;
    }
    return in_either_case(conversion, 'x') ? 16 : 0;
}

void send_number(char* field, FieldStyle style, char conversion, uint32_t word) {
    // Digits and sign never come near the limit: only the width can exceed it.
    stop_if_overlong(style.width);
    const bool negative = in_either_case(conversion, 'd') && static_cast<int32_t>(word) < 0;
    // Negated as unsigned, which also holds the magnitude of 0x80000000.
    const uint32_t magnitude = negative ? 0U - word : word;
    send(field, format_number(field, magnitude, number_base(conversion), negative, style.width,
                              style.left_adjust, style.pad, conversion == 'X'));
}

void send_text(char* field, FieldStyle style, const char* text, int32_t text_length) {
    const int32_t length = text_length < style.width ? style.width : text_length;
    stop_if_overlong(length);
    const int32_t start = style.left_adjust ? 0 : length - text_length;
    for (int32_t i = 0; i < length; ++i) {
        field[i] = ' ';
    }
    for (int32_t i = 0; i < text_length; ++i) {
        field[start + i] = text[i];
    }
    send(field, length);
}

}  // namespace

void lp_Print(const char* format, va_list arguments) {
    char field_buffer[length_limit];
    for (;;) {
        const int32_t run_length = length_before(format, '%');
        stop_if_overlong(run_length);
        send(format, run_length);
        format += run_length;
        if (!skip(format, '%')) {
            break;
        }

        const FieldStyle style = read_style(format);
        const char conversion = *format;
        if (conversion == '\0') {
            continue;  // Cut short: the next pass ends the format at this NUL.
        }
        ++format;

        if (number_base(conversion) != 0) {
            send_number(field_buffer, style, conversion, va_arg(arguments, uint32_t));
        } else if (conversion == 'c') {
            const auto character = static_cast<char>(va_arg(arguments, uint32_t));
            send_text(field_buffer, style, &character, 1);
        } else if (conversion == 's') {
            const char* text = va_arg(arguments, const char*);
            send_text(field_buffer, style, text, length_before(text, '\0'));
        } else {
            send(&conversion, 1);
        }
    }
    send(end_of_format_marker, 1);
}

void console_printf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    lp_Print(format, arguments);
    va_end(arguments);
}
