/*
 * Runs shell commands in temporary folders and hands the tests what they leave behind, as bytes,
 * statuses or Boot objects. Commands go through Scratch::run; must_run and require turn a nonzero
 * status into an exception that carries the output. The functions that compress or build make a
 * Scratch of their own and read the result before it is destroyed. The generated data comes from
 * seeded generators, so it is the same in every run.
 */
#include "tests/support.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

namespace {

// Nothing can be escaped inside single quotes, so a quote closes the text, adds an escaped quote
// and opens it again: it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

void require(const CommandResult& result) {
    if (result.status != 0) {
        throw std::runtime_error("a command failed: " + result.output);
    }
}

}  // namespace

Bytes random_bytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

// Each round adds a copy of up to 23 earlier bytes and one new byte. The new byte makes the loop
// advance even if the copy is empty, and the final cut removes any excess.
Bytes kernel_like(size_t size) {
    std::mt19937 random(2);
    Bytes bytes = random_bytes(16);
    while (bytes.size() < size) {
        const size_t from = random() % bytes.size();
        bytes += bytes.substr(from, random() % 24);
        bytes += static_cast<char>(random());
    }
    return bytes.substr(0, size);
}

Bytes big_endian(std::initializer_list<uint32_t> words) {
    Bytes bytes;
    for (const uint32_t word : words) {
        for (const int shift : {24, 16, 8, 0}) {
            bytes += static_cast<char>(word >> shift);
        }
    }
    return bytes;
}

// The offset must leave four bytes; nearer to the end, replace() would take out fewer than it puts
// in and the result would grow.
Bytes with_word(Bytes bytes, size_t offset, uint32_t word) {
    const Bytes reversed = big_endian({word});
    return bytes.replace(offset, 4, Bytes(reversed.rbegin(), reversed.rend()));
}

Bytes compress(const Bytes& data, const std::string& switches) {
    const Scratch scratch;
    scratch.write("data", data);
    scratch.must_run("lzma_alone e data stream " + switches);
    return scratch.read("stream");
}

Scratch::Scratch() {
    std::string pattern = std::filesystem::temp_directory_path() / "veltrax test XXXXXX";
    // mkdtemp writes the chosen name over the X's, so pattern holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make " + pattern);
    }
    path = pattern;
}

Scratch::~Scratch() {
    // The error code keeps remove_all from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

void Scratch::write(const std::string& name, const Bytes& bytes) const {
    // The flush comes before the test of the stream, so an error that only shows when the buffer
    // is written out counts too.
    if (!(std::ofstream(path / name, std::ios::binary) << bytes << std::flush)) {
        throw std::runtime_error("cannot write " + name);
    }
}

CommandResult Scratch::run(const std::string& command) const {
    // The outer shell expands only $PATH; the quoted command reaches the inner bash untouched, and
    // -e ends it at the first failure. Each run overwrites command.log.
    const std::string line = "cd " + shell_quoted(path) + " && env -i PATH=\"$PATH\"" +
                             " source=" + shell_quoted(SOURCE_FOLDER) +
                             " build=" + shell_quoted(BUILD_FOLDER) + " bash -ec " +
                             shell_quoted(command) + " >command.log 2>&1";
    const int status = std::system(line.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read("command.log")};
}

void Scratch::must_run(const std::string& command) const {
    require(run(command));
}

CommandResult Scratch::make_image(const std::string& kernel_file,
                                  const std::string& settings) const {
    // The settings stand before the script's name, so the shell passes them as environment
    // variables to that one command.
    return run(settings + R"( "$source/image/make-image.sh" "$build" . )" +
               shell_quoted(kernel_file));
}

Boot Scratch::built_image() const {
    return {read_wrapper(path / "loader.elf"), read_symbols(path / "loader-symbols.elf")};
}

Boot boot_of_kernel(const Bytes& kernel, const std::string& settings) {
    const Scratch scratch;
    scratch.write("kernel", kernel);
    require(scratch.make_image("kernel", settings));
    return scratch.built_image();
}

Boot boot_of_payload(const Bytes& payload) {
    const Scratch scratch;
    scratch.write("payload.lzma", payload);
    scratch.must_run(R"("$source/image/link-image.sh" "$build/mips/libfirmware.a" .)");
    // The raw binary carries no address, so kernel_address is supplied here instead of being read
    // from a wrapper.
    return {{scratch.read("loader.bin"), kernel_address},
            read_symbols(scratch.path / "loader-symbols.elf")};
}
