// How the volumes of a set are named and labelled.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Platform.h"

namespace qzs {

// Three digits for a 0-based volume number: "001" for volume 0, "999" for
// 998, then "000" for 999 and "001" again for 1000.
std::string VolumeDigits(std::int32_t volume);

// "PKBACK# " followed by the volume digits: the label of a removable volume.
std::string VolumeLabelFor(std::int32_t volume);

// Writing numbered files: the digits go between the file name and its
// extension (backup.zip -> backup001.zip; backup -> backup001).
std::string NumberedVolumeName(const Platform& platform, const std::string& target,
                               std::int32_t volume);

// Reading numbered files: the three characters before the extension are
// replaced by the wanted volume's digits (backup003.zip -> backup001.zip).
// A file name shorter than three characters before its extension loses what
// it has there.
std::string RenumberedVolumeName(const Platform& platform, const std::string& name,
                                 std::int32_t volume);

}  // namespace qzs
