// Checks a spanned set written from a known source archive: the layout rules
// every set must keep, and that joining the volumes gives back the source
// with only the volume numbers and offsets rewritten.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ZipBuilder.h"

namespace qzs::test {

struct SpanPlace {
    std::uint32_t volume = 0;
    std::uint32_t offset = 0;
    bool operator==(const SpanPlace&) const = default;
};

struct SpanSetLayout {
    // Where each record of the source landed, in the source's order.
    std::vector<SpanPlace> localHeaders;
    std::vector<SpanPlace> centralHeaders;
    SpanPlace endRecord;
    // What the written central headers and end record say.
    std::vector<SpanPlace> centralPointsAt;  // DiskNumberStart, LocalHeaderOffset
    std::uint16_t thisDisk = 0;
    SpanPlace centralDirectory;              // CentralDirDisk, CentralDirOffset
    std::uint16_t entriesOnDisk = 0;
    std::uint16_t totalEntries = 0;
};

struct SpanSetCheck {
    std::vector<std::string> problems;  // empty when the set is sound
    SpanSetLayout layout;
};

// source: the archive given to Span; volumes: the bytes of every volume in
// order; maxVolumeSize: 0 for no bound. Checks that
// - volume 0 begins with the spanning marker and the volumes joined, marker
//   removed, equal the source except for the rewritten fields;
// - every volume but the last holds at most maxVolumeSize bytes;
// - no local header (with name and extra field), central header (with name,
//   extra field and comment) or end record (with comment) straddles two
//   volumes, and the end record closes the last volume;
// - each central header names the place of the first local header whose name
//   matches it (letters compared without case), the end record names its own
//   volume and the place of the first central header (of the end record
//   itself when there is none).
SpanSetCheck CheckSpanSet(const Bytes& source, const std::vector<Bytes>& volumes,
                          std::int64_t maxVolumeSize = 0);

}  // namespace qzs::test
