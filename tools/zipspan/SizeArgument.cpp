/*
 * Turns the text of a size option into a count of bytes, or into words saying why it cannot be
 * one. ParseSize tries the media table first, then reads a number, an optional unit and an
 * optional subtraction from left to right, with Digits moving the position past each number.
 * Whatever fails comes back with no bytes and a message that quotes the text, unless the text is
 * empty. The table also supplies the help text, so a medium added there is both accepted and
 * listed.
 */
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
constexpr std::array<Medium, 12> kMedia{{
    {"360k", 368640, "5.25\" double-density floppy"},
    {"720k", 737280, "3.5\" double-density floppy"},
    {"1.2M", 1228800, "5.25\" high-density floppy"},
    {"1.44M", 1457664, "3.5\" high-density floppy"},
    {"floppy", 1457664, "the same as 1.44M"},
    {"2.88M", 2949120, "3.5\" extra-density floppy"},
    {"cd650", 681984000, "74-minute CD-R, 333000 sectors of 2048 bytes"},
    {"cd700", 737280000, "80-minute CD-R, 360000 sectors of 2048 bytes"},
    {"fat32", 4294967295, "the largest file FAT32 holds, 4G-1 (USB sticks, SD cards)"},
    {"dvd", 4700372992, "single-layer DVD+R, 2295104 sectors of 2048 bytes"},
    {"bd25", 25025314816, "single-layer Blu-ray, 12219392 sectors of 2048 bytes"},
    {"bd50", 50050629632, "dual-layer Blu-ray, 24438784 sectors of 2048 bytes"},
}};

// The loop ends with the shorter text, so both ends are tested afterwards: "cd65" does not match
// "cd650". The casts are needed because tolower is undefined for negative char values.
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

// Reads the digits at pos on, up to limit; false when there are none, and
// tooLarge set when they exceed it.
bool Digits(const std::string& text, std::size_t& pos, std::int64_t limit, std::int64_t& value, bool& tooLarge) {
    const std::size_t start = pos;
    value = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        const int digit = text[pos] - '0';
        // Tests before multiplying, so the sum never overflows: with a limit of
        // 9223372036854775807 and 922337203685477580 read so far, a 7 still fits and an 8 does
        // not. The remaining digits are passed over even then, leaving pos at the unit; value
        // means nothing once tooLarge is set.
        if (value > (limit - digit) / 10) {
            tooLarge = true;
        } else {
            value = value * 10 + digit;
        }
        ++pos;
    }
    return pos > start;
}

}  // namespace

SizeResult ParseSize(const std::string& text) {
    // The names must come before the number, or 1.44M would be refused below as a fraction.
    for (const Medium& m : kMedia) {
        if (EqualsIgnoringCase(text, m.name)) {
            return {m.bytes, {}};
        }
    }
    if (text.empty()) {
        return {std::nullopt, "an empty size is not a size"};
    }
    if (text[0] == '-') {
        return Refuse(text, "is negative; sizes run from 0 up");
    }

    constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max();
    const std::string tooLargeText = "is too large; the most is 9223372036854775807 bytes (8E - 1)";
    std::size_t pos = 0;
    std::int64_t value = 0;
    bool tooLarge = false;
    if (!Digits(text, pos, kLimit, value, tooLarge)) {
        return Refuse(text, "is not a size (expected bytes such as 65536, 64k, 1M, 4G-1 or a medium such as floppy)");
    }
    if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
        return Refuse(text, "has a fraction; only the media names 1.2M, 1.44M and 2.88M take one");
    }

    // The unit, and what may follow it: B or iB, then a number of bytes to
    // take off (4G-1).
    std::int64_t unit = 1;
    // In 4G-1 the digits end at 1 and the minus is at 2, which leaves "G" as the suffix.
    std::size_t unitEnd = text.find('-', pos);
    if (unitEnd == std::string::npos) unitEnd = text.size();
    std::string suffix = text.substr(pos, unitEnd - pos);
    if (!suffix.empty()) {
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(suffix[0])));
        std::string rest = suffix.substr(1);
        if (letter == 'K') {
            unit = std::int64_t{1} << 10;
        } else if (letter == 'M') {
            unit = std::int64_t{1} << 20;
        } else if (letter == 'G') {
            unit = std::int64_t{1} << 30;
        } else if (letter == 'T') {
            unit = std::int64_t{1} << 40;
        } else if (letter == 'B' && rest.empty()) {
            unit = 1;
            rest.clear();
        } else {
            return Refuse(text, "has an unknown unit (use k, M, G or T, powers of 1024)");
        }
        // 64k, 64kB and 64KiB all give 65536.
        if (!(rest.empty() || EqualsIgnoringCase(rest, "B") || EqualsIgnoringCase(rest, "iB"))) {
            return Refuse(text, "has an unknown unit (use k, M, G or T, powers of 1024)");
        }
    }
    // An excessive number is reported only here, after its unit has proved valid. Dividing the
    // limit avoids overflow in the product: 8388607T passes, 8388608T would be 2^63.
    if (tooLarge || value > kLimit / unit) {
        return Refuse(text, tooLargeText);
    }
    value *= unit;

    if (unitEnd < text.size()) {
        std::size_t at = unitEnd + 1;
        std::int64_t less = 0;
        bool lessTooLarge = false;
        if (!Digits(text, at, kLimit, less, lessTooLarge) || at != text.size()) {
            return Refuse(text, "is not a size (after the unit, only bytes to take off may follow, as in 4G-1)");
        }
        // The result may reach 0 but not pass it: 1k-1024 is 0, 1k-1025 is refused.
        if (lessTooLarge || less > value) {
            return Refuse(text, "is negative; sizes run from 0 up");
        }
        value -= less;
    }
    return {value, {}};
}

std::string MediaTableText() {
    std::string out = "Sizes: bytes, or a number with k, M or G (powers of 1024), or a medium:\n";
    for (const Medium& m : kMedia) {
        std::string line = "  ";
        line += m.name;
        // resize pads but also cuts, so a name over 8 characters would lose its end here.
        line.resize(10, ' ');
        line += std::to_string(m.bytes);
        line.resize(22, ' ');
        line += m.what;
        out += line + "\n";
    }
    return out;
}

}  // namespace zipspan
