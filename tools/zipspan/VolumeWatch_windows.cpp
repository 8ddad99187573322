#include "VolumeWatch.h"

namespace zipspan {

// Windows has no cheap way to list the files a process has open, so the
// progress bar goes without the number of the open volume there.
VolumeWatch::VolumeWatch(const std::string&, Naming naming, int count) : naming_(naming), count_(count) {}

std::optional<int> VolumeWatch::OpenVolume() const {
    return std::nullopt;
}

}  // namespace zipspan
