#include "VolumeNames.h"

#include <cctype>
#include <cstdio>

#include "FileQueries.h"

namespace zipspan {

PathParts SplitPath(const std::string& path) {
    PathParts parts;
    std::size_t slash = path.find_last_of(PathSeparators());
    std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    parts.directory = path.substr(0, nameStart);
    std::string name = path.substr(nameStart);
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
        parts.stem = name;
    } else {
        parts.stem = name.substr(0, dot);
        parts.extension = name.substr(dot);
    }
    return parts;
}

std::string VolumeFileName(const std::string& target, int number) {
    PathParts parts = SplitPath(target);
    char digits[8];
    // The digits wrap after 999 (volume 1000 is 000), as the library names them.
    std::snprintf(digits, sizeof digits, "%03d", number % 1000);
    return parts.directory + parts.stem + digits + parts.extension;
}

std::optional<NumberedVolume> ParseVolumeFileName(const std::string& path) {
    PathParts parts = SplitPath(path);
    if (parts.stem.size() < 3) {
        return std::nullopt;
    }
    std::string digits = parts.stem.substr(parts.stem.size() - 3);
    for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
    }
    int number = std::stoi(digits);
    return NumberedVolume{
        parts.directory + parts.stem.substr(0, parts.stem.size() - 3) + parts.extension,
        number == 0 ? 1000 : number};
}

std::string WithZipExtension(const std::string& path) {
    PathParts parts = SplitPath(path);
    return parts.directory + parts.stem + ".zip";
}

}  // namespace zipspan
