// What the end of an archive, or of the last volume of a set, holds: its end
// record and, where the archive has them, the Zip64 records before it (the
// Zip64 end record and the locator that finds it); and the search that finds
// them in a file.
//
// The values that count are the Zip64 end record's where there is one, and
// the classic end record's otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "zip/Records.h"
#include "zip/Zip64.h"

namespace qzs {

struct EndRecords {
    EndRecord record;             // the end record as found
    std::int64_t recordAt = -1;   // where it begins in the file
    std::int64_t logicalEnd = 0;  // just past it and its comment
    // The Zip64 locator, which stands immediately before the end record
    // where the archive has one; -1 when it has none.
    std::int64_t locatorAt = -1;
    Zip64Locator locator;
    // The Zip64 end record, once read: where the locator says, in this
    // file or on another volume of a set. zip64At is where it begins in
    // this file, -1 when it lies on another volume.
    std::optional<Zip64EndRecord> zip64;
    std::int64_t zip64At = -1;
    // What follows the logical end (or a comment that claims more than the
    // file holds) is not what copying to a disk leaves: zero padding of
    // less than a sector up to a sector boundary.
    bool suspect = false;
    // The bytes the search read at the end of the file, from tailAt to the
    // end: a caller that needs them (the central directory of a small
    // archive may lie among them) takes them instead of reading them again.
    std::int64_t tailAt = -1;
    std::vector<std::uint8_t> tail;
    // The file's first bytes, as the caller gave them to the search.
    std::vector<std::uint8_t> head;

    bool HasLocator() const { return locatorAt >= 0; }
    // The volume the end record lies on: its own field, or where that holds
    // the marker, the last volume the locator counts.
    std::uint32_t ThisDisk() const;
    std::uint32_t CentralDirDisk() const;
    std::uint64_t EntriesOnDisk() const;
    std::uint64_t TotalEntries() const;
    std::uint64_t CentralDirSize() const;
    std::uint64_t CentralDirOffset() const;
    // Where the records that follow the central directory begin in the
    // file: the Zip64 end record when it lies here, else the locator or
    // the end record.
    std::int64_t DirectoryEndAt() const;
    // The bytes from the Zip64 end record's fixed part up to the locator:
    // its extensible data, kept as they are. 0 without a Zip64 end record
    // in this file.
    std::uint64_t Zip64ExtensibleBytes() const;
};

enum class EndSearch { Found, NotFound, SeekFailed, ReadFailed };

// Where the search reads the file: count bytes at offset (an absolute one)
// into `into`. The bytes read (fewer only where the file ends), or one of
// the failures.
class EndRecordsSource {
public:
    static constexpr std::int64_t kSeekFailed = -2;
    static constexpr std::int64_t kReadFailed = -1;
    virtual ~EndRecordsSource() = default;
    virtual std::int64_t ReadAt(std::int64_t offset, std::uint8_t* into, std::size_t count) = 0;
};

// Finds the end of the archive in a file of size bytes, read from source
// (the library reads through its platform, zipspan from its own files). The end record is looked for where an archive without a comment has
// it, then in the tail that the longest comment can fill. Of the records
// found there, the one nearest the end whose central directory ends where
// the records after it begin is taken (a comment may hold a copy of an end
// record, or the bytes of its signature); when none does, the one nearest
// the end. A directory begun on an earlier volume of a set cannot be
// checked whole; what of it this volume holds must begin the volume with a
// central header. A record at the very end counts as ending the archive
// whatever comment length it claims. A failed allocation of the tail's buffer is
// passed on.
// start: the first bytes of the file, as far as the caller has read them.
EndSearch FindEndRecords(EndRecordsSource& source, std::int64_t size, const std::uint8_t* start,
                         std::size_t startLength, EndRecords& end);

}  // namespace qzs
