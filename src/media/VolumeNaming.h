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

// A disk label's number is read two ways, because the two readers want
// different answers where a label carries none.
//
// The volume a set's label names: the decimal value of the three characters
// after "PKBACK# ", 0 when the label is no such label or they are no number.
// It only chooses the message for a disk that holds no end record, where 0
// means "nothing known about this disk".
std::int32_t LabelVolumeNumber(const std::string& label);
// The number in characters 9 to 11 of any label (fewer when it is shorter),
// a leading sign allowed, 1 when they hold no number. It is the number the
// question before replacing a file tells, and 1 there stands for the first
// volume, so that a disk of unknown number never counts as a later one.
std::int32_t LabelNumberOrOne(const std::string& label);

// Writing numbered files: the digits go between the file name and its
// extension (backup.zip -> backup001.zip; backup -> backup001).
std::string NumberedVolumeName(const Platform& platform, const std::string& target,
                               std::int32_t volume);

// The split naming: the target's extension gives way to .z and the volume's
// number from 1, two digits at least (backup.zip -> backup.z01, backup.z02,
// ..., backup.z100), and the last volume of a set is named like the target
// with the extension .zip (backup.zip).
std::string SplitVolumeName(const Platform& platform, const std::string& target, std::int32_t volume);
std::string SplitLastVolumeName(const Platform& platform, const std::string& target);

// Reading numbered files: the three characters before the extension are
// replaced by the wanted volume's digits (backup003.zip -> backup001.zip).
// A file name shorter than three characters before its extension loses what
// it has there.
std::string RenumberedVolumeName(const Platform& platform, const std::string& name,
                                 std::int32_t volume);

}  // namespace qzs
