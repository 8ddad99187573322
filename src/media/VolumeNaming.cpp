/*
 * Turns a 0-based volume number into disk labels and file names, and reads numbers back out of
 * labels. The label and both numbered-file forms share one wrapping three-digit text, so volumes 0
 * and 1000 get the same name; the split form counts on without wrapping. Nothing here touches a
 * disk: the platform argument only tells where a path's file name begins.
 */
#include "media/VolumeNaming.h"

#include <cctype>

#include "media/PathParts.h"

namespace qzs {

namespace {
const std::string kLabelPrefix = "PKBACK# ";
}  // namespace

std::string VolumeDigits(std::int32_t volume) {
    // Characters 2 to 4 of the decimal text of volume + 1001, taken modulo
    // 1000 so that the text always has four digits to take them from.
    const std::int64_t n = (static_cast<std::int64_t>(volume) + 1) % 1000;
    // The remainder takes the sign of the dividend, so volume -2 gives -1 here and is lifted to
    // 999.
    const std::int64_t wrapped = n < 0 ? n + 1000 : n;
    // The leading 1 keeps the zeros: volume 6 becomes 1007, then "007".
    std::string digits = std::to_string(1000 + wrapped);
    return digits.substr(1, 3);
}

std::string VolumeLabelFor(std::int32_t volume) { return kLabelPrefix + VolumeDigits(volume); }

std::int32_t LabelVolumeNumber(const std::string& label) {
    // A label shorter than the prefix compares unequal, so the substr below never starts past the
    // end.
    if (label.compare(0, kLabelPrefix.size(), kLabelPrefix) != 0) return 0;
    const std::string digits = label.substr(kLabelPrefix.size(), 3);
    if (digits.empty()) return 0;
    std::int32_t number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        number = number * 10 + (c - '0');
    }
    return number;
}

std::int32_t LabelNumberOrOne(const std::string& label) {
    // Only the prefix's length counts here, not its text. The size test keeps substr from throwing
    // on a short label.
    const std::string text = label.size() > kLabelPrefix.size() ? label.substr(kLabelPrefix.size(), 3) : std::string();
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Reached with i at the end by an empty text or a lone sign.
    if (i == text.size()) return 1;
    std::int32_t value = 0;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return 1;
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

std::string NumberedVolumeName(const Platform& platform, const std::string& target,
                               std::int32_t volume) {
    const std::string extension = ExtractFileExt(platform, target);
    const std::string stem = target.substr(0, target.size() - extension.size());
    return stem + VolumeDigits(volume) + extension;
}

std::string SplitVolumeName(const Platform& platform, const std::string& target, std::int32_t volume) {
    std::string number = std::to_string(static_cast<std::int64_t>(volume) + 1);
    if (number.size() < 2) number.insert(0, 1, '0');
    return ChangeFileExt(platform, target, ".z" + number);
}

std::string SplitLastVolumeName(const Platform& platform, const std::string& target) {
    return ChangeFileExt(platform, target, ".zip");
}

std::string RenumberedVolumeName(const Platform& platform, const std::string& name,
                                 std::int32_t volume) {
    const std::string extension = ExtractFileExt(platform, name);
    const std::string fileName = ExtractFileName(platform, name);
    const std::size_t stemLength = name.size() - extension.size();
    // For A:\ab.zip the stem ends at 5 and the name starts at 3; 5 is less than 6, so the cut
    // falls at 3 and volume 0 gives A:\001.zip.
    const std::size_t nameStart = name.size() - fileName.size();
    // Never cut into the directory part when the file name is shorter.
    const std::size_t cut = stemLength >= nameStart + 3 ? stemLength - 3 : nameStart;
    return name.substr(0, cut) + VolumeDigits(volume) + extension;
}

}  // namespace qzs
