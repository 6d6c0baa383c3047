/*
 * Feeds a run to serial_put_char byte by byte; a NUL is dropped only when it is the whole run.
 */
#include "console/console.h"

void console_write(uint32_t /*context*/, const char* run, int32_t length) {
    const bool end_of_format = length == 1 && run[0] == '\0';
    if (end_of_format) {
        return;
    }
    for (int32_t i = 0; i < length; ++i) {
        const auto byte = static_cast<uint8_t>(run[i]);
        serial_put_char(byte);
        if (byte == '\n') {
            serial_put_char('\r');
        }
    }
}
