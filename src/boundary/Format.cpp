/*
 * Expands a pattern in one pass from left to right. Inserted texts go straight to the output and
 * are not scanned again, so a % in a file name stays literal.
 */
#include "boundary/Format.h"

#include <cstring>

namespace qzs {

std::string FormatMessage(const std::string& pattern, const std::vector<std::int32_t>& numbers,
                          const std::vector<std::string>& texts) {
    std::string out;
    out.reserve(pattern.size() + 16);
    std::size_t nextNumber = 0;
    std::size_t nextText = 0;
    for (std::size_t i = 0; i < pattern.size();) {
        if (pattern[i] != '%') {
            out += pattern[i++];
            continue;
        }
        // The terminating NUL stops strncmp when a % ends the pattern.
        const char* rest = pattern.c_str() + i;
        if (std::strncmp(rest, "%%", 2) == 0) {
            out += '%';
            i += 2;
        } else if ((std::strncmp(rest, "%d", 2) == 0 || std::strncmp(rest, "%.1d", 4) == 0) &&
                   nextNumber < numbers.size()) {
            out += std::to_string(numbers[nextNumber++]);
            i += rest[1] == 'd' ? 2 : 4;
        } else if (std::strncmp(rest, "%s", 2) == 0 && nextText < texts.size()) {
            out += texts[nextText++];
            i += 2;
        } else {
            // Only the % is copied, and the loop takes the rest as ordinary characters: "%d of %d"
            // with the single number 3 gives "3 of %d".
            out += pattern[i++];
        }
    }
    return out;
}

}  // namespace qzs
