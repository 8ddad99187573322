// Sizes given on the command line: plain bytes, k/M/G suffixes (powers of
// 1024) and the names of common media.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zipspan {

struct SizeResult {
    std::optional<std::int32_t> bytes;  // set when the text is a valid size
    std::string error;                  // why not, otherwise
};

// The library takes these settings as signed 32-bit numbers, so anything
// outside 0 .. 2147483647 is refused rather than wrapped.
SizeResult ParseSize(const std::string& text);

// The media names and their sizes, for --help.
std::string MediaTableText();

}  // namespace zipspan
