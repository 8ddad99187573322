#include "VolumeNames.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <unordered_set>
#include <vector>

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

std::string VolumeFileName(const std::string& target, int number, Naming naming, int count) {
    PathParts parts = SplitPath(target);
    char digits[16];
    if (naming == Naming::Split) {
        if (number == count) {
            return parts.directory + parts.stem + ".zip";
        }
        // Two digits at least, more from the 100th volume on.
        std::snprintf(digits, sizeof digits, ".z%02d", number);
        return parts.directory + parts.stem + digits;
    }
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
        number == 0 ? 1000 : number, Naming::Numbered};
}

std::optional<NumberedVolume> ParseSplitVolumeName(const std::string& path) {
    PathParts parts = SplitPath(path);
    const std::string& e = parts.extension;
    // ".z" and two to five digits: a set has at most 65535 volumes.
    if (e.size() < 4 || e.size() > 7 || (e[1] != 'z' && e[1] != 'Z')) {
        return std::nullopt;
    }
    int number = 0;
    for (std::size_t i = 2; i < e.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(e[i]))) {
            return std::nullopt;
        }
        number = number * 10 + (e[i] - '0');
    }
    if (number == 0) {
        return std::nullopt;
    }
    return NumberedVolume{parts.directory + parts.stem + ".zip", number, Naming::Split};
}

std::string WithZipExtension(const std::string& path) {
    PathParts parts = SplitPath(path);
    return parts.directory + parts.stem + ".zip";
}

bool HasZipExtension(const std::string& path) {
    std::string e = SplitPath(path).extension;
    for (char& c : e) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return e == ".zip";
}

const char* NamingWord(Naming naming) {
    return naming == Naming::Split ? "split" : "numbered";
}

// The volume names tried one by one where a directory cannot be listed.
constexpr int kListlessSearch = 0x10000;

bool IsVolumeOf(const std::string& path, const std::string& target, int count, Naming naming) {
    // Mostly few volume names are taken. Only the numbers that names beside
    // the target carry are looked at, each by the name its volume gets: where
    // case is ignored, or files have short names too, that name may reach a
    // file listed under another spelling of the same number. Nothing at
    // path is no volume, and then no volume needs a look.
    if (!Exists(path)) {
        return false;
    }
    if (naming == Naming::Split && SameFile(VolumeFileName(target, count, naming, count), path)) {
        return true;  // the last volume, named like the target
    }
    std::vector<std::string> names;
    std::unordered_set<int> looked;
    if (!NamesBeside(target, names)) {
        // A directory that cannot be listed may still be searched by name,
        // as far as the names of a set without Zip64 volume numbers go.
        const int searched = std::min(count, kListlessSearch);
        for (int n = 1; n <= searched; ++n) {
            if (SameFile(VolumeFileName(target, n, naming, count), path)) {
                return true;
            }
        }
        return false;
    }
    for (const std::string& name : names) {
        const std::optional<NumberedVolume> numbered =
            naming == Naming::Split ? ParseSplitVolumeName(name) : ParseVolumeFileName(name);
        if (!numbered || numbered->number > count || !looked.insert(numbered->number).second) {
            continue;
        }
        if (SameFile(VolumeFileName(target, numbered->number, naming, count), path)) {
            return true;
        }
    }
    return false;
}

}  // namespace zipspan
