// Wraps loader.bin, byte for byte, as the one segment of a minimal ELF executable.

#include <elf.h>

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

constexpr uint32_t page_size = 0x1000;

// The sv suffix keeps the embedded NULs and counts them. The first one gives the empty name offset
// 0, so startup is at 1 and _binary_loader_bin_size at 9.
constexpr auto symbol_names =
    "\0startup\0_binary_loader_bin_size\0_binary_loader_bin_start\0_binary_loader_bin_end\0"sv;
constexpr auto section_names = "\0.symtab\0.strtab\0.shstrtab\0.text\0"sv;

// The numbers must match the order in which wrap writes the section headers.
enum SectionNumber : uint16_t { no_section, text, symtab, strtab, shstrtab, section_count };

// A big-endian file, written front to back.
struct Writer {
    std::string bytes;

    void halves(std::initializer_list<uint32_t> values) {
        for (const uint32_t value : values) {
            bytes += static_cast<char>(value >> 8);
            bytes += static_cast<char>(value);
        }
    }

    // halves keeps only the low 16 bits of a value, so the low half needs no mask: 0x12345678 goes
    // out as 12 34 56 78.
    void words(std::initializer_list<uint32_t> values) {
        for (const uint32_t value : values) {
            halves({value >> 16, value});
        }
    }

    // Only for offsets at or beyond the present size; a smaller one would cut off what is written.
    void pad_to(uint32_t offset) { bytes.resize(offset, '\0'); }
};

uint32_t size_of(std::string_view bytes) {
    return static_cast<uint32_t>(bytes.size());
}

uint32_t align4(uint32_t offset) {
    return (offset + 3) & ~3U;
}

// No name in either table is part of an earlier one, so the first match is the name itself.
uint32_t offset_in(std::string_view names, std::string_view name) {
    return static_cast<uint32_t>(names.find(name));
}

// ELF wants an all-zero entry first and local symbols before global ones, so the order of the add
// calls matters; first_global_symbol in wrap must follow it.
std::string symbol_table(uint32_t address, uint32_t size) {
    Writer table;
    const auto add = [&](std::string_view name, uint32_t value, uint32_t info, uint32_t section) {
        table.words({offset_in(symbol_names, name), value, 0});
        // Info and visibility are single bytes, packed into one half: info 0x10 gives 0x1000.
        table.halves({info << 8 | STV_DEFAULT, section});
    };
    constexpr uint32_t global = ELF32_ST_INFO(STB_GLOBAL, STT_NOTYPE);
    add("", 0, 0, no_section);
    add("", address, ELF32_ST_INFO(STB_LOCAL, STT_SECTION), text);
    add("startup", address, global, text);
    // Absolute, since a size must not move with the section.
    add("_binary_loader_bin_size", size, global, SHN_ABS);
    add("_binary_loader_bin_start", address, global, text);
    add("_binary_loader_bin_end", address + size, global, text);
    return table.bytes;
}

std::string wrap(std::string_view image, uint32_t address) {
    const uint32_t size = size_of(image);
    const std::string symbols = symbol_table(address, size);
    constexpr uint32_t first_global_symbol = 2;

    const uint32_t text_at = page_size;
    // Offsets are worked out before writing, because the file header already names headers_at. An
    // image of 0x2346 bytes ends at 0x3346, so the symbols start at 0x3348 and, being 6 * 16 =
    // 0x60 bytes, end at 0x33a8.
    const uint32_t symtab_at = align4(text_at + size);
    const uint32_t strtab_at = symtab_at + size_of(symbols);
    const uint32_t shstrtab_at = strtab_at + size_of(symbol_names);
    const uint32_t headers_at = align4(shstrtab_at + size_of(section_names));

    // The file header and the program header, in the field order of Elf32_Ehdr and Elf32_Phdr.
    Writer file{{ELFMAG0, ELFMAG1, ELFMAG2, ELFMAG3, ELFCLASS32, ELFDATA2MSB, EV_CURRENT}};
    file.pad_to(EI_NIDENT);
    file.halves({ET_EXEC, EM_MIPS});
    file.words({EV_CURRENT, address, sizeof(Elf32_Ehdr), headers_at, 0});
    file.halves(
        {sizeof(Elf32_Ehdr), sizeof(Elf32_Phdr), 1, sizeof(Elf32_Shdr), section_count, shstrtab});
    file.words({PT_LOAD, text_at, address, address, size, size, PF_R | PF_X, page_size});

    file.pad_to(text_at);
    file.bytes.append(image);
    file.pad_to(symtab_at);
    file.bytes.append(symbols).append(symbol_names).append(section_names);
    file.pad_to(headers_at);

    // After the name: type, flags, address, offset, size, link, info, alignment and entry size.
    const auto section = [&](std::string_view name, std::initializer_list<uint32_t> fields) {
        // This word and the nine that follow make the 40 bytes of an Elf32_Shdr.
        file.words({offset_in(section_names, name)});
        file.words(fields);
    };
    section("", {SHT_NULL, 0, 0, 0, 0, 0, 0, 0, 0});
    section(".text", {SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, address, text_at, size, 0, 0, 1, 0});
    section(".symtab", {SHT_SYMTAB, 0, 0, symtab_at, size_of(symbols), strtab, first_global_symbol,
                        4, sizeof(Elf32_Sym)});
    section(".strtab", {SHT_STRTAB, 0, 0, strtab_at, size_of(symbol_names), 0, 0, 1, 0});
    section(".shstrtab", {SHT_STRTAB, 0, 0, shstrtab_at, size_of(section_names), 0, 0, 1, 0});
    return file.bytes;
}

}  // namespace

int main(int argc, char** argv) try {
    if (argc != 4) {
        throw std::runtime_error("usage: wrap-elf RAW_IMAGE LOAD_ADDRESS OUTPUT");
    }
    std::ostringstream image;
    // Inserting a buffer that yields no byte sets the fail bit, so a missing file and an empty one
    // both end here.
    if (!(image << std::ifstream(argv[1], std::ios::binary).rdbuf())) {
        throw std::runtime_error(std::string("cannot read ") + argv[1]);
    }
    std::ofstream output(argv[3], std::ios::binary);
    // Base 0 lets the prefix decide: 0x means hexadecimal.
    output << wrap(image.view(), static_cast<uint32_t>(std::stoul(argv[2], nullptr, 0)));
    // Closing flushes the output, so the test below also sees a write that failed late.
    output.close();
    if (!output) {
        throw std::runtime_error(std::string("cannot write ") + argv[3]);
    }
    return 0;
} catch (const std::exception& error) {
    std::cerr << "error: " << error.what() << '\n';
    return 1;
}
