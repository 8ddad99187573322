/*
 * Finds which volume of a set is being read by looking at the files this process has open.
 * OpenVolume reads each link in /proc/self/fd, keeps those that point straight into the set's
 * directory, and turns a name that fits the target into a volume number. The paths behind these
 * links are absolute, so Directory resolves the target's directory the same way before the two are
 * compared.
 */
#include "VolumeWatch.h"

#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "VolumeNames.h"

namespace zipspan {

VolumeWatch::VolumeWatch(const std::string& target, Naming naming, int count)
    : naming_(naming), count_(count) {
    PathParts parts = SplitPath(target);
    given_ = parts.directory.empty() ? "." : parts.directory;
    stem_ = parts.stem;
    extension_ = parts.extension;
}

// Resolved when first asked, not when made: a quiet join that succeeds
// never asks, and so resolves nothing.
const std::string& VolumeWatch::Directory() const {
    if (!resolved_) {
        // Set before the lookup, so a failed realpath is not tried again: directory_ stays empty
        // and OpenVolume gives no number from then on.
        resolved_ = true;
        char resolved[PATH_MAX];
        if (realpath(given_.c_str(), resolved) != nullptr) {
            directory_ = resolved;
            // The closing slash keeps /data/sets from matching /data/sets2 as a prefix; the root
            // already ends in one.
            if (directory_.empty() || directory_.back() != '/') {
                directory_ += '/';
            }
        }
    }
    return directory_;
}

std::optional<int> VolumeWatch::OpenVolume() const {
    const std::string& directory = Directory();
    if (directory.empty()) {
        return std::nullopt;
    }
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) {
        return std::nullopt;
    }
    std::optional<int> found;
    while (dirent* entry = readdir(fds)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::string link = std::string("/proc/self/fd/") + entry->d_name;
        char buffer[PATH_MAX];
        ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
        if (n <= 0) {
            continue;
        }
        std::string path(buffer, static_cast<std::size_t>(n));
        if (path.compare(0, directory.size(), directory) != 0) {
            continue;
        }
        if (SplitPath(path).directory != directory) {
            continue;
        }
        if (naming_ == Naming::Split) {
            const PathParts parts = SplitPath(path);
            if (parts.stem != stem_) {
                continue;
            }
            if (std::optional<NumberedVolume> volume = ParseSplitVolumeName(path)) {
                found = volume->number;
            } else if (parts.extension == ".zip" && count_ > 0) {
                found = count_;
            }
            continue;
        }
        std::optional<NumberedVolume> volume = ParseVolumeFileName(path);
        // backup003.zip parses to the target backup.zip and number 3, so stem and extension are
        // compared without the digits.
        if (volume && SplitPath(volume->target).stem == stem_ &&
            SplitPath(volume->target).extension == extension_) {
            found = volume->number;
        }
    }
    closedir(fds);
    return found;
}

}  // namespace zipspan
