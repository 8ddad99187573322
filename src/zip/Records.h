// The ZIP records the library reads and rewrites. Each is decoded from and
// encoded to its exact little-endian byte layout field by field; nothing is
// ever cast over raw bytes, so the layout does not depend on the compiler.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qzs {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014B50;
constexpr std::uint32_t kEndRecordSignature = 0x06054B50;
constexpr std::uint32_t kDataDescriptorSignature = 0x08074B50;
// The first four bytes of the first volume of a spanned set.
constexpr std::uint32_t kSpanMarker = 0x08074B50;

constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kDataDescriptorSize = 16;
constexpr std::size_t kSpanMarkerSize = 4;

// Bit 3 of the general-purpose flags: a data descriptor follows the data.
constexpr std::uint16_t kFlagDataDescriptor = 0x0008;

// A size, offset, count or disk number field holding all ones: its value is
// too large for it and lies in a Zip64 record or extra field (zip/Zip64.h).
constexpr std::uint32_t kZip64Marker = 0xFFFFFFFFu;
constexpr std::uint16_t kZip64Marker16 = 0xFFFF;

std::uint16_t ReadLe16(const std::uint8_t* p);
std::uint32_t ReadLe32(const std::uint8_t* p);
void WriteLe16(std::uint8_t* p, std::uint16_t value);
void WriteLe32(std::uint8_t* p, std::uint32_t value);

struct LocalHeader {
    std::uint32_t Signature = 0;
    std::uint16_t VersionNeeded = 0;
    std::uint16_t Flags = 0;
    std::uint16_t Method = 0;
    std::uint16_t ModTime = 0;
    std::uint16_t ModDate = 0;
    std::uint32_t Crc32 = 0;
    std::uint32_t CompressedSize = 0;
    std::uint32_t UncompressedSize = 0;
    std::uint16_t NameLength = 0;
    std::uint16_t ExtraLength = 0;

    static LocalHeader Decode(const std::uint8_t* bytes);  // kLocalHeaderSize bytes
    std::array<std::uint8_t, kLocalHeaderSize> Encode() const;
    bool HasDataDescriptor() const { return (Flags & kFlagDataDescriptor) != 0; }
};

struct CentralHeader {
    std::uint32_t Signature = 0;
    std::uint16_t VersionMadeBy = 0;
    std::uint16_t VersionNeeded = 0;
    std::uint16_t Flags = 0;
    std::uint16_t Method = 0;
    std::uint16_t ModTime = 0;
    std::uint16_t ModDate = 0;
    std::uint32_t Crc32 = 0;
    std::uint32_t CompressedSize = 0;
    std::uint32_t UncompressedSize = 0;
    std::uint16_t NameLength = 0;
    std::uint16_t ExtraLength = 0;
    std::uint16_t CommentLength = 0;
    std::uint16_t DiskNumberStart = 0;
    std::uint16_t InternalAttributes = 0;
    std::uint32_t ExternalAttributes = 0;
    std::uint32_t LocalHeaderOffset = 0;

    static CentralHeader Decode(const std::uint8_t* bytes);  // kCentralHeaderSize bytes
    std::array<std::uint8_t, kCentralHeaderSize> Encode() const;
    // In the bytes of an encoded central header: its local header's disk
    // and offset, the two fields that spanning changes.
    static void PlaceLocalHeader(std::uint8_t* encoded, std::uint16_t disk, std::uint32_t offset);
};

struct EndRecord {
    std::uint32_t Signature = 0;
    std::uint16_t ThisDisk = 0;
    std::uint16_t CentralDirDisk = 0;
    std::uint16_t EntriesOnDisk = 0;
    std::uint16_t TotalEntries = 0;
    std::uint32_t CentralDirSize = 0;
    std::uint32_t CentralDirOffset = 0;
    std::uint16_t CommentLength = 0;

    static EndRecord Decode(const std::uint8_t* bytes);  // kEndRecordSize bytes
    std::array<std::uint8_t, kEndRecordSize> Encode() const;
};

struct DataDescriptor {
    std::uint32_t Signature = 0;
    std::uint32_t Crc32 = 0;
    std::uint32_t CompressedSize = 0;
    std::uint32_t UncompressedSize = 0;

    static DataDescriptor Decode(const std::uint8_t* bytes);  // kDataDescriptorSize bytes
    std::array<std::uint8_t, kDataDescriptorSize> Encode() const;
};

// The four bytes 50 4B 07 08.
std::array<std::uint8_t, kSpanMarkerSize> SpanMarkerBytes();

}  // namespace qzs
