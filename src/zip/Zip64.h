// Zip64: the records and the extra field that carry the values too large for
// the classic fields of an archive (sizes and offsets of 4 GiB or more,
// 65535 or more entries or volumes). Like the classic records (Records.h),
// each is decoded from and encoded to its little-endian layout field by
// field, at its offsets; nothing is cast over raw bytes.
//
// A classic field that holds the marker (all ones) defers to these records:
// the end record to the Zip64 end record, which the Zip64 locator finds; a
// local or central header to the Zip64 extended information extra field in
// its own extra field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "zip/Records.h"

namespace qzs {

std::uint64_t ReadLe64(const std::uint8_t* p);
void WriteLe64(std::uint8_t* p, std::uint64_t value);

constexpr std::uint32_t kZip64EndRecordSignature = 0x06064B50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;

// The Zip64 end record's fixed part; its extensible data, if any, follows.
constexpr std::size_t kZip64EndRecordSize = 56;
// What its size field holds when there is no extensible data: the size
// counts the bytes after the field itself (the signature and the size field
// take 12).
constexpr std::uint64_t kZip64EndRecordBareSize = kZip64EndRecordSize - 12;
constexpr std::size_t kZip64LocatorSize = 20;
// The data descriptor of an entry whose local header has a Zip64 extra
// field: signature, CRC-32 and two 8-byte sizes.
constexpr std::size_t kZip64DataDescriptorSize = 24;
// The version of the format that Zip64 records need (4.5).
constexpr std::uint16_t kZip64Version = 45;

// The Zip64 end of central directory record.
struct Zip64EndRecord {
    std::uint32_t Signature = 0;
    std::uint64_t RecordSize = 0;  // bytes after this field: 44 plus the extensible data
    std::uint16_t VersionMadeBy = 0;
    std::uint16_t VersionNeeded = 0;
    std::uint32_t ThisDisk = 0;
    std::uint32_t CentralDirDisk = 0;
    std::uint64_t EntriesOnDisk = 0;
    std::uint64_t TotalEntries = 0;
    std::uint64_t CentralDirSize = 0;
    std::uint64_t CentralDirOffset = 0;  // on CentralDirDisk

    static Zip64EndRecord Decode(const std::uint8_t* bytes);  // kZip64EndRecordSize bytes
    // A record for an archive that had none: the signature, no extensible
    // data and version 4.5; the disks, counts, size and offset are 0.
    static Zip64EndRecord Fresh();
    std::array<std::uint8_t, kZip64EndRecordSize> Encode() const;
    // The bytes of extensible data after the fixed part (0 when RecordSize
    // claims less than the fixed part has).
    std::uint64_t ExtensibleSize() const {
        return RecordSize > kZip64EndRecordBareSize ? RecordSize - kZip64EndRecordBareSize : 0;
    }
};

// The Zip64 end of central directory locator, which stands immediately
// before the end record.
struct Zip64Locator {
    std::uint32_t Signature = 0;
    std::uint32_t EndRecordDisk = 0;    // the volume that holds the Zip64 end record
    std::uint64_t EndRecordOffset = 0;  // where it begins on that volume
    std::uint32_t TotalDisks = 0;       // volumes in the set (1 for a single archive)

    static Zip64Locator Decode(const std::uint8_t* bytes);  // kZip64LocatorSize bytes
    std::array<std::uint8_t, kZip64LocatorSize> Encode() const;
};

// ---- Extra fields ----------------------------------------------------------

// The ID of the Zip64 extended information extra field.
constexpr std::uint16_t kZip64ExtraId = 0x0001;
// Every extra field begins with its ID and the size of its data, 2 bytes each.
constexpr std::size_t kExtraFieldHeaderSize = 4;
// An extra-field block, like a name or a comment, has a 16-bit length.
constexpr std::size_t kLongestExtraBlock = 0xFFFF;

// One field of an extra-field block.
struct ExtraField {
    std::size_t at = 0;  // where its header begins in the block
    std::uint16_t id = 0;
    const std::uint8_t* data = nullptr;
    std::uint16_t size = 0;  // of its data
};

// Walks the fields of an extra-field block one after another by their (ID,
// size) headers. A header or data that would run past the end of the block
// ends the walk and marks the block malformed: nothing from there on is
// read as a field.
class ExtraFieldWalk {
public:
    ExtraFieldWalk(const std::uint8_t* block, std::size_t length) : block_(block), length_(length) {}
    // The next field; false at the end of the block or where it is malformed.
    bool Next(ExtraField& field);
    bool Malformed() const { return malformed_; }

private:
    const std::uint8_t* block_;
    std::size_t length_;
    std::size_t at_ = 0;
    bool malformed_ = false;
};

// The first field with that ID that a walk of the block reaches.
std::optional<ExtraField> FindExtraField(const std::uint8_t* block, std::size_t length, std::uint16_t id);

// ---- The Zip64 extended information extra field ------------------------------

// Which values a header defers to its Zip64 field, in the field's fixed
// order: the uncompressed size, the compressed size, the local header's
// offset, the number of the volume where the local header lies.
struct Zip64Deferred {
    bool uncompressed = false;
    bool compressed = false;
    bool offset = false;
    bool disk = false;
    bool Any() const { return uncompressed || compressed || offset || disk; }
    // The data bytes these values take.
    std::size_t DataSize() const {
        return 8 * (std::size_t{uncompressed} + std::size_t{compressed} + std::size_t{offset}) + 4 * std::size_t{disk};
    }
};

// A central header defers exactly the values whose classic fields hold the marker.
Zip64Deferred DeferredBy(const CentralHeader& header);
// A local header's Zip64 field holds both sizes whenever it holds either.
Zip64Deferred DeferredBy(const LocalHeader& header);

// The values of a Zip64 field, each present or not.
struct Zip64Values {
    std::optional<std::uint64_t> uncompressed;
    std::optional<std::uint64_t> compressed;
    std::optional<std::uint64_t> offset;
    std::optional<std::uint32_t> disk;

    Zip64Deferred Present() const {
        return Zip64Deferred{uncompressed.has_value(), compressed.has_value(), offset.has_value(), disk.has_value()};
    }
    std::size_t DataSize() const { return Present().DataSize(); }
    // The field's data, DataSize() bytes, the present values in order.
    void EncodeData(std::uint8_t* into) const;
};

// The deferred values, read in order from a Zip64 field's data; nullopt
// when the data is too short to hold them all. Data beyond them is not
// looked at.
std::optional<Zip64Values> DecodeZip64Values(const std::uint8_t* data, std::size_t size, const Zip64Deferred& deferred);

// The extra-field block with its Zip64 field holding values, in their
// order; before says which values the field held (as its header deferred
// them), and any bytes of its data beyond those stay after the new values.
// Every other field stays byte for byte. A block without a Zip64 field gets
// one: at its end, or at its start where the block is malformed, so that a
// walk from the start still finds it. A field left without a value goes,
// where it had one. nullopt when the block would grow past its longest, or
// when its Zip64 field is too short for what before says it holds.
std::optional<std::vector<std::uint8_t>> WithZip64Values(const std::uint8_t* block, std::size_t length,
                                                         const Zip64Deferred& before, const Zip64Values& values);

// Points a central header at its local header's place (disk, offset): each
// value goes in its classic field where it fits, and in the Zip64 field
// where it does not, or where the header's Zip64 field already held it and
// keep says so for it. Every other value in the field is kept. The header's
// extra-field block (extra) must be at hand whenever the header defers a
// place value, or a new one does not fit; where neither, it may be null.
struct CentralPlacement {
    enum class Outcome {
        Unchanged,   // the block stays as it is
        NewBlock,    // block holds the new extra-field block (ExtraLength set to its size)
        TooLong,     // the block would grow past its longest
        Incomplete,  // the Zip64 field lacks values the header defers to it
    };
    Outcome outcome = Outcome::Unchanged;
    std::vector<std::uint8_t> block;
};
struct KeepDeferred {
    bool offset = true;
    bool disk = true;
};
// True when placing needs the extra-field block: the header defers a place
// value, or one of the new ones does not fit its classic field.
bool PlacementNeedsBlock(const CentralHeader& header, std::uint32_t disk, std::uint64_t offset);
CentralPlacement PlaceLocalHeaderOf(CentralHeader& header, const std::uint8_t* extra, std::size_t extraLength,
                                    std::uint32_t disk, std::uint64_t offset, KeepDeferred keep);

// ---- Values as they count --------------------------------------------------

// A central header's sizes and its local header's place, each from its
// classic field or, where that defers, from the Zip64 field in the
// header's extra-field block. A deferred value that the block does not hold
// keeps the marker of its classic field, and the values are then not
// complete: whoever needs that value must refuse the header.
struct CentralValues {
    std::uint64_t uncompressed = 0;
    std::uint64_t compressed = 0;
    std::uint64_t offset = 0;
    std::uint32_t disk = 0;
    bool complete = true;
};
CentralValues WideValuesOf(const CentralHeader& header, const std::uint8_t* extra, std::size_t extraLength);

// A local header's sizes, likewise. zip64 is set when the header has a
// Zip64 field: its entry's data descriptor then has 8-byte sizes. A local
// Zip64 field should hold both sizes; one that holds only the one deferred
// is read as a central header's would be.
struct LocalSizes {
    std::uint64_t uncompressed = 0;
    std::uint64_t compressed = 0;
    bool zip64 = false;
    bool complete = true;
};
LocalSizes WideSizesOf(const LocalHeader& header, const std::uint8_t* extra, std::size_t extraLength);

// The size of the data descriptor that follows an entry with flag bit 3.
inline std::size_t DataDescriptorSizeOf(bool zip64LocalHeader) {
    return zip64LocalHeader ? kZip64DataDescriptorSize : kDataDescriptorSize;
}

// True when value fits a classic field of that width: all ones is the
// marker, and anything larger needs Zip64.
constexpr bool FitsClassic32(std::uint64_t value) { return value < kZip64Marker; }
constexpr bool FitsClassic16(std::uint64_t value) { return value < kZip64Marker16; }

}  // namespace qzs
