// Fills the placeholders of a message text. Message texts come from a table
// that can be edited, so they are never handed to printf: only %d, %.1d, %s
// and %% are understood, each %d/%.1d takes the next number and each %s the
// next text; anything else is copied as it stands, and a placeholder without
// an argument left is copied unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qzs {

std::string FormatMessage(const std::string& pattern, const std::vector<std::int32_t>& numbers,
                          const std::vector<std::string>& texts = {});

inline std::string FormatNumber(const std::string& pattern, std::int32_t number) {
    return FormatMessage(pattern, {number});
}
inline std::string FormatNumbers(const std::string& pattern, std::int32_t first,
                                 std::int32_t second) {
    return FormatMessage(pattern, {first, second});
}
inline std::string FormatText(const std::string& pattern, const std::string& text) {
    return FormatMessage(pattern, {}, {text});
}

}  // namespace qzs
