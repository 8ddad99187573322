#include "media/VolumeNaming.h"

#include "media/PathParts.h"

namespace qzs {

std::string VolumeDigits(std::int32_t volume) {
    // Characters 2 to 4 of the decimal text of volume + 1001, taken modulo
    // 1000 so that the text always has four digits to take them from.
    const std::int64_t n = (static_cast<std::int64_t>(volume) + 1) % 1000;
    const std::int64_t wrapped = n < 0 ? n + 1000 : n;
    std::string digits = std::to_string(1000 + wrapped);
    return digits.substr(1, 3);
}

std::string VolumeLabelFor(std::int32_t volume) { return "PKBACK# " + VolumeDigits(volume); }

std::string NumberedVolumeName(const Platform& platform, const std::string& target,
                               std::int32_t volume) {
    const std::string extension = ExtractFileExt(platform, target);
    const std::string stem = target.substr(0, target.size() - extension.size());
    return stem + VolumeDigits(volume) + extension;
}

std::string RenumberedVolumeName(const Platform& platform, const std::string& name,
                                 std::int32_t volume) {
    const std::string extension = ExtractFileExt(platform, name);
    const std::string fileName = ExtractFileName(platform, name);
    const std::size_t stemLength = name.size() - extension.size();
    const std::size_t nameStart = name.size() - fileName.size();
    // Never cut into the directory part when the file name is shorter.
    const std::size_t cut = stemLength >= nameStart + 3 ? stemLength - 3 : nameStart;
    return name.substr(0, cut) + VolumeDigits(volume) + extension;
}

}  // namespace qzs
