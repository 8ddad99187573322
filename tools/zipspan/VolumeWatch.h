// Which volume of a set the library has open right now. The library runs
// inside this process, so on Linux its open files are listed in
// /proc/self/fd; the progress bar reads the volume number from the name of
// the one that belongs to the set, and a failed join names the volume where
// it stopped. Elsewhere the number is not known.
#pragma once

#include <optional>
#include <string>

#include "VolumeNames.h"

namespace zipspan {

class VolumeWatch {
public:
    // target: the name the set's volumes are made from (backup.zip for
    // backup001.zip, backup002.zip, ... or backup.z01, ..., backup.zip).
    // count: the set's volumes, when known (the split naming's last volume
    // carries no number of its own).
    explicit VolumeWatch(const std::string& target, Naming naming = Naming::Numbered, int count = 0);

    // The number (counted from 1) of the set's volume that is open, if any.
    std::optional<int> OpenVolume() const;

private:
    // The set's directory, canonical and ending in '/'; empty when it
    // cannot be resolved.
    const std::string& Directory() const;

    std::string given_;  // the directory as the target names it
    mutable bool resolved_ = false;
    mutable std::string directory_;
    std::string stem_;
    std::string extension_;
    Naming naming_;
    int count_;
};

}  // namespace zipspan
