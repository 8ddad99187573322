#include "zip/EndRecords.h"

#include <algorithm>

namespace qzs {

namespace {

constexpr std::int64_t kRecord = static_cast<std::int64_t>(kEndRecordSize);
constexpr std::int64_t kLocator = static_cast<std::int64_t>(kZip64LocatorSize);
constexpr std::int64_t kZip64Record = static_cast<std::int64_t>(kZip64EndRecordSize);
// An end record begins at most this far before the end of the file: the
// record and the longest comment it can announce.
constexpr std::int64_t kLongestTail = kRecord + 65535;
// The quick test reads what an archive without a comment ends with: its end
// record and, in a Zip64 archive, the locator and a Zip64 end record
// without extensible data before it.
constexpr std::int64_t kQuickRead = kZip64Record + kLocator + kRecord;
// Up to this many zero bytes after the archive's end are what a disk with
// 512-byte sectors may leave behind; they are not taken as surplus data.
constexpr std::int64_t kSectorSize = 512;

// Reads count bytes at offset; Found when they all arrived, NotFound when
// the file ended first.
EndSearch ReadAt(EndRecordsSource& source, std::int64_t offset, std::uint8_t* into, std::int64_t count) {
    const std::int64_t got = source.ReadAt(offset, into, static_cast<std::size_t>(count));
    if (got == EndRecordsSource::kSeekFailed) return EndSearch::SeekFailed;
    if (got < 0) return EndSearch::ReadFailed;
    return got == count ? EndSearch::Found : EndSearch::NotFound;
}

// Bytes of the file held in memory: those from start on.
struct Held {
    std::int64_t start;
    const std::vector<std::uint8_t>& bytes;
    bool Holds(std::int64_t at, std::int64_t count) const {
        return at >= start && count <= static_cast<std::int64_t>(bytes.size()) &&
               at - start <= static_cast<std::int64_t>(bytes.size()) - count;
    }
    const std::uint8_t* At(std::int64_t at) const { return bytes.data() + (at - start); }
};

bool IsEndSignatureAt(const Held& held, std::int64_t at) {
    return ReadLe32(held.At(at)) == kEndRecordSignature;
}

// The end record at `at` and the Zip64 records that go with it. The Zip64
// end record is read from the file when the bytes held do not include it.
EndSearch Examine(EndRecordsSource& source, std::int64_t size, const Held& held, std::int64_t at,
                  EndRecords& end) {
    end = EndRecords{};
    end.record = EndRecord::Decode(held.At(at));
    end.recordAt = at;
    // A record at the very end ends the archive, whatever comment it claims.
    end.logicalEnd = at == size - kRecord ? size : at + kRecord + end.record.CommentLength;
    if (at < kLocator || !held.Holds(at - kLocator, kLocator) ||
        ReadLe32(held.At(at - kLocator)) != kZip64LocatorSignature) {
        return EndSearch::Found;
    }
    end.locatorAt = at - kLocator;
    end.locator = Zip64Locator::Decode(held.At(end.locatorAt));
    // On a volume of its own the Zip64 end record is read when that volume
    // is at hand; here only one that lies in this file.
    if (end.locator.EndRecordDisk != end.ThisDisk()) return EndSearch::Found;
    const std::uint64_t offset = end.locator.EndRecordOffset;
    if (end.locatorAt < kZip64Record || offset > static_cast<std::uint64_t>(end.locatorAt - kZip64Record)) {
        return EndSearch::Found;
    }
    const auto zip64At = static_cast<std::int64_t>(offset);
    std::uint8_t bytes[kZip64EndRecordSize];
    if (held.Holds(zip64At, kZip64Record)) {
        std::copy(held.At(zip64At), held.At(zip64At) + kZip64Record, bytes);
    } else {
        const EndSearch read = ReadAt(source, zip64At, bytes, kZip64Record);
        if (read == EndSearch::NotFound) return EndSearch::Found;
        if (read != EndSearch::Found) return read;
    }
    if (ReadLe32(bytes) != kZip64EndRecordSignature) return EndSearch::Found;
    end.zip64 = Zip64EndRecord::Decode(bytes);
    end.zip64At = zip64At;
    return EndSearch::Found;
}

// True when the records describe a central directory that can be there: it
// ends where the records after it begin (or, begun on an earlier volume,
// is no shorter than what this volume holds before them), and it has room
// for its entries' headers. A Zip64 end record must fill the room up to
// the locator.
bool Consistent(const EndRecords& end, bool startsWithCentralHeader) {
    if (end.HasLocator() && !end.zip64) {
        // Named to lie here but not found, or on an earlier volume, where
        // nothing can be checked now.
        return end.locator.EndRecordDisk < end.ThisDisk();
    }
    if (end.zip64 && end.zip64At >= 0 &&
        end.zip64->RecordSize != static_cast<std::uint64_t>(end.locatorAt - end.zip64At) - 12) {
        return false;
    }
    const std::uint32_t thisDisk = end.ThisDisk();
    const std::uint32_t directoryDisk = end.CentralDirDisk();
    if (directoryDisk > thisDisk) return false;
    const std::uint64_t size = end.CentralDirSize();
    if (end.TotalEntries() > size / kCentralHeaderSize) return false;
    const auto directoryEnd = static_cast<std::uint64_t>(end.DirectoryEndAt());
    if (directoryDisk < thisDisk) return size >= directoryEnd && (directoryEnd == 0 || startsWithCentralHeader);
    const std::uint64_t offset = end.CentralDirOffset();
    return offset <= directoryEnd && size == directoryEnd - offset;
}

bool Suspect(std::int64_t size, const Held& held, const EndRecords& end) {
    const std::int64_t logicalEnd = end.logicalEnd;
    if (logicalEnd == size) return false;
    // Zero padding of less than a sector up to a sector boundary is what
    // copying to a disk leaves; anything else after the end, and a comment
    // that claims more than the file holds, is suspect.
    if (logicalEnd > size || size - logicalEnd >= kSectorSize || size % kSectorSize != 0) return true;
    const std::uint8_t* from = held.At(logicalEnd);
    return std::any_of(from, from + (size - logicalEnd), [](std::uint8_t b) { return b != 0; });
}

}  // namespace

std::uint32_t EndRecords::ThisDisk() const {
    if (zip64) return zip64->ThisDisk;
    if (record.ThisDisk == kZip64Marker16 && HasLocator() && locator.TotalDisks > 0) return locator.TotalDisks - 1;
    return record.ThisDisk;
}

std::uint32_t EndRecords::CentralDirDisk() const { return zip64 ? zip64->CentralDirDisk : record.CentralDirDisk; }
std::uint64_t EndRecords::EntriesOnDisk() const { return zip64 ? zip64->EntriesOnDisk : record.EntriesOnDisk; }
std::uint64_t EndRecords::TotalEntries() const { return zip64 ? zip64->TotalEntries : record.TotalEntries; }
std::uint64_t EndRecords::CentralDirSize() const { return zip64 ? zip64->CentralDirSize : record.CentralDirSize; }
std::uint64_t EndRecords::CentralDirOffset() const {
    return zip64 ? zip64->CentralDirOffset : record.CentralDirOffset;
}

std::int64_t EndRecords::DirectoryEndAt() const {
    if (zip64 && zip64At >= 0) return zip64At;
    return HasLocator() ? locatorAt : recordAt;
}

std::uint64_t EndRecords::Zip64ExtensibleBytes() const {
    if (!zip64 || zip64At < 0) return 0;
    return static_cast<std::uint64_t>(locatorAt - zip64At - kZip64Record);
}

EndSearch FindEndRecords(EndRecordsSource& source, std::int64_t size, const std::uint8_t* start,
                         std::size_t startLength, EndRecords& end) {
    if (size < kRecord) return EndSearch::NotFound;
    const bool startsWithCentralHeader = startLength >= 4 && ReadLe32(start) == kCentralHeaderSignature;

    // An archive without a comment ends with its records.
    const std::int64_t count = std::min(size, kQuickRead);
    std::vector<std::uint8_t> last(static_cast<std::size_t>(count));
    const EndSearch quick = ReadAt(source, size - count, last.data(), count);
    if (quick == EndSearch::SeekFailed) return quick;
    {
        const Held held{size - count, last};
        if (quick == EndSearch::Found && IsEndSignatureAt(held, size - kRecord)) {
            EndRecords found;
            const EndSearch examined = Examine(source, size, held, size - kRecord, found);
            if (examined != EndSearch::Found) return examined;
            if (Consistent(found, startsWithCentralHeader)) {
                end = std::move(found);
                end.tailAt = size - count;
                end.tail = std::move(last);
                end.head.assign(start, start + startLength);
                return EndSearch::Found;
            }
        }
    }

    // Otherwise the record lies somewhere in the tail that a comment can
    // fill; the bytes before it may hold its locator. The last bytes, read
    // whole already, are not read again, nor the first ones where the tail
    // is the whole file.
    const std::int64_t n = std::min(size, kLongestTail + kLocator);
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(n));
    const std::int64_t tailStart = size - n;
    const std::int64_t known = quick == EndSearch::Found ? count : 0;
    const std::int64_t given =
        tailStart == 0 ? std::min(static_cast<std::int64_t>(startLength), n - known) : 0;
    if (n - known > given) {
        const EndSearch read = ReadAt(source, tailStart + given, tail.data() + given, n - known - given);
        if (read == EndSearch::NotFound) return EndSearch::ReadFailed;
        if (read != EndSearch::Found) return read;
    }
    std::copy(start, start + given, tail.begin());
    std::copy(last.begin(), last.begin() + known, tail.end() - known);
    const Held held{tailStart, tail};

    // Backwards from the end: the nearest record whose directory checks out
    // wins, else the nearest of all.
    std::optional<EndRecords> nearest;
    const std::int64_t lowest = std::max<std::int64_t>(0, size - kLongestTail);
    for (std::int64_t at = size - kRecord; at >= lowest; --at) {
        if (!IsEndSignatureAt(held, at)) continue;
        EndRecords found;
        const EndSearch examined = Examine(source, size, held, at, found);
        if (examined != EndSearch::Found) return examined;
        if (Consistent(found, startsWithCentralHeader)) {
            nearest = found;
            break;
        }
        if (!nearest) nearest = found;
    }
    if (!nearest) return EndSearch::NotFound;
    end = *nearest;
    end.suspect = Suspect(size, held, end);
    end.tailAt = tailStart;
    end.tail = std::move(tail);
    end.head.assign(start, start + startLength);
    return EndSearch::Found;
}

}  // namespace qzs
