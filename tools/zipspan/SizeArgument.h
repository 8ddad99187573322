// Sizes given on the command line: plain bytes, k/M/G suffixes (powers of
// 1024) and the names of common media.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zipspan {

struct SizeResult {
    std::optional<std::int64_t> bytes;  // set when the text is a valid size
    std::string error;                  // why not, otherwise
};

// The library takes these settings as signed 64-bit numbers (properties 7
// to 9), so anything outside 0 .. 2^63 - 1 is refused rather than wrapped.
// A number may have a unit and then subtract bytes: 4G-1 is FAT32's
// largest file.
SizeResult ParseSize(const std::string& text);

// The media names and their sizes, for --help.
std::string MediaTableText();

}  // namespace zipspan
