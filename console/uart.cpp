#include "console/console.h"

// A 16550 whose registers lie 4 bytes apart and take word accesses only. The linker places it.
// It is used as the boot loader configured it.
extern volatile uint32_t uart_base[];

namespace {

constexpr int transmit_holding_register = 0;
constexpr int line_status_register = 5;
constexpr uint32_t holding_register_empty = 0x20;

void wait_until_empty() {
    while ((uart_base[line_status_register] & holding_register_empty) == 0) {
    }
}

}  // namespace

void serial_put_char(uint8_t byte) {
    wait_until_empty();
    uart_base[transmit_holding_register] = byte;
    wait_until_empty();
}
