/*
 * Reads and writes the Zip64 records and the Zip64 extra field, which carry values too wide for
 * the classic ZIP fields. The extra field does not say which values it holds: that follows from
 * the markers in the header's classic fields, so decoding begins with DeferredBy, and a header and
 * its extra block must be changed together. On that rest the two readers, which merge classic and
 * wide values, and PlaceLocalHeaderOf, which gives a central header a new disk and offset and
 * rebuilds the block where needed. Extra blocks are walked with bounds checks, while the record
 * decoders rely on the caller for enough bytes.
 */
#include "zip/Zip64.h"

namespace qzs {

std::uint64_t ReadLe64(const std::uint8_t* p) {
    // The upper half is widened before the shift, since shifting a 32-bit value by 32 is
    // undefined.
    return static_cast<std::uint64_t>(ReadLe32(p)) | (static_cast<std::uint64_t>(ReadLe32(p + 4)) << 32);
}

void WriteLe64(std::uint8_t* p, std::uint64_t value) {
    WriteLe32(p, static_cast<std::uint32_t>(value));
    WriteLe32(p + 4, static_cast<std::uint32_t>(value >> 32));
}

// A starting point for a record without extensible data, as the bare size says; disks, counts,
// directory size and offset are left for the caller to set.
Zip64EndRecord Zip64EndRecord::Fresh() {
    Zip64EndRecord r;
    r.Signature = kZip64EndRecordSignature;
    r.RecordSize = kZip64EndRecordBareSize;
    r.VersionMadeBy = kZip64Version;
    r.VersionNeeded = kZip64Version;
    return r;
}

// Reads the fixed 56 bytes. RecordSize is passed on as found, without being compared with what the
// file holds.
Zip64EndRecord Zip64EndRecord::Decode(const std::uint8_t* b) {
    Zip64EndRecord r;
    r.Signature = ReadLe32(b + 0);
    r.RecordSize = ReadLe64(b + 4);
    r.VersionMadeBy = ReadLe16(b + 12);
    r.VersionNeeded = ReadLe16(b + 14);
    r.ThisDisk = ReadLe32(b + 16);
    r.CentralDirDisk = ReadLe32(b + 20);
    r.EntriesOnDisk = ReadLe64(b + 24);
    r.TotalEntries = ReadLe64(b + 32);
    r.CentralDirSize = ReadLe64(b + 40);
    r.CentralDirOffset = ReadLe64(b + 48);
    return r;
}

std::array<std::uint8_t, kZip64EndRecordSize> Zip64EndRecord::Encode() const {
    std::array<std::uint8_t, kZip64EndRecordSize> b{};
    WriteLe32(&b[0], Signature);
    WriteLe64(&b[4], RecordSize);
    WriteLe16(&b[12], VersionMadeBy);
    WriteLe16(&b[14], VersionNeeded);
    WriteLe32(&b[16], ThisDisk);
    WriteLe32(&b[20], CentralDirDisk);
    WriteLe64(&b[24], EntriesOnDisk);
    WriteLe64(&b[32], TotalEntries);
    WriteLe64(&b[40], CentralDirSize);
    WriteLe64(&b[48], CentralDirOffset);
    return b;
}

Zip64Locator Zip64Locator::Decode(const std::uint8_t* b) {
    Zip64Locator l;
    l.Signature = ReadLe32(b + 0);
    l.EndRecordDisk = ReadLe32(b + 4);
    l.EndRecordOffset = ReadLe64(b + 8);
    l.TotalDisks = ReadLe32(b + 16);
    return l;
}

std::array<std::uint8_t, kZip64LocatorSize> Zip64Locator::Encode() const {
    std::array<std::uint8_t, kZip64LocatorSize> b{};
    WriteLe32(&b[0], Signature);
    WriteLe32(&b[4], EndRecordDisk);
    WriteLe64(&b[8], EndRecordOffset);
    WriteLe32(&b[16], TotalDisks);
    return b;
}

// Steps to the next field of the block. False means either a clean end or a broken block, which
// Malformed tells apart; field is then left unchanged.
bool ExtraFieldWalk::Next(ExtraField& field) {
    if (malformed_ || at_ >= length_) return false;
    // Lengths are compared as what is left, never by adding to a position,
    // so that no length can wrap past the end.
    const std::size_t left = length_ - at_;
    // Bytes too few for an id and a size. In a block of 10 bytes, a first field with 4 data bytes
    // takes 8, and the 2 left over end the walk here. The flag stays set, so later calls return
    // false too.
    if (left < kExtraFieldHeaderSize) {
        malformed_ = true;
        return false;
    }
    const std::uint8_t* header = block_ + at_;
    const std::uint16_t size = ReadLe16(header + 2);
    // The subtraction cannot wrap, because left was just found to be at least a header long.
    if (size > left - kExtraFieldHeaderSize) {
        malformed_ = true;
        return false;
    }
    // at is the position of the field's header within the block, which WithZip64Values needs to
    // cut the field out. data points into the caller's block, so the field is valid no longer than
    // that block.
    field.at = at_;
    field.id = ReadLe16(header);
    field.data = header + kExtraFieldHeaderSize;
    field.size = size;
    at_ += kExtraFieldHeaderSize + size;
    return true;
}

// The first field with the id wins, even if the block is broken further on. A field behind the
// broken part is not found.
std::optional<ExtraField> FindExtraField(const std::uint8_t* block, std::size_t length, std::uint16_t id) {
    ExtraFieldWalk walk(block, length);
    ExtraField field;
    while (walk.Next(field)) {
        if (field.id == id) return field;
    }
    return std::nullopt;
}

// The flags stand in the order in which the Zip64 field stores its values: uncompressed size,
// compressed size, offset, disk.
Zip64Deferred DeferredBy(const CentralHeader& header) {
    return Zip64Deferred{header.UncompressedSize == kZip64Marker, header.CompressedSize == kZip64Marker,
                         header.LocalHeaderOffset == kZip64Marker, header.DiskNumberStart == kZip64Marker16};
}

// One marked size counts as both, since a local header's Zip64 field is meant to hold the two
// together. Offset and disk are false because a local header has no such fields.
Zip64Deferred DeferredBy(const LocalHeader& header) {
    const bool either = header.UncompressedSize == kZip64Marker || header.CompressedSize == kZip64Marker;
    return Zip64Deferred{either, either, false, false};
}

// Packs the values present without gaps: a compressed size and a disk alone take 8 + 4 = 12 bytes,
// with the size at byte 0. into must have room for DataSize() bytes.
void Zip64Values::EncodeData(std::uint8_t* into) const {
    for (const std::optional<std::uint64_t>* wide : {&uncompressed, &compressed, &offset}) {
        if (!wide->has_value()) continue;
        WriteLe64(into, **wide);
        into += 8;
    }
    if (disk) WriteLe32(into, *disk);
}

std::optional<Zip64Values> DecodeZip64Values(const std::uint8_t* data, std::size_t size,
                                             const Zip64Deferred& deferred) {
    // This one check covers the reads below, which do not look at size again. Bytes beyond the
    // deferred values are ignored.
    if (size < deferred.DataSize()) return std::nullopt;
    Zip64Values values;
    const std::uint8_t* at = data;
    const auto take64 = [&at]() {
        const std::uint64_t value = ReadLe64(at);
        at += 8;
        return value;
    };
    // The order of these reads is the layout. With just the offset deferred, the first eight bytes
    // are the offset; a wrong flag would shift the values after it.
    if (deferred.uncompressed) values.uncompressed = take64();
    if (deferred.compressed) values.compressed = take64();
    if (deferred.offset) values.offset = take64();
    if (deferred.disk) values.disk = ReadLe32(at);
    return values;
}

// Returns a copy of the block whose Zip64 field holds values, with the other fields' bytes
// unchanged. before must describe what the old field holds, as it decides how many of its leading
// bytes are replaced.
std::optional<std::vector<std::uint8_t>> WithZip64Values(const std::uint8_t* block, std::size_t length,
                                                         const Zip64Deferred& before, const Zip64Values& values) {
    ExtraFieldWalk walk(block, length);
    ExtraField field;
    std::optional<ExtraField> zip64;
    while (walk.Next(field)) {
        // Stops at the first Zip64 field; a second one would be copied along with the bytes after
        // it.
        if (field.id == kZip64ExtraId) {
            zip64 = field;
            break;
        }
    }
    std::vector<std::uint8_t> data(values.DataSize());
    values.EncodeData(data.data());
    if (zip64) {
        if (zip64->size < before.DataSize()) return std::nullopt;
        // Data behind the known values is carried over. If before defers the offset alone and the
        // old field has 12 bytes, the first 8 are dropped and the last 4 follow the new values.
        data.insert(data.end(), zip64->data + before.DataSize(), zip64->data + zip64->size);
    }

    std::vector<std::uint8_t> out;
    const auto append = [&out](const std::uint8_t* from, std::size_t count) { out.insert(out.end(), from, from + count); };
    const auto appendField = [&]() {
        const std::size_t at = out.size();
        out.resize(at + kExtraFieldHeaderSize);
        WriteLe16(&out[at], kZip64ExtraId);
        WriteLe16(&out[at + 2], static_cast<std::uint16_t>(data.size()));
        append(data.data(), data.size());
    };
    // Must come before appendField runs, which casts this size to 16 bits.
    if (data.size() > kLongestExtraBlock) return std::nullopt;
    if (zip64) {
        append(block, zip64->at);
        // A field whose values have all moved out is dropped, but one that was empty to begin with
        // is put back empty.
        if (!data.empty() || !before.Any()) appendField();
        const std::size_t after = zip64->at + kExtraFieldHeaderSize + zip64->size;
        append(block + after, length - after);
    } else if (data.empty()) {
        append(block, length);
    } else if (walk.Malformed()) {
        // The new field goes in front: a walk stops at the broken part and would not reach a field
        // placed behind it.
        appendField();
        append(block, length);
    } else {
        append(block, length);
        appendField();
    }
    // Checked again with the other fields counted in, as the total has to fit the header's 16-bit
    // ExtraLength.
    if (out.size() > kLongestExtraBlock) return std::nullopt;
    return out;
}

// Looks at the place fields and the new place, not at the sizes. When it is false,
// PlaceLocalHeaderOf takes its short path and does not depend on the extra bytes.
bool PlacementNeedsBlock(const CentralHeader& header, std::uint32_t disk, std::uint64_t offset) {
    return header.LocalHeaderOffset == kZip64Marker || header.DiskNumberStart == kZip64Marker16 ||
           !FitsClassic32(offset) || !FitsClassic16(disk);
}

// Changes header in place and returns a new extra block where one is needed; with NewBlock the
// caller must write that block in place of the old one. With Incomplete or TooLong the header is
// left as it was.
CentralPlacement PlaceLocalHeaderOf(CentralHeader& header, const std::uint8_t* extra, std::size_t extraLength,
                                    std::uint32_t disk, std::uint64_t offset, KeepDeferred keep) {
    CentralPlacement placed;
    const Zip64Deferred before = DeferredBy(header);
    std::optional<Zip64Values> held;
    if (extra != nullptr && before.Any()) {
        if (const std::optional<ExtraField> field = FindExtraField(extra, extraLength, kZip64ExtraId)) {
            held = DecodeZip64Values(field->data, field->size, before);
        }
    }
    // A deferred place value is there only where the field holds it: a
    // marker with nothing behind it names no place, and is written over.
    const bool hadOffset = before.offset && held;
    const bool hadDisk = before.disk && held;
    // A value already in the field stays there if keep asks for it, even when it is small.
    // Otherwise an offset of 100 moves back to the classic field, and the Zip64 field shrinks by 8
    // bytes.
    const bool offsetInField = (hadOffset && keep.offset) || !FitsClassic32(offset);
    const bool diskInField = (hadDisk && keep.disk) || !FitsClassic16(disk);
    // Deferred sizes do not rule this path out, since the field that holds them is not touched.
    if (!offsetInField && !diskInField && !hadOffset && !hadDisk) {
        // Nearly always: the place lies in the classic fields alone.
        header.LocalHeaderOffset = static_cast<std::uint32_t>(offset);
        header.DiskNumberStart = static_cast<std::uint16_t>(disk);
        return placed;
    }
    // The Zip64 field changes: the values it holds must be known to be kept.
    if (before.Any() && !held) {
        // Suppose a size is marked, no Zip64 field is found and the new offset needs one: a field
        // with the offset alone would be read as that size.
        placed.outcome = CentralPlacement::Outcome::Incomplete;
        return placed;
    }
    Zip64Values values = held ? *held : Zip64Values{};
    // The sizes held are kept; the old place is cleared so that a value moving to its classic
    // field does not stay behind in the Zip64 field.
    values.offset.reset();
    values.disk.reset();
    if (offsetInField) values.offset = offset;
    if (diskInField) values.disk = disk;
    std::optional<std::vector<std::uint8_t>> block =
        WithZip64Values(extra, extraLength, held ? before : Zip64Deferred{}, values);
    // A too short old field cannot be the cause here: where held is set, the same field was
    // already decoded with the same flags.
    if (!block) {
        placed.outcome = CentralPlacement::Outcome::TooLong;
        return placed;
    }
    // Written after the last failure exit. A marker must stand exactly where the field holds a
    // value, or the next decode would read the field at the wrong positions.
    header.LocalHeaderOffset = offsetInField ? kZip64Marker : static_cast<std::uint32_t>(offset);
    header.DiskNumberStart = diskInField ? kZip64Marker16 : static_cast<std::uint16_t>(disk);
    header.ExtraLength = static_cast<std::uint16_t>(block->size());
    placed.outcome = CentralPlacement::Outcome::NewBlock;
    placed.block = std::move(*block);
    return placed;
}

// Starts from the classic fields and replaces the marked ones. With CompressedSize marked and an
// offset of 500, the field's first eight bytes give the compressed size and the offset stays 500.
CentralValues WideValuesOf(const CentralHeader& header, const std::uint8_t* extra, std::size_t extraLength) {
    CentralValues out{header.UncompressedSize, header.CompressedSize, header.LocalHeaderOffset,
                      header.DiskNumberStart, true};
    const Zip64Deferred deferred = DeferredBy(header);
    if (!deferred.Any()) return out;
    const std::optional<ExtraField> field = FindExtraField(extra, extraLength, kZip64ExtraId);
    const std::optional<Zip64Values> values =
        field ? DecodeZip64Values(field->data, field->size, deferred) : std::nullopt;
    // The marked values in out are still the markers, so callers have to look at complete before
    // using them.
    if (!values) {
        out.complete = false;
        return out;
    }
    if (values->uncompressed) out.uncompressed = *values->uncompressed;
    if (values->compressed) out.compressed = *values->compressed;
    if (values->offset) out.offset = *values->offset;
    if (values->disk) out.disk = *values->disk;
    return out;
}

LocalSizes WideSizesOf(const LocalHeader& header, const std::uint8_t* extra, std::size_t extraLength) {
    LocalSizes out{header.UncompressedSize, header.CompressedSize, false, true};
    // Looked up before the markers are tested, because zip64 reports the field's presence even
    // when neither size is deferred.
    const std::optional<ExtraField> field = FindExtraField(extra, extraLength, kZip64ExtraId);
    out.zip64 = field.has_value();
    const Zip64Deferred both = DeferredBy(header);
    if (!both.Any()) return out;
    if (!field) {
        out.complete = false;
        return out;
    }
    std::optional<Zip64Values> values = DecodeZip64Values(field->data, field->size, both);
    if (!values) {
        // Second try for a field too short for both sizes. With CompressedSize alone marked and 8
        // bytes of data, the first try wants 16 and fails; this one reads the 8 as the compressed
        // size.
        const Zip64Deferred marked{header.UncompressedSize == kZip64Marker, header.CompressedSize == kZip64Marker,
                                   false, false};
        values = DecodeZip64Values(field->data, field->size, marked);
    }
    if (!values) {
        out.complete = false;
        return out;
    }
    // Only a classic field that defers takes the Zip64 value: one that
    // holds a size of its own keeps it.
    if (header.UncompressedSize == kZip64Marker && values->uncompressed) out.uncompressed = *values->uncompressed;
    if (header.CompressedSize == kZip64Marker && values->compressed) out.compressed = *values->compressed;
    return out;
}

}  // namespace qzs
