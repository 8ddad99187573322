// Cuts an ordinary archive into the volumes of a spanned set by hand: the
// span marker first, then the archive's bytes cut where the test says, with
// every central header and the end record rewritten to name the volume and
// offset where their records now lie. Unlike a real spanning run it can
// make sets that no careful writer would: records cut anywhere, blocks that
// begin exactly at a volume start, tiny volumes, the central directory
// spread over several volumes, a per-volume entry count in the end record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ZipBuilder.h"

namespace qzs::test {

// Where an archive's records lie in the stream of a set (the 4-byte marker
// followed by the archive); every position is an offset into that stream.
struct StreamLayout {
    struct Entry {
        std::size_t header;  // local header
        std::size_t data;    // first data byte
        std::size_t end;     // just past the data and its descriptor
    };
    std::vector<Entry> entries;              // in stream order
    std::vector<std::size_t> centralHeaders; // in directory order
    std::size_t centralSize = 0;             // bytes of the central directory
    std::size_t endRecord = 0;
    std::size_t size = 0;                    // the whole stream
};

StreamLayout LayoutOf(const Bytes& archive);

// What the end record's EntriesOnDisk holds: the total, as a single archive
// has it, or the number of central headers on the last volume, as some
// tools write it.
enum class EntriesOnDisk { Total, OnLastVolume };

// Cuts the stream at the given positions; each begins a new volume. They
// must ascend and lie strictly inside the stream. Zip64 end records before
// the end record are rewritten to name the same places.
std::vector<Bytes> CutAt(const Bytes& archive, const std::vector<std::size_t>& cuts,
                         EntriesOnDisk entries = EntriesOnDisk::Total);

// Cuts the stream into volumes of at most volumeSize bytes; a local header
// with its name and extra field, a central header with its name, extra field
// and comment, and the end record with the comment are never cut but begin
// the next volume instead.
std::vector<Bytes> CutEvery(const Bytes& archive, std::size_t volumeSize,
                            EntriesOnDisk entries = EntriesOnDisk::Total);

}  // namespace qzs::test
