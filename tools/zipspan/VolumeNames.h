// How the volumes of a set are named on fixed and network drives, in the
// two namings the library writes:
//   numbered: three digits between the target's name and its extension, so
//             backup.zip gives backup001.zip, backup002.zip, ...
//   split:    backup.z01, backup.z02, ..., and the last volume backup.zip,
//             the naming that Info-ZIP zip -s writes and 7-Zip reads.
#pragma once

#include <optional>
#include <string>

namespace zipspan {

enum class Naming { Numbered, Split };

struct PathParts {
    std::string directory;  // up to and including the last separator, may be empty
    std::string stem;       // the file name without its extension
    std::string extension;  // from the file name's last dot on, dot included
};

PathParts SplitPath(const std::string& path);

// Numbered names wrap after 999 volumes (the 1000th is ...000), so a set
// in that naming holds at most this many volumes.
constexpr int kNumberedVolumeLimit = 1000;

// The name of volume number (counted from 1) of a set spanned to target. In
// the split naming the last volume, number count, takes the target's own
// name with the extension .zip.
std::string VolumeFileName(const std::string& target, int number, Naming naming = Naming::Numbered,
                           int count = 0);

// A file name that carries a volume number: the target the set was made
// from, the naming and the number. The last volume of a split set carries
// none (it is named like the target).
struct NumberedVolume {
    std::string target;
    int number;
    Naming naming = Naming::Numbered;
};
// Numbered: three digits just before the extension (backup003.zip).
std::optional<NumberedVolume> ParseVolumeFileName(const std::string& path);
// Split: an extension of z and two or more digits (backup.z03).
std::optional<NumberedVolume> ParseSplitVolumeName(const std::string& path);

// The path with its extension replaced by ".zip" (added when it has none).
std::string WithZipExtension(const std::string& path);
// Whether the path's extension is .zip, in any case.
bool HasZipExtension(const std::string& path);

const char* NamingWord(Naming naming);

// Whether path is (another name of) one of the first count volumes of a set
// spanned to target.
bool IsVolumeOf(const std::string& path, const std::string& target, int count, Naming naming);

}  // namespace zipspan
