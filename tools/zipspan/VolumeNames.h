// Numbered volume files as the library names them on fixed and network
// drives: three digits between the target's name and its extension, so
// backup.zip gives backup001.zip, backup002.zip, ...
#pragma once

#include <optional>
#include <string>

namespace zipspan {

struct PathParts {
    std::string directory;  // up to and including the last '/', may be empty
    std::string stem;       // the file name without its extension
    std::string extension;  // from the file name's last dot on, dot included
};

PathParts SplitPath(const std::string& path);

// The name of volume number (counted from 1) of a set spanned to target.
std::string VolumeFileName(const std::string& target, int number);

// When path names a numbered volume (three digits just before the
// extension): the target it was made from and its number.
struct NumberedVolume {
    std::string target;
    int number;
};
std::optional<NumberedVolume> ParseVolumeFileName(const std::string& path);

// The path with its extension replaced by ".zip" (added when it has none).
std::string WithZipExtension(const std::string& path);

}  // namespace zipspan
