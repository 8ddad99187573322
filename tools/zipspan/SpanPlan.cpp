#include "SpanPlan.h"

#include <algorithm>
#include <limits>

namespace zipspan {
namespace {

constexpr std::int64_t kUnbounded = std::numeric_limits<std::int64_t>::max();
// The largest records the fields can describe: a local header with a name
// and an extra field of 65535 bytes each, and a central header with a
// comment of as many bytes as well.
constexpr std::int64_t kLargestLocal = static_cast<std::int64_t>(qzs::kLocalHeaderSize) + 2 * 0xFFFF;
constexpr std::int64_t kLargestCentral = static_cast<std::int64_t>(qzs::kCentralHeaderSize) + 3 * 0xFFFF;
// On a volume of up to this many bytes every offset fits its classic field;
// a larger one may hold a local header or the directory where only a Zip64
// field can say. Volumes numbered up to 65534 fit theirs: a set of more
// volumes than this numbers them past.
constexpr std::int64_t kClassicVolumeBytes = 0xFFFFFFFF;
constexpr std::int64_t kClassicVolumes = 0xFFFF;
// Such a set gets Zip64 records, and each central header at most a Zip64
// field with the offset and the disk (its id, length and the two values).
constexpr std::int64_t kZip64RecordsSize =
    static_cast<std::int64_t>(qzs::kZip64EndRecordSize + qzs::kZip64LocatorSize);
constexpr std::int64_t kPlaceFieldGrowth = 4 + 8 + 4;
// The largest central directory read whole to plan a span.
constexpr std::uint64_t kLargestPlannedDirectory = 64u << 20;

std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

}  // namespace

SpanPlanner::SpanPlanner(const std::string& source, const ArchiveFacts& facts)
    : source_(source), facts_(facts) {
    if (!facts.end || facts.NumbersDeferred() || !facts.readable) {
        return;
    }
    const qzs::EndRecords& end = *facts.end;
    const std::uint64_t offset = end.CentralDirOffset();
    const std::uint64_t size = end.CentralDirSize();
    const auto recordsAt = static_cast<std::uint64_t>(end.DirectoryEndAt());
    if (offset > recordsAt || size > recordsAt - offset) {
        return;  // a directory that runs into the records after it: the library refuses it
    }
    plannable_ = true;
    const auto directoryEnd = static_cast<std::int64_t>(offset + size);
    // The Zip64 end record (with its extensible data) and its locator stay
    // together with the end record and the comment, as one record.
    const std::int64_t zip64Records = end.zip64 ? end.recordAt - end.zip64At : 0;
    endRecords_ = zip64Records + static_cast<std::int64_t>(qzs::kEndRecordSize) + end.record.CommentLength;
    entries_ = end.TotalEntries();
    sourceZip64_ = end.zip64.has_value();
    streamBytes_ = static_cast<std::int64_t>(qzs::kSpanMarkerSize) + directoryEnd + endRecords_;
    largestBound_ = endRecords_;
    if (entries_ != 0) {
        largestBound_ = std::max({largestBound_, static_cast<std::int64_t>(std::min<std::uint64_t>(size, kLargestCentral)),
                                  static_cast<std::int64_t>(std::min<std::uint64_t>(offset, kLargestLocal))});
    }
}

bool SpanPlanner::MayGrow(const VolumeRoom& room, std::int64_t volumes) const {
    return room.first > kClassicVolumeBytes || room.other > kClassicVolumeBytes || volumes > kClassicVolumes;
}

std::int64_t SpanPlanner::GrowthBound() const {
    const std::int64_t records = sourceZip64_ ? 0 : kZip64RecordsSize;
    const std::uint64_t headers = std::min<std::uint64_t>(entries_, static_cast<std::uint64_t>(kUnbounded / 2) / kPlaceFieldGrowth);
    return records + static_cast<std::int64_t>(headers) * kPlaceFieldGrowth;
}

VolumeCount SpanPlanner::Bounds(const VolumeRoom& room) const {
    VolumeCount count = BoundsOf(streamBytes_, room);
    // Where the set may need Zip64 values that the source does not hold,
    // its central headers and end records may grow by as much.
    if (MayGrow(room, count.high)) {
        const std::int64_t grown = streamBytes_ + GrowthBound();
        count.high = BoundsOf(grown, room).high;
    }
    return count;
}

VolumeCount SpanPlanner::BoundsOf(std::int64_t total, const VolumeRoom& room) const {
    VolumeCount count;
    if (total <= room.first) {
        count.low = count.high = 1;  // everything fits the first volume
        return count;
    }
    count.low = room.other > 0 ? 1 + CeilDiv(total - room.first, room.other) : kUnbounded;
    // A volume is finished with less room left than the record moved on,
    // so each holds more than its room less the largest record.
    // Once the records are read, their true largest replaces the bound.
    const std::int64_t largest = loaded_ && !loadFailed_ ? largest_.size : largestBound_;
    const std::int64_t leastHeld = room.other - largest + 1;
    if (leastHeld <= 0) {
        count.high = kUnbounded;
        return count;
    }
    const std::int64_t firstHeld = std::max<std::int64_t>(room.first - largest + 1, 0);
    count.high = 1 + CeilDiv(total - firstHeld, leastHeld);
    return count;
}

bool SpanPlanner::LoadRecords() {
    if (loaded_) {
        return !loadFailed_;
    }
    loaded_ = true;
    loadFailed_ = true;
    if (!plannable_) {
        return false;
    }
    const qzs::EndRecords& end = *facts_.end;
    // The directory is read whole; a larger one than this is left to the
    // library, so that zipspan's memory stays bounded whatever the archive.
    if (end.CentralDirSize() > kLargestPlannedDirectory) {
        return false;
    }
    const auto directoryOffset = static_cast<std::int64_t>(end.CentralDirOffset());
    FileReader file(source_);
    std::vector<std::uint8_t> directory(static_cast<std::size_t>(end.CentralDirSize()));
    if (!file.IsOpen() || !file.ReadAt(directoryOffset, directory.data(), directory.size())) {
        return false;
    }
    std::vector<CentralEntry> entries;
    const bool read = ReadCentralEntries(
        [&](std::uint64_t at, std::uint8_t* into, std::size_t count) {
            if (at > directory.size() || directory.size() - at < count) {
                return false;
            }
            std::copy_n(directory.data() + at, count, into);
            return true;
        },
        end.TotalEntries(), entries);
    if (!read) {
        return false;
    }

    // The library copies the entries in the order they lie, from the
    // archive's first byte up to the central directory.
    std::vector<std::size_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return entries[a].localOffset < entries[b].localOffset; });
    if (!order.empty() && entries[order.front()].localOffset != 0) {
        return false;
    }

    items_.clear();
    items_.push_back({0, static_cast<std::int64_t>(qzs::kSpanMarkerSize)});
    largest_ = {};
    const auto consider = [&](std::int64_t size, const std::string& what) {
        if (size > largest_.size) {
            largest_ = {size, what};
        }
    };
    for (std::size_t k = 0; k < order.size(); ++k) {
        const CentralEntry& e = entries[order[k]];
        const auto at = static_cast<std::int64_t>(e.localOffset);
        const std::int64_t next =
            k + 1 < order.size() ? static_cast<std::int64_t>(entries[order[k + 1]].localOffset) : directoryOffset;
        std::uint8_t raw[qzs::kLocalHeaderSize];
        if (e.localOffset > static_cast<std::uint64_t>(directoryOffset) || !file.ReadAt(at, raw, sizeof raw)) {
            return false;
        }
        const qzs::LocalHeader header = qzs::LocalHeader::Decode(raw);
        if (header.Signature != qzs::kLocalHeaderSignature) {
            return false;
        }
        const std::int64_t whole =
            static_cast<std::int64_t>(qzs::kLocalHeaderSize) + header.NameLength + header.ExtraLength;
        const std::int64_t bytes = next - at;
        if (bytes < whole) {
            return false;
        }
        items_.push_back({whole, bytes - whole});
        consider(whole, "the local header of " + Quoted(e.name) + " with its name and extra field");
    }
    for (const CentralEntry& e : entries) {
        items_.push_back({e.recordSize, 0});
        consider(e.recordSize, "the central header of " + Quoted(e.name) + " with its name, extra field and comment");
    }
    items_.push_back({endRecords_, 0});
    const bool comment = end.record.CommentLength != 0;
    consider(endRecords_, end.zip64 ? (comment ? "the end records (Zip64 and classic) with the archive's comment"
                                               : "the end records (Zip64 and classic)")
                                    : (comment ? "the end record with the archive's comment" : "the end record"));
    loadFailed_ = false;
    return true;
}

std::int64_t SpanPlanner::Simulate(const VolumeRoom& room) const {
    std::int64_t volume = 0;
    std::int64_t used = 0;  // bytes on the volume being written
    const auto roomOf = [&](std::int64_t v) { return v == 0 ? room.first : room.other; };
    for (const Item& item : items_) {
        if (item.whole > 0) {
            if (item.whole > roomOf(volume) - used) {
                if (used == 0) {
                    return 0;  // not even a fresh volume holds it
                }
                ++volume;
                used = 0;
                if (item.whole > roomOf(volume)) {
                    return 0;
                }
            }
            used += item.whole;
        }
        std::int64_t rest = item.flow;
        while (rest > 0) {
            const std::int64_t free = roomOf(volume) - used;
            if (free <= 0) {
                if (used == 0) {
                    return 0;
                }
                ++volume;
                used = 0;
                continue;
            }
            const std::int64_t piece = std::min(rest, free);
            used += piece;
            rest -= piece;
        }
    }
    return volume + 1;
}

std::optional<std::int64_t> SpanPlanner::ExactCount(const VolumeRoom& room) {
    if (MayGrow(room, Bounds(room).high) || !LoadRecords()) {
        return std::nullopt;
    }
    return Simulate(room);
}

std::optional<WholeRecord> SpanPlanner::LargestRecord() {
    if (!LoadRecords()) {
        return std::nullopt;
    }
    return largest_;
}

std::optional<std::int64_t> SpanPlanner::SmallestSizeWithin(std::int64_t limit) {
    if (!LoadRecords()) {
        return std::nullopt;
    }
    const auto fits = [&](std::int64_t size) {
        const std::int64_t n = Simulate({size, size});
        return n != 0 && n <= limit;
    };
    std::int64_t low = std::max<std::int64_t>(largest_.size, 1);
    std::int64_t high = std::max(streamBytes_, low);
    if (!fits(high)) {
        return std::nullopt;
    }
    // More room never needs more volumes here but for the odd record moved
    // on; the search finds a size that fits with one byte less not fitting.
    while (low < high) {
        const std::int64_t mid = low + (high - low) / 2;
        if (fits(mid)) {
            high = mid;
        } else {
            low = mid + 1;
        }
    }
    return low;
}

}  // namespace zipspan
