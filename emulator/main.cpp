// Boots FOLDER/loader.elf on the emulated board. Exits with 0 only if the hand-off happened.

#include <iomanip>
#include <iostream>
#include <stdexcept>
#include <string_view>

#include "emulator/board.h"

// The handler covers the whole body, so a missing file, a missing symbol or a failed run ends as
// one line on standard error and exit code 1.
int main(int argc, char** argv) try {
    const bool enter_kernel = argc == 3 && std::string_view(argv[2]) == "--enter-kernel";
    if (argc != 2 && !enter_kernel) {
        throw std::runtime_error("usage: run-board FOLDER [--enter-kernel]");
    }
    const std::filesystem::path folder = argv[1];
    Boot boot{.image = read_wrapper(folder / "loader.elf"),
              .symbols = read_symbols(folder / "loader-symbols.elf"),
              .enter_kernel = enter_kernel,
              .terminal = &std::cout};
    // The slowest kernel is one that does not compress, at about 200 instructions a byte.
    const uint64_t room = boot.symbols.at("image_start") - boot.symbols.at("kernel_room_start");
    // Twice that rate for each byte of room, on top of the default limit: 4 MiB of room adds 400 *
    // 4194304 = 1677721600 instructions.
    boot.instruction_limit += 400 * room;

    const Outcome outcome = run_board(boot);
    if (!outcome.handed_off) {
        throw std::runtime_error("no hand-off: " + outcome.reason);
    }
    const uint32_t kernel_size = outcome.word(boot.symbols.at("kernel_image_size"));
    std::cout << "Hand-off after " << outcome.instructions << " instructions (" << std::fixed
              << std::setprecision(1) << static_cast<double>(outcome.instructions) / kernel_size
              << " per kernel byte); deepest stack " << outcome.deepest_stack << " bytes\n";
    // Only a run with --enter-kernel can get here with a fault, since it goes on after the
    // hand-off; the figures above are printed even then.
    if (outcome.ending == Outcome::Ending::fault) {
        throw std::runtime_error("in the kernel: " + outcome.reason);
    }
    return 0;
} catch (const std::exception& error) {
    std::cerr << "error: " << error.what() << '\n';
    return 1;
}
