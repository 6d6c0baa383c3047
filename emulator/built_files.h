// Reading what the image build wrote. A missing or malformed file throws std::exception.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

// File and memory contents: any bytes, not text.
using Bytes = std::string;

using Symbols = std::map<std::string, uint32_t>;

// An image and the address at which it is placed and entered.
struct PlacedImage {
    Bytes bytes;
    uint32_t address;
};

Bytes read_file(const std::filesystem::path& path);

// The one segment of loader.elf.
PlacedImage read_wrapper(const std::filesystem::path& path);

Symbols read_symbols(const std::filesystem::path& path);
