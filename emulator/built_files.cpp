/*
 * Takes the loader image and the symbol addresses out of big-endian ELF files. Both readers load
 * the whole file, have elf_header check it, and then copy table entries out through record_at,
 * which throws when an entry lies past the end. Fields stay big-endian until be16toh or be32toh
 * converts them.
 */
#include "emulator/built_files.h"

#include <elf.h>
#include <endian.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

Bytes slice(const Bytes& file, size_t offset, size_t size) {
    if (offset + size > file.size()) {
        throw std::runtime_error("an ELF file is cut short");
    }
    return file.substr(offset, size);
}

// Entry `index` of the table at `offset`. Its fields are still big-endian.
template <typename Record>
Record record_at(const Bytes& file, size_t offset, size_t index = 0) {
    Record record;
    // Copied rather than cast, since an entry may lie at any alignment in the string.
    std::memcpy(&record, slice(file, offset + index * sizeof record, sizeof record).data(),
                sizeof record);
    return record;
}

Elf32_Ehdr elf_header(const Bytes& file) {
    const auto header = record_at<Elf32_Ehdr>(file, 0);
    // EM_MIPS is 8. In a little-endian file the same field reads as 0x0800, so that file is turned
    // away too.
    if (!file.starts_with(ELFMAG) || be16toh(header.e_machine) != EM_MIPS) {
        throw std::runtime_error("not a big-endian MIPS ELF file");
    }
    return header;
}

}  // namespace

Bytes read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + path.string());
    }
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

PlacedImage read_wrapper(const std::filesystem::path& path) {
    const Bytes file = read_file(path);
    const Elf32_Ehdr header = elf_header(file);
    const auto segment = record_at<Elf32_Phdr>(file, be32toh(header.e_phoff));
    // The entry and the address are compared unconverted, which is enough for equality.
    if (be16toh(header.e_phnum) != 1 || header.e_entry != segment.p_paddr) {
        throw std::runtime_error(path.string() + " is not one segment, entered at its first byte");
    }
    return {slice(file, be32toh(segment.p_offset), be32toh(segment.p_filesz)),
            be32toh(segment.p_paddr)};
}

Symbols read_symbols(const std::filesystem::path& path) {
    const Bytes file = read_file(path);
    const Elf32_Ehdr header = elf_header(file);
    const auto section = [&](size_t index) {
        return record_at<Elf32_Shdr>(file, be32toh(header.e_shoff), index);
    };

    Symbols symbols;
    for (size_t s = 0; s < be16toh(header.e_shnum); ++s) {
        const Elf32_Shdr table = section(s);
        if (be32toh(table.sh_type) != SHT_SYMTAB) {
            continue;
        }
        // In a symbol table's header, sh_link is the number of the section that holds its names.
        const size_t names = be32toh(section(be32toh(table.sh_link)).sh_offset);
        for (size_t i = 0; i < be32toh(table.sh_size) / sizeof(Elf32_Sym); ++i) {
            const auto symbol = record_at<Elf32_Sym>(file, be32toh(table.sh_offset), i);
            // The key runs up to the next NUL. Of several symbols with one name, the last stays.
            symbols[&file.at(names + be32toh(symbol.st_name))] = be32toh(symbol.st_value);
        }
    }
    return symbols;
}
