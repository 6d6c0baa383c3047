// Helpers for the tests. Each throws if it cannot do its job.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>

#include "emulator/board.h"

// The default settings, as the tests expect them to be.
constexpr uint32_t kernel_address = 0x80060000;
constexpr uint32_t link_address = 0x81800000;
constexpr uint32_t kernel_room = 24'772'608;
constexpr uint32_t header_size = 13;

Bytes random_bytes(size_t size, uint32_t seed = 1);

// Bytes that compress, with repeats both near and far.
Bytes kernel_like(size_t size);

Bytes big_endian(std::initializer_list<uint32_t> words);

// `bytes` with the little-endian word at `offset` replaced.
Bytes with_word(Bytes bytes, size_t offset, uint32_t word);

// An LZMA-alone stream, header included, from the real encoder.
Bytes compress(const Bytes& data, const std::string& switches = "-lc1 -lp2 -pb2");

struct CommandResult {
    int status;
    std::string output;  // standard output and standard error
    [[nodiscard]] bool mentions(const std::string& text) const {
        return output.find(text) != std::string::npos;
    }
};

// A temporary folder with a blank in its name, which goes when the object does.
class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    void write(const std::string& name, const Bytes& bytes) const;
    [[nodiscard]] Bytes read(const std::string& name) const { return read_file(path / name); }

    // Runs a shell command here, with no environment but PATH, $source and $build.
    [[nodiscard]] CommandResult run(const std::string& command) const;
    void must_run(const std::string& command) const;

    // Builds the image into this folder. `settings` is like "STACK_SIZE=4096".
    [[nodiscard]] CommandResult make_image(const std::string& kernel_file,
                                           const std::string& settings = "") const;

    // The image in this folder, placed as its ELF wrapper asks.
    [[nodiscard]] Boot built_image() const;

    std::filesystem::path path;
};

// The image that the build makes of `kernel`, placed as its ELF wrapper asks.
Boot boot_of_kernel(const Bytes& kernel, const std::string& settings = "");

// The real loader, linked with any bytes as its payload and placed at the kernel's address.
Boot boot_of_payload(const Bytes& payload);
