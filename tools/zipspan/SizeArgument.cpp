#include "SizeArgument.h"

#include <array>
#include <cctype>
#include <limits>

namespace zipspan {
namespace {

struct Medium {
    const char* name;
    std::int64_t bytes;
    const char* what;
};

// Formatted capacities. The floppy names are spelt as people say them, so
// 1.44M means 1440 KiB here, not 1.44 MiB.
constexpr std::array<Medium, 8> kMedia{{
    {"360k", 368640, "5.25\" double-density floppy"},
    {"720k", 737280, "3.5\" double-density floppy"},
    {"1.2M", 1228800, "5.25\" high-density floppy"},
    {"1.44M", 1457664, "3.5\" high-density floppy"},
    {"floppy", 1457664, "the same as 1.44M"},
    {"2.88M", 2949120, "3.5\" extra-density floppy"},
    {"cd650", 681984000, "74-minute CD-R, 333000 sectors of 2048 bytes"},
    {"cd700", 737280000, "80-minute CD-R, 360000 sectors of 2048 bytes"},
}};

bool EqualsIgnoringCase(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return i == a.size() && b[i] == '\0';
}

SizeResult Refuse(const std::string& text, const std::string& why) {
    return {std::nullopt, "'" + text + "' " + why};
}

}  // namespace

SizeResult ParseSize(const std::string& text) {
    for (const Medium& m : kMedia) {
        if (EqualsIgnoringCase(text, m.name)) {
            return {static_cast<std::int32_t>(m.bytes), {}};
        }
    }
    if (text.empty()) {
        return {std::nullopt, "an empty size is not a size"};
    }
    if (text[0] == '-') {
        return Refuse(text, "is negative; sizes run from 0 to 2147483647 bytes");
    }

    std::size_t pos = 0;
    constexpr std::int64_t kLimit = std::numeric_limits<std::int32_t>::max();
    std::int64_t value = 0;
    bool tooLarge = false;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        value = value * 10 + (text[pos] - '0');
        if (value > kLimit) {
            tooLarge = true;
            value = kLimit + 1;  // keep it from overflowing; it is refused below
        }
        ++pos;
    }
    if (pos == 0) {
        return Refuse(text, "is not a size (expected bytes such as 65536, 64k, 1M or a medium such as floppy)");
    }
    if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
        return Refuse(text, "has a fraction; only the media names 1.2M, 1.44M and 2.88M take one");
    }

    std::int64_t unit = 1;
    std::string suffix = text.substr(pos);
    if (!suffix.empty()) {
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(suffix[0])));
        std::string rest = suffix.substr(1);
        if (letter == 'K') {
            unit = 1024;
        } else if (letter == 'M') {
            unit = 1024 * 1024;
        } else if (letter == 'G') {
            unit = 1024 * 1024 * 1024;
        } else if (letter == 'B' && rest.empty()) {
            unit = 1;
            rest.clear();
        } else {
            return Refuse(text, "has an unknown unit (use k, M or G, powers of 1024)");
        }
        if (!(rest.empty() || EqualsIgnoringCase(rest, "B") || EqualsIgnoringCase(rest, "iB"))) {
            return Refuse(text, "has an unknown unit (use k, M or G, powers of 1024)");
        }
    }

    if (tooLarge || value > kLimit / unit || value * unit > kLimit) {
        return Refuse(text, "is too large; the most is 2147483647 bytes (2G - 1)");
    }
    return {static_cast<std::int32_t>(value * unit), {}};
}

std::string MediaTableText() {
    std::string out = "Sizes: bytes, or a number with k, M or G (powers of 1024), or a medium:\n";
    for (const Medium& m : kMedia) {
        std::string line = "  ";
        line += m.name;
        line.resize(10, ' ');
        line += std::to_string(m.bytes);
        line.resize(22, ' ');
        line += m.what;
        out += line + "\n";
    }
    return out;
}

}  // namespace zipspan
