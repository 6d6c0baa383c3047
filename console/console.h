// The serial console, from the top layer down. It keeps no state and needs no set-up.
#pragma once

#include <stdarg.h>
#include <stdint.h>

// Prints `format`, in which a conversion is  % [l] [-] [0] [width] [.digits] character:
//
//   b  o O  u U  x X   an unsigned word in base 2, 8, 10 or 16
//   d D                a signed word in base 10
//   c  s               a character or a string, padded with spaces only
//   anything else      that character itself; no argument is taken
//
// "l" and the precision have no effect. A stretch of literal text or a field longer than 256
// bytes is fatal: a message goes out in its place, and the call never returns.
void console_printf(const char* format, ...);

// The formatter behind console_printf. On the board a va_list is the address of the first word.
void lp_Print(const char* format, va_list arguments);

// Writes `value` in `base` (2 to 36) at the start of `buffer`, filled up to `width`, and returns
// the number of bytes written: `width`, or at most 33 if that is too narrow. Adds no NUL.
// Any nonzero flag is set. A left-adjusted field is filled with spaces whatever `pad` is.
[[nodiscard]] int32_t format_number(char* buffer, uint32_t value, uint32_t base, uint32_t negative,
                                    int32_t width, uint32_t left_adjust, char pad,
                                    uint32_t upper_case);

// Sends `length` bytes, with a carriage return after each line feed; all are in the UART on
// return. Sends nothing for a length below 1, or for a lone NUL, the formatter's end-of-format
// marker. `context` is not used.
void console_write(uint32_t context, const char* run, int32_t length);

// Sends one byte, and waits for the UART as long as it takes.
void serial_put_char(uint8_t byte);
