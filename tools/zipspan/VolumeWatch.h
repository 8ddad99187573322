// Which volume of a numbered set the library has open right now. The library
// runs inside this process, so on Linux its open files are listed in
// /proc/self/fd; the progress bar reads the volume number from the name of
// the one that belongs to the set. Elsewhere the number is not known.
#pragma once

#include <optional>
#include <string>

namespace zipspan {

class VolumeWatch {
public:
    // target: the name the set's volumes are made from (backup.zip for
    // backup001.zip, backup002.zip, ...).
    explicit VolumeWatch(const std::string& target);

    // The number (counted from 1) of the set's volume that is open, if any.
    std::optional<int> OpenVolume() const;

private:
    std::string directory_;  // canonical, ending in '/'
    std::string stem_;
    std::string extension_;
};

}  // namespace zipspan
