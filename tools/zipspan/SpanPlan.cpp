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

std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

}  // namespace

SpanPlanner::SpanPlanner(const std::string& source, const ArchiveFacts& facts)
    : source_(source), facts_(facts) {
    if (!facts.end || facts.NumbersDeferred() || !facts.readable) {
        return;
    }
    const qzs::EndRecord& end = *facts.end;
    const std::int64_t directoryEnd = static_cast<std::int64_t>(end.CentralDirOffset) + end.CentralDirSize;
    if (directoryEnd > facts.endOffset) {
        return;  // a directory that runs into its end record: the library refuses it
    }
    plannable_ = true;
    const std::int64_t endRecord = static_cast<std::int64_t>(qzs::kEndRecordSize) + end.CommentLength;
    streamBytes_ = static_cast<std::int64_t>(qzs::kSpanMarkerSize) + directoryEnd + endRecord;
    largestBound_ = endRecord;
    if (end.TotalEntries != 0) {
        largestBound_ = std::max({largestBound_, std::min<std::int64_t>(end.CentralDirSize, kLargestCentral),
                                  std::min<std::int64_t>(end.CentralDirOffset, kLargestLocal)});
    }
}

VolumeCount SpanPlanner::Bounds(const VolumeRoom& room) const {
    VolumeCount count;
    const std::int64_t total = streamBytes_;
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
    const qzs::EndRecord& end = *facts_.end;
    FileReader file(source_);
    std::vector<std::uint8_t> directory(end.CentralDirSize);
    if (!file.IsOpen() || !file.ReadAt(end.CentralDirOffset, directory.data(), directory.size())) {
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
        end.TotalEntries, entries);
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
        const std::int64_t next =
            k + 1 < order.size() ? entries[order[k + 1]].localOffset : static_cast<std::int64_t>(end.CentralDirOffset);
        std::uint8_t raw[qzs::kLocalHeaderSize];
        if (!file.ReadAt(e.localOffset, raw, sizeof raw)) {
            return false;
        }
        const qzs::LocalHeader header = qzs::LocalHeader::Decode(raw);
        if (header.Signature != qzs::kLocalHeaderSignature) {
            return false;
        }
        const std::int64_t whole =
            static_cast<std::int64_t>(qzs::kLocalHeaderSize) + header.NameLength + header.ExtraLength;
        const std::int64_t bytes = next - e.localOffset;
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
    const std::int64_t endRecord = static_cast<std::int64_t>(qzs::kEndRecordSize) + end.CommentLength;
    items_.push_back({endRecord, 0});
    consider(endRecord, end.CommentLength != 0 ? "the end record with the archive's comment" : "the end record");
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
    if (!LoadRecords()) {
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
