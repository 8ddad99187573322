/*
 * Moves the fixed-size parts of ZIP records between raw bytes and plain structs. Four small
 * helpers build and split 16- and 32-bit values by shifting, so the host's byte order plays no
 * part, and the Decode and Encode methods rest on them with literal offsets. A Decode and its
 * Encode must name the same offsets, since nothing else ties the two together. No signature or
 * buffer length is checked here: the caller supplies enough bytes and judges the Signature field
 * itself.
 */
#include "zip/Records.h"

namespace qzs {

std::uint16_t ReadLe16(const std::uint8_t* p) {
    // Both bytes are promoted to int before the shift, so the high one is not lost: 50 4B gives
    // 0x50 | 0x4B00 = 0x4B50.
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t ReadLe32(const std::uint8_t* p) {
    // Widened to unsigned first: a byte of 0x80 or more, promoted to int and shifted by 24, would
    // reach the sign bit.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void WriteLe16(std::uint8_t* p, std::uint16_t value) {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

void WriteLe32(std::uint8_t* p, std::uint32_t value) {
    // The cast keeps the low eight bits of the shifted value, so 0x06054B50 goes out as 50 4B 05
    // 06.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// NameLength and ExtraLength count bytes that follow these 30; reading those is left to the
// caller.
LocalHeader LocalHeader::Decode(const std::uint8_t* b) {
    LocalHeader h;
    h.Signature = ReadLe32(b + 0);
    h.VersionNeeded = ReadLe16(b + 4);
    h.Flags = ReadLe16(b + 6);
    h.Method = ReadLe16(b + 8);
    h.ModTime = ReadLe16(b + 10);
    h.ModDate = ReadLe16(b + 12);
    h.Crc32 = ReadLe32(b + 14);
    h.CompressedSize = ReadLe32(b + 18);
    h.UncompressedSize = ReadLe32(b + 22);
    h.NameLength = ReadLe16(b + 26);
    h.ExtraLength = ReadLe16(b + 28);
    return h;
}

std::array<std::uint8_t, kLocalHeaderSize> LocalHeader::Encode() const {
    std::array<std::uint8_t, kLocalHeaderSize> b{};
    WriteLe32(&b[0], Signature);
    WriteLe16(&b[4], VersionNeeded);
    WriteLe16(&b[6], Flags);
    WriteLe16(&b[8], Method);
    WriteLe16(&b[10], ModTime);
    WriteLe16(&b[12], ModDate);
    WriteLe32(&b[14], Crc32);
    WriteLe32(&b[18], CompressedSize);
    WriteLe32(&b[22], UncompressedSize);
    WriteLe16(&b[26], NameLength);
    WriteLe16(&b[28], ExtraLength);
    return b;
}

// VersionMadeBy at 4 pushes the fields shared with the local header two bytes on: Flags is at 8
// instead of 6, Crc32 at 16 instead of 14.
CentralHeader CentralHeader::Decode(const std::uint8_t* b) {
    CentralHeader h;
    h.Signature = ReadLe32(b + 0);
    h.VersionMadeBy = ReadLe16(b + 4);
    h.VersionNeeded = ReadLe16(b + 6);
    h.Flags = ReadLe16(b + 8);
    h.Method = ReadLe16(b + 10);
    h.ModTime = ReadLe16(b + 12);
    h.ModDate = ReadLe16(b + 14);
    h.Crc32 = ReadLe32(b + 16);
    h.CompressedSize = ReadLe32(b + 20);
    h.UncompressedSize = ReadLe32(b + 24);
    h.NameLength = ReadLe16(b + 28);
    h.ExtraLength = ReadLe16(b + 30);
    h.CommentLength = ReadLe16(b + 32);
    h.DiskNumberStart = ReadLe16(b + 34);
    h.InternalAttributes = ReadLe16(b + 36);
    h.ExternalAttributes = ReadLe32(b + 38);
    h.LocalHeaderOffset = ReadLe32(b + 42);
    return h;
}

// Patches an encoded header in place, at the offsets Encode uses for DiskNumberStart and
// LocalHeaderOffset; its other bytes stay as they are.
void CentralHeader::PlaceLocalHeader(std::uint8_t* encoded, std::uint16_t disk, std::uint32_t offset) {
    WriteLe16(encoded + 34, disk);
    WriteLe32(encoded + 42, offset);
}

std::array<std::uint8_t, kCentralHeaderSize> CentralHeader::Encode() const {
    std::array<std::uint8_t, kCentralHeaderSize> b{};
    WriteLe32(&b[0], Signature);
    WriteLe16(&b[4], VersionMadeBy);
    WriteLe16(&b[6], VersionNeeded);
    WriteLe16(&b[8], Flags);
    WriteLe16(&b[10], Method);
    WriteLe16(&b[12], ModTime);
    WriteLe16(&b[14], ModDate);
    WriteLe32(&b[16], Crc32);
    WriteLe32(&b[20], CompressedSize);
    WriteLe32(&b[24], UncompressedSize);
    WriteLe16(&b[28], NameLength);
    WriteLe16(&b[30], ExtraLength);
    WriteLe16(&b[32], CommentLength);
    WriteLe16(&b[34], DiskNumberStart);
    WriteLe16(&b[36], InternalAttributes);
    WriteLe32(&b[38], ExternalAttributes);
    WriteLe32(&b[42], LocalHeaderOffset);
    return b;
}

// Fields holding all ones come back as they stand, as markers; the wide values have to be taken
// from the Zip64 end record.
EndRecord EndRecord::Decode(const std::uint8_t* b) {
    EndRecord r;
    r.Signature = ReadLe32(b + 0);
    r.ThisDisk = ReadLe16(b + 4);
    r.CentralDirDisk = ReadLe16(b + 6);
    r.EntriesOnDisk = ReadLe16(b + 8);
    r.TotalEntries = ReadLe16(b + 10);
    r.CentralDirSize = ReadLe32(b + 12);
    r.CentralDirOffset = ReadLe32(b + 16);
    r.CommentLength = ReadLe16(b + 20);
    return r;
}

std::array<std::uint8_t, kEndRecordSize> EndRecord::Encode() const {
    std::array<std::uint8_t, kEndRecordSize> b{};
    WriteLe32(&b[0], Signature);
    WriteLe16(&b[4], ThisDisk);
    WriteLe16(&b[6], CentralDirDisk);
    WriteLe16(&b[8], EntriesOnDisk);
    WriteLe16(&b[10], TotalEntries);
    WriteLe32(&b[12], CentralDirSize);
    WriteLe32(&b[16], CentralDirOffset);
    WriteLe16(&b[20], CommentLength);
    return b;
}

// Reads the form with a leading signature and 32-bit sizes; in a descriptor without the signature,
// the CRC would land in Signature.
DataDescriptor DataDescriptor::Decode(const std::uint8_t* b) {
    DataDescriptor d;
    d.Signature = ReadLe32(b + 0);
    d.Crc32 = ReadLe32(b + 4);
    d.CompressedSize = ReadLe32(b + 8);
    d.UncompressedSize = ReadLe32(b + 12);
    return d;
}

std::array<std::uint8_t, kDataDescriptorSize> DataDescriptor::Encode() const {
    std::array<std::uint8_t, kDataDescriptorSize> b{};
    WriteLe32(&b[0], Signature);
    WriteLe32(&b[4], Crc32);
    WriteLe32(&b[8], CompressedSize);
    WriteLe32(&b[12], UncompressedSize);
    return b;
}

std::array<std::uint8_t, kSpanMarkerSize> SpanMarkerBytes() {
    std::array<std::uint8_t, kSpanMarkerSize> b{};
    WriteLe32(&b[0], kSpanMarker);
    return b;
}

}  // namespace qzs
