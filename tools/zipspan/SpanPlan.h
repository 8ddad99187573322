// How a span will spread an archive over volumes, worked out before anything
// is written, so that a volume size that cannot work is refused with the
// sizes that do.
//
// The library writes one stream: the span marker, every entry as it lies in
// the archive, the central directory and the end record. It fills each volume
// to its size, and moves a record that must lie whole on one volume on to the
// next volume when what is left does not hold it: a local header with its name
// and extra field, a central header with its name, extra field and comment,
// the end record with the archive comment. A record larger than a fresh volume
// cannot be written at all. The plan follows that rule record by record.
//
// A source with Zip64 records is planned as a classic one: the set keeps
// them, its Zip64 end record and locator moving with the end record as one.
// Where the set may need Zip64 values that the source lacks (volumes of
// more than 4 GiB - 1, or more than 65535 volumes), its central headers and
// end records may grow: the bounds then allow for that, and no count is
// exact.
//
// Most plans need only the end record: when every record is sure to fit and
// the bounds on the count agree, nothing more is read. Only otherwise are the
// central directory and each local header read (a record's true size).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ArchiveFacts.h"

namespace zipspan {

// The room of each volume: the first may have less (free space less the
// first-disk reserve).
struct VolumeRoom {
    std::int64_t first = 0;
    std::int64_t other = 0;
};

// Volumes a span takes: exactly, or within bounds.
struct VolumeCount {
    std::int64_t low = 0;
    std::int64_t high = 0;
    bool Exact() const { return low == high; }
};

// A record that must lie whole on one volume.
struct WholeRecord {
    std::int64_t size = 0;
    std::string what;  // "the local header of "a.txt" with its name and extra field"
};

class SpanPlanner {
public:
    SpanPlanner(const std::string& source, const ArchiveFacts& facts);

    // Whether the archive's records allow a plan at all (its directory is
    // where they place it, and known from this file); otherwise the library
    // judges alone.
    bool Plannable() const { return plannable_; }
    // Every byte the set will hold: the marker and the archive.
    std::int64_t StreamBytes() const { return streamBytes_; }

    // Bounds from the end record alone (closer ones once the records have
    // been read).
    VolumeCount Bounds(const VolumeRoom& room) const;
    // No record larger than this can be in the archive.
    std::int64_t LargestRecordBound() const { return largestBound_; }

    // The rest needs the records; nothing when they cannot be read as the
    // library would read them (the library then says what is wrong).
    // Volumes taken at room; 0 when some record does not fit a fresh volume.
    // Nothing either where the set may need Zip64 values the source lacks.
    std::optional<std::int64_t> ExactCount(const VolumeRoom& room);
    std::optional<WholeRecord> LargestRecord();
    // The smallest size of every volume with which the set takes at most
    // limit volumes.
    std::optional<std::int64_t> SmallestSizeWithin(std::int64_t limit);

private:
    struct Item {
        std::int64_t whole;  // bytes that must stay on one volume
        std::int64_t flow;   // bytes after them that may cross into the next
    };
    bool LoadRecords();
    std::int64_t Simulate(const VolumeRoom& room) const;
    VolumeCount BoundsOf(std::int64_t total, const VolumeRoom& room) const;
    // Whether a set at room, of up to that many volumes, may need Zip64
    // values the source lacks; and how many bytes they may add at most.
    bool MayGrow(const VolumeRoom& room, std::int64_t volumes) const;
    std::int64_t GrowthBound() const;

    std::string source_;
    ArchiveFacts facts_;
    bool plannable_ = false;
    std::int64_t streamBytes_ = 0;
    // The end record with its comment, and the Zip64 records before it.
    std::int64_t endRecords_ = 0;
    std::uint64_t entries_ = 0;
    bool sourceZip64_ = false;
    std::int64_t largestBound_ = 0;
    // Loaded on first need.
    bool loaded_ = false;
    bool loadFailed_ = false;
    std::vector<Item> items_;
    WholeRecord largest_;
};

}  // namespace zipspan
